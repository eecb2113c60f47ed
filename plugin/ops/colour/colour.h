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

// Contrast around a centre colour (global methods that extend picture).
HostObject AdjustContrast(HostObject pic, HostObject rect, uint32_t center, double redFactor, double greenFactor,
                          double blueFactor);
HostObject AdjustContrastWithMask(HostObject pic, HostObject mask, uint32_t center, double redFactor,
                                  double greenFactor, double blueFactor);
void GetAverageContrast(HostObject pic, HostObject rect, uint32_t center, int32_t *redContrast,
                        int32_t *greenContrast, int32_t *blueContrast);

// Gamma: two-segment tone curves bent at a centre colour.
HostObject AdjustGamma(HostObject pic, HostObject rect, uint32_t center, double redFactor, double greenFactor,
                       double blueFactor);
HostObject AdjustGammaWithMask(HostObject pic, HostObject mask, uint32_t center, double redFactor,
                               double greenFactor, double blueFactor);

// Hue, saturation and brightness.
HostObject AdjustHSV(HostObject pic, HostObject rect, double hueDegrees, double saturationFactor,
                     double brightnessFactor, bool negative);
HostObject AdjustHSVWithMask(HostObject pic, HostObject mask, double hueDegrees, double saturationFactor,
                             double brightnessFactor);
void GetAverageHSV(HostObject pic, HostObject rect, double *hueDegrees, double *saturation, double *brightness);

}  // namespace kvt::colour
