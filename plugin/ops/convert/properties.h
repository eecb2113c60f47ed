// The read-only properties the plugin adds to the host's picture class: how
// a picture is stored.
#pragma once

#include <cstdint>

#include "shell/abi.h"

namespace kvt::convert {

// Property getters (picture, param). Each clears the last error, and reports
// 2 for a nil picture or 4 for one that cannot be locked, answering 0/false.
int32_t BitDepth(HostObject pic, int32_t param);
int32_t RowBytes(HostObject pic, int32_t param);
bool HasMask(HostObject pic, int32_t param);

}  // namespace kvt::convert
