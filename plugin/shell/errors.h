// The process-wide last error and its codes. Picture operations clear it on
// entry and record one code when they fail; callers read it back with
// KVT_GetLastError and turn it into text with KVT_GetErrorMessage.
#pragma once

#include <cstdint>

#include "shell/abi.h"

namespace kvt {

enum ErrorCode : int32_t {
  kNoError = 0,
  kSourceNil = 2,
  kNilString = 3,
  kSourceLock = 4,
  kIntermediateLock = 5,
  kResultLock = 6,
  kDibObject = 7,
  kMaskNil = 8,
  kMaskLock = 9,
  kMaskSize = 10,
  kMaskNotGrey = 11,
  kMaskNotBlackWhite = 12,
  kOverlayNil = 13,
  kOverlayLock = 14,
  kOverlayFraction = 15,
  kOverlayPosition = 16,
  kOverlaySize = 17,
  kAddendNil = 18,
  kAddendLock = 19,
  kAddendSize = 20,
  kSubtractendNil = 21,
  kSubtractendLock = 22,
  kSubtractendSize = 23,
  kColorMatrixNil = 24,
  kConvolutionNil = 25,
  kPixelateStartRow = 26,
  kPixelateStartCol = 27,
  kPixelateRowCount = 28,
  kPixelateColCount = 29,
  kPixelation = 30,
  kRotation = 31,
  kRotationOversample = 32,
  kShearPixels = 33,
  kStretchWidth = 34,
  kStretchHeight = 35,
  kStretchOversample = 36,
  kStretchBlur = 37,
  kInvalidSelection = 38,
  kInvalidTrimArea = 39,
  kRedRange = 40,
  kGreenRange = 41,
  kBlueRange = 42,
  kDegreesRange = 43,
  kSaturationRange = 44,
  kBrightnessRange = 45,
  kAntSize = 46,
  kAntState = 47,
  kBitsPerChannel = 48,
  kCompareNil = 49,
  kCompareLock = 50,
};

int32_t lastError();
void setLastError(int32_t code);
// Clears the last error: the first step of every picture operation.
inline void clearLastError() { setLastError(kNoError); }

// The message of a code, "Unknown Error" for codes outside the table.
const char *errorMessage(int32_t code);

// The two registered error methods.
int32_t KVT_GetLastError();
HostString *KVT_GetErrorMessage(int32_t code);

}  // namespace kvt
