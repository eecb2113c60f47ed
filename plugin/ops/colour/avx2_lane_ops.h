// The AVX2 lane operations of the colour kernels written once over lane
// operations (averaging_lanes.h, contrast_lanes.h): sse2_lane_ops.h's, each
// one intrinsic on thirty-two bytes (16-byte lanes unpacked and packed
// within themselves). Included only inside an AVX2 region (after
// pixels/avx2_region_begin.h), so that every copy of these functions is
// compiled for AVX2; they are reached only where the load-time check found it.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace kvt::colour {

struct Avx2LaneOps {
  using I = __m256i;
  using F = __m256;
  static constexpr int32_t kBytes = 32;
  static I zero() { return _mm256_setzero_si256(); }
  static F zeroF() { return _mm256_setzero_ps(); }
  static I unpackLo8(I a, I b) { return _mm256_unpacklo_epi8(a, b); }
  static I unpackHi8(I a, I b) { return _mm256_unpackhi_epi8(a, b); }
  static I unpackLo16(I a, I b) { return _mm256_unpacklo_epi16(a, b); }
  static I unpackHi16(I a, I b) { return _mm256_unpackhi_epi16(a, b); }
  template <int N>
  static I sll16(I a) { return _mm256_slli_epi16(a, N); }
  template <int N>
  static I sll32(I a) { return _mm256_slli_epi32(a, N); }
  template <int N>
  static I sra32(I a) { return _mm256_srai_epi32(a, N); }
  static I add32(I a, I b) { return _mm256_add_epi32(a, b); }
  static I sub32(I a, I b) { return _mm256_sub_epi32(a, b); }
  static I sub16(I a, I b) { return _mm256_sub_epi16(a, b); }
  static I adds16(I a, I b) { return _mm256_adds_epi16(a, b); }
  static I mulhi16(I a, I b) { return _mm256_mulhi_epi16(a, b); }
  static I madd(I a, I b) { return _mm256_madd_epi16(a, b); }
  static I packs32(I a, I b) { return _mm256_packs_epi32(a, b); }
  static I packus16(I a, I b) { return _mm256_packus_epi16(a, b); }
  static F toFloat(I a) { return _mm256_cvtepi32_ps(a); }
  static I truncate(F a) { return _mm256_cvttps_epi32(a); }
  static F add(F a, F b) { return _mm256_add_ps(a, b); }
  static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static I below(F a, F b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_LT_OQ)); }
  static I atLeast(F a, F b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_GE_OQ)); }
  static F loadF(const float *p) { return _mm256_load_ps(p); }
  template <class T>
  static I loadConst(const T *p) { return _mm256_load_si256(reinterpret_cast<const __m256i *>(p)); }
  static I load(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
  static void store(uint8_t *p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
};

}  // namespace kvt::colour
