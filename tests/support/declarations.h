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

constexpr const char *kAdjustRGBMatrix = "KVT_AdjustRGB(rect as KVT_Rectangle, cm as KVT_ColorMatrix) as picture";
constexpr const char *kAdjustRGBMatrixWithMask =
    "KVT_AdjustRGBWithMask(mask as picture, cm as KVT_ColorMatrix) as picture";

// KVT_ColorMatrix
constexpr const char *kMatrixValue = "Value(i as integer, j as integer) as double";
constexpr const char *kMatrixCopyFrom = "CopyFrom(source as KVT_ColorMatrix)";
constexpr const char *kMatrixMultiplyFactor = "Multiply(factor as double) as KVT_ColorMatrix";
constexpr const char *kMatrixMultiplyMatrix = "Multiply(source as KVT_ColorMatrix) as KVT_ColorMatrix";
constexpr const char *kMatrixInvert = "Invert() as KVT_ColorMatrix";
constexpr const char *kMessageBox = "MessageBox()";

// KVT_Convolution
constexpr const char *kSetCoefficients = "SetCoefficients(coeffs() as integer)";

// KVT_ClientPicture
constexpr const char *kConvertFromPicture = "operator_convert(p as picture)";
constexpr const char *kConvertToPicture = "operator_convert() as picture";

constexpr const char *kGetAverageRGB =
    "KVT_GetAverageRGB(rect as KVT_Rectangle, ByRef red as integer, ByRef green as integer, ByRef blue as integer)";
constexpr const char *kAverageRGB =
    "KVT_AverageRGB(rect as KVT_Rectangle, center as color, red_weight as double, green_weight as double, "
    "blue_weight as double) as picture";
constexpr const char *kAverageRGBWithMask =
    "KVT_AverageRGBWithMask(mask as picture, center as color, red_weight as double, green_weight as double, "
    "blue_weight as double) as picture";

constexpr const char *kDownsample = "KVT_Downsample(extends p as picture, bits_per_channel as integer) as picture";
constexpr const char *kThreshold =
    "KVT_Threshold(extends p as picture, rect as KVT_Rectangle, darker as boolean, and_threshold as boolean, "
    "threshold as color, target as color) as picture";
constexpr const char *kThresholdWithMask =
    "KVT_ThresholdWithMask(extends p as picture, mask as picture, darker as boolean, and_threshold as boolean, "
    "threshold as color, target as color) as picture";

constexpr const char *kConvolute =
    "KVT_Convolute(extends p as picture, rect as KVT_Rectangle, horiz_convolution as KVT_Convolution,"
    "vert_convolution as KVT_Convolution) as picture";
constexpr const char *kStretch = "KVT_Stretch(extends p as picture, width as integer, height as integer) as picture";
constexpr const char *kTrim =
    "KVT_Trim(extends p as picture, trim_rect as KVT_Rectangle, frame_color as color) as picture";
constexpr const char *kStretchClient =
    "KVT_Stretch(extends cp as KVT_ClientPicture, width as integer, height as integer, as_picture as boolean) as "
    "KVT_ClientPicture";
constexpr const char *kTrimClient =
    "KVT_Trim(extends cp as KVT_ClientPicture, trim_rect as KVT_Rectangle, frame_color as color) as "
    "KVT_ClientPicture";

}  // namespace kvt::test::decl
