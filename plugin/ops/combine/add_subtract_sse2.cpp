// SSE2 add and subtract modulo 256 per channel.
//
// 24-bit bytes are all channels: one wrapping byte addition each. 32-bit
// words take the same byte arithmetic and lose their top byte, for a
// computed colour has top byte 0. A 16-bit pixel's channel is its 5-bit
// field shifted left by 3, so (a + b) mod 256 shifted back right by 3 is
// (a5 + b5) mod 32, and all three fields of a word go at once: each field's
// top bit is set aside (mask kTops), the low four bits add (or subtract)
// with the carry (borrow) landing in that top bit's place and going no
// further, and the top bit comes back as the exclusive or of both top bits
// with the carry. Subtraction sets each top bit and bit 15 in the minuend
// first, so the borrow takes the top bit and nothing above it; the setting
// is undone by the same exclusive or.
#include <cstdint>

#include "ops/combine/kernels_sse2.h"
#include "ops/combine/sse2_lanes.h"

namespace kvt::combine::sse2 {
namespace {

constexpr uint32_t kRgb = 0x00FFFFFFu;
constexpr uint16_t kLows = 0x3DEF;  // each field's low four bits
constexpr uint16_t kTops = 0x4210;  // each field's top bit
constexpr uint16_t kSet = 0xC210;   // the top bits and bit 15, set before subtracting

uint32_t load32(const uint8_t *p) { return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (uint32_t{p[3]} << 24); }
void store32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
uint16_t load16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void store16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

struct Plus {
  static __m128i bytes(__m128i a, __m128i b) { return _mm_add_epi8(a, b); }
  static uint8_t byte(uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + b); }
  // The three fields of each 16-bit word added modulo 32; tops is the
  // exclusive or of both pixels' top bits.
  static __m128i fields(__m128i a, __m128i b, __m128i lows, __m128i, __m128i tops) {
    return _mm_xor_si128(_mm_add_epi16(_mm_and_si128(a, lows), _mm_and_si128(b, lows)), tops);
  }
  static uint32_t field(uint32_t a, uint32_t b) { return (((a & kLows) + (b & kLows)) ^ ((a ^ b) & kTops)) & 0xFFFF; }
};

struct Minus {
  static __m128i bytes(__m128i a, __m128i b) { return _mm_sub_epi8(a, b); }
  static uint8_t byte(uint8_t a, uint8_t b) { return static_cast<uint8_t>(a - b); }
  // The same subtracted: the set top bits take the borrows, tops and set
  // put them right.
  static __m128i fields(__m128i a, __m128i b, __m128i lows, __m128i set, __m128i tops) {
    return _mm_xor_si128(_mm_xor_si128(_mm_sub_epi16(_mm_or_si128(a, set), _mm_and_si128(b, lows)), tops), set);
  }
  static uint32_t field(uint32_t a, uint32_t b) {
    return ((((a | kSet) - (b & kLows)) ^ ((a ^ b) & kTops)) ^ kSet) & 0xFFFF;
  }
};

template <class Op, class Put>
void bytesRow(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t bytes) {
  int32_t i = 0;
  for (; i < bytes && !Put::aligned(out + i); ++i) out[i] = Op::byte(a[i], b[i]);
  for (; i + 16 <= bytes; i += 16) Put::put(out + i, Op::bytes(load(a + i), load(b + i)));
  for (; i < bytes; ++i) out[i] = Op::byte(a[i], b[i]);
  Put::done();
}

template <class Op>
uint32_t word32(const uint8_t *a, const uint8_t *b) {
  const uint32_t x = load32(a), y = load32(b);
  uint32_t v = 0;
  for (int c = 0; c < 24; c += 8) v |= uint32_t{Op::byte(static_cast<uint8_t>(x >> c), static_cast<uint8_t>(y >> c))} << c;
  return v;
}

template <class Op, class Put>
void words32Row(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n) {
  const __m128i rgb = _mm_set1_epi32(static_cast<int32_t>(kRgb));
  int32_t i = 0;
  for (; i < n && !Put::aligned(out + 4 * i); ++i) store32(out + 4 * i, word32<Op>(a + 4 * i, b + 4 * i));
  for (; i + 4 <= n; i += 4) Put::put(out + 4 * i, _mm_and_si128(Op::bytes(load(a + 4 * i), load(b + 4 * i)), rgb));
  for (; i < n; ++i) store32(out + 4 * i, word32<Op>(a + 4 * i, b + 4 * i));
  Put::done();
}

template <class Op>
uint16_t field16(const uint8_t *a, const uint8_t *b) {
  return static_cast<uint16_t>(Op::field(load16(a), load16(b)));
}

template <class Op, class Put>
void fields16Row(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n) {
  const __m128i lows = _mm_set1_epi16(static_cast<int16_t>(kLows));
  const __m128i tops = _mm_set1_epi16(static_cast<int16_t>(kTops));
  const __m128i set = _mm_set1_epi16(static_cast<int16_t>(kSet));
  int32_t i = 0;
  for (; i < n && !Put::aligned(out + 2 * i); ++i) store16(out + 2 * i, field16<Op>(a + 2 * i, b + 2 * i));
  for (; i + 8 <= n; i += 8) {
    const __m128i x = load(a + 2 * i), y = load(b + 2 * i);
    Put::put(out + 2 * i, Op::fields(x, y, lows, set, _mm_and_si128(_mm_xor_si128(x, y), tops)));
  }
  for (; i < n; ++i) store16(out + 2 * i, field16<Op>(a + 2 * i, b + 2 * i));
  Put::done();
}

}  // namespace

#define KVT_ROWS(name, Row, Op)                                                           \
  void name(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n) { Row<Op, Cached>(a, b, out, n); } \
  void name##Streamed(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n) { Row<Op, Streamed>(a, b, out, n); }

KVT_ROWS(addBytes, bytesRow, Plus)
KVT_ROWS(addWords32, words32Row, Plus)
KVT_ROWS(addFields16, fields16Row, Plus)
KVT_ROWS(subtractBytes, bytesRow, Minus)
KVT_ROWS(subtractWords32, words32Row, Minus)
KVT_ROWS(subtractFields16, fields16Row, Minus)

}  // namespace kvt::combine::sse2
