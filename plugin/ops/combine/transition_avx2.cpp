// AVX2 forms of the transition frame: the SSE2 kernels' lane arithmetic on
// sixteen 16-bit lanes at a time, the rest of a row left to the SSE2
// kernels. Every function here is compiled for AVX2 and reached only
// through dispatch rows that need it.
#include <immintrin.h>

#include <cstdint>

#include "ops/combine/kernels_avx2.h"
#include "ops/combine/kernels_sse2.h"
#include "pixels/simd/stores.h"

#define KVT_AVX2 __attribute__((target("avx2")))

namespace kvt::combine::avx2 {
namespace {

KVT_AVX2 inline __m256i widen(const uint8_t *p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
KVT_AVX2 inline __m256i load(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
// Result blocks through the cache or streamed past it; a streamed row's
// units go to the SSE2 kernel until its result reaches 32-byte alignment.
using simd::put;
template <bool kStream>
inline int32_t headUnits(const uint8_t *out, int32_t unitBytes, int32_t n) {
  return simd::headUnits<kStream>(out, unitBytes, n, 32);
}

// (x × wx + y × wy) >> 8 per lane; the sum fits 16 bits.
KVT_AVX2 inline __m256i weigh(__m256i x, __m256i wx, __m256i y, __m256i wy) {
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(x, wx), _mm256_mullo_epi16(y, wy)), 8);
}

KVT_AVX2 inline __m256i frameLanes(__m256i fa, __m256i fb, __m256i s, __m256i a, __m256i b) {
  return weigh(weigh(s, fa, b, fb), fb, weigh(s, fb, a, fa), fa);
}

// 32 bytes: two sets of sixteen lanes, packed back in byte order.
KVT_AVX2 inline __m256i frame32Bytes(__m256i fa, __m256i fb, const uint8_t *s, const uint8_t *a, const uint8_t *b) {
  const __m256i lo = frameLanes(fa, fb, widen(s), widen(a), widen(b));
  const __m256i hi = frameLanes(fa, fb, widen(s + 16), widen(a + 16), widen(b + 16));
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
}

// The rows' heads and tails go through the SSE2 kernels, which take any
// length (a 32-bit or 16-bit row's result address is a whole number of
// pixels from 32-byte alignment).
template <bool kStream>
KVT_AVX2 void frameBytesRun(uint32_t fa, uint32_t fb, const uint8_t *s, const uint8_t *a, const uint8_t *b,
                            uint8_t *out, int32_t bytes) {
  const __m256i va = _mm256_set1_epi16(static_cast<int16_t>(fa)), vb = _mm256_set1_epi16(static_cast<int16_t>(fb));
  int32_t i = headUnits<kStream>(out, 1, bytes);
  sse2::frameBytes(fa, fb, s, a, b, out, i);
  for (; i + 32 <= bytes; i += 32) put<kStream>(out + i, frame32Bytes(va, vb, s + i, a + i, b + i));
  sse2::frameBytes(fa, fb, s + i, a + i, b + i, out + i, bytes - i);
  simd::endStreamed<kStream>();
}

template <bool kStream>
KVT_AVX2 void frameWords32Run(uint32_t fa, uint32_t fb, const uint8_t *s, const uint8_t *a, const uint8_t *b,
                              uint8_t *out, int32_t n) {
  const __m256i va = _mm256_set1_epi16(static_cast<int16_t>(fa)), vb = _mm256_set1_epi16(static_cast<int16_t>(fb));
  const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
  int32_t i = headUnits<kStream>(out, 4, n);
  sse2::frameWords32(fa, fb, s, a, b, out, i);
  for (; i + 8 <= n; i += 8) {
    const int32_t k = 4 * i;
    put<kStream>(out + k, _mm256_and_si256(frame32Bytes(va, vb, s + k, a + k, b + k), rgb));
  }
  sse2::frameWords32(fa, fb, s + 4 * i, a + 4 * i, b + 4 * i, out + 4 * i, n - i);
  simd::endStreamed<kStream>();
}

template <bool kStream>
KVT_AVX2 void frameFields16Run(uint32_t fa, uint32_t fb, const uint8_t *s, const uint8_t *a, const uint8_t *b,
                               uint8_t *out, int32_t n) {
  const __m256i va = _mm256_set1_epi16(static_cast<int16_t>(fa)), vb = _mm256_set1_epi16(static_cast<int16_t>(fb));
  const __m256i five = _mm256_set1_epi16(31);
  // Field f of each pixel as the channel f << 3, the frame, and back by >> 3.
  const auto channel = [&](__m256i sv, __m256i av, __m256i bv, int shift) KVT_AVX2 {
    const auto field = [&](__m256i v) KVT_AVX2 {
      return _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(v, shift), five), 3);
    };
    return _mm256_slli_epi16(_mm256_srli_epi16(frameLanes(va, vb, field(sv), field(av), field(bv)), 3), shift);
  };
  int32_t i = headUnits<kStream>(out, 2, n);
  sse2::frameFields16(fa, fb, s, a, b, out, i);
  for (; i + 16 <= n; i += 16) {
    const __m256i sv = load(s + 2 * i), av = load(a + 2 * i), bv = load(b + 2 * i);
    put<kStream>(out + 2 * i, _mm256_or_si256(_mm256_or_si256(channel(sv, av, bv, 10), channel(sv, av, bv, 5)),
                                              channel(sv, av, bv, 0)));
  }
  sse2::frameFields16(fa, fb, s + 2 * i, a + 2 * i, b + 2 * i, out + 2 * i, n - i);
  simd::endStreamed<kStream>();
}

}  // namespace

#define KVT_FRAME(name)                                                                                          \
  KVT_AVX2 void name(uint32_t fa, uint32_t fb, const uint8_t *s, const uint8_t *a, const uint8_t *b, uint8_t *out, \
                     int32_t n) {                                                                                \
    name##Run<false>(fa, fb, s, a, b, out, n);                                                                   \
  }                                                                                                              \
  KVT_AVX2 void name##Streamed(uint32_t fa, uint32_t fb, const uint8_t *s, const uint8_t *a, const uint8_t *b,   \
                               uint8_t *out, int32_t n) {                                                        \
    name##Run<true>(fa, fb, s, a, b, out, n);                                                                    \
  }

KVT_FRAME(frameBytes)
KVT_FRAME(frameWords32)
KVT_FRAME(frameFields16)

}  // namespace kvt::combine::avx2
