// AverageRGB thirty-two bytes at a time: averaging_lanes.h over AVX2 lane
// operations. Everything in this file is compiled for AVX2, and it is only
// called where the load-time check found it.
#include <immintrin.h>

#include <cstdint>

#include "pixels/avx2_region_begin.h"

// Inside the region: the lane template is instantiated here for AVX2 alone
// (this file calls none of the header's shared inline functions).
#include "ops/colour/averaging_lanes.h"

namespace kvt::colour {
namespace {

struct AveragingAvx2Ops {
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
  static I sll32(I a) { return _mm256_slli_epi32(a, N); }
  static F toFloat(I a) { return _mm256_cvtepi32_ps(a); }
  static I truncate(F a) { return _mm256_cvttps_epi32(a); }
  static F add(F a, F b) { return _mm256_add_ps(a, b); }
  static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static I below(F a, F b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_LT_OQ)); }
  static I atLeast(F a, F b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_GE_OQ)); }
  static I add32(I a, I b) { return _mm256_add_epi32(a, b); }
  static I sub32(I a, I b) { return _mm256_sub_epi32(a, b); }
  static I packs32(I a, I b) { return _mm256_packs_epi32(a, b); }
  static I packus16(I a, I b) { return _mm256_packus_epi16(a, b); }
  static F loadF(const float *p) { return _mm256_load_ps(p); }
  static I load(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
  static void store(uint8_t *p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
};

}  // namespace

int32_t averagingRunAvx2(const uint8_t *s, uint8_t *d, int32_t bytes, const AveragingConstants &k, int32_t vectors) {
  return AveragingLanes<AveragingAvx2Ops>::run<false>(s, d, bytes, k, vectors);
}
int32_t averagingDirectRunAvx2(const uint8_t *s, uint8_t *d, int32_t bytes, const AveragingConstants &k,
                               int32_t vectors) {
  return AveragingLanes<AveragingAvx2Ops>::run<true>(s, d, bytes, k, vectors);
}

}  // namespace kvt::colour

#include "pixels/avx2_region_end.h"
