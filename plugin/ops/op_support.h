// Small pieces every picture operation uses.
#pragma once

#include <algorithm>
#include <cstdint>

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
// the rectangle argument to it. 0, or the code to report: 4 or 38.
inline int32_t openSelected(PixelBuffer &source, HostObject pic, HostObject rect, Selection *sel) {
  if (!source.openPicture(pic)) return kSourceLock;
  if (!selectionFromRect(rect, source.width(), source.height(), sel)) return kInvalidSelection;
  return kNoError;
}

}  // namespace kvt::ops
