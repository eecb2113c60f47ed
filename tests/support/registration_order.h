// The complete registration order of the picture extension and of the
// global method tables. A build registers a subsequence of each, in this
// order; the full tables once every member is built. Built from the
// declaration constants, so a renamed declaration is edited in one place.
#pragma once

#include <string>
#include <vector>

#include "support/declarations.h"

namespace kvt::test {

inline const std::vector<std::string> &pictureExtensionOrder() {
  static const std::vector<std::string> order = {
      decl::kShearHorizontal,
      decl::kShearHorizontalFramed,
      decl::kShearVertical,
      decl::kShearVerticalFramed,
      decl::kFreeRotateByShear,
      decl::kFreeRotateByShearFramed,
      decl::kFreeRotateDirect,
      decl::kCompare,
      decl::kDifference,
      decl::kAdjustGamma,
      decl::kAdjustGammaWithMask,
      decl::kAdjustHSV,
      decl::kAdjustHSVWithMask,
      decl::kGetAverageHSV,
      decl::kAdjustRGB,
      decl::kAdjustRGBInPlace,
      decl::kAdjustRGBWithMask,
      decl::kAdjustRGBMatrix,
      decl::kAdjustRGBMatrixWithMask,
      decl::kGetAverageRGB,
      decl::kAverageRGB,
      decl::kAverageRGBWithMask,
  };
  return order;
}

inline const std::vector<std::string> &globalMethodOrder() {
  static const std::vector<std::string> order = {
      decl::kGetLastError,
      decl::kGetErrorMessage,
      decl::kAdd,
      decl::kSubtract,
      decl::kAdjustContrast,
      decl::kAdjustContrastWithMask,
      decl::kGetAverageContrast,
      decl::kFlipRotate,
      decl::kComposite,
      decl::kCompositeColour,
      decl::kCompositeWithMask,
      decl::kConvolute,
      decl::kCrawlingAnts,
      decl::kDownsample,
      decl::kMakeMemoryBlock,
      decl::kPixelate,
      decl::kStretch,
      decl::kThreshold,
      decl::kThresholdWithMask,
      decl::kTransition,
      decl::kTrim,
      decl::kStringToPicture,
      decl::kPictureToString,
      decl::kCompositeClient,
      decl::kStretchClient,
      decl::kTrimClient,
      decl::kScreenCapture,
  };
  return order;
}

}  // namespace kvt::test
