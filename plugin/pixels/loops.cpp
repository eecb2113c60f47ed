#include "pixels/loops.h"

namespace kvt {
bool g_fastPathsEnabled = true;
}
