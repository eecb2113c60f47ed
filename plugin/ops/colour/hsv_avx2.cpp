// The HSV adjustment eight colours at a time with AVX2, straight from and
// to the stored pixels of a row at 32, 24 and 16 bits, and on arrays of
// colours (the mask form and the last pixels of a row). Everything in this
// file is compiled for AVX2, and it is only called where the load-time
// check found it.
//
// The arithmetic is adjustHsv's, in 32-bit lanes, with the instructions
// AVX2 adds over SSE2 (hsv_lanes.h keeps the SSE2 form):
// - products by the 32-bit multiply: max × brightness, saturation ×
//   coefficient and (2^20 − …) × v all stay below 2^31;
// - the two quotients by pixel values in single precision, truncated, with
//   no check: numerator (below 2^18) and divisor (1 to 255) are exact, and
//   when n / d is not an integer it lies at least 1/255 below the next one,
//   far more than the float spacing there (2^-13 below 2048), so the
//   correctly rounded quotient stays below it and truncates to n / d;
// - the hue shift taken modulo a turn into 1024 to 7167 once per call, so
//   one conditional subtraction of a turn wraps hue + shift (−1024 + 1024
//   to 5120 + 7167) exactly as the two wraps do;
// - greys need no case of their own: saturation 0 makes both the low and
//   the middle channel equal v;
// - the three result channels put in place by one byte shuffle whose
//   control each lane takes from a table by its sector.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "pixels/avx2_region_begin.h"

#include "ops/colour/hsv_lanes.h"

namespace kvt::colour {
namespace {

using I = __m256i;

inline I set1(int32_t v) { return _mm256_set1_epi32(v); }

struct Constants {
  I brightness, saturation, shift, control, flip;
  Constants(const HsvCoefficients &k, uint32_t flipBits) {
    brightness = set1(k.brightness);
    saturation = set1(k.saturation);
    int32_t s = k.hueShift % 6144;
    if (s < 0) s += 6144;
    if (s < 1024) s += 6144;
    shift = set1(s);
    // Per sector, the bytes of v (2), the middle (1) and the low (0)
    // channel that become blue, green and red; the top byte is 0. Each lane
    // reads its own four bytes of its 128-bit half, hence the offsets
    // added per lane below.
    control = _mm256_setr_epi32(static_cast<int32_t>(0x80020100u), static_cast<int32_t>(0x80010200u),
                                static_cast<int32_t>(0x80000201u), static_cast<int32_t>(0x80000102u),
                                static_cast<int32_t>(0x80010002u), static_cast<int32_t>(0x80020001u), 0, 0);
    flip = set1(static_cast<int32_t>(flipBits));
  }
};

// The adjusted colours (0x00RRGGBB, then xor flip) of eight colours given
// as channels 0 to 255 in 32-bit lanes.
inline I adjust(I r, I g, I b, const Constants &c) {
  const I one = set1(1);
  const I max = _mm256_max_epi32(_mm256_max_epi32(r, g), b);
  const I delta = _mm256_sub_epi32(max, _mm256_min_epi32(_mm256_min_epi32(r, g), b));
  const I v = _mm256_min_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(max, c.brightness), 10), set1(255));

  // The divisors of black and of greys, whose quotients are 0 anyway, made 1.
  const __m256 maxF = _mm256_cvtepi32_ps(_mm256_max_epi32(max, one));
  const __m256 deltaF = _mm256_cvtepi32_ps(_mm256_max_epi32(delta, one));
  const I saturation =
      _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(_mm256_slli_epi32(delta, 10)), maxF));

  const I notRed = _mm256_or_si256(_mm256_cmpgt_epi32(g, r), _mm256_cmpgt_epi32(b, r));
  const I blueMax = _mm256_cmpgt_epi32(b, g);  // where red is not the maximum
  const I numerator = _mm256_blendv_epi8(
      _mm256_sub_epi32(g, b), _mm256_blendv_epi8(_mm256_sub_epi32(b, r), _mm256_sub_epi32(r, g), blueMax), notRed);
  const I base = _mm256_and_si256(notRed, _mm256_add_epi32(set1(2048), _mm256_and_si256(blueMax, set1(2048))));
  // Truncated toward zero: the quotient of the magnitude, given the sign.
  const I q = _mm256_cvttps_epi32(
      _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_slli_epi32(_mm256_abs_epi32(numerator), 10)), deltaF));
  I hue = _mm256_add_epi32(_mm256_add_epi32(base, _mm256_sign_epi32(q, numerator)), c.shift);
  hue = _mm256_min_epu32(hue, _mm256_sub_epi32(hue, set1(6144)));  // below a turn, hue − turn wraps high

  const I s = _mm256_min_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(saturation, c.saturation), 10), set1(1023));
  const I full = set1(1024);
  const I f = _mm256_and_si256(hue, set1(1023));
  const I lo = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_sub_epi32(full, s), v), 10);
  // Odd sectors (bit 10 of the hue, moved to the sign) use f, even 1024 − f.
  const I fraction = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(_mm256_sub_epi32(full, f)),
                                                          _mm256_castsi256_ps(f),
                                                          _mm256_castsi256_ps(_mm256_slli_epi32(hue, 21))));
  const I y = _mm256_sub_epi32(set1(1048576), _mm256_madd_epi16(fraction, s));
  const I mid = _mm256_srli_epi32(_mm256_mullo_epi32(y, v), 20);

  const I packed = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(v, 16), _mm256_slli_epi32(mid, 8)), lo);
  const I control = _mm256_add_epi32(_mm256_permutevar8x32_epi32(c.control, _mm256_srli_epi32(hue, 10)),
                                     _mm256_setr_epi32(0, 0x04040404, 0x08080808, 0x0C0C0C0C, 0, 0x04040404,
                                                       0x08080808, 0x0C0C0C0C));
  return _mm256_xor_si256(_mm256_shuffle_epi8(packed, control), c.flip);
}

// Byte shuffles that take one channel of each 0x??RRGGBB word into the low
// byte of its lane.
inline I channelOfWords(I w, int8_t byte) {
  const int8_t z = -1;
  const I m = _mm256_setr_epi8(byte, z, z, z, static_cast<int8_t>(byte + 4), z, z, z, static_cast<int8_t>(byte + 8), z,
                               z, z, static_cast<int8_t>(byte + 12), z, z, z, byte, z, z, z,
                               static_cast<int8_t>(byte + 4), z, z, z, static_cast<int8_t>(byte + 8), z, z, z,
                               static_cast<int8_t>(byte + 12), z, z, z);
  return _mm256_shuffle_epi8(w, m);
}

inline I adjustWords(I w, const Constants &c) {
  return adjust(channelOfWords(w, 2), channelOfWords(w, 1), channelOfWords(w, 0), c);
}

// Eight 24-bit pixels: bytes 0 to 11 of the low half (read at s) and 4 to
// 15 of the high half (read at s + 8), so that nothing past the 24 bytes
// is read. One channel of each pixel to the low byte of its lane.
inline I channelOf24(I v, int8_t byte) {
  const int8_t z = -1;
  auto at = [&](int i) { return static_cast<int8_t>(byte + i); };
  const I m = _mm256_setr_epi8(at(0), z, z, z, at(3), z, z, z, at(6), z, z, z, at(9), z, z, z, at(4), z, z, z, at(7),
                               z, z, z, at(10), z, z, z, at(13), z, z, z);
  return _mm256_shuffle_epi8(v, m);
}
inline I load24(const uint8_t *s) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 8)), 1);
}
// Eight words to 24 bytes at d: twelve bytes gathered in each half, the
// halves joined, and exactly 24 bytes stored.
inline void store24(uint8_t *d, I w) {
  const int8_t z = -1;
  const I m = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13,
                               14, z, z, z, z);
  const I packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(w, m), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm256_castsi256_si128(packed));
  _mm_storel_epi64(reinterpret_cast<__m128i *>(d + 16), _mm256_extracti128_si256(packed, 1));
}

// Eight 16-bit pixels (x1RRRRRGGGGGBBBBB, bit 15 ignored) as channels, the
// five bits at the top of each byte as the codec reads them, and back.
inline I adjust16(__m128i p16, const Constants &c) {
  const I p = _mm256_cvtepu16_epi32(p16);
  const I top5 = set1(0xF8);
  return adjust(_mm256_and_si256(_mm256_srli_epi32(p, 7), top5), _mm256_and_si256(_mm256_srli_epi32(p, 2), top5),
                _mm256_and_si256(_mm256_slli_epi32(p, 3), top5), c);
}
inline __m128i encode16(I w) {
  const I e = _mm256_or_si256(
      _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(w, 9), set1(0x7C00)),
                      _mm256_and_si256(_mm256_srli_epi32(w, 6), set1(0x03E0))),
      _mm256_and_si256(_mm256_srli_epi32(w, 3), set1(0x001F)));
  return _mm_packus_epi32(_mm256_castsi256_si128(e), _mm256_extracti128_si256(e, 1));
}

}  // namespace

void hsvRunAvx2(const uint32_t *in, uint32_t *out, int32_t n, const HsvCoefficients &k, uint32_t flip) {
  const Constants c(k, flip);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const I w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), adjustWords(w, c));
  }
  if (i < n) {
    uint32_t last[8] = {};
    std::memcpy(last, in + i, static_cast<size_t>(n - i) * 4);
    const I w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(last));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(last), adjustWords(w, c));
    std::memcpy(out + i, last, static_cast<size_t>(n - i) * 4);
  }
}

int32_t hsvRow32Avx2(const uint8_t *s, uint8_t *d, int32_t n, const HsvCoefficients &k, uint32_t flip) {
  const Constants c(k, flip);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8, s += 32, d += 32) {
    const I w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), adjustWords(w, c));
  }
  return i;
}

int32_t hsvRow24Avx2(const uint8_t *s, uint8_t *d, int32_t n, const HsvCoefficients &k, uint32_t flip) {
  const Constants c(k, flip);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8, s += 24, d += 24) {
    const I v = load24(s);
    store24(d, adjust(channelOf24(v, 2), channelOf24(v, 1), channelOf24(v, 0), c));
  }
  return i;
}

int32_t hsvRow16Avx2(const uint8_t *s, uint8_t *d, int32_t n, const HsvCoefficients &k, uint32_t flip) {
  const Constants c(k, flip);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8, s += 16, d += 16) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), encode16(adjust16(p, c)));
  }
  return i;
}

namespace {

// The sums of one row for GetAverageHSV, eight pixels at a time from
// whole groups (Load8 gives their channels in 32-bit lanes), the last few
// one by one (ReadOne gives a colour): channel sums in the 16-bit halves of
// the lanes for up to 256 pixels at a time (32 × 255 at most each), and
// each saturation divided in double precision, four at a time, and added
// in pixel order as the general path adds it.
template <int32_t kBytes, class Load8, class ReadOne>
void sumsRow(const uint8_t *s, int32_t n, HsvRowSums *sums, const Load8 &load8, const ReadOne &readOne) {
  const I one = set1(1);
  __m128d total = _mm_set_sd(sums->saturation);
  // Each group's quotients are added while the next group is worked on,
  // from memory, so that few registers are live along the chain of
  // additions (32-bit x86 has eight). Before the first group they are 0,
  // which leaves the sum as it is.
  alignas(32) double pending[8] = {};
  auto addPending = [&] {
    for (int32_t k = 0; k < 8; ++k) total = _mm_add_sd(total, _mm_load_sd(pending + k));
  };
  const int32_t whole = n & ~7;
  int32_t i = 0;
  while (i < whole) {
    const int32_t end = whole - i < 256 ? whole : i + 256;
    I blueRed = _mm256_setzero_si256(), greenMax = _mm256_setzero_si256();
    for (; i < end; i += 8) {
      I r, g, b;
      load8(s + static_cast<intptr_t>(i) * kBytes, &r, &g, &b);
      const I max = _mm256_max_epi32(_mm256_max_epi32(r, g), b);
      const I delta = _mm256_sub_epi32(max, _mm256_min_epi32(_mm256_min_epi32(r, g), b));
      blueRed = _mm256_add_epi16(blueRed, _mm256_or_si256(b, _mm256_slli_epi32(r, 16)));
      greenMax = _mm256_add_epi16(greenMax, _mm256_or_si256(g, _mm256_slli_epi32(max, 16)));
      const I divisor = _mm256_max_epi32(max, one);  // black: 0 / 1 adds nothing
      const __m256d t0 = _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(delta)),
                                       _mm256_cvtepi32_pd(_mm256_castsi256_si128(divisor)));
      const __m256d t1 = _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(delta, 1)),
                                       _mm256_cvtepi32_pd(_mm256_extracti128_si256(divisor, 1)));
      addPending();
      _mm256_store_pd(pending, t0);
      _mm256_store_pd(pending + 4, t1);
    }
    alignas(32) uint16_t lanes[2][16];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes[0]), blueRed);
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes[1]), greenMax);
    for (int32_t l = 0; l < 16; l += 2) {
      sums->blue += lanes[0][l];
      sums->red += lanes[0][l + 1];
      sums->green += lanes[1][l];
      sums->maxima += lanes[1][l + 1];
    }
  }
  addPending();
  for (; i < n; ++i) {
    const uint32_t c = readOne(s + static_cast<intptr_t>(i) * kBytes);
    const int32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    const int32_t max = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const int32_t min = r < g ? (r < b ? r : b) : (g < b ? g : b);
    sums->red += r;
    sums->green += g;
    sums->blue += b;
    sums->maxima += max;
    if (max != 0) total = _mm_add_sd(total, _mm_set_sd(static_cast<double>(max - min) / static_cast<double>(max)));
  }
  sums->saturation = _mm_cvtsd_f64(total);
}

}  // namespace

void hsvSumsRow32Avx2(const uint8_t *s, int32_t n, HsvRowSums *sums) {
  sumsRow<4>(
      s, n, sums,
      [](const uint8_t *p, I *r, I *g, I *b) {
        const I w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        *r = channelOfWords(w, 2);
        *g = channelOfWords(w, 1);
        *b = channelOfWords(w, 0);
      },
      [](const uint8_t *p) {
        uint32_t c;
        std::memcpy(&c, p, 4);
        return c;
      });
}

void hsvSumsRow24Avx2(const uint8_t *s, int32_t n, HsvRowSums *sums) {
  sumsRow<3>(
      s, n, sums,
      [](const uint8_t *p, I *r, I *g, I *b) {
        const I v = load24(p);
        *r = channelOf24(v, 2);
        *g = channelOf24(v, 1);
        *b = channelOf24(v, 0);
      },
      [](const uint8_t *p) { return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0]; });
}

void hsvSumsRow16Avx2(const uint8_t *s, int32_t n, HsvRowSums *sums) {
  sumsRow<2>(
      s, n, sums,
      [](const uint8_t *p, I *r, I *g, I *b) {
        const I v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
        const I top5 = set1(0xF8);
        *r = _mm256_and_si256(_mm256_srli_epi32(v, 7), top5);
        *g = _mm256_and_si256(_mm256_srli_epi32(v, 2), top5);
        *b = _mm256_and_si256(_mm256_slli_epi32(v, 3), top5);
      },
      [](const uint8_t *p) {
        const uint32_t v = uint32_t{p[0]} | (uint32_t{p[1]} << 8);
        return (((v >> 10) & 31) << 19) | (((v >> 5) & 31) << 11) | ((v & 31) << 3);
      });
}

}  // namespace kvt::colour

#include "pixels/avx2_region_end.h"
