// The declaration strings the tests call members by, exactly as registered.
#pragma once

namespace kvt::test::decl {

// Namespace-scope constexpr pointers have internal linkage, so several test sources can include
// this header without duplicate definitions at link time.
constexpr const char *kGetLastError = "KVT_GetLastError() as integer";
constexpr const char *kGetErrorMessage = "KVT_GetErrorMessage(error_code as integer) as String";

// Adjacent literals are joined with nothing between them, so the blank ending the first piece is
// part of the declaration: "as " plus "picture" gives "as picture". Rewrapping a long string must
// keep each such blank, or the text changes.
constexpr const char *kAdjustRGB =
    "KVT_AdjustRGB(rect as KVT_Rectangle, red_delta as integer, green_delta as integer, blue_delta as integer) as "
    "picture";
// No result type follows the closing parenthesis, so a call through this text yields no picture,
// unlike kAdjustRGB with the same four parameters.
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
// The three averages come back through ByRef parameters, as whole numbers here; kGetAverageHSV
// uses doubles for the same purpose. A caller must pass variables of the matching width.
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
// Not just kAdjustHSV with the rectangle swapped for a mask: the trailing negative flag is absent
// too, so the two need different argument lists.
constexpr const char *kAdjustHSVWithMask =
    "KVT_AdjustHSVWithMask(mask as picture, hue_degrees as double, saturation_factor as double, brightness_factor "
    "as double) as picture";
constexpr const char *kGetAverageHSV =
    "KVT_GetAverageHSV(rect as KVT_Rectangle, ByRef hue_degrees as double, ByRef saturation as double, ByRef "
    "brightness as double)";

// Shares its member name with kAdjustRGB; only the parameter list tells the two overloads apart,
// so the name alone cannot identify either one.
constexpr const char *kAdjustRGBMatrix = "KVT_AdjustRGB(rect as KVT_Rectangle, cm as KVT_ColorMatrix) as picture";
constexpr const char *kAdjustRGBMatrixWithMask =
    "KVT_AdjustRGBWithMask(mask as picture, cm as KVT_ColorMatrix) as picture";

// KVT_ColorMatrix
constexpr const char *kMatrixValue = "Value(i as integer, j as integer) as double";
constexpr const char *kMatrixCopyFrom = "CopyFrom(source as KVT_ColorMatrix)";
// Multiply is overloaded on its argument, a number here and another matrix in the next constant.
// The C++ signature used for the call has to change with the string.
constexpr const char *kMatrixMultiplyFactor = "Multiply(factor as double) as KVT_ColorMatrix";
constexpr const char *kMatrixMultiplyMatrix = "Multiply(source as KVT_ColorMatrix) as KVT_ColorMatrix";
constexpr const char *kMatrixInvert = "Invert() as KVT_ColorMatrix";
constexpr const char *kMessageBox = "MessageBox()";

// KVT_Convolution
constexpr const char *kSetCoefficients = "SetCoefficients(coeffs() as integer)";

// KVT_ClientPicture
constexpr const char *kConvertFromPicture = "operator_convert(p as picture)";
// The opposite direction under the same operator name, called as Obj(Obj): the instance is the
// only argument and the picture is the result.
constexpr const char *kConvertToPicture = "operator_convert() as picture";

constexpr const char *kGetAverageRGB =
    "KVT_GetAverageRGB(rect as KVT_Rectangle, ByRef red as integer, ByRef green as integer, ByRef blue as integer)";
// Takes weights and returns a picture, whereas kGetAverageRGB above only reports three numbers
// through ByRef.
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

constexpr const char *kComposite =
    "KVT_Composite(extends p as picture, overlay as picture, overlay_fraction as double, left as integer, top as "
    "integer) as picture";
constexpr const char *kCompositeColour =
    "KVT_Composite(extends p as picture, rect as KVT_Rectangle, overlay_color as color, overlay_fraction as double) "
    "as picture";
constexpr const char *kCompositeWithMask =
    "KVT_CompositeWithMask(extends p as picture, overlay as picture, mask as picture, left as integer, top as "
    "integer) as picture";
// The default for as_picture is part of the declaration text. It gives the C++ caller no default
// argument.
constexpr const char *kCompositeClient =
    "KVT_Composite(extends cp as KVT_ClientPicture, overlay as KVT_ClientPicture, overlay_fraction as double, left "
    "as integer, top as integer, as_picture as boolean = false) as KVT_ClientPicture";

constexpr const char *kAdd = "KVT_Add(extends p as picture, addend as picture) as picture";
constexpr const char *kSubtract = "KVT_Subtract(extends p as picture, subtractend as picture) as picture";
constexpr const char *kTransition =
    "KVT_Transition(extends p as picture, overlay_a as picture, overlay_b as picture, overlay_a_fraction as double) "
    "as picture";
constexpr const char *kCompare = "KVT_Compare(compare as picture, rect as KVT_Rectangle) as boolean";
// Reuses the compare parameter of kCompare but has no rectangle, and answers with a picture
// instead of a boolean.
constexpr const char *kDifference = "KVT_Difference(compare as picture) as picture";
constexpr const char *kCrawlingAnts =
    "KVT_CrawlingAnts(extends p as picture, rect as KVT_Rectangle, ant_color as color, shadow_color as color, "
    "ant_size as integer, ant_state as integer) as picture";
constexpr const char *kPixelate =
    "KVT_Pixelate(extends p as picture, rect as KVT_Rectangle, pixelation as integer) as picture";

// Two results: the block is returned and its row length arrives through row_bytes, so the call
// needs a variable for the latter.
constexpr const char *kMakeMemoryBlock =
    "KVT_MakeMemoryBlock(extends p as picture, rect as KVT_Rectangle, mask_to_alpha as boolean, ByRef row_bytes as "
    "integer) as MemoryBlock";
constexpr const char *kStringToPicture = "KVT_ConvertToPicture(extends s as string) as picture";
constexpr const char *kPictureToString = "KVT_ConvertToString(extends p as picture) as string";
constexpr const char *kScreenCapture =
    "KVT_ScreenCapture(extends s as screen, capture_rect as KVT_Rectangle) as picture";

// Geometry: flips and quarter turns, shears, free rotations.
constexpr const char *kFlipRotate =
    "KVT_FlipRotate(extends p as picture, flip_h as boolean, flip_v as boolean, rotation as integer) as picture";
constexpr const char *kShearHorizontal =
    "KVT_ShearHorizontal(width as integer, height as integer, shear as double) as picture";
constexpr const char *kShearHorizontalFramed =
    "KVT_ShearHorizontal(width as integer, height as integer, shear as double, frame_color as color) as picture";
constexpr const char *kShearVertical =
    "KVT_ShearVertical(width as integer, height as integer, shear as double) as picture";
constexpr const char *kShearVerticalFramed =
    "KVT_ShearVertical(width as integer, height as integer, shear as double, frame_color as color) as picture";
constexpr const char *kFreeRotateByShear = "KVT_FreeRotateByShear(rotation as double) as picture";
constexpr const char *kFreeRotateByShearFramed =
    "KVT_FreeRotateByShear(rotation as double, frame_color as color) as picture";
constexpr const char *kFreeRotateDirect = "KVT_FreeRotateDirect(rotation as double, frame_color as color) as picture";

// The pieces join directly after the comma, giving "KVT_Convolution,vert_convolution" with no
// blank, unlike the other parameter lists here. Adding one changes the string.
constexpr const char *kConvolute =
    "KVT_Convolute(extends p as picture, rect as KVT_Rectangle, horiz_convolution as KVT_Convolution,"
    "vert_convolution as KVT_Convolution) as picture";
// The extends parameter is passed as an ordinary first argument, so the tests call this as
// Obj(Obj, int32_t, int32_t). They expect null plus an error code on failure: 2 for a null
// picture, 34 for a bad width, 35 for a bad height, the last failing check winning, so null with 0
// x 0 gives 35. Lengths run from 1 to 65535, and shrinking 32769 pixels to 1 is refused while
// 32769 to 2 works.
constexpr const char *kStretch = "KVT_Stretch(extends p as picture, width as integer, height as integer) as picture";
constexpr const char *kTrim =
    "KVT_Trim(extends p as picture, trim_rect as KVT_Rectangle, frame_color as color) as picture";
// The last argument picks the form of the result: true wraps a picture and reports rowBytes 0,
// false keeps the pixels in a buffer. The buffer form refuses a 1-bit source with code 6, which
// the picture form accepts.
constexpr const char *kStretchClient =
    "KVT_Stretch(extends cp as KVT_ClientPicture, width as integer, height as integer, as_picture as boolean) as "
    "KVT_ClientPicture";
// Has no as_picture parameter, unlike kStretchClient, so the caller cannot choose the result's
// form here.
constexpr const char *kTrimClient =
    "KVT_Trim(extends cp as KVT_ClientPicture, trim_rect as KVT_Rectangle, frame_color as color) as "
    "KVT_ClientPicture";

}  // namespace kvt::test::decl
