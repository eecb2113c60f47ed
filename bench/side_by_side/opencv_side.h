// The nearest OpenCV equivalent of each member, on one thread, for the
// side-by-side benchmark. OpenCV is a benchmark-only dependency: where the
// program is built without it (win32, or a machine without libopencv-dev)
// openCvAvailable() is false and every comparison is skipped.
#pragma once

#include <string>

#include "timing.h"

namespace kvt::bench {

bool openCvAvailable();

// The best time, in seconds, of the named equivalent on a width × height
// picture of 3 or 4 channels of 8 bits; negative when it is unknown or
// cannot run. Results are kept, so asking again costs nothing.
double openCvTime(const std::string &equivalent, int width, int height, int channels, const Budget &budget);

}  // namespace kvt::bench
