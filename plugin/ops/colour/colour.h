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

// Colour-matrix transform: KVT_AdjustRGB and KVT_AdjustRGBWithMask with a
// KVT_ColorMatrix argument.
HostObject AdjustRGBByMatrix(HostObject pic, HostObject rect, HostObject cm);
HostObject AdjustRGBByMatrixWithMask(HostObject pic, HostObject mask, HostObject cm);

}  // namespace kvt::colour
