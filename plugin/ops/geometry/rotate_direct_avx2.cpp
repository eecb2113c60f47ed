// The direct rotation's boxes two at a time for AVX2: each 128-bit half of
// a register holds one box's sums, worked exactly as the SSE2 loop works
// one (the same widening, weights, shifts within the half and reciprocal
// division), so both give the same bytes. Compiled for AVX2 alone and
// reached only through the dispatcher's AVX2 rows.
#include "ops/geometry/rotate_direct_kernels.h"
#include "pixels/codec.h"

#include <immintrin.h>

#include "pixels/avx2_region_begin.h"

namespace kvt::geometry {
namespace {

inline __m256i halves(__m128i low, __m128i high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

inline __m128i load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline __m128i load8(const uint8_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }

inline __m128i weightOf(int32_t w) {
  return _mm_load_si128(reinterpret_cast<const __m128i *>(kBoxWeightVectors.lanes[w]));
}

// Box k of the queue's row weights in its own half, as 16-bit lanes.
inline __m256i rowWeights(const BoxQueue &q, int32_t row, int32_t k) {
  return halves(weightOf(q.rowWeight[row][k]), weightOf(q.rowWeight[row][k + 1]));
}

// Columns 0 and 2 side by side in `even`, column 1 beside zeros in `odd`,
// weighted by each box's columns and summed across in 32 bits.
inline __m256i columnSums(__m256i even, __m256i odd, const BoxQueue &q, int32_t k) {
  const int32_t a = q.columnWeight[0][k] | (q.columnWeight[2][k] << 16);
  const int32_t b = q.columnWeight[0][k + 1] | (q.columnWeight[2][k + 1] << 16);
  const __m256i w02 = halves(_mm_set1_epi32(a), _mm_set1_epi32(b));
  const __m256i w1 = halves(_mm_set1_epi32(q.columnWeight[1][k]), _mm_set1_epi32(q.columnWeight[1][k + 1]));
  return _mm256_add_epi32(_mm256_madd_epi16(even, w02), _mm256_madd_epi16(odd, w1));
}

template <class Px>
struct Boxes;

template <>
struct Boxes<Px32> {
  static __m256i sums(const uint8_t *a, const uint8_t *b, intptr_t rowBytes, const BoxQueue &q, int32_t k) {
    __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
    for (int r = 0; r < 3; ++r, a += rowBytes, b += rowBytes) {
      const __m256i v = halves(load16(a), load16(b));
      const __m256i weight = rowWeights(q, r, k);
      low = _mm256_add_epi16(low, _mm256_mullo_epi16(_mm256_unpacklo_epi8(v, _mm256_setzero_si256()), weight));
      high = _mm256_add_epi16(high, _mm256_mullo_epi16(_mm256_unpackhi_epi8(v, _mm256_setzero_si256()), weight));
    }
    return columnSums(_mm256_unpacklo_epi16(low, high), _mm256_unpackhi_epi16(low, high), q, k);
  }
};

template <>
struct Boxes<Px24> {
  static __m256i sums(const uint8_t *a, const uint8_t *b, intptr_t rowBytes, const BoxQueue &q, int32_t k) {
    __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
    for (int r = 0; r < 3; ++r, a += rowBytes, b += rowBytes) {
      const __m256i v = halves(load16(a), load16(b));
      const __m256i weight = rowWeights(q, r, k);
      low = _mm256_add_epi16(low, _mm256_mullo_epi16(_mm256_unpacklo_epi8(v, _mm256_setzero_si256()), weight));
      high = _mm256_add_epi16(high, _mm256_mullo_epi16(_mm256_unpackhi_epi8(v, _mm256_setzero_si256()), weight));
    }
    // Each half: low b0 g0 r0 b1 g1 r1 b2 g2, high r2 ...
    const __m256i column1 = _mm256_srli_si256(low, 6);
    const __m256i column2 = _mm256_or_si256(_mm256_srli_si256(low, 12), _mm256_slli_si256(high, 4));
    return columnSums(_mm256_unpacklo_epi16(low, column2), _mm256_unpacklo_epi16(column1, _mm256_setzero_si256()),
                      q, k);
  }
};

// Box j's column weights 0, 1, 2 and a 0, twice over in 16-bit lanes,
// built from 32-bit halves (a 64-bit number made in 32-bit code would be
// stored in two halves and read back whole, which stalls).
inline __m128i columnWeights(const BoxQueue &q, int32_t j) {
  const __m128i once = _mm_unpacklo_epi32(_mm_cvtsi32_si128(q.columnWeight[0][j] | (q.columnWeight[1][j] << 16)),
                                          _mm_cvtsi32_si128(q.columnWeight[2][j]));
  return _mm_unpacklo_epi64(once, once);
}

// One 5-bit field masked where it stands, times its taps' weights, summed.
inline __m256i fieldSums(__m256i v01, __m256i v2, __m256i w01, __m256i w2, int mask) {
  const __m256i m = _mm256_set1_epi16(static_cast<int16_t>(mask));
  return _mm256_add_epi32(_mm256_madd_epi16(_mm256_and_si256(v01, m), w01),
                          _mm256_madd_epi16(_mm256_and_si256(v2, m), w2));
}

template <>
struct Boxes<Px16> {
  static __m256i sums(const uint8_t *a, const uint8_t *b, intptr_t rowBytes, const BoxQueue &q, int32_t k) {
    const __m256i v01 = halves(_mm_unpacklo_epi64(load8(a), load8(a + rowBytes)),
                               _mm_unpacklo_epi64(load8(b), load8(b + rowBytes)));
    const __m256i v2 = halves(load8(a + 2 * rowBytes), load8(b + 2 * rowBytes));
    const __m256i columns = halves(columnWeights(q, k), columnWeights(q, k + 1));
    const __m256i w01 = _mm256_mullo_epi16(
        halves(_mm_unpacklo_epi64(weightOf(q.rowWeight[0][k]), weightOf(q.rowWeight[1][k])),
               _mm_unpacklo_epi64(weightOf(q.rowWeight[0][k + 1]), weightOf(q.rowWeight[1][k + 1]))),
        columns);
    const __m256i w2 = _mm256_mullo_epi16(rowWeights(q, 2, k), columns);
    const __m256i blue = _mm256_slli_epi32(fieldSums(v01, v2, w01, w2, 0x001F), 3);
    const __m256i green = _mm256_srli_epi32(fieldSums(v01, v2, w01, w2, 0x03E0), 2);
    const __m256i red = _mm256_srli_epi32(fieldSums(v01, v2, w01, w2, 0x7C00), 7);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i blueGreen =
        _mm256_add_epi32(_mm256_unpacklo_epi32(blue, green), _mm256_unpackhi_epi32(blue, green));
    const __m256i redZero = _mm256_add_epi32(_mm256_unpacklo_epi32(red, zero), _mm256_unpackhi_epi32(red, zero));
    return _mm256_add_epi32(_mm256_unpacklo_epi64(blueGreen, redZero), _mm256_unpackhi_epi64(blueGreen, redZero));
  }
};

inline uint32_t totalOf(const BoxQueue &q, int32_t k) {
  return static_cast<uint32_t>((q.rowWeight[0][k] + q.rowWeight[1][k] + q.rowWeight[2][k]) *
                               (q.columnWeight[0][k] + q.columnWeight[1][k] + q.columnWeight[2][k]));
}

}  // namespace

template <class Px>
int32_t averagePairsAvx2(const BoxQueue &q, const uint8_t *pixels, intptr_t rowBytes, uint8_t *out) {
  int32_t k = 0;
  for (; k + 2 <= q.n; k += 2) {
    const uint8_t *a = pixels + q.row[k] * rowBytes + static_cast<intptr_t>(q.column[k]) * Px::kBytes;
    const uint8_t *b = pixels + q.row[k + 1] * rowBytes + static_cast<intptr_t>(q.column[k + 1]) * Px::kBytes;
    // The rows below the box, which the next rows of the tile reach: the
    // walk crosses the source diagonally, where the hardware's prefetcher
    // does not follow.
    _mm_prefetch(prefetchAddress(a, rowBytes), _MM_HINT_T0);
    _mm_prefetch(prefetchAddress(b, rowBytes), _MM_HINT_T0);
    const __m256i sums = Boxes<Px>::sums(a, b, rowBytes, q, k);
    const __m256i mv = halves(_mm_set1_epi32(static_cast<int>(kBoxReciprocals.m[totalOf(q, k)])),
                              _mm_set1_epi32(static_cast<int>(kBoxReciprocals.m[totalOf(q, k + 1)])));
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(sums, mv), 31);
    const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(sums, 32), mv), 31);
    __m256i v = _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
    v = _mm256_packs_epi32(v, v);
    v = _mm256_packus_epi16(v, v);
    const Colour first = static_cast<Colour>(_mm_cvtsi128_si32(_mm256_castsi256_si128(v))) & 0xFFFFFF;
    const Colour second = static_cast<Colour>(_mm_cvtsi128_si32(_mm256_extracti128_si256(v, 1))) & 0xFFFFFF;
    Px::write(out + static_cast<intptr_t>(q.at[k]) * Px::kBytes, first);
    Px::write(out + static_cast<intptr_t>(q.at[k + 1]) * Px::kBytes, second);
  }
  return k;
}

template int32_t averagePairsAvx2<Px32>(const BoxQueue &, const uint8_t *, intptr_t, uint8_t *);
template int32_t averagePairsAvx2<Px24>(const BoxQueue &, const uint8_t *, intptr_t, uint8_t *);
template int32_t averagePairsAvx2<Px16>(const BoxQueue &, const uint8_t *, intptr_t, uint8_t *);

}  // namespace kvt::geometry

#include "pixels/avx2_region_end.h"
