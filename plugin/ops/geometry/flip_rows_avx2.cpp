// The flips' row reversals for AVX2: 32, 16 and 8-bit pixels 32 bytes at a
// time (a lane-crossing permute of doublewords, or an in-lane byte shuffle
// and a swap of the two lanes), and 24-bit pixels sixteen (48 bytes) at a
// time with SSSE3's byte shuffle, each of the three result vectors gathered
// from the source vectors that hold its bytes. As in the SSE2 forms the
// source is read forward and the result written from its end backward.
// Reached only through the dispatcher's AVX2 rows for the flips.
#include <immintrin.h>

#include <array>
#include <cstdint>

#include "ops/geometry/flip_rows.h"
#include "pixels/codec.h"
#include "pixels/simd/stores.h"

#include "pixels/avx2_region_begin.h"

namespace kvt::geometry {
namespace {

// Result byte k of a group of sixteen 24-bit pixels is source byte
// 3 × (15 − k / 3) + k % 3. The shuffle that puts into result vector `out`
// the bytes it takes from source vector `in` (index 0x80 for a zero).
constexpr std::array<int8_t, 16> gather(int out, int in) {
  std::array<int8_t, 16> m{};
  for (int j = 0; j < 16; ++j) {
    const int k = 16 * out + j;
    const int from = 3 * (15 - k / 3) + k % 3;
    m[j] = from / 16 == in ? static_cast<int8_t>(from % 16) : static_cast<int8_t>(-128);
  }
  return m;
}

// Result vector 0 takes source bytes 30..47, vector 1 bytes 15..32,
// vector 2 bytes 0..17.
alignas(16) constexpr std::array<int8_t, 16> kMasks[7] = {gather(0, 1), gather(0, 2), gather(1, 0), gather(1, 1),
                                                          gather(1, 2), gather(2, 0), gather(2, 1)};

inline __m128i load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline __m128i mask(int i) { return _mm_load_si128(reinterpret_cast<const __m128i *>(kMasks[i].data())); }

using simd::put;

template <int kBytes>
struct PxOf;
template <>
struct PxOf<1> {
  using T = PxGrey8;
};
template <>
struct PxOf<2> {
  using T = Px16;
};
template <>
struct PxOf<3> {
  using T = Px24;
};
template <>
struct PxOf<4> {
  using T = Px32;
};

// 32 bytes of pixels of kBytes in reverse order (16-bit words without bit 15).
template <int kBytes>
inline __m256i reversed(__m256i v) {
  if constexpr (kBytes == 4) {
    return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
  } else if constexpr (kBytes == 2) {
    const __m256i words = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10,
                                           11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    const __m256i r = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, words), 0x4E);
    return _mm256_and_si256(r, _mm256_set1_epi16(0x7FFF));
  } else {
    const __m256i bytes = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11,
                                           10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, bytes), 0x4E);
  }
}

template <int kBytes, bool kStream>
void reverse(const uint8_t *last, uint8_t *d, int32_t n) {
  using Px = typename PxOf<kBytes>::T;
  constexpr intptr_t B = kBytes;
  const uint8_t *s = last - B * (n - 1);
  uint8_t *e = d + B * n;  // source pixel j goes to e − B·(j + 1)
  int32_t j = 0;
  const auto copyOne = [&](int32_t k) { Px::copy(s + B * k, e - B * (k + 1)); };
  // Streamed stores need the end of each block aligned (to 16 bytes for the
  // 24-bit blocks, 32 for the others); when no pixel boundary is, the row
  // goes one pixel at a time.
  constexpr uintptr_t kAlign = kBytes == 3 ? 16 : 32;
  for (const int32_t head = simd::headUnits<kStream>(e, -B, n, kAlign); j < head; ++j) copyOne(j);
  if constexpr (kBytes == 3) {
    const __m128i m0 = mask(0), m1 = mask(1), m2 = mask(2), m3 = mask(3), m4 = mask(4), m5 = mask(5), m6 = mask(6);
    for (; j + 16 <= n; j += 16) {
      const uint8_t *from = s + 3 * static_cast<intptr_t>(j);
      const __m128i a = load(from), b = load(from + 16), c = load(from + 32);
      const __m128i o0 = _mm_or_si128(_mm_shuffle_epi8(b, m0), _mm_shuffle_epi8(c, m1));
      const __m128i o1 =
          _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m2), _mm_shuffle_epi8(b, m3)), _mm_shuffle_epi8(c, m4));
      const __m128i o2 = _mm_or_si128(_mm_shuffle_epi8(a, m5), _mm_shuffle_epi8(b, m6));
      uint8_t *to = e - 3 * static_cast<intptr_t>(j) - 48;
      put<kStream>(to, o0);
      put<kStream>(to + 16, o1);
      put<kStream>(to + 32, o2);
    }
  } else {
    constexpr int32_t V = 32 / kBytes;
    for (; j + V <= n; j += V) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + B * j));
      put<kStream>(e - B * j - 32, reversed<kBytes>(v));
    }
  }
  for (; j < n; ++j) copyOne(j);
}

}  // namespace

template <int kBytes, bool kStream>
void reverseRowAvx2(const uint8_t *last, uint8_t *d, int32_t n) {
  reverse<kBytes, kStream>(last, d, n);
}

template void reverseRowAvx2<1, false>(const uint8_t *, uint8_t *, int32_t);
template void reverseRowAvx2<1, true>(const uint8_t *, uint8_t *, int32_t);
template void reverseRowAvx2<2, false>(const uint8_t *, uint8_t *, int32_t);
template void reverseRowAvx2<2, true>(const uint8_t *, uint8_t *, int32_t);
template void reverseRowAvx2<3, false>(const uint8_t *, uint8_t *, int32_t);
template void reverseRowAvx2<3, true>(const uint8_t *, uint8_t *, int32_t);
template void reverseRowAvx2<4, false>(const uint8_t *, uint8_t *, int32_t);
template void reverseRowAvx2<4, true>(const uint8_t *, uint8_t *, int32_t);

}  // namespace kvt::geometry

#include "pixels/avx2_region_end.h"
