// The channel tables applied by AVX-512 permutes (channel_lut512.h).
// Everything in this file is compiled for AVX-512, and it is only called
// where the load-time check found it.
#include <immintrin.h>

#include <cstdint>

#include "ops/colour/channel_lut512.h"

#include "pixels/avx512_region_begin.h"

#include "ops/colour/table256_avx512.h"

namespace kvt::colour {
namespace {

// A mask read straight from memory into a mask register (the intrinsic
// takes a pointer to non-const; it only reads).
inline __mmask64 maskAt(const __mmask64 *p) { return _load_mask64(const_cast<__mmask64 *>(p)); }

// One channel's 256 entries. With sixteen vector registers and more (64-bit
// x86) they are held in four vectors for the whole run; 32-bit x86 has eight,
// too few for three channels' twelve, so there the lookups read most of
// their table vectors from the tables themselves (ChannelLut aligns them),
// as loads and as the permutes' memory operands: L1 loads are cheap, and
// the four vectors two channels keep in registers save a third of them
// (measured 15 to 20 per cent faster under Wine than reading all twelve).
#if defined(__x86_64__)
// Table256 (table256_avx512.h).
#else
// kHeld: the first vector of each 128-entry half stays in a register (the
// permute then writes a copy of the index), the second is read from memory;
// with two channels held so, the run still needs no spills.
template <bool kHeld>
struct Table256Of {
  const uint8_t *q;
  __m512i lowFirst, highFirst;
  explicit Table256Of(const uint8_t *t)
      : q(t), lowFirst(kHeld ? at(t) : __m512i{}), highFirst(kHeld ? at(t + 128) : __m512i{}) {}
  static __m512i at(const uint8_t *p) { return _mm512_loadu_si512(p); }
  __m512i look(__m512i x, __mmask64 top, __mmask64 keep) const {
    const __m512i lo = _mm512_maskz_permutex2var_epi8(keep, kHeld ? lowFirst : at(q), x, at(q + 64));
    const __m512i hi = _mm512_maskz_permutex2var_epi8(keep, kHeld ? highFirst : at(q + 128), x, at(q + 192));
    return _mm512_mask_blend_epi8(top, lo, hi);
  }
};
#endif

struct Tables {
#if defined(__x86_64__)
  Table256 blue, green, red;
#else
  Table256Of<false> blue;
  Table256Of<true> green, red;
#endif
  explicit Tables(const ChannelBytes &t) : blue(t.blue), green(t.green), red(t.red) {}
  // 64 bytes whose channels are marked by the three masks (bytes in none of
  // them come out 0). The masks are read from memory: on 32-bit x86 a
  // 64-bit mask made in registers goes through the stack as two halves,
  // which stalls the load that reads it back whole.
  __m512i vector(__m512i x, const __mmask64 (&channels)[3]) const {
    const __mmask64 top = _mm512_movepi8_mask(x);
    const __mmask64 all = _mm512_movepi8_mask(_mm512_set1_epi8(-1));
    const __m512i b = blue.look(x, top, maskAt(&channels[0]));
    const __m512i out = _mm512_mask_blend_epi8(maskAt(&channels[1]), b, green.look(x, top, all));
    return _mm512_mask_blend_epi8(maskAt(&channels[2]), out, red.look(x, top, all));
  }
};

// The three 32-entry word tables of 16-bit fields.
struct Fields16 {
  __m512i blue, green, red;
  explicit Fields16(const FieldWords &t)
      : blue(_mm512_loadu_si512(t.blue)), green(_mm512_loadu_si512(t.green)), red(_mm512_loadu_si512(t.red)) {}
  // Each field's results or'ed together; the permutes read bits 0-4 of each
  // index word, so the fields need shifting down only.
  __m512i vector(__m512i x) const {
    const __m512i b = _mm512_permutexvar_epi16(x, blue);
    const __m512i g = _mm512_permutexvar_epi16(_mm512_srli_epi16(x, 5), green);
    const __m512i r = _mm512_permutexvar_epi16(_mm512_srli_epi16(x, 10), red);
    return _mm512_ternarylogic_epi32(b, g, r, 0xFE);
  }
};

// The first n bytes of a vector (0 < n, at most 64), by the top bits of
// bytes of all ones and zeros (no 64-bit arithmetic on 32-bit x86).
inline __mmask64 firstBytes(int32_t n) {
  alignas(64) static constexpr int8_t kOnesThenZeros[128] = {
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  return _mm512_movepi8_mask(_mm512_loadu_si512(kOnesThenZeros + 64 - (n < 64 ? n : 64)));
}

// Byte j of block vector v of a 24-bit row holds channel (64 v + j) mod 3.
constexpr __mmask64 channelBytes(int32_t v, int32_t channel) {
  __mmask64 m = 0;
  for (int32_t j = 0; j < 64; ++j) {
    if ((64 * v + j) % 3 == channel) m |= __mmask64{1} << j;
  }
  return m;
}

}  // namespace

void channelRun32Avx512(const ChannelBytes &t, const uint8_t *s, uint8_t *d, int32_t n) {
  const Tables tables(t);
  static constexpr __mmask64 kChannels[3] = {0x1111111111111111ull, 0x2222222222222222ull,
                                             0x4444444444444444ull};
  const int32_t bytes = 4 * n;
  int32_t i = 0;
  for (; i + 64 <= bytes; i += 64) {
    const __m512i x = _mm512_loadu_si512(s + i);
    _mm512_storeu_si512(d + i, tables.vector(x, kChannels));
  }
  if (i < bytes) {
    const __mmask64 rest = firstBytes(bytes - i);
    const __m512i x = _mm512_maskz_loadu_epi8(rest, s + i);
    _mm512_mask_storeu_epi8(d + i, rest, tables.vector(x, kChannels));
  }
}

void channelRun24Avx512(const ChannelBytes &t, const uint8_t *s, uint8_t *d, int32_t n) {
  const Tables tables(t);
  static constexpr __mmask64 kMasks[3][3] = {
      {channelBytes(0, 0), channelBytes(0, 1), channelBytes(0, 2)},
      {channelBytes(1, 0), channelBytes(1, 1), channelBytes(1, 2)},
      {channelBytes(2, 0), channelBytes(2, 1), channelBytes(2, 2)},
  };
  const int32_t bytes = 3 * n;
  int32_t i = 0;
  for (; i + 192 <= bytes; i += 192) {
    for (int32_t v = 0; v < 3; ++v) {
      const __m512i x = _mm512_loadu_si512(s + i + 64 * v);
      _mm512_storeu_si512(d + i + 64 * v, tables.vector(x, kMasks[v]));
    }
  }
  for (int32_t v = 0; i < bytes; ++v, i += 64) {
    const __mmask64 rest = firstBytes(bytes - i);
    const __m512i x = _mm512_maskz_loadu_epi8(rest, s + i);
    _mm512_mask_storeu_epi8(d + i, rest, tables.vector(x, kMasks[v]));
  }
}

void fieldRun16Avx512(const FieldWords &t, const uint8_t *s, uint8_t *d, int32_t n) {
  const Fields16 fields(t);
  int32_t i = 0;
  for (; i + 32 <= n; i += 32) {
    _mm512_storeu_si512(d + 2 * i, fields.vector(_mm512_loadu_si512(s + 2 * i)));
  }
  if (i < n) {
    const __mmask32 rest = (__mmask32{1} << (n - i)) - 1;
    const __m512i x = _mm512_maskz_loadu_epi16(rest, s + 2 * i);
    _mm512_mask_storeu_epi16(d + 2 * i, rest, fields.vector(x));
  }
}

}  // namespace kvt::colour

#include "pixels/avx512_region_end.h"
