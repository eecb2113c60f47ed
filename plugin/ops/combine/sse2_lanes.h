// SSE2 pieces the combine kernels share: bytes widened to 16-bit lanes and
// narrowed back, the 16-bit pixel's three 5-bit fields taken apart into
// lanes and put together again, and the one blend every composite uses.
//
// SSE2 is the plugin's baseline on every build, so these need no target
// attribute. Every lane value stays below 2^16: the formulas they serve
// weigh 8-bit values by weights that add up to at most 256.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "pixels/simd/stores.h"

namespace kvt::combine::sse2 {

inline __m128i load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void store(uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// How a block of 16 result bytes is written: through the cache, or, for
// results too large to stay in it, streamed past it (no read of the
// destination first) once the row reaches an address of 16-byte alignment.
struct Cached {
  static bool aligned(const uint8_t *) { return true; }
  static void put(uint8_t *p, __m128i v) { simd::put<false>(p, v); }
  static void done() {}
};
struct Streamed {
  static bool aligned(const uint8_t *p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }
  static void put(uint8_t *p, __m128i v) { simd::put<true>(p, v); }
  static void done() { simd::endStreamed(); }
};

// The low and high eight bytes of v as 16-bit lanes, and back (the lanes
// hold 0 to 255, so the saturating pack keeps them exactly).
inline __m128i widenLow(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline __m128i widenHigh(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
inline __m128i narrow(__m128i lo, __m128i hi) { return _mm_packus_epi16(lo, hi); }

// (x × wx + y × wy) >> 8 in every 16-bit lane; the sum must fit 16 bits.
inline __m128i weigh(__m128i x, __m128i wx, __m128i y, __m128i wy) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(x, wx), _mm_mullo_epi16(y, wy)), 8);
}

// The three 5-bit fields of eight 16-bit pixels, each in its own lanes.
struct Fields {
  __m128i r, g, b;
};

inline Fields splitFields(__m128i v) {
  const __m128i five = _mm_set1_epi16(31);
  return {_mm_and_si128(_mm_srli_epi16(v, 10), five), _mm_and_si128(_mm_srli_epi16(v, 5), five),
          _mm_and_si128(v, five)};
}

// Fields of 0 to 31 joined into pixels with bit 15 clear.
inline __m128i joinFields(const Fields &f) {
  return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(f.r, 10), _mm_slli_epi16(f.g, 5)), f.b);
}

}  // namespace kvt::combine::sse2
