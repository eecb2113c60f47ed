// Threshold's selection form on 32, 24 and 16-bit rows in AVX2 (threshold_kernels.h
// has the SSE2 forms and the tests they share). Everything in this file is
// compiled for AVX2, and it is only called where the load-time check found it.
//
// 24-bit rows go eight pixels a step: their 24 bytes are spread into eight
// 32-bit lanes (a fourth byte of 0, which meets every "all channels" test
// against a fourth threshold byte of 0 and is masked off for "any"), tested
// as 32-bit pixels are, and the lanes' answers gathered back to the pixels'
// 24 bytes to choose between target and source in place.
#include <immintrin.h>

#include <cstdint>

#include "ops/colour/threshold_kernels.h"

#include "pixels/avx2_region_begin.h"

namespace kvt::colour::threshold {
namespace {

inline __m256i broadcast(__m128i v) { return _mm256_broadcastsi128_si256(v); }
inline __m256i constant(const void *p) { return _mm256_load_si256(static_cast<const __m256i *>(p)); }

template <bool kDarker>
inline __m256i bytesMeet(__m256i c, __m256i t) {
  const __m256i beyond = kDarker ? _mm256_subs_epu8(c, t) : _mm256_subs_epu8(t, c);
  return _mm256_cmpeq_epi8(beyond, _mm256_setzero_si256());
}

template <bool kDarker, bool kAll>
int32_t run24(const Avx2Constants &k, const uint8_t *s, uint8_t *d, int32_t n) {
  // Bytes 0-11 to the low lane, 12-23 to the high one; each lane's four
  // pixels spread to 32-bit lanes; the answers' first bytes back to three.
  const __m256i toLanes = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
  const __m256i spread = broadcast(_mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
  const __m256i gather = broadcast(_mm_setr_epi8(0, 0, 0, 4, 4, 4, 8, 8, 8, 12, 12, 12, -1, -1, -1, -1));
  const __m256i fromLanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  const __m256i t = constant(k.threshold32), target = constant(k.target24);
  const __m256i low24 = _mm256_set1_epi32(0x00FFFFFF), ones = _mm256_set1_epi32(-1);
  int32_t i = 0;
  // Each step reads 32 bytes and writes 24.
  for (; (i + 8) * 3 + 8 <= n * 3; i += 8) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 3 * i));
    const __m256i px = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(c, toLanes), spread);
    const __m256i met = bytesMeet<kDarker>(px, t);
    // All ones in the lanes of the pixels that take the target.
    const __m256i replaced = kAll ? _mm256_cmpeq_epi32(met, ones)
                                  : _mm256_xor_si256(_mm256_cmpeq_epi32(_mm256_and_si256(met, low24),
                                                                        _mm256_setzero_si256()),
                                                     ones);
    const __m256i where = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(replaced, gather), fromLanes);
    const __m256i out = _mm256_blendv_epi8(c, target, where);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 3 * i), _mm256_castsi256_si128(out));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(d + 3 * i + 16), _mm256_extracti128_si256(out, 1));
  }
  return i;
}

// 32-bit rows eight pixels a step, as the SSE2 rows do four.
template <bool kDarker, bool kAll>
int32_t run32(const Avx2Constants &k, const uint8_t *s, uint8_t *d, int32_t n) {
  const __m256i t = constant(k.threshold32Fourth), target = constant(k.target32);
  const __m256i low24 = _mm256_set1_epi32(0x00FFFFFF), ones = _mm256_set1_epi32(-1);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 4 * i));
    const __m256i met = bytesMeet<kDarker>(c, t);
    const __m256i replaced = kAll ? _mm256_cmpeq_epi32(met, ones)
                                  : _mm256_xor_si256(_mm256_cmpeq_epi32(_mm256_and_si256(met, low24),
                                                                        _mm256_setzero_si256()),
                                                     ones);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + 4 * i), _mm256_blendv_epi8(c, target, replaced));
  }
  return i;
}

template <bool kDarker, bool kAll>
int32_t run16(const Avx2Constants &k, const uint8_t *s, uint8_t *d, int32_t n) {
  __m256i bound[3], field[3];
  for (int32_t f = 0; f < 3; ++f) {
    bound[f] = _mm256_set1_epi16(k.bound16[f]);
    field[f] = _mm256_set1_epi16(k.field16[f]);
  }
  const __m256i target = _mm256_set1_epi16(k.target16), low15 = _mm256_set1_epi16(0x7FFF);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 2 * i));
    __m256i side[3];
    for (int32_t f = 0; f < 3; ++f) {
      const __m256i x = _mm256_and_si256(v, field[f]);
      side[f] = kDarker ? _mm256_cmpgt_epi16(bound[f], x) : _mm256_cmpgt_epi16(x, bound[f]);
    }
    const __m256i met = kAll ? _mm256_and_si256(_mm256_and_si256(side[0], side[1]), side[2])
                             : _mm256_or_si256(_mm256_or_si256(side[0], side[1]), side[2]);
    const __m256i out = _mm256_blendv_epi8(_mm256_and_si256(v, low15), target, met);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + 2 * i), out);
  }
  return i;
}

}  // namespace

int32_t run24Avx2(const Avx2Constants &k, const uint8_t *s, uint8_t *d, int32_t n) {
  if (k.darker) return k.all ? run24<true, true>(k, s, d, n) : run24<true, false>(k, s, d, n);
  return k.all ? run24<false, true>(k, s, d, n) : run24<false, false>(k, s, d, n);
}
int32_t run32Avx2(const Avx2Constants &k, const uint8_t *s, uint8_t *d, int32_t n) {
  if (k.darker) return k.all ? run32<true, true>(k, s, d, n) : run32<true, false>(k, s, d, n);
  return k.all ? run32<false, true>(k, s, d, n) : run32<false, false>(k, s, d, n);
}
int32_t run16Avx2(const Avx2Constants &k, const uint8_t *s, uint8_t *d, int32_t n) {
  if (k.darker) return k.all ? run16<true, true>(k, s, d, n) : run16<true, false>(k, s, d, n);
  return k.all ? run16<false, true>(k, s, d, n) : run16<false, false>(k, s, d, n);
}

}  // namespace kvt::colour::threshold

#include "pixels/avx2_region_end.h"
