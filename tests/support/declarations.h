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

}  // namespace kvt::test::decl
