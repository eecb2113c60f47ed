// The AVX-512 weight look-up of an 8-bit mask, 64 mask bytes a step: each
// byte's weight comes from the 256-entry table split into its low and high
// bytes, four registers each. A two-register byte permute looks up 128
// entries by an index's low seven bits; two of them and a blend on bit 7
// cover all 256. The span's last step, when short, loads and stores under a
// mask, so any length is one call.
#include <immintrin.h>

#include <cstdint>

#include "ops/combine/kernels_avx512.h"

#include "pixels/avx512_region_begin.h"

namespace kvt::combine::avx512 {
namespace {

// The bytes of 64 indices in a 256-entry byte table t (four registers).
inline __m512i lookUp(__m512i index, __mmask64 high, const uint8_t *t) {
  const __m512i first = _mm512_permutex2var_epi8(_mm512_loadu_si512(t), index, _mm512_loadu_si512(t + 64));
  const __m512i second =
      _mm512_permutex2var_epi8(_mm512_loadu_si512(t + 128), index, _mm512_loadu_si512(t + 192));
  return _mm512_mask_blend_epi8(high, first, second);
}

// The 64 weights of 64 indices, as two sets of 32 in order.
struct Weights64 {
  __m512i first, second;
};
inline Weights64 weigh64(__m512i index, const sse2::ByteWeights &t) {
  const __mmask64 high = _mm512_movepi8_mask(index);
  const __m512i low = lookUp(index, high, t.low), top = lookUp(index, high, t.high);
  // The bytes paired into words lane by lane, then the lanes put in order.
  const __m512i lows = _mm512_unpacklo_epi8(low, top), highs = _mm512_unpackhi_epi8(low, top);
  return {_mm512_permutex2var_epi64(lows, _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11), highs),
          _mm512_permutex2var_epi64(lows, _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15), highs)};
}

}  // namespace

// Whole steps unmasked; the masks of the last one made from two 32-bit
// halves, which the 32-bit build keeps in mask registers (a 64-bit mask made
// in general registers there goes through the stack).
void weighBytes(const uint8_t *bytes, int32_t n, const sse2::ByteWeights &t, uint16_t *out) {
  int32_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const Weights64 w = weigh64(_mm512_loadu_si512(bytes + i), t);
    _mm512_storeu_si512(out + i, w.first);
    _mm512_storeu_si512(out + i + 32, w.second);
  }
  if (i == n) return;
  const int32_t m = n - i;  // 1 to 63
  const __mmask32 first = _cvtu32_mask32(m >= 32 ? ~0u : (1u << m) - 1);
  const __mmask32 second = _cvtu32_mask32(m > 32 ? (1u << (m - 32)) - 1 : 0u);
  const Weights64 w = weigh64(_mm512_maskz_loadu_epi8(_mm512_kunpackd(second, first), bytes + i), t);
  _mm512_mask_storeu_epi16(out + i, first, w.first);
  _mm512_mask_storeu_epi16(out + i + 32, second, w.second);
}

}  // namespace kvt::combine::avx512

#include "pixels/avx512_region_end.h"
