// The AVX-512 weight look-up of an 8-bit mask, 64 mask bytes a step: each
// byte's weight comes from the 256-entry table split into its low and high
// bytes, four registers each. A two-register byte permute looks up 128
// entries by an index's low seven bits; two of them and a blend on bit 7
// cover all 256. The row's last step loads and stores under a mask, so any
// length is one call.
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

}  // namespace

void weighBytes(const uint8_t *bytes, int32_t n, const sse2::ByteWeights &t, uint16_t *out) {
  for (int32_t i = 0; i < n; i += 64) {
    const int32_t m = n - i < 64 ? n - i : 64;
    const __mmask64 take = m == 64 ? ~__mmask64{0} : (__mmask64{1} << m) - 1;
    const __m512i index = _mm512_maskz_loadu_epi8(take, bytes + i);
    const __mmask64 high = _mm512_movepi8_mask(index);
    const __m512i low = lookUp(index, high, t.low), top = lookUp(index, high, t.high);
    // The bytes paired into words lane by lane, then the lanes put in order.
    const __m512i lows = _mm512_unpacklo_epi8(low, top), highs = _mm512_unpackhi_epi8(low, top);
    const __m512i first = _mm512_permutex2var_epi64(lows, _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11), highs);
    const __m512i second = _mm512_permutex2var_epi64(lows, _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15), highs);
    _mm512_mask_storeu_epi16(out + i, static_cast<__mmask32>(take), first);
    _mm512_mask_storeu_epi16(out + i + 32, static_cast<__mmask32>(take >> 32), second);
  }
}

}  // namespace kvt::combine::avx512

#include "pixels/avx512_region_end.h"
