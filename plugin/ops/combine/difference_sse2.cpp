// SSE2 forms of the difference map and of the comparison.
//
// Decoded colours are equal exactly when the stored values agree in the
// bits the codec reads: the whole word of a 32-bit pixel, the three bytes of
// a 24-bit one, the low 15 bits of a 16-bit one. The comparison looks at
// red, green and blue only, so a 32-bit word's top byte is left out too.
#include <cstdint>
#include <cstring>

#include "ops/combine/kernels_sse2.h"
#include "ops/combine/sse2_lanes.h"

namespace kvt::combine::sse2 {
namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRed = 0xFF0000;

void put32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t get32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Red where a lane is 0, white where it is all ones: white and red share
// their top bits, so only green and blue follow the lane.
__m128i markLanes(__m128i equal) {
  return _mm_or_si128(_mm_set1_epi32(static_cast<int32_t>(kRed)),
                      _mm_and_si128(equal, _mm_set1_epi32(static_cast<int32_t>(kWhite ^ kRed))));
}

uint32_t mark32(const uint8_t *a, const uint8_t *b) { return get32(a) == get32(b) ? kWhite : kRed; }
uint32_t mark16(const uint8_t *a, const uint8_t *b) { return ((get16(a) ^ get16(b)) & 0x7FFF) == 0 ? kWhite : kRed; }
uint32_t mark24(const uint8_t *a, const uint8_t *b) { return std::memcmp(a, b, 3) == 0 ? kWhite : kRed; }

// The map's words are 4-byte aligned, so at most three pixels go one by
// one before a streamed row reaches 16-byte alignment.
template <class Put>
void words32(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n) {
  int32_t i = 0;
  for (; i < n && !Put::aligned(map + 4 * i); ++i) put32(map + 4 * i, mark32(a + 4 * i, b + 4 * i));
  for (; i + 4 <= n; i += 4) Put::put(map + 4 * i, markLanes(_mm_cmpeq_epi32(load(a + 4 * i), load(b + 4 * i))));
  for (; i < n; ++i) put32(map + 4 * i, mark32(a + 4 * i, b + 4 * i));
  Put::done();
}

template <class Put>
void fields16(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n) {
  const __m128i bits = _mm_set1_epi16(0x7FFF);
  int32_t i = 0;
  for (; i < n && !Put::aligned(map + 4 * i); ++i) put32(map + 4 * i, mark16(a + 2 * i, b + 2 * i));
  for (; i + 8 <= n; i += 8) {
    const __m128i eq = _mm_cmpeq_epi16(_mm_and_si128(load(a + 2 * i), bits), _mm_and_si128(load(b + 2 * i), bits));
    Put::put(map + 4 * i, markLanes(_mm_unpacklo_epi16(eq, eq)));
    Put::put(map + 4 * i + 16, markLanes(_mm_unpackhi_epi16(eq, eq)));
  }
  for (; i < n; ++i) put32(map + 4 * i, mark16(a + 2 * i, b + 2 * i));
  Put::done();
}

// Four pixels (12 bytes) at a time: the bytes that differ, each pixel's
// three moved into a 32-bit lane of its own (pixel k starts at byte 3k,
// lane k at byte 4k, so lane k is taken from the bytes shifted up by k),
// and the lane compared with 0. A block reads 16 bytes, so the last
// pixels of a row, whose block would read past them, go one by one.
template <class Put>
void bytes24(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n) {
  const __m128i lane0 = _mm_setr_epi32(0x00FFFFFF, 0, 0, 0), lane1 = _mm_setr_epi32(0, 0x00FFFFFF, 0, 0),
                lane2 = _mm_setr_epi32(0, 0, 0x00FFFFFF, 0), lane3 = _mm_setr_epi32(0, 0, 0, 0x00FFFFFF);
  int32_t i = 0;
  for (; i < n && !Put::aligned(map + 4 * i); ++i) put32(map + 4 * i, mark24(a + 3 * i, b + 3 * i));
  for (; 3 * i + 16 <= 3 * n; i += 4) {
    const __m128i x = _mm_xor_si128(load(a + 3 * i), load(b + 3 * i));
    const __m128i lanes = _mm_or_si128(_mm_or_si128(_mm_and_si128(x, lane0), _mm_and_si128(_mm_slli_si128(x, 1), lane1)),
                                       _mm_or_si128(_mm_and_si128(_mm_slli_si128(x, 2), lane2),
                                                    _mm_and_si128(_mm_slli_si128(x, 3), lane3)));
    Put::put(map + 4 * i, markLanes(_mm_cmpeq_epi32(lanes, _mm_setzero_si128())));
  }
  for (; i < n; ++i) put32(map + 4 * i, mark24(a + 3 * i, b + 3 * i));
  Put::done();
}

}  // namespace

void markWords32(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n) { words32<Cached>(a, b, map, n); }
void markBytes24(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n) { bytes24<Cached>(a, b, map, n); }
void markFields16(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n) { fields16<Cached>(a, b, map, n); }
void markWords32Streamed(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n) {
  words32<Streamed>(a, b, map, n);
}
void markBytes24Streamed(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n) {
  bytes24<Streamed>(a, b, map, n);
}
void markFields16Streamed(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n) {
  fields16<Streamed>(a, b, map, n);
}

bool sameRgbWords32(const uint8_t *a, const uint8_t *b, int32_t n) {
  const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i any = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) any = _mm_or_si128(any, _mm_xor_si128(load(a + 4 * i + 16 * k), load(b + 4 * i + 16 * k)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(any, rgb), _mm_setzero_si128())) != 0xFFFF) return false;
  }
  for (; i < n; ++i)
    if (((get32(a + 4 * i) ^ get32(b + 4 * i)) & 0x00FFFFFFu) != 0) return false;
  return true;
}

bool sameBytes(const uint8_t *a, const uint8_t *b, int32_t bytes) {
  int32_t i = 0;
  for (; i + 64 <= bytes; i += 64) {
    __m128i any = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) any = _mm_or_si128(any, _mm_xor_si128(load(a + i + 16 * k), load(b + i + 16 * k)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF) return false;
  }
  for (; i < bytes; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

bool sameRgbFields16(const uint8_t *a, const uint8_t *b, int32_t n) {
  const __m128i bits = _mm_set1_epi16(0x7FFF);
  int32_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m128i any = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) any = _mm_or_si128(any, _mm_xor_si128(load(a + 2 * i + 16 * k), load(b + 2 * i + 16 * k)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(any, bits), _mm_setzero_si128())) != 0xFFFF) return false;
  }
  for (; i < n; ++i)
    if (((get16(a + 2 * i) ^ get16(b + 2 * i)) & 0x7FFF) != 0) return false;
  return true;
}

}  // namespace kvt::combine::sse2
