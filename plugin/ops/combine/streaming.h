// When a call writes its result past the cache (streamed stores) rather
// than through it, for the point operations of the combine family and the
// crawling ants' copy.
//
// Streaming spares reading each result line before it is overwritten and
// keeps the inputs in the cache, which pays once the bytes a call reads and
// writes together no longer fit a large last-level cache; below that, a
// picture used again (as a host redrawing frames does) stays in the cache
// from one call to the next and ordinary stores are faster. Measured on
// 2048² pictures against a 32 MB cache: a 16-bit add (24 MB in all) and a
// 24-bit copy (24 MB) run faster through the cache, a 32-bit add (48 MB)
// faster streamed.
#pragma once

#include <cstdint>

#include "pixels/pixel_buffer.h"

namespace kvt::combine {

// The bytes read and written above which a result is streamed. Tests lower
// it to hold the streamed kernels to the general path on small pictures.
extern int64_t g_streamFrom;

inline int64_t bytesOf(const PixelBuffer &b) {
  const int64_t rowBytes = b.rowBytes();
  return (rowBytes < 0 ? -rowBytes : rowBytes) * b.height();
}

// Whether a call reading and writing these buffers streams its result.
template <class... Buffers>
bool streamResult(const Buffers &...buffers) {
  return (bytesOf(buffers) + ...) > g_streamFrom;
}

}  // namespace kvt::combine
