// AdjustGamma's curves computed thirty-two bytes at a time (gamma_kernels.h).
// Everything in this file is compiled for AVX2, and it is only called where
// the load-time check found it.
#include <immintrin.h>

#include <cstdint>

#include "ops/colour/gamma_kernels.h"

#include "pixels/avx2_region_begin.h"

namespace kvt::colour {
namespace {

inline __m256i constant(const int32_t *p) { return _mm256_load_si256(reinterpret_cast<const __m256i *>(p)); }

// Eight channels in 32-bit lanes through their curves, before the clamp.
inline __m256i curve(__m256i c, const GammaConstants &k, int32_t i) {
  const __m256i lower = _mm256_mullo_epi32(c, constant(k.ks[i]));
  const __m256i upper = _mm256_add_epi32(_mm256_mullo_epi32(c, constant(k.ms[i])), constant(k.bs[i]));
  const __m256i above = _mm256_cmpgt_epi32(c, constant(k.centres[i]));
  return _mm256_srai_epi32(_mm256_blendv_epi8(lower, upper, above), 8);
}

inline __m256i vector(__m256i x, const GammaConstants &k, int32_t v) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i w0 = _mm256_unpacklo_epi8(x, zero), w1 = _mm256_unpackhi_epi8(x, zero);
  const __m256i lo = _mm256_packs_epi32(curve(_mm256_unpacklo_epi16(w0, zero), k, 4 * v),
                                        curve(_mm256_unpackhi_epi16(w0, zero), k, 4 * v + 1));
  const __m256i hi = _mm256_packs_epi32(curve(_mm256_unpacklo_epi16(w1, zero), k, 4 * v + 2),
                                        curve(_mm256_unpackhi_epi16(w1, zero), k, 4 * v + 3));
  return _mm256_packus_epi16(lo, hi);
}

}  // namespace

int32_t gammaRunAvx2(const uint8_t *s, uint8_t *d, int32_t bytes, const GammaConstants &k, int32_t vectors) {
  const int32_t block = 32 * vectors;
  int32_t i = 0;
  for (; i + block <= bytes; i += block) {
    for (int32_t v = 0; v < vectors; ++v) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i + 32 * v));
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i + 32 * v), vector(x, k, v));
    }
  }
  return i;
}

}  // namespace kvt::colour

#include "pixels/avx2_region_end.h"
