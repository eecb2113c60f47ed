// Compare's AVX-512 kernels: whether two runs of stored pixels agree in
// their colour bits, 64 bytes a load, four loads of each run in flight a
// step and the run's last bytes read through a byte mask, so nothing past
// its end is touched. The same contracts as the AVX2 and SSE2 kernels of
// kernels_avx2.h: a 32-bit pixel's top byte and a 16-bit field's bit 15
// are not colour, and the first block that differs ends the search.
// Everything in this file is compiled for AVX-512, and it is only called
// where the load-time check found it.
#include <immintrin.h>

#include <cstdint>

#include "ops/combine/difference_avx512.h"

#include "pixels/avx512_region_begin.h"

namespace kvt::combine::avx512 {
namespace {

inline __m512i load(const uint8_t *p) { return _mm512_loadu_si512(p); }
inline __m512i differs(const uint8_t *a, const uint8_t *b) { return _mm512_xor_si512(load(a), load(b)); }

// The first n bytes of a vector (0 < n < 64), by the top bits of bytes of
// all ones and zeros read from a table: on 32-bit x86 a 64-bit mask made in
// registers would go through the stack in two halves.
inline __mmask64 firstBytes(int32_t n) {
  alignas(64) static constexpr int8_t kOnesThenZeros[128] = {
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  return _mm512_movepi8_mask(_mm512_loadu_si512(kOnesThenZeros + 64 - n));
}

// Whether the bytes of a and b agree in the bits of keep (a pattern of
// 32-bit lanes, repeated along the run, whose length is a whole number of
// pixels, so each lane sits on the same bits of a pixel everywhere).
// The bytes up to a's next 64-byte boundary go first, through a mask, so
// that a's loads after them each read one cache line (a load across two
// costs about twice as much); not where that would move keep's lanes off
// the pixels (a run of a unit not starting on a whole unit).
template <int32_t kUnit>
inline bool sameRun(const uint8_t *a, const uint8_t *b, int32_t bytes, __m512i keep) {
  int32_t i = static_cast<int32_t>((64 - (reinterpret_cast<uintptr_t>(a) & 63)) & 63);
  if (i % kUnit != 0 || i >= bytes) {
    i = 0;
  } else if (i > 0) {
    const __mmask64 head = firstBytes(i);
    const __m512i x = _mm512_xor_si512(_mm512_maskz_loadu_epi8(head, a), _mm512_maskz_loadu_epi8(head, b));
    if (_mm512_test_epi32_mask(x, keep) != 0) return false;
  }
  for (; i + 256 <= bytes; i += 256) {
    const __m512i any = _mm512_or_si512(_mm512_or_si512(differs(a + i, b + i), differs(a + i + 64, b + i + 64)),
                                        _mm512_or_si512(differs(a + i + 128, b + i + 128), differs(a + i + 192, b + i + 192)));
    if (_mm512_test_epi32_mask(any, keep) != 0) return false;
  }
  for (; i + 64 <= bytes; i += 64)
    if (_mm512_test_epi32_mask(differs(a + i, b + i), keep) != 0) return false;
  if (i < bytes) {
    const __mmask64 rest = firstBytes(bytes - i);
    const __m512i x = _mm512_xor_si512(_mm512_maskz_loadu_epi8(rest, a + i), _mm512_maskz_loadu_epi8(rest, b + i));
    if (_mm512_test_epi32_mask(x, keep) != 0) return false;
  }
  return true;
}

}  // namespace

bool sameRgbWords32(const uint8_t *a, const uint8_t *b, int32_t n) {
  return sameRun<4>(a, b, 4 * n, _mm512_set1_epi32(0x00FFFFFF));
}

bool sameBytes(const uint8_t *a, const uint8_t *b, int32_t bytes) { return sameRun<1>(a, b, bytes, _mm512_set1_epi32(-1)); }

bool sameRgbFields16(const uint8_t *a, const uint8_t *b, int32_t n) {
  return sameRun<2>(a, b, 2 * n, _mm512_set1_epi16(0x7FFF));
}

}  // namespace kvt::combine::avx512

#include "pixels/avx512_region_end.h"
