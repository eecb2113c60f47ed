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

// Colour-matrix transform: KVT_AdjustRGB and KVT_AdjustRGBWithMask with a
// KVT_ColorMatrix argument.
HostObject AdjustRGBByMatrix(HostObject pic, HostObject rect, HostObject cm);
HostObject AdjustRGBByMatrixWithMask(HostObject pic, HostObject mask, HostObject cm);

// Averaging: the mean colour of a selection, and colours pulled toward a
// centre colour by a weight per channel.
void GetAverageRGB(HostObject pic, HostObject rect, int32_t *red, int32_t *green, int32_t *blue);
HostObject AverageRGB(HostObject pic, HostObject rect, uint32_t center, double redWeight, double greenWeight,
                      double blueWeight);
HostObject AverageRGBWithMask(HostObject pic, HostObject mask, uint32_t center, double redWeight, double greenWeight,
                              double blueWeight);

// Threshold: pixels on one side of a threshold colour replaced by a target.
HostObject Threshold(HostObject pic, HostObject rect, bool darker, bool andThreshold, uint32_t threshold,
                     uint32_t target);
HostObject ThresholdWithMask(HostObject pic, HostObject mask, bool darker, bool andThreshold, uint32_t threshold,
                             uint32_t target);

// Downsample: every channel quantised to fewer bits.
HostObject Downsample(HostObject pic, int32_t bitsPerChannel);

}  // namespace kvt::colour
