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
// x86) they are held in four vectors for the whole run (Table256,
// table256_avx512.h); 32-bit x86 has eight, too few for three channels'
// twelve, and there the tables are read a block of pixels at a time
// (rewriteBlock3): reading them per lookup, eight of twelve vectors from
// memory for each vector of pixels, measured 1.4 to 1.8 times the native
// build under Wine, the loads being the bound.
#if !defined(__x86_64__)
// Eight vector registers. A block of three vectors of pixels is kept twice,
// one copy for the entries of the lower 128 values and one for the upper;
// each 128-entry half of a channel's table (two vectors, loaded once a
// block) is one permute per copy (vpermi2b, which reads the low 7 bits of
// the index), merged into the index at that channel's bytes, every other
// byte keeping its value for the other channels' permutes. A select on the
// top bits, read before any byte changed, then takes each byte from its
// half's copy: five loads a vector where the lookups of the 64-bit build,
// whose twelve table vectors do not fit here, would read eight of them
// from memory, and no select per lookup.
// The bytes of channel c (blue, green, red) in vector v are marked by
// mask[(c + kStep × v) mod 3]: 32-bit pixels repeat every vector (kStep 0);
// 24-bit ones every three, vector v starting at channel 64 v mod 3 = v mod 3,
// so that channel c lies where vector 0 holds channel c + 2 v (kStep 2).
template <int32_t kStep>
inline void rewriteBlock3(__m512i (&x)[3], const uint8_t *const (&tables)[3], const __mmask64 (&mask)[3],
                          __mmask64 all) {
  __mmask64 top[3];
  __m512i high[3];
  for (int32_t v = 0; v < 3; ++v) {
    top[v] = _mm512_movepi8_mask(x[v]);
    high[v] = x[v];
  }
  for (int32_t c = 0; c < 3; ++c) {
    // Masked loads, so that the second vector of a half stays in a register
    // rather than being read again as each permute's memory operand.
    const __m512i a = _mm512_maskz_loadu_epi8(all, tables[c]);
    const __m512i b = _mm512_maskz_loadu_epi8(all, tables[c] + 64);
    for (int32_t v = 0; v < 3; ++v) x[v] = _mm512_mask2_permutex2var_epi8(a, x[v], mask[(c + kStep * v) % 3], b);
    const __m512i e = _mm512_maskz_loadu_epi8(all, tables[c] + 128);
    const __m512i f = _mm512_maskz_loadu_epi8(all, tables[c] + 192);
    for (int32_t v = 0; v < 3; ++v) {
      high[v] = _mm512_mask2_permutex2var_epi8(e, high[v], mask[(c + kStep * v) % 3], f);
    }
  }
  for (int32_t v = 0; v < 3; ++v) x[v] = _mm512_mask_blend_epi8(top[v], x[v], high[v]);
}
#endif

#if defined(__x86_64__)
struct Tables {
  Table256 blue, green, red;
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

#endif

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

#if !defined(__x86_64__)
namespace {

// The fourth byte of each 32-bit pixel (kStep 0) is 0 in the result.
template <int32_t kStep>
inline __m512i colourOf(__m512i x) {
  return kStep == 0 ? _mm512_and_si512(x, _mm512_set1_epi32(0x00FFFFFF)) : x;
}

// A row in blocks of three vectors (rewriteBlock3); the last block's
// vectors read and write only the row's bytes, the rest of them zero.
// kStep 0 is a row of 32-bit pixels, whose fourth byte comes out 0.
// Kept out of line with its masks as a pointer (noipa), so that they are
// read from the static tables rather than rebuilt from two 32-bit halves
// through the stack (a stalled load each time).
template <int32_t kStep>
__attribute__((noipa)) void blockRun(const uint8_t *const (&tables)[3], const __mmask64 (&masks)[3],
                                     const uint8_t *s, uint8_t *d, int32_t bytes) {
  const __mmask64 mask[3] = {maskAt(&masks[0]), maskAt(&masks[1]), maskAt(&masks[2])};
  const __mmask64 all = _mm512_movepi8_mask(_mm512_set1_epi8(-1));
  int32_t i = 0;
  for (; i + 192 <= bytes; i += 192) {
    __m512i x[3];
    for (int32_t v = 0; v < 3; ++v) x[v] = _mm512_loadu_si512(s + i + 64 * v);
    rewriteBlock3<kStep>(x, tables, mask, all);
    for (int32_t v = 0; v < 3; ++v) _mm512_storeu_si512(d + i + 64 * v, colourOf<kStep>(x[v]));
  }
  if (i < bytes) {
    __mmask64 rest[3];
    __m512i x[3];
    for (int32_t v = 0; v < 3; ++v) {
      const int32_t left = bytes - i - 64 * v;
      rest[v] = left > 0 ? firstBytes(left) : _mm512_movepi8_mask(_mm512_setzero_si512());
      x[v] = _mm512_maskz_loadu_epi8(rest[v], s + i + 64 * v);
    }
    rewriteBlock3<kStep>(x, tables, mask, all);
    for (int32_t v = 0; v < 3; ++v) _mm512_mask_storeu_epi8(d + i + 64 * v, rest[v], colourOf<kStep>(x[v]));
  }
}

}  // namespace
#endif

void channelRun32Avx512(const ChannelBytes &t, const uint8_t *s, uint8_t *d, int32_t n) {
#if !defined(__x86_64__)
  const uint8_t *const tables[3] = {t.blue, t.green, t.red};
  static constexpr __mmask64 kChannels[3] = {0x1111111111111111ull, 0x2222222222222222ull,
                                             0x4444444444444444ull};
  blockRun<0>(tables, kChannels, s, d, 4 * n);
#else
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
#endif
}

void channelRun24Avx512(const ChannelBytes &t, const uint8_t *s, uint8_t *d, int32_t n) {
  static constexpr __mmask64 kMasks[3][3] = {
      {channelBytes(0, 0), channelBytes(0, 1), channelBytes(0, 2)},
      {channelBytes(1, 0), channelBytes(1, 1), channelBytes(1, 2)},
      {channelBytes(2, 0), channelBytes(2, 1), channelBytes(2, 2)},
  };
#if !defined(__x86_64__)
  const uint8_t *const tables[3] = {t.blue, t.green, t.red};
  blockRun<2>(tables, kMasks[0], s, d, 3 * n);
#else
  const Tables tables(t);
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
#endif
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
