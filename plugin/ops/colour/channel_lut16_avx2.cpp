// The 16-bit channel tables applied thirty-two pixels a step with vpshufb
// (channel_lut16.h). Everything in this file is compiled for AVX2, and it is
// only called where the load-time check found it.
#include <immintrin.h>

#include <cstdint>

#include "ops/colour/channel_lut16.h"

#include "pixels/avx2_region_begin.h"

namespace kvt::colour {
namespace {

// One channel's fields (bytes of 0..31) looked up: the lower half's entry
// where bit 4 is clear, the upper half's where it is set (moved to bit 7,
// which the blend reads).
inline __m256i lookUp(__m256i fields, __m256i low, __m256i high) {
  return _mm256_blendv_epi8(_mm256_shuffle_epi8(low, fields), _mm256_shuffle_epi8(high, fields),
                            _mm256_slli_epi16(fields, 3));
}

inline __m256i table(const uint8_t *p) { return _mm256_load_si256(reinterpret_cast<const __m256i *>(p)); }

}  // namespace

int32_t fieldShuffleRunAvx2(const FieldShuffles &t, const uint8_t *s, uint8_t *d, int32_t n) {
  const __m256i redLow = table(t.low[0]), greenLow = table(t.low[1]), blueLow = table(t.low[2]);
  const __m256i redHigh = table(t.high[0]), greenHigh = table(t.high[1]), blueHigh = table(t.high[2]);
  const __m256i five = _mm256_set1_epi16(31);
  const __m256i zero = _mm256_setzero_si256();
  int32_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 2 * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 2 * i + 32));
    // Each field of both vectors in one vector of bytes; the pack interleaves
    // the two per 128-bit lane, which the unpacks below undo.
    const __m256i blue = _mm256_packus_epi16(_mm256_and_si256(a, five), _mm256_and_si256(b, five));
    const __m256i green = _mm256_packus_epi16(_mm256_and_si256(_mm256_srli_epi16(a, 5), five),
                                              _mm256_and_si256(_mm256_srli_epi16(b, 5), five));
    // Red needs no mask: bit 15 lands in bit 5 of the byte, which neither the
    // shuffles nor the blend read.
    const __m256i red = _mm256_packus_epi16(_mm256_srli_epi16(a, 10), _mm256_srli_epi16(b, 10));
    const __m256i rb = lookUp(blue, blueLow, blueHigh);
    const __m256i rg = lookUp(green, greenLow, greenHigh);
    const __m256i rr = lookUp(red, redLow, redHigh);
    // Blue and red side by side in words: red's table holds red << 2, which
    // is red << 10 in the word; green is shifted in on its own.
    const __m256i out0 = _mm256_or_si256(_mm256_unpacklo_epi8(rb, rr),
                                         _mm256_slli_epi16(_mm256_unpacklo_epi8(rg, zero), 5));
    const __m256i out1 = _mm256_or_si256(_mm256_unpackhi_epi8(rb, rr),
                                         _mm256_slli_epi16(_mm256_unpackhi_epi8(rg, zero), 5));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + 2 * i), out0);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + 2 * i + 32), out1);
  }
  return i;
}

}  // namespace kvt::colour

#include "pixels/avx2_region_end.h"
