// The line shears. Horizontal shears walk each row along its line;
// vertical shears walk the destination row by row as well, each pixel
// finding its place in its column's line, so that no pass strides down
// columns. The general codec path and the stored-value fast paths share
// these kernels and differ only in how pixels are reached; the SSE2 paths
// blend several pixels of a destination row at once where they all lie
// inside their lines and leave the rest to the same per-pixel steps.
//
// For the rotation by shears the SSE2 paths can also chain the shears
// without the pictures between them: two shears strip by strip of the
// vertical shear's columns, or all three in bands of the second
// intermediate's rows, each piece of an intermediate made in a small buffer
// just before it is read. Their pixels are those of the passes one by one.
#include "ops/geometry/line_shear.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ops/geometry/geometry.h"
#include "pixels/loops.h"

namespace kvt::geometry {
namespace {

// Where the source lines go and where each starts, worked out once.
struct Layout {
  int32_t srcLength, dstLength;  // pixels along a line
  int32_t dstLines;              // lines of the destination
  int32_t firstDstLine;          // the first destination line that receives a source line
  int32_t firstSrcLine;          // ... and the source line it receives
  int32_t receiving;             // how many destination lines receive one
  int64_t start0;                // start of source line 0, 16 fraction bits
  int64_t perLine;               // change of the start from one source line to the next
};

// srcLines × srcLength into dstLines × dstLength, sheared by s.
Layout layoutOf(int32_t srcLines, int32_t srcLength, int32_t dstLines, int32_t dstLength, double s) {
  Layout l{};
  l.srcLength = srcLength;
  l.dstLength = dstLength;
  l.dstLines = dstLines;
  // Across lines: centred in a wider destination, the middle kept in a narrower one.
  if (dstLines > srcLines) {
    l.firstDstLine = (dstLines - srcLines) / 2;
  } else if (srcLines > dstLines) {
    l.firstSrcLine = (srcLines - dstLines) / 2;
  }
  l.receiving = std::min(srcLines, dstLines);
  // Along lines: the sheared band likewise.
  const int64_t step = saturatedInt(std::floor(s * 65536.0));
  const int64_t sheared = saturatedInt(std::floor(srcLength + srcLines * std::fabs(s)));
  int64_t offset = 0, cut = 0;
  if (dstLength > sheared) {
    offset = (dstLength - sheared) / 2;
  } else if (sheared > dstLength) {
    cut = (sheared - dstLength) / 2;
  }
  l.start0 = (offset - cut) * 65536 + std::max(step, int64_t{0}) * srcLines;
  l.perLine = -step;
  return l;
}

// floor(v / 2^16) and the fraction, for negative starts as well.
inline int64_t wholePixels(int64_t v) { return v >= 0 ? v / 65536 : -((-v + 65535) / 65536); }

// floor(v / 65535) for 0 ≤ v ≤ 255 × 65535, without a division.
inline int32_t per65535(uint32_t v) { return static_cast<int32_t>((v + 1 + (v >> 16)) >> 16); }

// (a × g + b × f) / 65535 per channel, with g = 65535 − f. The sum of the
// weights is 65535, so no channel can exceed 255.
inline Colour blend(Colour a, Colour b, uint32_t g, uint32_t f) {
  return rgb(per65535(redOf(a) * g + redOf(b) * f), per65535(greenOf(a) * g + greenOf(b) * f),
             per65535(blueOf(a) * g + blueOf(b) * f));
}

// A mask pixel's value is its blue byte; as a grey, blending it blends the value.
inline Colour greyOfBlue(Colour c) { return (c & 0xFF) * 0x010101u; }

// What stands beyond a line's ends and what fills uncovered pixels.
struct Edges {
  bool extend;  // the line's own end pixels stand beyond its ends
  Colour lead, trail, background;
};

// One row of a horizontal shear: `in(k)` reads source pixel k of the line,
// `out.put(c, colour)` writes destination pixel c.
template <class In, class Out>
void shearRow(const In &in, const Out &out, const Layout &l, int64_t start, const Edges &e);

// The blended middle of the row, from destination pixel c (source pixel k)
// up to end, may be done by `middle(c, k, end, f)` first, which returns the
// first pixel it left; the rest goes pixel by pixel. Only the destination
// pixels lo .. hi − 1 are written (the whole row by default).
inline int32_t noMiddle(int32_t c, int32_t, int32_t, uint32_t) { return c; }

template <class In, class Out, class Middle = decltype(&noMiddle)>
void shearRowWith(const In &in, const Out &out, const Layout &l, int64_t start, const Edges &e,
                  const Middle &middle = noMiddle, int32_t lo = 0, int32_t hi = -1) {
  const int32_t n = l.srcLength, m = hi < 0 ? l.dstLength : hi;
  const int64_t first = wholePixels(start);  // destination pixel of source pixel 0
  const uint32_t f = static_cast<uint32_t>(start - first * 65536), g = 65535 - f;
  // Destination pixels first + k, k = 0 .. n − 1, and k = n when it has a share.
  const int64_t kEnd = n + (f > 0 ? 1 : 0);
  const int32_t begin = static_cast<int32_t>(std::clamp<int64_t>(first, lo, m));
  const int32_t end = static_cast<int32_t>(std::clamp<int64_t>(first + kEnd, lo, m));
  const int32_t midEnd = static_cast<int32_t>(std::clamp<int64_t>(first + n, lo, m));
  int32_t c = lo;
  out.fill(c, begin, e.background);
  c = begin;
  if (c < end && c == first) {
    out.put(c, blend(in(0), e.extend ? in(0) : e.lead, g, f));
    ++c;
  }
  if (c < midEnd) {
    int32_t k = static_cast<int32_t>(c - first);
    const int32_t done = middle(c, k, midEnd, f);
    k += done - c;
    c = done;
    if (f == 0) {
      // Whole-pixel start: each pixel is its source pixel's channels.
      for (; c < midEnd; ++c, ++k) out.put(c, in(k) & 0xFFFFFF);
    } else {
      Colour before = in(k - 1);
      for (; c < midEnd; ++c, ++k) {
        const Colour here = in(k);
        out.put(c, blend(here, before, g, f));
        before = here;
      }
    }
  }
  if (c < end) {
    out.put(c, blend(e.extend ? in(n - 1) : e.trail, in(n - 1), g, f));
    ++c;
  }
  out.fill(c, m, e.background);
}

template <class In, class Out>
void shearRow(const In &in, const Out &out, const Layout &l, int64_t start, const Edges &e) {
  shearRowWith(in, out, l, start, e);
}

// Rows of the destination, each from its source row or all background.
template <class Plane, class Rows>
void shearRows(const Layout &l, const Plane &src, const Rows &dst, const Edges &e) {
  for (int32_t j = 0; j < l.dstLines; ++j) {
    const auto out = dst.row(j);
    const int32_t i = j - l.firstDstLine;
    if (i < 0 || i >= l.receiving) {
      out.fill(0, l.dstLength, e.background);
      continue;
    }
    const int32_t y = l.firstSrcLine + i;
    shearRow([&](int32_t k) { return src.get(k, y); }, out, l, l.start0 + l.perLine * y, e);
  }
}

// The destination columns c0 .. c1 − 1 of a strip: from .. to − 1 of them
// receive source lines x0 .. x0 + count − 1, the rest are background.
struct Span {
  int32_t from, to, x0, count;
};
inline Span spanOf(const Layout &l, int32_t c0, int32_t c1) {
  const int32_t cBegin = l.firstDstLine, cEnd = l.firstDstLine + l.receiving;
  const int32_t from = std::clamp(cBegin, c0, c1), to = std::clamp(cEnd, c0, c1);
  return {from, to, l.firstSrcLine + (from - cBegin), to - from};
}

// A vertical shear, walked row by row through the destination so that both
// pictures are read and written along their rows: destination pixel (c, r)
// of the column that receives source column x is pixel k = r − first(x) of
// that column's line, mixed with pixel k − 1, which the row above read. The
// destination is walked in strips of columns, each column's start worked out
// once per strip, so that the source rows a strip reads stay in the cache
// from one row to the next.
constexpr int32_t kStrip = 64;

template <class Plane, class Rows>
void shearColumns(const Layout &l, const Plane &src, const Rows &dst, const Edges &e) {
  const int32_t n = l.srcLength;
  int64_t firsts[kStrip];
  uint32_t fractions[kStrip];
  Colour above[kStrip];  // source pixel k of the row before, for each column
  for (int32_t c0 = 0; c0 < l.dstLines; c0 += kStrip) {
    const int32_t c1 = std::min(c0 + kStrip, l.dstLines);
    const auto [from, to, x0, count] = spanOf(l, c0, c1);
    for (int32_t i = 0; i < count; ++i) {
      const int64_t start = l.start0 + l.perLine * (x0 + i);
      firsts[i] = wholePixels(start);
      fractions[i] = static_cast<uint32_t>(start - firsts[i] * 65536);
    }
    for (int32_t r = 0; r < l.dstLength; ++r) {
      const auto out = dst.row(r);
      for (int32_t c = c0; c < from; ++c) out.put(c, e.background);
      for (int32_t i = 0; i < count; ++i) {
        const int32_t c = from + i, x = x0 + i;
        const int64_t k = r - firsts[i];
        const uint32_t f = fractions[i], g = 65535 - f;
        if (k < 0 || k > n || (k == n && f == 0)) {
          out.put(c, e.background);
          continue;
        }
        const int32_t kk = static_cast<int32_t>(k);
        if (f == 0) {
          out.put(c, src.get(x, kk) & 0xFFFFFF);
          continue;
        }
        // Pixel k − 1 was read by the row above, unless this is the first row.
        const Colour before = kk == 0 ? 0 : (r == 0 ? src.get(x, kk - 1) : above[i]);
        const Colour here = kk < n ? src.get(x, kk) : (e.extend ? before : e.trail);
        out.put(c, blend(here, kk == 0 ? (e.extend ? here : e.lead) : before, g, f));
        above[i] = here;
      }
      for (int32_t c = to; c < c1; ++c) out.put(c, e.background);
    }
  }
}

// --- how pixels are reached: through the codec on the general path,
// stored values by pointer steps on the fast paths ---

// The source: pixels at any place, a mask's read as the grey of its blue
// byte.
template <class Places, bool kMask>
struct Plane {
  Places places;
  Colour get(int32_t x, int32_t y) const {
    const Colour c = places.get(x, y);
    return kMask ? greyOfBlue(c) : c;
  }
};

// Row types write one pixel (put) or pixels x0 .. x1 − 1 all of one colour
// (fill, the uncovered runs).
struct CodecRow {
  const PixelBuffer *b;
  int32_t y;
  void put(int32_t x, Colour c) const { b->writeColour(x, y, c); }
  void fill(int32_t x0, int32_t x1, Colour c) const {
    for (int32_t x = x0; x < x1; ++x) put(x, c);
  }
};

struct CodecRows {
  const PixelBuffer *b;
  CodecRow row(int32_t y) const { return {b, y}; }
};

// count stored pixels from p on, each c as Px writes it: the first one
// written, the rest copies of its bytes (a pixel's bytes depend on its
// colour alone), by words or, for 24-bit pixels, in doubling runs.
template <class Px>
inline void fillPixels(uint8_t *p, int32_t count, Colour c) {
  if (count <= 0) return;
  Px::write(p, c);
  if constexpr (Px::kBytes == 3) {
    if (count < 8) {
      for (int32_t i = 1; i < count; ++i) std::memcpy(p + 3 * i, p, 3);
      return;
    }
    const size_t total = static_cast<size_t>(count) * 3;
    for (size_t done = 3; done < total;) {
      const size_t n = std::min(done, total - done);
      std::memcpy(p + done, p, n);
      done += n;
    }
  } else if constexpr (Px::kBytes == 1) {
    std::memset(p + 1, p[0], static_cast<size_t>(count) - 1);
  } else {
    using Word = std::conditional_t<Px::kBytes == 4, uint32_t, uint16_t>;
    Word w;
    std::memcpy(&w, p, sizeof w);
    for (int32_t i = 1; i < count; ++i) std::memcpy(p + static_cast<intptr_t>(i) * Px::kBytes, &w, sizeof w);
  }
}

template <class Px>
struct StoredRow {
  uint8_t *p;
  void put(int32_t x, Colour c) const { Px::write(p + x * Px::kBytes, c); }
  void fill(int32_t x0, int32_t x1, Colour c) const { fillPixels<Px>(p + static_cast<intptr_t>(x0) * Px::kBytes, x1 - x0, c); }
};

template <class Px>
struct StoredRows {
  const PixelBuffer *b;
  StoredRow<Px> row(int32_t y) const { return {b->row(y)}; }
};

template <bool kRows, class Source, class Rows>
void runWith(const Layout &l, const Source &src, const Rows &dst, const Edges &e) {
  if constexpr (kRows) {
    shearRows(l, src, dst, e);
  } else {
    shearColumns(l, src, dst, e);
  }
}

template <bool kRows, bool kMask>
void runCodec(const Layout &l, const PixelBuffer &src, const PixelBuffer &dst, const Edges &e) {
  const Plane<CodecPlaces, kMask> plane{CodecPlaces{&src, readPixelThroughCodec}};
  runWith<kRows>(l, plane, CodecRows{&dst}, e);
}

template <bool kRows, bool kMask, class PxIn, class PxOut>
void runStored(const Layout &l, const PixelBuffer &src, const PixelBuffer &dst, const Edges &e) {
  const Plane<StoredPlaces<PxIn>, kMask> plane{StoredPlaces<PxIn>::of(src)};
  runWith<kRows>(l, plane, StoredRows<PxOut>{&dst}, e);
}

#if defined(__SSE2__)
// --- the SSE2 shears: four pixels of a destination row at once ---
//
// Each blended pixel is S[k] and S[k − 1] mixed by its line's weights, which
// SSE2 does for four pixels together: 16 × 16-bit products widened to 32
// bits, and floor(v / 65535) as (v + 1 + (v >> 16)) >> 16 as in per65535.
// Mask pixels go through as the greys of their values, whose three channels
// blend to the grey of the blended value.

// The weights of four columns, each column's in the four channel lanes of
// its pixel: g and f of columns 0 and 1, and of columns 2 and 3.
struct GroupWeights {
  __m128i g01, g23, f01, f23;
};

inline GroupWeights groupWeights(const uint32_t f[4]) {
  auto lanes = [](uint32_t a, uint32_t b) {
    return _mm_setr_epi16(static_cast<int16_t>(a), static_cast<int16_t>(a), static_cast<int16_t>(a),
                          static_cast<int16_t>(a), static_cast<int16_t>(b), static_cast<int16_t>(b),
                          static_cast<int16_t>(b), static_cast<int16_t>(b));
  };
  return {lanes(65535 - f[0], 65535 - f[1]), lanes(65535 - f[2], 65535 - f[3]), lanes(f[0], f[1]),
          lanes(f[2], f[3])};
}

// floor((a × g + b × f) / 65535) in each 16-bit lane, for a and b of at
// most 255 (a channel of two pixels, or eight mask values) and g + f = 65535.
// The sum v, below 255 × 65536, stays in 16-bit lanes as its high and low
// halves, v = hi × 65536 + lo = hi × 65535 + (hi + lo), and since hi + lo is
// below 2 × 65535, floor(v / 65535) = hi + 1 where lo + hi ≥ 65535, else hi:
// per65535's result, with no widening to 32 bits.
inline __m128i blendPair(__m128i a, __m128i b, __m128i g, __m128i f) {
  const __m128i ones = _mm_set1_epi16(-1), one = _mm_set1_epi16(1);
  const __m128i lo1 = _mm_mullo_epi16(a, g), hi1 = _mm_mulhi_epu16(a, g);
  const __m128i lo2 = _mm_mullo_epi16(b, f), hi2 = _mm_mulhi_epu16(b, f);
  const __m128i lo = _mm_add_epi16(lo1, lo2);
  // No carry out of the low halves where the saturating sum is the sum.
  const __m128i noCarry = _mm_cmpeq_epi16(_mm_adds_epu16(lo1, lo2), lo);
  const __m128i hi = _mm_add_epi16(_mm_add_epi16(hi1, hi2), _mm_add_epi16(noCarry, one));
  return _mm_sub_epi16(hi, _mm_cmpeq_epi16(_mm_adds_epu16(lo, hi), ones));
}

// Four pixels as 0x00RRGGBB words, blended: here weighs g, before f.
inline __m128i blendFour(__m128i here, __m128i before, const GroupWeights &w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = blendPair(_mm_unpacklo_epi8(here, zero), _mm_unpacklo_epi8(before, zero), w.g01, w.f01);
  const __m128i high = blendPair(_mm_unpackhi_epi8(here, zero), _mm_unpackhi_epi8(before, zero), w.g23, w.f23);
  return _mm_and_si128(_mm_packus_epi16(low, high), _mm_set1_epi32(0xFFFFFF));
}

// Stored pixels in and out of 0x00RRGGBB lanes. A mask's pixels enter as
// the grey of their blue byte, so that blending the grey's channels blends
// the mask value; the grey goes out through the same writes.
template <class Px, bool kMask>
struct Lanes {
  // One pixel. With kWide, a 24-bit pixel is read as a 4-byte word, which
  // the caller allows only where a byte of the same row follows it.
  template <bool kWide = false>
  static Colour one(const uint8_t *p) {
    Colour c;
    if constexpr (kWide && Px::kBytes == 3) {
      std::memcpy(&c, p, 4);
    } else {
      c = Px::read(p);
    }
    return kMask ? greyOfBlue(c) : c;
  }
  // Four 0x00RRGGBB lanes (any top byte is dropped) written to four
  // neighbouring pixels.
  static void store(uint8_t *p, __m128i colours) {
    if constexpr (Px::kBytes == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(p), colours);
    } else if constexpr (Px::kBytes == 3) {
      // The three bytes of each pixel packed together in the register: each
      // pair of pixels into six bytes of its half, then the upper six bytes
      // moved down beside the lower ones; twelve bytes stored.
      const __m128i lowWords = _mm_set_epi32(0, -1, 0, -1);
      const __m128i t = _mm_and_si128(colours, _mm_set1_epi32(0xFFFFFF));
      const __m128i pairs = _mm_or_si128(_mm_and_si128(t, lowWords), _mm_srli_epi64(_mm_andnot_si128(lowWords, t), 8));
      const __m128i lowHalf = _mm_set_epi32(0, 0, -1, -1);
      const __m128i packed =
          _mm_or_si128(_mm_and_si128(pairs, lowHalf), _mm_srli_si128(_mm_andnot_si128(lowHalf, pairs), 2));
      _mm_storel_epi64(reinterpret_cast<__m128i *>(p), packed);
      const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
      std::memcpy(p + 8, &last, 4);
    } else if constexpr (Px::kBytes == 2) {
      // ((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 | (c >> 3) & 31, as Px16::encode.
      const __m128i v = _mm_or_si128(
          _mm_or_si128(_mm_and_si128(_mm_srli_epi32(colours, 9), _mm_set1_epi32(0x7C00)),
                       _mm_and_si128(_mm_srli_epi32(colours, 6), _mm_set1_epi32(0x03E0))),
          _mm_and_si128(_mm_srli_epi32(colours, 3), _mm_set1_epi32(0x001F)));
      _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packs_epi32(v, v));
    } else {
      // An 8-bit mask keeps the blue byte.
      const __m128i v = _mm_and_si128(colours, _mm_set1_epi32(0xFF));
      const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128());
      const uint32_t w = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
      std::memcpy(p, &w, 4);
    }
  }
};

// The fast vertical shear. Destination row r of the column that receives
// source column x holds source pixel k = r − first(x) of that column's line;
// the pixel at (x, k) is thus at a fixed distance from the start of row r,
// worked out once per column of a strip, and pixel k − 1 is the one the same
// column read in the row above, kept in `above`. The starts change by the
// same step from column to column, so the columns of a row whose pixel lies
// strictly inside its line (1 ≤ k ≤ length − 1) form one run: where the
// first and the last of a group of neighbouring columns are both inside it,
// the group is blended together in SSE2 lanes (each column with its own
// weights), four colours or, for a mask, eight values at a time. Every other
// pixel goes one at a time, as in shearColumns.
//
// A strip's columns read as many source rows at once as the shear climbs
// across it, so strips are as wide as keeps that near 128 rows: wide strips
// for gentle shears, fewer page changes per destination row.
constexpr int32_t kFastStrip = 512;

inline int32_t stripFor(const Layout &l) {
  const int64_t climb = std::max<int64_t>(std::abs(l.perLine), 1);
  return static_cast<int32_t>(std::clamp<int64_t>(128 * 65536 / climb, 64, kFastStrip) & ~int64_t{7});
}

// 16-bit pixels stay words: a 16-bit colour pass (kWords) blends the five
// bits of each channel where they stand. Px16 reads a channel c as c << 3
// and writes back the top five bits of the blend, and
// floor(floor((8a × g + 8b × f) / 65535) / 8) = floor((a × g + b × f) / 65535),
// so the words give the same pixels, each channel blended by blendPair.
template <class PxIn, class PxOut, bool kMask>
constexpr bool kWords = !kMask && PxIn::kBytes == 2 && PxOut::kBytes == 2;

inline __m128i blendWords(__m128i a, __m128i b, __m128i g, __m128i f) {
  const __m128i five = _mm_set1_epi16(31);
  auto channel = [&](__m128i ca, __m128i cb) { return blendPair(ca, cb, g, f); };
  const __m128i red = channel(_mm_and_si128(_mm_srli_epi16(a, 10), five), _mm_and_si128(_mm_srli_epi16(b, 10), five));
  const __m128i green = channel(_mm_and_si128(_mm_srli_epi16(a, 5), five), _mm_and_si128(_mm_srli_epi16(b, 5), five));
  const __m128i blue = channel(_mm_and_si128(a, five), _mm_and_si128(b, five));
  return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(red, 10), _mm_slli_epi16(green, 5)), blue);
}

// A picture's stored pixels as a shear reads them: column x of row y at
// pixels + y × rowBytes + (x − xBase) × bytes per pixel. `wideLast`: a
// 24-bit pixel of the last column may be read as a word (a byte follows it).
struct SourceView {
  uintptr_t pixels;
  uintptr_t rowBytes;
  int32_t xBase;
  int32_t columns;  // x runs xBase .. xBase + columns − 1
  bool wideLast;
  static SourceView of(const PixelBuffer &b) {
    return {reinterpret_cast<uintptr_t>(b.pixels()), static_cast<uintptr_t>(b.rowBytes()), 0, b.width(), false};
  }
};

// Per column of a strip: where its pixels are, its weights, and what the
// row above read.
template <class Px, bool kMask, bool kAsWords = false>
struct StripColumns {
  int32_t firsts[kFastStrip + 7];
  uint32_t fractions[kFastStrip];
  uintptr_t offsets[kFastStrip];  // from the start of source row r to the column's pixel k = r − first
  // g and f: for colours four lanes per column, for mask values one.
  alignas(16) uint16_t gLanes[(kMask || kAsWords ? 1 : 4) * kFastStrip + 8],
      fLanes[(kMask || kAsWords ? 1 : 4) * kFastStrip + 8];
  alignas(16) Colour above[kFastStrip + 7];          // colours
  alignas(16) uint16_t aboveValues[kFastStrip + 7];  // mask values, or 16-bit words

  // For destination rows from r0 on.
  void plan(const Layout &l, const SourceView &src, int32_t x0, int32_t count, int32_t r0 = 0) {
    for (int32_t i = 0; i < count; ++i) {
      const int64_t start = l.start0 + l.perLine * (x0 + i);
      const int64_t first = wholePixels(start);
      // Starts further out than any line is long never place a pixel.
      firsts[i] = static_cast<int32_t>(std::clamp<int64_t>(first, -(int64_t{1} << 30), int64_t{1} << 30));
      fractions[i] = static_cast<uint32_t>(start - first * 65536);
      const uintptr_t column = static_cast<uintptr_t>(x0 + i - src.xBase) * Px::kBytes;
      offsets[i] = column - static_cast<uintptr_t>(firsts[i]) * src.rowBytes;
      constexpr int kLanes = kMask || kAsWords ? 1 : 4;
      for (int32_t j = 0; j < kLanes; ++j) {
        fLanes[kLanes * i + j] = static_cast<uint16_t>(fractions[i]);
        gLanes[kLanes * i + j] = static_cast<uint16_t>(65535 - fractions[i]);
      }
      // What the row above r0 would have read.
      const int64_t k = int64_t{r0} - 1 - firsts[i];
      const uint8_t *p = reinterpret_cast<const uint8_t *>(src.pixels + static_cast<uintptr_t>(k) * src.rowBytes + column);
      const bool inside = k >= 0 && k < l.srcLength;
      above[i] = inside ? Lanes<Px, kMask>::one(p) : 0;
      if constexpr (kAsWords) {
        aboveValues[i] = inside ? Px16::load(p) : 0;
      } else {
        aboveValues[i] = static_cast<uint16_t>(above[i] & 0xFF);
      }
    }
  }
};

// Eight mask values (blue bytes, as 16-bit lanes) written as greys to eight
// neighbouring pixels.
template <class Px>
inline void storeEightValues(uint8_t *p, __m128i values) {
  if constexpr (Px::kBytes == 1) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packus_epi16(values, values));
  } else {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_unpacklo_epi16(values, zero), high = _mm_unpackhi_epi16(values, zero);
    auto grey = [](__m128i v) { return _mm_or_si128(v, _mm_or_si128(_mm_slli_epi32(v, 8), _mm_slli_epi32(v, 16))); };
    Lanes<Px, true>::store(p, grey(low));
    Lanes<Px, true>::store(p + 4 * Px::kBytes, grey(high));
  }
}

// One strip of a vertical shear: destination columns c0 .. c1 − 1 of rows
// r0 .. r1 − 1 (row r at outRow(r)), from the source columns they receive.
template <bool kMask, class PxIn, class PxOut, class OutRows>
void shearStrip(const Layout &l, const SourceView &src, StripColumns<PxIn, kMask, kWords<PxIn, PxOut, kMask>> &s,
                int32_t c0, int32_t c1, int32_t r0, int32_t r1, const OutRows &outRow, const Edges &e) {
  using In = Lanes<PxIn, kMask>;
  using Out = Lanes<PxOut, kMask>;
  constexpr bool kAsWords = kWords<PxIn, PxOut, kMask>;
  constexpr int32_t kGroup = kMask || kAsWords ? 8 : 4;
  const int32_t n = l.srcLength;
  const auto [from, to, x0, count] = spanOf(l, c0, c1);
  s.plan(l, src, x0, count, r0);
  // Groups go together while their last pixel has a byte after it in its
  // row (a 24-bit pixel is read as a word).
  const int32_t wideEnd =
      PxIn::kBytes == 3 && !src.wideLast && x0 + count == src.xBase + src.columns ? count - 1 : count;
  // Rows above every column's line or below every one's end are all
  // background: a long stretch of the rows where the strip's lines are
  // short against the destination's height.
  int64_t lowFirst = int64_t{1} << 40, highFirst = -(int64_t{1} << 40);
  for (int32_t i = 0; i < count; ++i) {
    lowFirst = std::min<int64_t>(lowFirst, s.firsts[i]);
    highFirst = std::max<int64_t>(highFirst, s.firsts[i]);
  }
  for (int32_t r = r0; r < r1; ++r) {
    uint8_t *out = outRow(r);
    if (r < lowFirst || r > highFirst + n) {
      fillPixels<PxOut>(out + static_cast<intptr_t>(c0) * PxOut::kBytes, c1 - c0, e.background);
      continue;
    }
    auto put = [out](int32_t c, Colour colour) { PxOut::write(out + static_cast<intptr_t>(c) * PxOut::kBytes, colour); };
    const uintptr_t rowStart = src.pixels + static_cast<uintptr_t>(r) * src.rowBytes;
    auto at = [&](int32_t i) { return reinterpret_cast<const uint8_t *>(rowStart + s.offsets[i]); };
    // The columns whose pixel of this row is uncovered: the starts change
    // by one step from column to column, so these gather at the strip's
    // ends and are filled as two runs (any others go one by one below).
    auto uncovered = [&](int32_t i) {
      const int32_t k = r - s.firsts[i];
      return k < 0 || k > n || (k == n && s.fractions[i] == 0);
    };
    int32_t i = 0, iEnd = count;
    while (i < iEnd && uncovered(i)) ++i;
    while (iEnd > i && uncovered(iEnd - 1)) --iEnd;
    fillPixels<PxOut>(out + static_cast<intptr_t>(c0) * PxOut::kBytes, from + i - c0, e.background);
    // Likewise the columns whose pixel lies strictly inside its line are
    // one run, inside .. insideEnd − 1, found from its ends; groups go
    // together within it.
    auto within = [&](int32_t i) {
      const int32_t k = r - s.firsts[i];
      return k >= 1 && k <= n - 1;
    };
    int32_t inside = i, insideEnd = iEnd;
    while (inside < insideEnd && !within(inside)) ++inside;
    while (insideEnd > inside && !within(insideEnd - 1)) --insideEnd;
    const int32_t groupEnd = std::min(insideEnd, wideEnd);
    while (i < iEnd) {
      const int32_t k = r - s.firsts[i];
      if (i >= inside && i + kGroup <= groupEnd) {
        if constexpr (kAsWords) {
          __m128i here = _mm_setzero_si128();
          here = _mm_insert_epi16(here, Px16::load(at(i)), 0);
          here = _mm_insert_epi16(here, Px16::load(at(i + 1)), 1);
          here = _mm_insert_epi16(here, Px16::load(at(i + 2)), 2);
          here = _mm_insert_epi16(here, Px16::load(at(i + 3)), 3);
          here = _mm_insert_epi16(here, Px16::load(at(i + 4)), 4);
          here = _mm_insert_epi16(here, Px16::load(at(i + 5)), 5);
          here = _mm_insert_epi16(here, Px16::load(at(i + 6)), 6);
          here = _mm_insert_epi16(here, Px16::load(at(i + 7)), 7);
          const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.aboveValues + i));
          _mm_storeu_si128(reinterpret_cast<__m128i *>(s.aboveValues + i), here);
          const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.gLanes + i));
          const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.fLanes + i));
          _mm_storeu_si128(reinterpret_cast<__m128i *>(out + static_cast<intptr_t>(from + i) * 2), blendWords(here, before, g, f));
        } else if constexpr (kMask) {
          __m128i here = _mm_setzero_si128();
          here = _mm_insert_epi16(here, static_cast<int>(In::template one<true>(at(i)) & 0xFF), 0);
          here = _mm_insert_epi16(here, static_cast<int>(In::template one<true>(at(i + 1)) & 0xFF), 1);
          here = _mm_insert_epi16(here, static_cast<int>(In::template one<true>(at(i + 2)) & 0xFF), 2);
          here = _mm_insert_epi16(here, static_cast<int>(In::template one<true>(at(i + 3)) & 0xFF), 3);
          here = _mm_insert_epi16(here, static_cast<int>(In::template one<true>(at(i + 4)) & 0xFF), 4);
          here = _mm_insert_epi16(here, static_cast<int>(In::template one<true>(at(i + 5)) & 0xFF), 5);
          here = _mm_insert_epi16(here, static_cast<int>(In::template one<true>(at(i + 6)) & 0xFF), 6);
          here = _mm_insert_epi16(here, static_cast<int>(In::template one<true>(at(i + 7)) & 0xFF), 7);
          const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.aboveValues + i));
          _mm_storeu_si128(reinterpret_cast<__m128i *>(s.aboveValues + i), here);
          const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.gLanes + i));
          const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.fLanes + i));
          storeEightValues<PxOut>(out + static_cast<intptr_t>(from + i) * PxOut::kBytes, blendPair(here, before, g, f));
        } else {
          const __m128i here = _mm_setr_epi32(
              static_cast<int>(In::template one<true>(at(i))), static_cast<int>(In::template one<true>(at(i + 1))),
              static_cast<int>(In::template one<true>(at(i + 2))), static_cast<int>(In::template one<true>(at(i + 3))));
          const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.above + i));
          _mm_storeu_si128(reinterpret_cast<__m128i *>(s.above + i), here);
          const GroupWeights w{_mm_loadu_si128(reinterpret_cast<const __m128i *>(s.gLanes + 4 * i)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.gLanes + 4 * i + 8)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.fLanes + 4 * i)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.fLanes + 4 * i + 8))};
          Out::store(out + static_cast<intptr_t>(from + i) * PxOut::kBytes, blendFour(here, before, w));
        }
        i += kGroup;
        continue;
      }
      const int32_t c = from + i;
      const uint32_t f = s.fractions[i], g = 65535 - f;
      if (k < 0 || k > n || (k == n && f == 0)) {
        put(c, e.background);
        ++i;
        continue;
      }
      Colour before = 0;
      if (k > 0) {
        if constexpr (kAsWords) {
          uint8_t word[2];
          Px16::store(word, s.aboveValues[i]);
          before = Px16::read(word);
        } else {
          before = kMask ? s.aboveValues[i] * 0x010101u : s.above[i];
        }
      }
      Colour here;
      if (k < n) {
        here = In::one(at(i));
        if constexpr (kAsWords) {
          s.aboveValues[i] = Px16::load(at(i));
        } else if constexpr (kMask) {
          s.aboveValues[i] = static_cast<uint16_t>(here & 0xFF);
        } else {
          s.above[i] = here;
        }
      } else {
        here = e.extend ? before : e.trail;
      }
      put(c, f == 0 ? here & 0xFFFFFF : blend(here, k == 0 ? (e.extend ? here : e.lead) : before, g, f));
      ++i;
    }
    fillPixels<PxOut>(out + static_cast<intptr_t>(from + iEnd) * PxOut::kBytes, c1 - (from + iEnd), e.background);
  }
}

template <bool kMask, class PxIn, class PxOut>
void shearColumnsFast(const Layout &l, const PixelBuffer &srcBuffer, const PixelBuffer &dstBuffer, const Edges &e) {
  const SourceView src = SourceView::of(srcBuffer);
  const int32_t strip = stripFor(l);
  StripColumns<PxIn, kMask, kWords<PxIn, PxOut, kMask>> s;
  for (int32_t c0 = 0; c0 < l.dstLines; c0 += strip) {
    shearStrip<kMask, PxIn, PxOut>(l, src, s, c0, std::min(c0 + strip, l.dstLines), 0, l.dstLength,
                                   [&](int32_t r) { return dstBuffer.row(r); }, e);
  }
}

// Four neighbouring pixels from p on as 0x00RRGGBB lanes (greys for a
// mask). A 24-bit run is read as four words, so a byte of the same row must
// follow the fourth pixel.
template <class Px, bool kMask>
inline __m128i loadFour(const uint8_t *p) {
  __m128i v;
  if constexpr (Px::kBytes == 4) {
    v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  } else if constexpr (Px::kBytes == 3) {
    using L = Lanes<Px, false>;
    v = _mm_setr_epi32(static_cast<int>(L::template one<true>(p)), static_cast<int>(L::template one<true>(p + 3)),
                       static_cast<int>(L::template one<true>(p + 6)), static_cast<int>(L::template one<true>(p + 9)));
  } else if constexpr (Px::kBytes == 2) {
    // As Px16::read: each five-bit channel moved to the top of its byte.
    const __m128i w = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), _mm_setzero_si128());
    v = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_slli_epi32(w, 9), _mm_set1_epi32(0xF80000)),
                                  _mm_and_si128(_mm_slli_epi32(w, 6), _mm_set1_epi32(0xF800))),
                     _mm_and_si128(_mm_slli_epi32(w, 3), _mm_set1_epi32(0xF8)));
  } else {
    uint32_t bytes;
    std::memcpy(&bytes, p, 4);
    const __m128i zero = _mm_setzero_si128();
    v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bytes)), zero), zero);
  }
  if constexpr (kMask || Px::kBytes == 1) {
    const __m128i b = _mm_and_si128(v, _mm_set1_epi32(0xFF));
    v = _mm_or_si128(b, _mm_or_si128(_mm_slli_epi32(b, 8), _mm_slli_epi32(b, 16)));
  }
  return v;
}

// Eight neighbouring mask values from p on (blue bytes) as 16-bit lanes; a
// 24-bit run needs a byte after it, as in loadFour.
template <class Px>
inline __m128i loadEightValues(const uint8_t *p) {
  const __m128i low = _mm_set1_epi32(0xFF);
  if constexpr (Px::kBytes == 1) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), _mm_setzero_si128());
  } else if constexpr (Px::kBytes == 2) {
    // Px16::read's blue byte: the low five bits moved up three.
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    return _mm_slli_epi16(_mm_and_si128(w, _mm_set1_epi16(31)), 3);
  } else {
    const __m128i a = _mm_and_si128(loadFour<Px, false>(p), low);
    const __m128i b = _mm_and_si128(loadFour<Px, false>(p + 4 * Px::kBytes), low);
    return _mm_packs_epi32(a, b);
  }
}

// One destination row of a horizontal shear from source row `in`, its
// blended middle four colours or eight mask values at a time, the rest by
// shearRowWith's own steps; only destination pixels lo .. hi − 1, written
// through `out`.
template <bool kMask, class PxIn, class PxOut, class Plane, class Row>
void shearRowFast(const Layout &l, const Plane &plane, int32_t y, const uint8_t *in, const Row &out, uint8_t *outBase,
                  const Edges &e, int32_t lo, int32_t hi) {
  const int32_t n = l.srcLength;
  constexpr int32_t kGroup = kMask ? 8 : 4;
  // A 24-bit run needs a pixel after it.
  const int32_t lastK = PxIn::kBytes == 3 ? n - 1 : n;
  auto middle = [&](int32_t c, int32_t k, int32_t end, uint32_t f) {
    if constexpr (kWords<PxIn, PxOut, kMask>) {
      const __m128i g = _mm_set1_epi16(static_cast<int16_t>(65535 - f)), fs = _mm_set1_epi16(static_cast<int16_t>(f));
      for (; c + 8 <= end && k + 8 <= n; c += 8, k += 8) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + static_cast<intptr_t>(k) * 2));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + static_cast<intptr_t>(k - 1) * 2));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(outBase + static_cast<intptr_t>(c) * 2), blendWords(here, before, g, fs));
      }
    } else if constexpr (kMask) {
      const __m128i g = _mm_set1_epi16(static_cast<int16_t>(65535 - f)), fs = _mm_set1_epi16(static_cast<int16_t>(f));
      for (; c + kGroup <= end && k + kGroup <= lastK; c += kGroup, k += kGroup) {
        const __m128i here = loadEightValues<PxIn>(in + static_cast<intptr_t>(k) * PxIn::kBytes);
        const __m128i before = loadEightValues<PxIn>(in + static_cast<intptr_t>(k - 1) * PxIn::kBytes);
        storeEightValues<PxOut>(outBase + static_cast<intptr_t>(c) * PxOut::kBytes, blendPair(here, before, g, fs));
      }
    } else {
      const uint32_t fs[4] = {f, f, f, f};
      const GroupWeights w = groupWeights(fs);
      if constexpr (PxIn::kBytes == 3) {
        // Pixels k − 1 .. k + 2 are the last of the four before and the
        // first three of these: 24-bit pixels are read once.
        if (c + kGroup <= end && k + kGroup <= lastK) {
          const __m128i previous = loadFour<PxIn, false>(in + static_cast<intptr_t>(k - 1) * PxIn::kBytes);
          __m128i last = _mm_slli_si128(previous, 12);
          for (; c + kGroup <= end && k + kGroup <= lastK; c += kGroup, k += kGroup) {
            const __m128i here = loadFour<PxIn, false>(in + static_cast<intptr_t>(k) * PxIn::kBytes);
            const __m128i before = _mm_or_si128(_mm_slli_si128(here, 4), _mm_srli_si128(last, 12));
            last = here;
            Lanes<PxOut, false>::store(outBase + static_cast<intptr_t>(c) * PxOut::kBytes, blendFour(here, before, w));
          }
        }
      } else {
        for (; c + kGroup <= end && k + kGroup <= lastK; c += kGroup, k += kGroup) {
          const __m128i here = loadFour<PxIn, false>(in + static_cast<intptr_t>(k) * PxIn::kBytes);
          const __m128i before = loadFour<PxIn, false>(in + static_cast<intptr_t>(k - 1) * PxIn::kBytes);
          Lanes<PxOut, false>::store(outBase + static_cast<intptr_t>(c) * PxOut::kBytes, blendFour(here, before, w));
        }
      }
    }
    return c;
  };
  shearRowWith([&](int32_t k) { return plane.get(k, y); }, out, l, l.start0 + l.perLine * y, e, middle, lo, hi);
}

// The fast horizontal shear, row by row.
template <bool kMask, class PxIn, class PxOut>
void shearRowsFast(const Layout &l, const PixelBuffer &src, const PixelBuffer &dst, const Edges &e) {
  const Plane<StoredPlaces<PxIn>, kMask> plane{StoredPlaces<PxIn>::of(src)};
  for (int32_t j = 0; j < l.dstLines; ++j) {
    const StoredRow<PxOut> out{dst.row(j)};
    const int32_t i = j - l.firstDstLine;
    if (i < 0 || i >= l.receiving) {
      out.fill(0, l.dstLength, e.background);
      continue;
    }
    const int32_t y = l.firstSrcLine + i;
    shearRowFast<kMask, PxIn, PxOut>(l, plane, y, src.row(y), out, out.p, e, 0, l.dstLength);
  }
}

// A row of a strip buffer, destination pixels x0 .. x0 + count − 1 of a
// row at its start.
template <class Px>
struct StripRow {
  uint8_t *p;
  int32_t x0;
  void put(int32_t x, Colour c) const { Px::write(p + static_cast<intptr_t>(x - x0) * Px::kBytes, c); }
  void fill(int32_t from, int32_t to, Colour c) const {
    fillPixels<Px>(p + static_cast<intptr_t>(from - x0) * Px::kBytes, to - from, c);
  }
};

// Rows ya .. yb − 1 of a horizontal shear's result, just its columns
// x0 .. x0 + count − 1, row j made at rows + (j − ya) × rowBytes: the piece
// of the first intermediate that a strip of the vertical shear reads. Both
// chained paths make their pieces here.
template <bool kMask, class PxSrc, class PxMid, class Plane>
void shearPiece(const Layout &first, const Plane &plane, const PixelBuffer &src, int32_t ya, int32_t yb, int32_t x0,
                int32_t count, uint8_t *rows, intptr_t rowBytes, const Edges &e) {
  constexpr int32_t kAhead = 8;
  for (int32_t j = ya; j < yb; ++j) {
    uint8_t *row = rows + static_cast<intptr_t>(j - ya) * rowBytes;
    const StripRow<PxMid> out{row, x0};
    const int32_t i = j - first.firstDstLine;
    if (i < 0 || i >= first.receiving) {
      out.fill(x0, x0 + count, e.background);
      continue;
    }
    const int32_t y = first.firstSrcLine + i;
    // A piece reads a short run of every source row: ask for the run some
    // rows ahead before it is needed.
    if (i + kAhead < first.receiving) {
      const int64_t ahead = wholePixels(first.start0 + first.perLine * (y + kAhead));
      const int64_t k = std::clamp<int64_t>(x0 - ahead, 0, first.srcLength - 1);
      const uint8_t *p = src.row(y + kAhead) + k * PxSrc::kBytes;
      _mm_prefetch(reinterpret_cast<const char *>(p), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char *>(p) + 64, _MM_HINT_T0);
    }
    uint8_t *base = reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(row) -
                                                static_cast<uintptr_t>(x0) * PxMid::kBytes);
    shearRowFast<kMask, PxSrc, PxMid>(first, plane, y, src.row(y), out, base, e, x0, x0 + count);
  }
}

// A horizontal shear (first) then a vertical one (second), strip by strip
// of the vertical shear's columns: each strip of the intermediate picture
// between them is sheared into a buffer of its own, just the columns and
// rows the strip reads, and sheared from there into dst; the intermediate
// itself is neither written nor read.
template <bool kMask, class PxSrc, class PxMid, class PxDst>
void shearRowsThenColumnsFast(const Layout &first, const Layout &second, const PixelBuffer &src, const PixelBuffer &dst,
                              const Edges &e) {
  const Plane<StoredPlaces<PxSrc>, kMask> plane{StoredPlaces<PxSrc>::of(src)};
  const int32_t rows = first.dstLines;  // the intermediate's height, the second shear's line length
  // Strips as stripFor allows, narrower where a strip's rows would not stay
  // near the cache (about 256 KB).
  const int64_t fits = (int64_t{256} << 10) / (int64_t{std::max(rows, 1)} * PxMid::kBytes);
  const int32_t strip = static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(fits, stripFor(second)), 8, kFastStrip)) & ~7;
  const intptr_t stripRowBytes = static_cast<intptr_t>(std::min(strip, second.dstLines)) * PxMid::kBytes;
  // A word more than the rows hold: a 24-bit pixel at the end is read as one.
  std::vector<uint8_t> buffer(static_cast<size_t>(stripRowBytes) * static_cast<size_t>(rows) + 8);
  StripColumns<PxMid, kMask, kWords<PxMid, PxDst, kMask>> s;
  for (int32_t c0 = 0; c0 < second.dstLines; c0 += strip) {
    const int32_t c1 = std::min(c0 + strip, second.dstLines);
    const auto [from, to, x0, count] = spanOf(second, c0, c1);
    // The intermediate's columns x0 .. x0 + count − 1, every row.
    shearPiece<kMask, PxSrc, PxMid>(first, plane, src, 0, count > 0 ? rows : 0, x0, count, buffer.data(),
                                    stripRowBytes, e);
    const SourceView view{reinterpret_cast<uintptr_t>(buffer.data()), static_cast<uintptr_t>(stripRowBytes), x0,
                          count, true};
    shearStrip<kMask, PxMid, PxDst>(second, view, s, c0, c1, 0, second.dstLength, [&](int32_t r) { return dst.row(r); },
                                    e);
  }
}

// Three shears, horizontal, vertical, horizontal, without either picture
// between them: the second intermediate is made in bands of kBand rows (a
// buffer the last shear reads), each band strip by strip of its columns;
// each strip of a band reads a short run of rows of the first
// intermediate's columns, which the first shear makes in a tile buffer from
// the source. Intermediate rows a strip needs in two bands are made twice,
// so bands are tall: at most half a strip's rows are made again.
constexpr int32_t kBand = 128;
constexpr int32_t kTileColumns = 64;

template <bool kMask, class PxSrc, class PxMid, class PxDst>
void threeShearsFast(const Layout &first, const Layout &second, const Layout &third, const PixelBuffer &src,
                     const PixelBuffer &dst, const Edges &e) {
  const Plane<StoredPlaces<PxSrc>, kMask> plane{StoredPlaces<PxSrc>::of(src)};
  const int32_t midRows = first.dstLines;        // rows of intermediate 1 (the first shear's result)
  const int32_t bandWidth = second.dstLines;     // columns of intermediate 2
  const int32_t bandRows = second.dstLength;     // rows of intermediate 2
  const intptr_t ringRowBytes = static_cast<intptr_t>(bandWidth) * PxMid::kBytes;
  const intptr_t tileRowBytes = intptr_t{std::min(kTileColumns, bandWidth)} * PxMid::kBytes;
  // A strip of kTileColumns columns climbs at most one row per column.
  const int32_t tileRows = std::min(kBand + kTileColumns + 2, midRows);
  // No larger than the pictures need, and a word more than each holds: a
  // 24-bit pixel at the end is read as one.
  std::vector<uint8_t> ring(static_cast<size_t>(ringRowBytes) * std::min(kBand, bandRows) + 8);
  std::vector<uint8_t> tile(static_cast<size_t>(tileRowBytes) * tileRows + 8);
  StripColumns<PxMid, kMask, kWords<PxMid, PxMid, kMask>> s;
  auto firstOf = [&](int32_t x) { return wholePixels(second.start0 + second.perLine * x); };
  // Result rows that receive no row of intermediate 2.
  for (int32_t j = 0; j < third.dstLines; ++j) {
    const int32_t i = j - third.firstDstLine;
    if (i >= 0 && i < third.receiving) continue;
    const StoredRow<PxDst> out{dst.row(j)};
    out.fill(0, third.dstLength, e.background);
  }
  for (int32_t r0 = 0; r0 < bandRows; r0 += kBand) {
    const int32_t r1 = std::min(r0 + kBand, bandRows);
    // The ring holds rows r0 .. r1 − 1 of intermediate 2.
    const uintptr_t ringOrigin = reinterpret_cast<uintptr_t>(ring.data()) - static_cast<uintptr_t>(r0) * ringRowBytes;
    auto ringRow = [&](int32_t r) { return reinterpret_cast<uint8_t *>(ringOrigin + static_cast<uintptr_t>(r) * ringRowBytes); };
    for (int32_t c0 = 0; c0 < bandWidth; c0 += kTileColumns) {
      const int32_t c1 = std::min(c0 + kTileColumns, bandWidth);
      const auto [from, to, x0, count] = spanOf(second, c0, c1);
      int64_t ya = 0, yb = 0;
      if (count > 0) {
        const int64_t fa = firstOf(x0), fb = firstOf(x0 + count - 1);
        ya = std::clamp<int64_t>(r0 - 1 - std::max(fa, fb), 0, midRows);
        yb = std::clamp<int64_t>(r1 - std::min(fa, fb), ya, midRows);
        if (yb - ya > tileRows) yb = ya + tileRows;  // never: the climb is at most one row per column
      }
      // Rows ya .. yb − 1 of intermediate 1, its columns x0 .. x0 + count − 1.
      shearPiece<kMask, PxSrc, PxMid>(first, plane, src, static_cast<int32_t>(ya), static_cast<int32_t>(yb), x0, count,
                                      tile.data(), tileRowBytes, e);
      const SourceView view{reinterpret_cast<uintptr_t>(tile.data()) - static_cast<uintptr_t>(ya) * tileRowBytes,
                            static_cast<uintptr_t>(tileRowBytes), x0, count, true};
      shearStrip<kMask, PxMid, PxMid>(second, view, s, c0, c1, r0, r1, ringRow, e);
    }
    // The result rows that read these rows of intermediate 2.
    const Plane<StoredPlaces<PxMid>, kMask> ringPlane{
        StoredPlaces<PxMid>{reinterpret_cast<uint8_t *>(ringOrigin), ringRowBytes}};
    const int32_t jFrom = std::max(third.firstDstLine, r0 - third.firstSrcLine + third.firstDstLine);
    const int32_t jTo = std::min(third.firstDstLine + third.receiving, r1 - third.firstSrcLine + third.firstDstLine);
    for (int32_t j = jFrom; j < jTo; ++j) {
      const int32_t y = third.firstSrcLine + (j - third.firstDstLine);
      const StoredRow<PxDst> out{dst.row(j)};
      shearRowFast<kMask, PxMid, PxDst>(third, ringPlane, y, ringRow(y), out, out.p, e, 0, third.dstLength);
    }
  }
}
#endif

using Pass = void (*)(const Layout &, const PixelBuffer &, const PixelBuffer &, const Edges &);

// Picture passes take the same-format pairs of 32, 24 and 16 bits.
template <bool kRows>
constexpr FastPathTable<Pass, 2, 3> kPicturePaths{{
    {everyBuffer<2>(FormatKey::kRgb32), runStored<kRows, false, Px32, Px32>},
    {everyBuffer<2>(FormatKey::kRgb24), runStored<kRows, false, Px24, Px24>},
    {everyBuffer<2>(FormatKey::kRgb16), runStored<kRows, false, Px16, Px16>},
}};

#if defined(__SSE2__)
// The vertical picture passes with SSE2 blends, tried first.
constexpr FastPathTable<Pass, 2, 3> kColumnSimdPaths{{
    {everyBuffer<2>(FormatKey::kRgb32), shearColumnsFast<false, Px32, Px32>, Isa::kSse2},
    {everyBuffer<2>(FormatKey::kRgb24), shearColumnsFast<false, Px24, Px24>, Isa::kSse2},
    {everyBuffer<2>(FormatKey::kRgb16), shearColumnsFast<false, Px16, Px16>, Isa::kSse2},
}};

// The horizontal passes with SSE2 blends.
constexpr FastPathTable<Pass, 2, 3> kRowSimdPaths{{
    {everyBuffer<2>(FormatKey::kRgb32), shearRowsFast<false, Px32, Px32>, Isa::kSse2},
    {everyBuffer<2>(FormatKey::kRgb24), shearRowsFast<false, Px24, Px24>, Isa::kSse2},
    {everyBuffer<2>(FormatKey::kRgb16), shearRowsFast<false, Px16, Px16>, Isa::kSse2},
}};
constexpr FastPathTable<Pass, 2, 8> kMaskRowSimdPaths{{
    {everyBuffer<2>(FormatKey::kRgb32), shearRowsFast<true, Px32, Px32>, Isa::kSse2},
    {everyBuffer<2>(FormatKey::kRgb24), shearRowsFast<true, Px24, Px24>, Isa::kSse2},
    {everyBuffer<2>(FormatKey::kRgb16), shearRowsFast<true, Px16, Px16>, Isa::kSse2},
    {everyBuffer<2>(FormatKey::kGrey8), shearRowsFast<true, PxGrey8, PxGrey8>, Isa::kSse2},
    {{FormatKey::kRgb32, FormatKey::kGrey8}, shearRowsFast<true, Px32, PxGrey8>, Isa::kSse2},
    {{FormatKey::kRgb24, FormatKey::kGrey8}, shearRowsFast<true, Px24, PxGrey8>, Isa::kSse2},
    {{FormatKey::kRgb16, FormatKey::kGrey8}, shearRowsFast<true, Px16, PxGrey8>, Isa::kSse2},
    // An unturned 8-bit mask sheared straight into its 24-bit companion.
    {{FormatKey::kGrey8, FormatKey::kRgb24}, shearRowsFast<true, PxGrey8, Px24>, Isa::kSse2},
}};

// The vertical mask passes likewise, for the same pairs as kMaskPaths.
constexpr FastPathTable<Pass, 2, 7> kMaskColumnSimdPaths{{
    {everyBuffer<2>(FormatKey::kRgb32), shearColumnsFast<true, Px32, Px32>, Isa::kSse2},
    {everyBuffer<2>(FormatKey::kRgb24), shearColumnsFast<true, Px24, Px24>, Isa::kSse2},
    {everyBuffer<2>(FormatKey::kRgb16), shearColumnsFast<true, Px16, Px16>, Isa::kSse2},
    {everyBuffer<2>(FormatKey::kGrey8), shearColumnsFast<true, PxGrey8, PxGrey8>, Isa::kSse2},
    {{FormatKey::kRgb32, FormatKey::kGrey8}, shearColumnsFast<true, Px32, PxGrey8>, Isa::kSse2},
    {{FormatKey::kRgb24, FormatKey::kGrey8}, shearColumnsFast<true, Px24, PxGrey8>, Isa::kSse2},
    {{FormatKey::kRgb16, FormatKey::kGrey8}, shearColumnsFast<true, Px16, PxGrey8>, Isa::kSse2},
}};
#endif

// Mask passes also 8-bit masks, and any of the four formats into one.
template <bool kRows>
constexpr FastPathTable<Pass, 2, 7> kMaskPaths{{
    {everyBuffer<2>(FormatKey::kRgb32), runStored<kRows, true, Px32, Px32>},
    {everyBuffer<2>(FormatKey::kRgb24), runStored<kRows, true, Px24, Px24>},
    {everyBuffer<2>(FormatKey::kRgb16), runStored<kRows, true, Px16, Px16>},
    {everyBuffer<2>(FormatKey::kGrey8), runStored<kRows, true, PxGrey8, PxGrey8>},
    {{FormatKey::kRgb32, FormatKey::kGrey8}, runStored<kRows, true, Px32, PxGrey8>},
    {{FormatKey::kRgb24, FormatKey::kGrey8}, runStored<kRows, true, Px24, PxGrey8>},
    {{FormatKey::kRgb16, FormatKey::kGrey8}, runStored<kRows, true, Px16, PxGrey8>},
}};

template <bool kRows, bool kMask>
void runPass(const Layout &l, const PixelBuffer &src, const PixelBuffer &dst, const Edges &e) {
  const auto keys = formatKeys(src, dst);
#if defined(__SSE2__)
  if constexpr (!kRows) {
    const Pass pass = kMask ? choosePath<Pass>(runCodec<kRows, kMask>, keys, kMaskColumnSimdPaths, kMaskPaths<kRows>)
                            : choosePath<Pass>(runCodec<kRows, kMask>, keys, kColumnSimdPaths, kPicturePaths<kRows>);
    pass(l, src, dst, e);
    return;
  } else {
    const Pass pass = kMask ? choosePath<Pass>(runCodec<kRows, kMask>, keys, kMaskRowSimdPaths, kMaskPaths<kRows>)
                            : choosePath<Pass>(runCodec<kRows, kMask>, keys, kRowSimdPaths, kPicturePaths<kRows>);
    pass(l, src, dst, e);
    return;
  }
#endif
  const Pass pass = kMask ? choosePath<Pass>(runCodec<kRows, kMask>, keys, kMaskPaths<kRows>)
                          : choosePath<Pass>(runCodec<kRows, kMask>, keys, kPicturePaths<kRows>);
  pass(l, src, dst, e);
}

Layout rowLayout(const PixelBuffer &src, const PixelBuffer &dst, double s) {
  return layoutOf(src.height(), src.width(), dst.height(), dst.width(), s);
}
Layout columnLayout(const PixelBuffer &src, const PixelBuffer &dst, double s) {
  return layoutOf(src.width(), src.height(), dst.width(), dst.height(), s);
}

const Edges kPictureWithMask{true, 0, 0, kBackgroundGrey};
const Edges kMaskEdges{false, kWhite, kWhite, kWhite};
Edges framed(Colour frame) {
  const Colour f = frame & 0xFFFFFF;
  return Edges{false, f, f, f};
}

// Two shears, horizontal then vertical, through the picture between them on
// the general path.
using TwoPasses = void (*)(const Layout &, const Layout &, const PixelBuffer &, const PixelBuffer &,
                           const PixelBuffer &, const Edges &);

template <bool kMask>
void throughMiddle(const Layout &first, const Layout &second, const PixelBuffer &src, const PixelBuffer &mid,
                   const PixelBuffer &dst, const Edges &e) {
  runPass<true, kMask>(first, src, mid, e);
  runPass<false, kMask>(second, mid, dst, e);
}

#if defined(__SSE2__)
// Without the picture between them: source, intermediate and destination
// formats.
template <bool kMask, class PxSrc, class PxMid, class PxDst>
void withoutMiddle(const Layout &first, const Layout &second, const PixelBuffer &src, const PixelBuffer &,
                   const PixelBuffer &dst, const Edges &e) {
  shearRowsThenColumnsFast<kMask, PxSrc, PxMid, PxDst>(first, second, src, dst, e);
}

// The buffers standing for a 24-bit picture between the shears hold its
// colours as 4-byte words (top byte 0): the same values, read and written
// as whole lanes instead of packed three-byte runs.
constexpr FastPathTable<TwoPasses, 3, 3> kTwoPicturePasses{{
    {everyBuffer<3>(FormatKey::kRgb32), withoutMiddle<false, Px32, Px32, Px32>, Isa::kSse2},
    {everyBuffer<3>(FormatKey::kRgb24), withoutMiddle<false, Px24, Px32, Px24>, Isa::kSse2},
    {everyBuffer<3>(FormatKey::kRgb16), withoutMiddle<false, Px16, Px16, Px16>, Isa::kSse2},
}};

// Masks and their companions; an 8-bit mask goes into 24-bit companions.
// A mask value goes through a 24 or 32-bit companion unchanged (a 16-bit
// one keeps its top five bits), so the buffers standing for one hold the
// bare values.
constexpr FastPathTable<TwoPasses, 3, 4> kTwoMaskPasses{{
    {everyBuffer<3>(FormatKey::kRgb32), withoutMiddle<true, Px32, PxGrey8, Px32>, Isa::kSse2},
    {everyBuffer<3>(FormatKey::kRgb24), withoutMiddle<true, Px24, PxGrey8, Px24>, Isa::kSse2},
    {everyBuffer<3>(FormatKey::kRgb16), withoutMiddle<true, Px16, Px16, Px16>, Isa::kSse2},
    {{FormatKey::kGrey8, FormatKey::kRgb24, FormatKey::kRgb24}, withoutMiddle<true, PxGrey8, PxGrey8, Px24>, Isa::kSse2},
}};
#endif

// The two shears' kernel for these formats (of the source, the picture
// between and the destination), or `general`.
template <bool kMask>
TwoPasses twoPassesFor(const std::array<FormatKey, 3> &keys, TwoPasses general) {
#if defined(__SSE2__)
  return kMask ? choosePath<TwoPasses>(general, keys, kTwoMaskPasses) : choosePath<TwoPasses>(general, keys, kTwoPicturePasses);
#else
  (void)keys;
  return general;
#endif
}

template <bool kMask>
void runTwoPasses(const PixelBuffer &src, const PixelBuffer &mid, const PixelBuffer &dst, double first, double second,
                  const Edges &e) {
  const Layout l1 = rowLayout(src, mid, first), l2 = columnLayout(mid, dst, second);
  twoPassesFor<kMask>(formatKeys(src, mid, dst), throughMiddle<kMask>)(l1, l2, src, mid, dst, e);
}

// Three shears, horizontal, vertical, horizontal, the first intermediate
// already gone: without either intermediate where the formats of the source,
// the second intermediate and the destination allow, else the first two
// into the second intermediate (which the caller has made sure needs no
// first one) and the third from it.
using ThreePasses = void (*)(const Layout &, const Layout &, const Layout &, const PixelBuffer &, const PixelBuffer &,
                             const PixelBuffer &, const Edges &);

template <bool kMask>
void throughSecond(const Layout &l1, const Layout &l2, const Layout &l3, const PixelBuffer &src,
                   const PixelBuffer &mid2, const PixelBuffer &dst, const Edges &e) {
  // The second intermediate's format stands for the first's: they are made alike.
  const TwoPasses two = twoPassesFor<kMask>(formatKeys(src, mid2, mid2), nullptr);
  if (two == nullptr) return;  // the caller asked shearsSkipMiddle first
  two(l1, l2, src, mid2, mid2, e);
  runPass<true, kMask>(l3, mid2, dst, e);
}

#if defined(__SSE2__)
template <bool kMask, class PxSrc, class PxMid, class PxDst>
void withoutEither(const Layout &l1, const Layout &l2, const Layout &l3, const PixelBuffer &src, const PixelBuffer &,
                   const PixelBuffer &dst, const Edges &e) {
  threeShearsFast<kMask, PxSrc, PxMid, PxDst>(l1, l2, l3, src, dst, e);
}

// 24-bit bands and tiles hold 4-byte words, as in kTwoPicturePasses.
constexpr FastPathTable<ThreePasses, 3, 3> kThreePicturePasses{{
    {everyBuffer<3>(FormatKey::kRgb32), withoutEither<false, Px32, Px32, Px32>, Isa::kSse2},
    {everyBuffer<3>(FormatKey::kRgb24), withoutEither<false, Px24, Px32, Px24>, Isa::kSse2},
    {everyBuffer<3>(FormatKey::kRgb16), withoutEither<false, Px16, Px16, Px16>, Isa::kSse2},
}};

// Masks: their companions, into a result mask of the same format or of 8
// bits; the bands and tiles standing for 24 and 32-bit companions hold bare
// values, as in kTwoMaskPasses.
constexpr FastPathTable<ThreePasses, 3, 8> kThreeMaskPasses{{
    {{FormatKey::kGrey8, FormatKey::kRgb24, FormatKey::kGrey8}, withoutEither<true, PxGrey8, PxGrey8, PxGrey8>, Isa::kSse2},
    {{FormatKey::kGrey8, FormatKey::kRgb24, FormatKey::kRgb24}, withoutEither<true, PxGrey8, PxGrey8, Px24>, Isa::kSse2},
    {{FormatKey::kRgb32, FormatKey::kRgb32, FormatKey::kGrey8}, withoutEither<true, Px32, PxGrey8, PxGrey8>, Isa::kSse2},
    {{FormatKey::kRgb24, FormatKey::kRgb24, FormatKey::kGrey8}, withoutEither<true, Px24, PxGrey8, PxGrey8>, Isa::kSse2},
    {{FormatKey::kRgb16, FormatKey::kRgb16, FormatKey::kGrey8}, withoutEither<true, Px16, Px16, PxGrey8>, Isa::kSse2},
    {everyBuffer<3>(FormatKey::kRgb32), withoutEither<true, Px32, PxGrey8, Px32>, Isa::kSse2},
    {everyBuffer<3>(FormatKey::kRgb24), withoutEither<true, Px24, PxGrey8, Px24>, Isa::kSse2},
    {everyBuffer<3>(FormatKey::kRgb16), withoutEither<true, Px16, Px16, Px16>, Isa::kSse2},
}};
#endif

template <bool kMask>
void runThreePasses(const PixelBuffer &src, int32_t midWidth, int32_t midHeight, const PixelBuffer &mid2,
                    const PixelBuffer &dst, double first, double second, double third, const Edges &e) {
  const Layout l1 = layoutOf(src.height(), src.width(), midHeight, midWidth, first);
  const Layout l2 = layoutOf(midWidth, midHeight, mid2.width(), mid2.height(), second);
  const Layout l3 = rowLayout(mid2, dst, third);
#if defined(__SSE2__)
  const auto keys = formatKeys(src, mid2, dst);
  const ThreePasses passes = kMask ? choosePath<ThreePasses>(throughSecond<kMask>, keys, kThreeMaskPasses)
                                   : choosePath<ThreePasses>(throughSecond<kMask>, keys, kThreePicturePasses);
  passes(l1, l2, l3, src, mid2, dst, e);
#else
  throughSecond<kMask>(l1, l2, l3, src, mid2, dst, e);
#endif
}

template <bool kMask>
bool skipsMiddle(const PixelBuffer &src, const PixelBuffer &mid, const PixelBuffer &dst) {
  return twoPassesFor<kMask>(formatKeys(src, mid, dst), nullptr) != nullptr;
}

}  // namespace

void shearHorizontal(const PixelBuffer &src, const PixelBuffer &dst, double shear, Colour frame) {
  runPass<true, false>(rowLayout(src, dst, shear), src, dst, framed(frame));
}

void shearVertical(const PixelBuffer &src, const PixelBuffer &dst, double shear, Colour frame) {
  runPass<false, false>(columnLayout(src, dst, shear), src, dst, framed(frame));
}

void shearHorizontal(const PixelBuffer &src, const PixelBuffer &srcMask, const PixelBuffer &dst,
                     const PixelBuffer &dstMask, double shear) {
  const Layout l = rowLayout(src, dst, shear);
  runPass<true, false>(l, src, dst, kPictureWithMask);
  runPass<true, true>(l, srcMask, dstMask, kMaskEdges);
}

void shearVertical(const PixelBuffer &src, const PixelBuffer &srcMask, const PixelBuffer &dst,
                   const PixelBuffer &dstMask, double shear) {
  const Layout l = columnLayout(src, dst, shear);
  runPass<false, false>(l, src, dst, kPictureWithMask);
  runPass<false, true>(l, srcMask, dstMask, kMaskEdges);
}

bool shearsSkipMiddle(const PixelBuffer &src, const PixelBuffer &mid, const PixelBuffer &dst) {
  return skipsMiddle<false>(src, mid, dst);
}

bool shearsSkipMiddle(const PixelBuffer &src, const PixelBuffer &srcMask, const PixelBuffer &mid,
                      const PixelBuffer &midMask, const PixelBuffer &dst, const PixelBuffer &dstMask) {
  return skipsMiddle<false>(src, mid, dst) && skipsMiddle<true>(srcMask, midMask, dstMask);
}

void shearThreeTimes(const PixelBuffer &src, int32_t midWidth, int32_t midHeight, const PixelBuffer &mid2,
                     const PixelBuffer &dst, double first, double second, double third, Colour frame) {
  runThreePasses<false>(src, midWidth, midHeight, mid2, dst, first, second, third, framed(frame));
}

void shearThreeTimes(const PixelBuffer &src, const PixelBuffer &srcMask, int32_t midWidth, int32_t midHeight,
                     const PixelBuffer &mid2, const PixelBuffer &mid2Mask, const PixelBuffer &dst,
                     const PixelBuffer &dstMask, double first, double second, double third) {
  runThreePasses<false>(src, midWidth, midHeight, mid2, dst, first, second, third, kPictureWithMask);
  runThreePasses<true>(srcMask, midWidth, midHeight, mid2Mask, dstMask, first, second, third, kMaskEdges);
}

void shearHorizontalThenVertical(const PixelBuffer &src, const PixelBuffer &mid, const PixelBuffer &dst, double first,
                                 double second, Colour frame) {
  runTwoPasses<false>(src, mid, dst, first, second, framed(frame));
}

void shearHorizontalThenVertical(const PixelBuffer &src, const PixelBuffer &srcMask, const PixelBuffer &mid,
                                 const PixelBuffer &midMask, const PixelBuffer &dst, const PixelBuffer &dstMask,
                                 double first, double second) {
  runTwoPasses<false>(src, mid, dst, first, second, kPictureWithMask);
  runTwoPasses<true>(srcMask, midMask, dstMask, first, second, kMaskEdges);
}

}  // namespace kvt::geometry
