// Small pieces every picture operation uses.
#pragma once

#include <algorithm>
#include <cstdint>

#include "classes/rectangle.h"
#include "pixels/pixel_buffer.h"
#include "pixels/selection.h"
#include "shell/errors.h"

namespace kvt::ops {

// Records the code of a failure and gives the nil result.
inline HostObject fail(int32_t code) {
  setLastError(code);
  return nullptr;
}

// The usual result depth: the source's, but at least 16 bits.
inline int32_t resultDepth(const PixelBuffer &source) { return std::max(source.depth(), int32_t{16}); }

// The result depth of the operations that keep a writable source depth: the
// source's when it is 16, 24 or 32 bits, 16 for every other depth.
inline int32_t writableResultDepth(const PixelBuffer &source) {
  const int32_t d = source.depth();
  return d == 16 || d == 24 || d == 32 ? d : int32_t{16};
}

// The first steps of an operation on a selection: open the source, then clip
// the rectangle argument to it. 0, or the code to report: kSourceLock or
// kInvalidSelection.
inline int32_t openSelected(PixelBuffer &source, HostObject pic, HostObject rect, Selection *sel) {
  if (!source.openPicture(pic)) return kSourceLock;
  if (!selectionFromRect(rect, source.width(), source.height(), sel)) return kInvalidSelection;
  return kNoError;
}

// --- the skeleton of the members that adjust or measure a selection or a
// masked picture ---
//
// Each member passes its argument checks as checks(): 0, or the code of the
// check that fails, in the member's own order (the nil source first where
// the member tests it first). Nothing is opened before they pass. The rest
// is the same for every such member and written here once.

// Only the nil source to check.
inline int32_t sourceGiven(HostObject pic) { return pic == nullptr ? int32_t{kSourceNil} : int32_t{kNoError}; }

using DepthRule = int32_t (*)(const PixelBuffer &source);

// checks(), the source opened and the rectangle clipped (kSourceLock,
// kInvalidSelection), a result of depthOf(source) made (kResultLock), then
// fill(source, result, selection).
template <class Checks, class Fill>
HostObject adjustSelection(HostObject pic, HostObject rect, const Checks &checks, DepthRule depthOf,
                           const Fill &fill) {
  clearLastError();
  if (int32_t code = checks()) return fail(code);
  PixelBuffer source;
  Selection sel;
  if (int32_t code = openSelected(source, pic, rect, &sel)) return fail(code);
  PixelBuffer result;
  if (!result.create(source.width(), source.height(), depthOf(source))) return fail(kResultLock);
  fill(source, result, sel);
  return result.handOver();
}

// checks(), the source opened (kSourceLock), the mask argument opened and
// matched against it (openMaskArgument's codes), a result of depthOf(source)
// made (kResultLock), then fill(source, mask, result).
template <class Checks, class Fill>
HostObject adjustMasked(HostObject pic, HostObject mask, const Checks &checks, DepthRule depthOf, const Fill &fill) {
  clearLastError();
  if (int32_t code = checks()) return fail(code);
  PixelBuffer source;
  if (!source.openPicture(pic)) return fail(kSourceLock);
  PixelBuffer maskBuffer;
  if (int32_t code = openMaskArgument(maskBuffer, mask, source)) return fail(code);
  PixelBuffer result;
  if (!result.create(source.width(), source.height(), depthOf(source))) return fail(kResultLock);
  fill(source, maskBuffer, result);
  return result.handOver();
}

// checks(), the source opened and the rectangle clipped (kSourceLock,
// kInvalidSelection), then
// work(source, selection): a change in place or a measurement.
template <class Checks, class Work>
void workOnSelection(HostObject pic, HostObject rect, const Checks &checks, const Work &work) {
  clearLastError();
  if (int32_t code = checks()) {
    setLastError(code);
    return;
  }
  PixelBuffer source;
  Selection sel;
  if (int32_t code = openSelected(source, pic, rect, &sel)) {
    setLastError(code);
    return;
  }
  work(source, sel);
}

}  // namespace kvt::ops
