// Small pieces every picture operation uses.
#pragma once

#include <algorithm>
#include <cstdint>

#include "pixels/pixel_buffer.h"
#include "shell/errors.h"

namespace kvt::ops {

// Records the code of a failure and gives the nil result.
inline HostObject fail(int32_t code) {
  setLastError(code);
  return nullptr;
}

// The usual result depth: the source's, but at least 16 bits.
inline int32_t resultDepth(const PixelBuffer &source) { return std::max(source.depth(), int32_t{16}); }

// The result depth of the contrast, gamma and HSV adjustments: the source's
// when it is one that can be written (16, 24 or 32), otherwise 16.
inline int32_t writableDepthOr16(const PixelBuffer &source) {
  int32_t d = source.depth();
  return d == 16 || d == 24 || d == 32 ? d : 16;
}

}  // namespace kvt::ops
