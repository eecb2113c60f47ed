#include "pixels/simd/stores.h"

namespace kvt::simd {

// Point operations stream above 32 MB read and written; copies from a
// result of 8 MB on (16 MB moved, as much read as written).
StreamThresholds g_streamFrom{(int64_t{32} << 20) + 1, int64_t{16} << 20};

}  // namespace kvt::simd
