// The SSE2 lane operations the colour kernels written once over lane
// operations (averaging_lanes.h, contrast_lanes.h) are instantiated with:
// each is one intrinsic on sixteen bytes. avx2_lane_ops.h has the same
// operations on thirty-two.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "pixels/simd/runs.h"

namespace kvt::colour {

// Supplies a stateless set of static functions over one integer and one float vector type, so a
// kernel's lane width is fixed by its template argument. Unpacks widen bytes, arithmetic runs on
// wider lanes, and saturating packs narrow the results.
struct Sse2LaneOps {
  using I = __m128i;
  using F = __m128;
  static constexpr int32_t kBytes = 16;
  static I zero() { return _mm_setzero_si128(); }
  static F zeroF() { return _mm_setzero_ps(); }
  static I unpackLo8(I a, I b) { return _mm_unpacklo_epi8(a, b); }
  static I unpackHi8(I a, I b) { return _mm_unpackhi_epi8(a, b); }
  static I unpackLo16(I a, I b) { return _mm_unpacklo_epi16(a, b); }
  static I unpackHi16(I a, I b) { return _mm_unpackhi_epi16(a, b); }
  template <int N>
  static I sll16(I a) { return _mm_slli_epi16(a, N); }
  template <int N>
  static I sll32(I a) { return _mm_slli_epi32(a, N); }
  // Copies of the sign bit come in, so negatives round down: −5 shifted by 1 gives −3.
  template <int N>
  static I sra32(I a) { return _mm_srai_epi32(a, N); }
  static I add32(I a, I b) { return _mm_add_epi32(a, b); }
  static I sub32(I a, I b) { return _mm_sub_epi32(a, b); }
  static I sub16(I a, I b) { return _mm_sub_epi16(a, b); }
  static I adds16(I a, I b) { return _mm_adds_epi16(a, b); }
  // Keeps the top 16 bits of each signed product: 1000 × 16384 gives 250.
  static I mulhi16(I a, I b) { return _mm_mulhi_epi16(a, b); }
  static I madd(I a, I b) { return _mm_madd_epi16(a, b); }
  static I packs32(I a, I b) { return _mm_packs_epi32(a, b); }
  // Words are read as signed: 300 packs to 255, −5 to 0.
  static I packus16(I a, I b) { return _mm_packus_epi16(a, b); }
  static F toFloat(I a) { return _mm_cvtepi32_ps(a); }
  // Drops the fraction whatever the rounding mode: −2.7 gives −2.
  static I truncate(F a) { return _mm_cvttps_epi32(a); }
  static F add(F a, F b) { return _mm_add_ps(a, b); }
  static F sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm_mul_ps(a, b); }
  // Lanes are all ones or zero, usable as bit masks; NaN fails both this and atLeast.
  static I below(F a, F b) { return _mm_castps_si128(_mm_cmplt_ps(a, b)); }
  static I atLeast(F a, F b) { return _mm_castps_si128(_mm_cmpge_ps(a, b)); }
  // p must be 16-byte aligned, as for loadConst; a misaligned address can fault.
  static F loadF(const float *p) { return _mm_load_ps(p); }
  template <class T>
  static I loadConst(const T *p) { return _mm_load_si128(reinterpret_cast<const __m128i *>(p)); }
  static I load(const uint8_t *p) { return simd::load(p); }
  static void store(uint8_t *p, I v) { simd::store(p, v); }
};

}  // namespace kvt::colour
