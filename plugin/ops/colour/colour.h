// The colour-adjustment members of the picture class extension and the
// global methods: per-pixel colour changes and their measuring twins.
#pragma once

#include <cstdint>

#include "shell/abi.h"

namespace kvt::colour {

// RGB offsets.
HostObject AdjustRGB(HostObject pic, HostObject rect, int32_t red, int32_t green, int32_t blue);
void AdjustRGB_InPlace(HostObject pic, HostObject rect, int32_t red, int32_t green, int32_t blue);
HostObject AdjustRGBWithMask(HostObject pic, HostObject mask, int32_t red, int32_t green, int32_t blue);

}  // namespace kvt::colour
