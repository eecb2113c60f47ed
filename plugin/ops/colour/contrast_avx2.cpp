// Contrast thirty-two bytes at a time: contrast_lanes.h over AVX2 lane
// operations. Everything in this file is compiled for AVX2, and it is only
// called where the load-time check found it.
#include <immintrin.h>

#include <cstdint>

#include "pixels/avx2_region_begin.h"

#include "ops/colour/contrast_lanes.h"

namespace kvt::colour {
namespace {

struct ContrastAvx2Ops {
  using I = __m256i;
  static constexpr int32_t kBytes = 32;
  static I zero() { return _mm256_setzero_si256(); }
  static I unpackLo8(I a, I b) { return _mm256_unpacklo_epi8(a, b); }
  static I unpackHi8(I a, I b) { return _mm256_unpackhi_epi8(a, b); }
  static I unpackLo16(I a, I b) { return _mm256_unpacklo_epi16(a, b); }
  static I unpackHi16(I a, I b) { return _mm256_unpackhi_epi16(a, b); }
  static I madd(I a, I b) { return _mm256_madd_epi16(a, b); }
  static I add32(I a, I b) { return _mm256_add_epi32(a, b); }
  template <int N>
  static I sra32(I a) { return _mm256_srai_epi32(a, N); }
  static I packs32(I a, I b) { return _mm256_packs_epi32(a, b); }
  static I packus16(I a, I b) { return _mm256_packus_epi16(a, b); }
  static I sub16(I a, I b) { return _mm256_sub_epi16(a, b); }
  static I adds16(I a, I b) { return _mm256_adds_epi16(a, b); }
  static I mulhi16(I a, I b) { return _mm256_mulhi_epi16(a, b); }
  template <int N>
  static I sll16(I a) { return _mm256_slli_epi16(a, N); }
  template <class T>
  static I loadConst(const T *p) { return _mm256_load_si256(reinterpret_cast<const __m256i *>(p)); }
  static I load(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
  static void store(uint8_t *p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
};

}  // namespace

int32_t contrastRunAvx2(const uint8_t *s, uint8_t *d, int32_t bytes, const ContrastConstants &k, int32_t vectors) {
  return ContrastLanes<ContrastAvx2Ops>::run<false>(s, d, bytes, k, vectors);
}
int32_t contrastWordsRunAvx2(const uint8_t *s, uint8_t *d, int32_t bytes, const ContrastConstants &k,
                             int32_t vectors) {
  return ContrastLanes<ContrastAvx2Ops>::run<true>(s, d, bytes, k, vectors);
}

}  // namespace kvt::colour

#include "pixels/avx2_region_end.h"
