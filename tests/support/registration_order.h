// The complete registration order of the picture extension and of the
// global method tables. A build registers a subsequence of each, in this
// order; the full tables once every member is built.
#pragma once

#include <string>
#include <vector>

namespace kvt::test {

inline const std::vector<std::string> &pictureExtensionOrder() {
  static const std::vector<std::string> order = {
      "KVT_ShearHorizontal(width as integer, height as integer, shear as double) as picture",
      "KVT_ShearHorizontal(width as integer, height as integer, shear as double, frame_color as color) as picture",
      "KVT_ShearVertical(width as integer, height as integer, shear as double) as picture",
      "KVT_ShearVertical(width as integer, height as integer, shear as double, frame_color as color) as picture",
      "KVT_FreeRotateByShear(rotation as double) as picture",
      "KVT_FreeRotateByShear(rotation as double, frame_color as color) as picture",
      "KVT_FreeRotateDirect(rotation as double, frame_color as color) as picture",
      "KVT_Compare(compare as picture, rect as KVT_Rectangle) as boolean",
      "KVT_Difference(compare as picture) as picture",
      "KVT_AdjustGamma(rect as KVT_Rectangle, center as color, red_factor as double, green_factor as double, blue_factor as double) as picture",
      "KVT_AdjustGammaWithMask(mask as picture, center as color, red_factor as double, green_factor as double, blue_factor as double) as picture",
      "KVT_AdjustHSV(rect as KVT_Rectangle, hue_degrees as double, saturation_factor as double, brightness_factor as double, negative as boolean) as picture",
      "KVT_AdjustHSVWithMask(mask as picture, hue_degrees as double, saturation_factor as double, brightness_factor as double) as picture",
      "KVT_GetAverageHSV(rect as KVT_Rectangle, ByRef hue_degrees as double, ByRef saturation as double, ByRef brightness as double)",
      "KVT_AdjustRGB(rect as KVT_Rectangle, red_delta as integer, green_delta as integer, blue_delta as integer) as picture",
      "KVT_AdjustRGB_InPlace(rect as KVT_Rectangle, red_delta as integer, green_delta as integer, blue_delta as integer)",
      "KVT_AdjustRGBWithMask(mask as picture, red_delta as integer, green_delta as integer, blue_delta as integer) as picture",
      "KVT_AdjustRGB(rect as KVT_Rectangle, cm as KVT_ColorMatrix) as picture",
      "KVT_AdjustRGBWithMask(mask as picture, cm as KVT_ColorMatrix) as picture",
      "KVT_GetAverageRGB(rect as KVT_Rectangle, ByRef red as integer, ByRef green as integer, ByRef blue as integer)",
      "KVT_AverageRGB(rect as KVT_Rectangle, center as color, red_weight as double, green_weight as double, blue_weight as double) as picture",
      "KVT_AverageRGBWithMask(mask as picture, center as color, red_weight as double, green_weight as double, blue_weight as double) as picture"};
  return order;
}

inline const std::vector<std::string> &globalMethodOrder() {
  static const std::vector<std::string> order = {
      "KVT_GetLastError() as integer",
      "KVT_GetErrorMessage(error_code as integer) as String",
      "KVT_Add(extends p as picture, addend as picture) as picture",
      "KVT_Subtract(extends p as picture, subtractend as picture) as picture",
      "KVT_AdjustContrast(extends p as picture, rect as KVT_Rectangle, center as color, red_factor as double, green_factor as double, blue_factor as double) as picture",
      "KVT_AdjustContrastWithMask(extends p as picture, mask as picture, center as color, red_factor as double, green_factor as double, blue_factor as double) as picture",
      "KVT_GetAverageContrast(extends p as picture, rect as KVT_Rectangle, center as color, ByRef red_contrast as integer, ByRef green_contrast as integer, ByRef blue_contrast as integer)",
      "KVT_FlipRotate(extends p as picture, flip_h as boolean, flip_v as boolean, rotation as integer) as picture",
      "KVT_Composite(extends p as picture, overlay as picture, overlay_fraction as double, left as integer, top as integer) as picture",
      "KVT_Composite(extends p as picture, rect as KVT_Rectangle, overlay_color as color, overlay_fraction as double) as picture",
      "KVT_CompositeWithMask(extends p as picture, overlay as picture, mask as picture, left as integer, top as integer) as picture",
      "KVT_Convolute(extends p as picture, rect as KVT_Rectangle, horiz_convolution as KVT_Convolution,vert_convolution as KVT_Convolution) as picture",
      "KVT_CrawlingAnts(extends p as picture, rect as KVT_Rectangle, ant_color as color, shadow_color as color, ant_size as integer, ant_state as integer) as picture",
      "KVT_Downsample(extends p as picture, bits_per_channel as integer) as picture",
      "KVT_MakeMemoryBlock(extends p as picture, rect as KVT_Rectangle, mask_to_alpha as boolean, ByRef row_bytes as integer) as MemoryBlock",
      "KVT_Pixelate(extends p as picture, rect as KVT_Rectangle, pixelation as integer) as picture",
      "KVT_Stretch(extends p as picture, width as integer, height as integer) as picture",
      "KVT_Threshold(extends p as picture, rect as KVT_Rectangle, darker as boolean, and_threshold as boolean, threshold as color, target as color) as picture",
      "KVT_ThresholdWithMask(extends p as picture, mask as picture, darker as boolean, and_threshold as boolean, threshold as color, target as color) as picture",
      "KVT_Transition(extends p as picture, overlay_a as picture, overlay_b as picture, overlay_a_fraction as double) as picture",
      "KVT_Trim(extends p as picture, trim_rect as KVT_Rectangle, frame_color as color) as picture",
      "KVT_ConvertToPicture(extends s as string) as picture",
      "KVT_ConvertToString(extends p as picture) as string",
      "KVT_Composite(extends cp as KVT_ClientPicture, overlay as KVT_ClientPicture, overlay_fraction as double, left as integer, top as integer, as_picture as boolean = false) as KVT_ClientPicture",
      "KVT_Stretch(extends cp as KVT_ClientPicture, width as integer, height as integer, as_picture as boolean) as KVT_ClientPicture",
      "KVT_Trim(extends cp as KVT_ClientPicture, trim_rect as KVT_Rectangle, frame_color as color) as KVT_ClientPicture",
      "KVT_ScreenCapture(extends s as screen, capture_rect as KVT_Rectangle) as picture"};
  return order;
}

}  // namespace kvt::test
