// How kernels write their results: a vector stored through the cache or
// streamed past it, the fence that makes streamed stores visible, the head
// of a row that goes before its result reaches a vector's alignment, and the
// one rule that decides when a call streams.
//
// Streaming spares reading each result line before it is overwritten and
// leaves the inputs in the cache; it pays once what a call moves no longer
// stays in the cache until it is used again. Below that, a picture used
// again (as a host redrawing frames does) stays in the cache from one call to
// the next, and ordinary stores are faster.
//
// Include this header before pixels/avx2_region_begin.h: its 16-byte forms
// are shared with SSE2 code, and its 32-byte forms carry their own AVX2
// target, so they serve inside an AVX2 region and in files that mark their
// functions one by one alike.
#pragma once

#include <emmintrin.h>
#include <immintrin.h>

#include <cstdint>

#include "pixels/pixel_buffer.h"

namespace kvt::simd {

// --- the rule ---

// The two kinds of calls whose thresholds were measured apart.
//  kPointwise: point operations that read one or more pictures and write a
//    result (the combine family, the crawling ants' copy). Measured on 2048²
//    pictures against a 32 MB last-level cache: a 16-bit add (24 MB in all)
//    ran faster through the cache, the crawling ants' 24 and 32-bit copies
//    (24 and 32 MB) 1.3–1.7× faster; a 24-bit add (36 MB) as fast or faster
//    streamed, 32-bit adds, subtractions and difference maps (48 MB) 12–33%
//    faster streamed.
//  kCopies: calls that move a picture's rows into a result of its size
//    (flips, trim, pixelate's painted rows). 2048² mirrors of 24 and 32-bit
//    pictures (24 and 32 MB in all) ran faster streamed, those of 16-bit
//    pictures (16 MB) as fast or faster through the cache.
enum class Streaming { kPointwise, kCopies };

// The bytes read and written together from which each kind of call streams
// its result. Tests lower them to hold the streamed kernels to the general
// path on small pictures.
struct StreamThresholds {
  int64_t pointwise;
  int64_t copies;
};
extern StreamThresholds g_streamFrom;

// The bytes a buffer's rows span.
inline int64_t bytesOf(const PixelBuffer &b) {
  const int64_t rowBytes = b.rowBytes();
  return (rowBytes < 0 ? -rowBytes : rowBytes) * b.height();
}

// Whether a call of this kind that reads bytesRead and writes bytesWritten
// streams its result.
inline bool streamsResult(Streaming kind, int64_t bytesRead, int64_t bytesWritten) {
  const int64_t from = kind == Streaming::kPointwise ? g_streamFrom.pointwise : g_streamFrom.copies;
  return bytesRead + bytesWritten >= from;
}

// The same for a call that writes `result` and reads the other buffers.
template <class... Read>
bool streamsResult(Streaming kind, const PixelBuffer &result, const Read &...read) {
  return streamsResult(kind, (int64_t{0} + ... + bytesOf(read)), bytesOf(result));
}

// --- the stores ---

// How many units of unitBytes a row takes one by one before the address
// out + h × unitBytes is a multiple of `alignment` (a power of two, at most
// 64); n when no whole number of units below n gets there. A negative
// unitBytes counts from the end of a row written backward.
inline int32_t headUnits(const uint8_t *out, intptr_t unitBytes, int32_t n, uintptr_t alignment) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(out);
  for (int32_t h = 0; h < n && static_cast<uintptr_t>(h) < alignment; ++h)
    if (((at + static_cast<uintptr_t>(unitBytes * h)) & (alignment - 1)) == 0) return h;
  return n;
}

// The same, none when the row is not streamed.
template <bool kStream>
inline int32_t headUnits(const uint8_t *out, intptr_t unitBytes, int32_t n, uintptr_t alignment) {
  return kStream ? headUnits(out, unitBytes, n, alignment) : 0;
}

// 16 bytes at p, through the cache or streamed past it (p then 16-byte
// aligned).
template <bool kStream>
inline void put(uint8_t *p, __m128i v) {
  if (kStream) {
    _mm_stream_si128(reinterpret_cast<__m128i *>(p), v);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
  }
}

// 32 bytes at p, through the cache or streamed past it (p then 32-byte
// aligned). Reached only from AVX2 code.
template <bool kStream>
__attribute__((target("avx2"))) inline void put(uint8_t *p, __m256i v) {
  if (kStream) {
    _mm256_stream_si256(reinterpret_cast<__m256i *>(p), v);
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
  }
}

// Streamed stores made visible before anything the call does after them.
inline void endStreamed() { _mm_sfence(); }

// The same, nothing when not streaming.
template <bool kStream>
inline void endStreamed() {
  if (kStream) _mm_sfence();
}

}  // namespace kvt::simd
