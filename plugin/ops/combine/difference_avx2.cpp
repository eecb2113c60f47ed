// The AVX2 form of the 24-bit difference map, whose cost is in moving each
// pixel's three bytes into a lane of its own: a dword permute and a byte
// shuffle do that for eight pixels at once, where SSE2 needs four shifts and
// masks for four.
#include <immintrin.h>

#include <cstdint>

#include "ops/combine/kernels_avx2.h"
#include "ops/combine/kernels_sse2.h"
#include "pixels/simd/stores.h"

#define KVT_AVX2 __attribute__((target("avx2")))

namespace kvt::combine::avx2 {
namespace {

constexpr int32_t kWhite = 0xFFFFFF;
constexpr int32_t kRed = 0xFF0000;

KVT_AVX2 inline __m256i load(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }

// The rows' heads (up to 32-byte alignment of the map when streaming) and
// tails go through the SSE2 kernel, which takes any length.
template <bool kStream>
KVT_AVX2 void bytes24(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n) {
  const __m256i toLanes = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                           0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  // Bytes 12 to 27 (pixels 4 to 7) moved to the upper half.
  const __m256i halves = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
  const __m256i red = _mm256_set1_epi32(kRed), greenBlue = _mm256_set1_epi32(kWhite ^ kRed);
  int32_t i = simd::headUnits<kStream>(map, 4, n, 32);
  sse2::markBytes24(a, b, map, i);
  // A block reads 32 bytes from its first pixel.
  for (; 3 * i + 32 <= 3 * n; i += 8) {
    const __m256i x = _mm256_permutevar8x32_epi32(_mm256_xor_si256(load(a + 3 * i), load(b + 3 * i)), halves);
    const __m256i equal = _mm256_cmpeq_epi32(_mm256_shuffle_epi8(x, toLanes), _mm256_setzero_si256());
    const __m256i marks = _mm256_or_si256(red, _mm256_and_si256(equal, greenBlue));
    simd::put<kStream>(map + 4 * i, marks);
  }
  sse2::markBytes24(a + 3 * i, b + 3 * i, map + 4 * i, n - i);
  simd::endStreamed<kStream>();
}

}  // namespace

KVT_AVX2 void markBytes24(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n) { bytes24<false>(a, b, map, n); }
KVT_AVX2 void markBytes24Streamed(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n) {
  bytes24<true>(a, b, map, n);
}

}  // namespace kvt::combine::avx2

// --- compare ---

namespace kvt::combine::avx2 {
namespace {

// Whether n stored units of unitBytes agree in the bits of keep, 128 bytes
// at a time; the rest of the row goes to the SSE2 kernel.
template <int32_t kUnitBytes>
KVT_AVX2 int32_t sameBlocks(const uint8_t *a, const uint8_t *b, int32_t n, __m256i keep, bool *same) {
  int32_t i = 0;
  constexpr int32_t kPerBlock = 128 / kUnitBytes;
  for (; i + kPerBlock <= n; i += kPerBlock) {
    const uint8_t *pa = a + kUnitBytes * i, *pb = b + kUnitBytes * i;
    __m256i any = _mm256_setzero_si256();
    for (int k = 0; k < 4; ++k) any = _mm256_or_si256(any, _mm256_xor_si256(load(pa + 32 * k), load(pb + 32 * k)));
    if (!_mm256_testz_si256(any, keep)) {
      *same = false;
      return i;
    }
  }
  *same = true;
  return i;
}

}  // namespace

KVT_AVX2 bool sameRgbWords32(const uint8_t *a, const uint8_t *b, int32_t n) {
  bool same = true;
  const int32_t i = sameBlocks<4>(a, b, n, _mm256_set1_epi32(0x00FFFFFF), &same);
  return same && sse2::sameRgbWords32(a + 4 * i, b + 4 * i, n - i);
}

KVT_AVX2 bool sameBytes(const uint8_t *a, const uint8_t *b, int32_t bytes) {
  bool same = true;
  const int32_t i = sameBlocks<1>(a, b, bytes, _mm256_set1_epi8(-1), &same);
  return same && sse2::sameBytes(a + i, b + i, bytes - i);
}

KVT_AVX2 bool sameRgbFields16(const uint8_t *a, const uint8_t *b, int32_t n) {
  bool same = true;
  const int32_t i = sameBlocks<2>(a, b, n, _mm256_set1_epi16(0x7FFF), &same);
  return same && sse2::sameRgbFields16(a + 2 * i, b + 2 * i, n - i);
}

}  // namespace kvt::combine::avx2
