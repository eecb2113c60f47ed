// The flips' 24-bit row reversal with byte shuffles (SSSE3's pshufb, which
// every AVX2 processor has): sixteen pixels, 48 bytes, at a time, each of the
// three result vectors gathered from the source vectors that hold its bytes.
// Reached only through the dispatcher's AVX2 row for 24-bit flips.
#include <immintrin.h>

#include <array>
#include <cstdint>

#include "ops/geometry/flip_rows.h"

#include "pixels/avx2_region_begin.h"

namespace kvt::geometry {
namespace {

// Result byte k of a group of sixteen pixels is source byte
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

inline void copyPixel(const uint8_t *from, uint8_t *to) {
  to[0] = from[0];
  to[1] = from[1];
  to[2] = from[2];
}

// The source read forward from its first pixel, the result written from its
// end backward, as the SSE2 form does.
template <bool kStream>
void reverse(const uint8_t *last, uint8_t *d, int32_t n) {
  const uint8_t *s = last - 3 * static_cast<intptr_t>(n - 1);
  uint8_t *e = d + 3 * static_cast<intptr_t>(n);  // source pixel j goes to e − 3·(j + 1)
  int32_t j = 0;
  if (kStream) {
    // Streamed stores need 16-byte alignment: 3 and 16 have no common
    // factor, so one of the first sixteen pixel boundaries is on it.
    while (j < n && (reinterpret_cast<uintptr_t>(e - 3 * static_cast<intptr_t>(j)) & 15) != 0) {
      copyPixel(s + 3 * static_cast<intptr_t>(j), e - 3 * static_cast<intptr_t>(j + 1));
      ++j;
    }
  }
  const __m128i m0 = mask(0), m1 = mask(1), m2 = mask(2), m3 = mask(3), m4 = mask(4), m5 = mask(5), m6 = mask(6);
  for (; j + 16 <= n; j += 16) {
    const uint8_t *from = s + 3 * static_cast<intptr_t>(j);
    const __m128i a = load(from), b = load(from + 16), c = load(from + 32);
    const __m128i o0 = _mm_or_si128(_mm_shuffle_epi8(b, m0), _mm_shuffle_epi8(c, m1));
    const __m128i o1 =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m2), _mm_shuffle_epi8(b, m3)), _mm_shuffle_epi8(c, m4));
    const __m128i o2 = _mm_or_si128(_mm_shuffle_epi8(a, m5), _mm_shuffle_epi8(b, m6));
    __m128i *to = reinterpret_cast<__m128i *>(e - 3 * static_cast<intptr_t>(j) - 48);
    if (kStream) {
      _mm_stream_si128(to, o0);
      _mm_stream_si128(to + 1, o1);
      _mm_stream_si128(to + 2, o2);
    } else {
      _mm_storeu_si128(to, o0);
      _mm_storeu_si128(to + 1, o1);
      _mm_storeu_si128(to + 2, o2);
    }
  }
  for (; j < n; ++j) copyPixel(s + 3 * static_cast<intptr_t>(j), e - 3 * static_cast<intptr_t>(j + 1));
}

}  // namespace

void reverseRow24Avx2(const uint8_t *last, uint8_t *d, int32_t n) { reverse<false>(last, d, n); }
void reverseRow24Avx2Streamed(const uint8_t *last, uint8_t *d, int32_t n) { reverse<true>(last, d, n); }

}  // namespace kvt::geometry

#include "pixels/avx2_region_end.h"
