// The HSV adjustment eight colours at a time: hsv_lanes.h over AVX2 lane
// operations. Everything in this file is compiled for AVX2, and it is only
// called where the load-time check found it.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "pixels/avx2_region_begin.h"

#include "ops/colour/hsv_lanes.h"

namespace kvt::colour {
namespace {

struct Avx2Ops {
  using I = __m256i;
  using F = __m256;
  static constexpr int32_t kLanes = 8;
  static I set1(int32_t v) { return _mm256_set1_epi32(v); }
  static I zero() { return _mm256_setzero_si256(); }
  static I add(I a, I b) { return _mm256_add_epi32(a, b); }
  static I sub(I a, I b) { return _mm256_sub_epi32(a, b); }
  static I band(I a, I b) { return _mm256_and_si256(a, b); }
  static I bor(I a, I b) { return _mm256_or_si256(a, b); }
  static I bxor(I a, I b) { return _mm256_xor_si256(a, b); }
  static I andNot(I a, I b) { return _mm256_andnot_si256(a, b); }
  template <int N>
  static I srl(I a) { return _mm256_srli_epi32(a, N); }
  template <int N>
  static I sll(I a) { return _mm256_slli_epi32(a, N); }
  template <int N>
  static I sra(I a) { return _mm256_srai_epi32(a, N); }
  static I gt(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
  static I eq(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
  static I madd(I a, I b) { return _mm256_madd_epi16(a, b); }
  static I max16(I a, I b) { return _mm256_max_epi16(a, b); }
  static I min16(I a, I b) { return _mm256_min_epi16(a, b); }
  static F toFloat(I a) { return _mm256_cvtepi32_ps(a); }
  static I truncate(F a) { return _mm256_cvttps_epi32(a); }
  static F div(F a, F b) { return _mm256_div_ps(a, b); }
  static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static I gtF(F a, F b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_GT_OQ)); }
  static I load(const uint32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
  static void store(uint32_t *p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
};

}  // namespace

void hsvRunAvx2(const uint32_t *in, uint32_t *out, int32_t n, const HsvCoefficients &k, uint32_t flip) {
  HsvLanes<Avx2Ops>::run(in, out, n, k, flip);
}

}  // namespace kvt::colour

#include "pixels/avx2_region_end.h"
