// The stored-format blends of AdjustHSVWithMask with AVX2 (hsv_masked.h).
// Every value sits in a 16-bit lane: t × w + s × (255 − w) is
// 255 s + (t − s) w, which lies in 0 to 65025 and so is exact modulo 2^16
// whatever the sign of t − s, and its quotient by 255 is the high half of
// x × 0x8081 shifted right by 7, equal to x / 255 for every x of 16 bits.
// Everything in this file is compiled for AVX2, and it is only called where
// the load-time check found it.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "ops/colour/hsv_masked.h"

#include "pixels/avx2_region_begin.h"

namespace kvt::colour {
namespace {

using I = __m256i;

inline I blendWords(I s, I t, I w) {
  const I x = _mm256_add_epi16(_mm256_sub_epi16(_mm256_slli_epi16(s, 8), s), _mm256_mullo_epi16(_mm256_sub_epi16(t, s), w));
  return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(static_cast<int16_t>(0x8081))), 7);
}

inline I blendBytes(I s, I t, I w) {
  const I zero = _mm256_setzero_si256();
  return _mm256_packus_epi16(blendWords(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(t, zero),
                                        _mm256_unpacklo_epi8(w, zero)),
                             blendWords(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(t, zero),
                                        _mm256_unpackhi_epi8(w, zero)));
}

inline I load(const void *p) { return _mm256_loadu_si256(static_cast<const __m256i *>(p)); }

// Sixteen pixels of 16 bits: each field's five bits at the top of a byte,
// as the codec reads them, blended and put back.
inline I blend16(I p, I r, I g, I b, I w) {
  const I top5 = _mm256_set1_epi16(0xF8);
  const I sr = _mm256_and_si256(_mm256_srli_epi16(p, 7), top5), sg = _mm256_and_si256(_mm256_srli_epi16(p, 2), top5);
  const I sb = _mm256_and_si256(_mm256_slli_epi16(p, 3), top5);
  const I qr = blendWords(sr, r, w), qg = blendWords(sg, g, w), qb = blendWords(sb, b, w);
  return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_srli_epi16(qr, 3), 10),
                                         _mm256_slli_epi16(_mm256_srli_epi16(qg, 3), 5)),
                         _mm256_srli_epi16(qb, 3));
}

// One channel (at bit `shift`) of sixteen colours as words in their order.
inline I channelWords(I c0, I c1, int shift) {
  const I mask = _mm256_set1_epi32(0xFF);
  const __m128i count = _mm_cvtsi32_si128(shift);
  const I packed = _mm256_packus_epi32(_mm256_and_si256(_mm256_srl_epi32(c0, count), mask),
                                       _mm256_and_si256(_mm256_srl_epi32(c1, count), mask));
  return _mm256_permute4x64_epi64(packed, 0xD8);
}

inline void step16(const uint8_t *s, const uint32_t *t, const uint8_t *w, uint8_t *d) {
  const I c0 = load(t), c1 = load(t + 8);
  const I weights = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w)));
  const I out = blend16(load(s), channelWords(c0, c1, 16), channelWords(c0, c1, 8), channelWords(c0, c1, 0), weights);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), out);
}

}  // namespace

void hsvBlendBytesAvx2(const uint8_t *s, const uint8_t *t, const uint8_t *w, uint8_t *d, int32_t bytes) {
  int32_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i), blendBytes(load(s + i), load(t + i), load(w + i)));
  }
  if (i < bytes) {
    alignas(32) uint8_t in[32] = {}, target[32] = {}, weights[32] = {}, out[32];
    const auto m = static_cast<size_t>(bytes - i);
    std::memcpy(in, s + i, m);
    std::memcpy(target, t + i, m);
    std::memcpy(weights, w + i, m);
    _mm256_store_si256(reinterpret_cast<__m256i *>(out), blendBytes(load(in), load(target), load(weights)));
    std::memcpy(d + i, out, m);
  }
}

void hsvBlend16Avx2(const uint8_t *s, const uint32_t *t, const uint8_t *w, uint8_t *d, int32_t n) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) step16(s + 2 * i, t + i, w + i, d + 2 * i);
  if (i < n) {
    alignas(32) uint8_t in[32] = {}, weights[16] = {}, out[32];
    alignas(32) uint32_t target[16] = {};
    const auto m = static_cast<size_t>(n - i);
    std::memcpy(in, s + 2 * i, 2 * m);
    std::memcpy(target, t + i, 4 * m);
    std::memcpy(weights, w + i, m);
    step16(in, target, weights, out);
    std::memcpy(d + 2 * i, out, 2 * m);
  }
}

}  // namespace kvt::colour

#include "pixels/avx2_region_end.h"
