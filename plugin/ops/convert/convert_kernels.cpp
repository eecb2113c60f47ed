#include "ops/convert/convert_kernels.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <cstring>

namespace kvt::convert::kernels {
namespace {

inline uint32_t load32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

// One pixel of each conversion, for the tails (and the whole of the
// shortest rows); the same arithmetic as the codec.
inline void pack32One(const uint8_t *in, uint8_t *out) {
  out[0] = in[2];
  out[1] = in[1];
  out[2] = in[0];
}
inline void reverse24One(const uint8_t *in, uint8_t *out) {
  out[0] = in[2];
  out[1] = in[1];
  out[2] = in[0];
}
inline void pack16One(const uint8_t *in, uint8_t *out) {
  const uint32_t v = uint32_t{in[0]} | (uint32_t{in[1]} << 8);
  out[0] = static_cast<uint8_t>(((v >> 10) & 31) << 3);
  out[1] = static_cast<uint8_t>(((v >> 5) & 31) << 3);
  out[2] = static_cast<uint8_t>((v & 31) << 3);
}
inline void unpack32One(const uint8_t *in, uint8_t *out) {
  out[0] = in[2];
  out[1] = in[1];
  out[2] = in[0];
  out[3] = 0;
}
inline void unpack16One(const uint8_t *in, uint8_t *out) {
  const uint32_t v = ((uint32_t{in[0]} >> 3) << 10) | ((uint32_t{in[1]} >> 3) << 5) | (uint32_t{in[2]} >> 3);
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
}
inline void word32From24One(const uint8_t *in, uint8_t *out) {
  out[0] = in[0];
  out[1] = in[1];
  out[2] = in[2];
  out[3] = 0;
}

// Four vectors of 12 bytes each (their top four bytes 0) stored as 48
// consecutive bytes.
__attribute__((target("avx2"))) inline void store48(uint8_t *out, __m128i a, __m128i b, __m128i c, __m128i d) {
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_or_si128(a, _mm_slli_si128(b, 12)));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 32), _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
}

__attribute__((target("avx2"))) inline __m128i loadu(const uint8_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// Eight 5-5-5 pixels as two vectors of four triples (12 bytes each).
__attribute__((target("avx2"))) inline void rgbTriples16(__m128i v, __m128i top5, __m128i triples, __m128i *lo,
                                                         __m128i *hi) {
  const __m128i r = _mm_and_si128(_mm_srli_epi16(v, 7), top5);
  const __m128i g = _mm_and_si128(_mm_srli_epi16(v, 2), top5);
  const __m128i b = _mm_and_si128(_mm_slli_epi16(v, 3), top5);
  const __m128i rg = _mm_or_si128(r, _mm_slli_epi16(g, 8));
  *lo = _mm_shuffle_epi8(_mm_unpacklo_epi16(rg, b), triples);
  *hi = _mm_shuffle_epi8(_mm_unpackhi_epi16(rg, b), triples);
}

}  // namespace

// --- picture to string ---

// Four pixels 0xAARRGGBB at a time: each byte-swapped and shifted down is
// red, green, blue in memory order, and three of them fill three words.
void packRgb32(const uint8_t *in, uint8_t *out, int32_t n) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4, in += 16, out += 12) {
    const uint32_t q0 = __builtin_bswap32(load32(in)) >> 8, q1 = __builtin_bswap32(load32(in + 4)) >> 8;
    const uint32_t q2 = __builtin_bswap32(load32(in + 8)) >> 8, q3 = __builtin_bswap32(load32(in + 12)) >> 8;
    store32(out, q0 | (q1 << 24));
    store32(out + 4, (q1 >> 8) | (q2 << 16));
    store32(out + 8, (q2 >> 16) | (q3 << 8));
  }
  for (; i < n; ++i, in += 4, out += 3) pack32One(in, out);
}

__attribute__((target("avx2"))) void packRgb32Avx2(const uint8_t *in, uint8_t *out, int32_t n) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16, in += 64, out += 48) {
    store48(out, _mm_shuffle_epi8(loadu(in), order), _mm_shuffle_epi8(loadu(in + 16), order),
            _mm_shuffle_epi8(loadu(in + 32), order), _mm_shuffle_epi8(loadu(in + 48), order));
  }
  for (; i < n; ++i, in += 4, out += 3) pack32One(in, out);
}

// Sixteen triples turned around; the last of the four loads reads 16 bytes
// from byte 36, so the loop keeps two pixels beyond them in the row.
__attribute__((target("avx2"))) void packRgb24Avx2(const uint8_t *in, uint8_t *out, int32_t n) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -1, -1, -1, -1);
  int32_t i = 0;
  for (; i + 18 <= n; i += 16, in += 48, out += 48) {
    store48(out, _mm_shuffle_epi8(loadu(in), order), _mm_shuffle_epi8(loadu(in + 12), order),
            _mm_shuffle_epi8(loadu(in + 24), order), _mm_shuffle_epi8(loadu(in + 36), order));
  }
  for (; i < n; ++i, in += 3, out += 3) reverse24One(in, out);
}

// Sixteen 5-5-5 pixels: the channels shifted into place in 16-bit lanes,
// interleaved to red, green, blue, 0 words, and those packed to triples.
__attribute__((target("avx2"))) void packRgb16Avx2(const uint8_t *in, uint8_t *out, int32_t n) {
  const __m128i top5 = _mm_set1_epi16(0xF8);
  const __m128i triples = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16, in += 32, out += 48) {
    __m128i a, b, c, d;
    rgbTriples16(loadu(in), top5, triples, &a, &b);
    rgbTriples16(loadu(in + 16), top5, triples, &c, &d);
    store48(out, a, b, c, d);
  }
  for (; i < n; ++i, in += 2, out += 3) pack16One(in, out);
}

// --- string to picture ---

// Four triples a step; each 16-byte load reads two pixels' worth beyond
// them, so the loop keeps them in the row.
__attribute__((target("avx2"))) void unpackRgb32Avx2(const uint8_t *in, uint8_t *out, int32_t n) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  int32_t i = 0;
  for (; i + 6 <= n; i += 4, in += 12, out += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_shuffle_epi8(loadu(in), order));
  for (; i < n; ++i, in += 3, out += 4) unpack32One(in, out);
}

// Sixteen triples a step, four to each 128-bit half: red, green, blue as
// the low three bytes of 32-bit lanes, their top five bits moved into
// 5-5-5 and the lanes packed to 16 bits (every value below 0x8000, so the
// signed pack keeps it; the pack works per half, so the quarters are put
// back in order after). The last load reads 16 bytes from byte 36, so the
// loop keeps two pixels beyond them in the row.
__attribute__((target("avx2"))) inline __m256i encode555x2(__m256i x) {
  const __m256i redBits = _mm256_set1_epi32(0xF8), greenBits = _mm256_set1_epi32(0xF800),
                blueBits = _mm256_set1_epi32(0xF80000);
  return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(x, redBits), 7),
                                         _mm256_srli_epi32(_mm256_and_si256(x, greenBits), 6)),
                         _mm256_srli_epi32(_mm256_and_si256(x, blueBits), 19));
}

__attribute__((target("avx2"))) inline __m256i loadTwo(const uint8_t *lo, const uint8_t *hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(loadu(lo)), loadu(hi), 1);
}

__attribute__((target("avx2"))) void unpackRgb16Avx2(const uint8_t *in, uint8_t *out, int32_t n) {
  const __m256i lanes = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5,
                                         -1, 6, 7, 8, -1, 9, 10, 11, -1);
  int32_t i = 0;
  for (; i + 18 <= n; i += 16, in += 48, out += 32) {
    const __m256i a = encode555x2(_mm256_shuffle_epi8(loadTwo(in, in + 12), lanes));       // pixels 0-3, 4-7
    const __m256i b = encode555x2(_mm256_shuffle_epi8(loadTwo(in + 24, in + 36), lanes));  // 8-11, 12-15
    const __m256i packed = _mm256_packs_epi32(a, b);  // 0-3, 8-11, 4-7, 12-15
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_permute4x64_epi64(packed, 0xD8));
  }
  for (; i < n; ++i, in += 3, out += 2) unpack16One(in, out);
}

// --- memory block words ---

void words32From32Sse2(const uint8_t *in, uint8_t *out, int32_t n) {
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8, in += 32, out += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_and_si128(a, colour));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), _mm_and_si128(b, colour));
  }
  for (; i < n; ++i, in += 4, out += 4) store32(out, load32(in) & 0x00FFFFFFu);
}

void words16From16Sse2(const uint8_t *in, uint8_t *out, int32_t n) {
  const __m128i colour = _mm_set1_epi16(0x7FFF);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16, in += 32, out += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_and_si128(a, colour));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), _mm_and_si128(b, colour));
  }
  for (; i < n; ++i, in += 2, out += 2) {
    out[0] = in[0];
    out[1] = static_cast<uint8_t>(in[1] & 0x7F);
  }
}

// Four pixels through three words in and four out.
void words32From24(const uint8_t *in, uint8_t *out, int32_t n) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4, in += 12, out += 16) {
    const uint32_t a = load32(in), b = load32(in + 4), c = load32(in + 8);
    store32(out, a & 0x00FFFFFFu);
    store32(out + 4, ((a >> 24) | (b << 8)) & 0x00FFFFFFu);
    store32(out + 8, ((b >> 16) | (c << 16)) & 0x00FFFFFFu);
    store32(out + 12, c >> 8);
  }
  for (; i < n; ++i, in += 3, out += 4) word32From24One(in, out);
}

__attribute__((target("avx2"))) void words32From24Avx2(const uint8_t *in, uint8_t *out, int32_t n) {
  const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  int32_t i = 0;
  for (; i + 10 <= n; i += 8, in += 24, out += 32) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_shuffle_epi8(loadu(in), order));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), _mm_shuffle_epi8(loadu(in + 12), order));
  }
  for (; i < n; ++i, in += 3, out += 4) word32From24One(in, out);
}

void alphaFromGrey8(const uint8_t *mask, uint8_t *words, int32_t n) {
  for (int32_t i = 0; i < n; ++i) words[4 * i + 3] = static_cast<uint8_t>(255 - mask[i]);
}

}  // namespace kvt::convert::kernels
