// The declaration strings the tests call members by, exactly as registered.
#pragma once

namespace kvt::test::decl {

constexpr const char *kAdjustRGB =
    "KVT_AdjustRGB(rect as KVT_Rectangle, red_delta as integer, green_delta as integer, blue_delta as integer) as "
    "picture";
constexpr const char *kAdjustRGBInPlace =
    "KVT_AdjustRGB_InPlace(rect as KVT_Rectangle, red_delta as integer, green_delta as integer, blue_delta as "
    "integer)";
constexpr const char *kAdjustRGBWithMask =
    "KVT_AdjustRGBWithMask(mask as picture, red_delta as integer, green_delta as integer, blue_delta as integer) as "
    "picture";

constexpr const char *kAdjustContrast =
    "KVT_AdjustContrast(extends p as picture, rect as KVT_Rectangle, center as color, red_factor as double, "
    "green_factor as double, blue_factor as double) as picture";
constexpr const char *kAdjustContrastWithMask =
    "KVT_AdjustContrastWithMask(extends p as picture, mask as picture, center as color, red_factor as double, "
    "green_factor as double, blue_factor as double) as picture";
constexpr const char *kGetAverageContrast =
    "KVT_GetAverageContrast(extends p as picture, rect as KVT_Rectangle, center as color, ByRef red_contrast as "
    "integer, ByRef green_contrast as integer, ByRef blue_contrast as integer)";

constexpr const char *kAdjustGamma =
    "KVT_AdjustGamma(rect as KVT_Rectangle, center as color, red_factor as double, green_factor as double, "
    "blue_factor as double) as picture";
constexpr const char *kAdjustGammaWithMask =
    "KVT_AdjustGammaWithMask(mask as picture, center as color, red_factor as double, green_factor as double, "
    "blue_factor as double) as picture";

constexpr const char *kAdjustHSV =
    "KVT_AdjustHSV(rect as KVT_Rectangle, hue_degrees as double, saturation_factor as double, brightness_factor as "
    "double, negative as boolean) as picture";
constexpr const char *kAdjustHSVWithMask =
    "KVT_AdjustHSVWithMask(mask as picture, hue_degrees as double, saturation_factor as double, brightness_factor "
    "as double) as picture";
constexpr const char *kGetAverageHSV =
    "KVT_GetAverageHSV(rect as KVT_Rectangle, ByRef hue_degrees as double, ByRef saturation as double, ByRef "
    "brightness as double)";

}  // namespace kvt::test::decl
