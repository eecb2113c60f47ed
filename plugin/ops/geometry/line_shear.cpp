// The line shears. Horizontal shears walk each row along its line;
// vertical shears walk the destination row by row as well, each pixel
// finding its place in its column's line, so that no pass strides down
// columns. The general codec path and the stored-value fast paths share
// these kernels and differ only in how pixels are reached; the SSE2 paths
// blend several pixels of a destination row at once where they all lie
// inside their lines and leave the rest to the same per-pixel steps.
#include "ops/geometry/line_shear.h"

#include <algorithm>
#include <cmath>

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

#if defined(__SSE2__)
struct GroupWeights;
template <class In, class Out>
int32_t blendRun(const In &in, const Out &out, int32_t c, int32_t k, int32_t end, uint32_t f);
template <class In, class Out>
int32_t blendMaskRun(const In &in, const Out &out, int32_t c, int32_t k, int32_t end, uint32_t f);
#endif

// kSimd: the blended middle of the row four pixels at a time (blendRun,
// kColours) or, for masks, eight values at a time (blendMaskRun, kMaskValues).
enum Simd { kNone, kColours, kMaskValues };
template <Simd kSimd = kNone, class In, class Out>
void shearRowWith(const In &in, const Out &out, const Layout &l, int64_t start, const Edges &e) {
  const int32_t n = l.srcLength, m = l.dstLength;
  const int64_t first = wholePixels(start);  // destination pixel of source pixel 0
  const uint32_t f = static_cast<uint32_t>(start - first * 65536), g = 65535 - f;
  const Colour lead = e.extend ? in(0) : e.lead;
  const Colour trail = e.extend ? in(n - 1) : e.trail;
  // Destination pixels first + k, k = 0 .. n − 1, and k = n when it has a share.
  const int64_t kEnd = n + (f > 0 ? 1 : 0);
  const int32_t begin = static_cast<int32_t>(std::clamp<int64_t>(first, 0, m));
  const int32_t end = static_cast<int32_t>(std::clamp<int64_t>(first + kEnd, 0, m));
  const int32_t midEnd = static_cast<int32_t>(std::clamp<int64_t>(first + n, 0, m));
  int32_t c = 0;
  for (; c < begin; ++c) out.put(c, e.background);
  if (c < end && c == first) {
    out.put(c, blend(in(0), lead, g, f));
    ++c;
  }
  if (c < midEnd) {
    int32_t k = static_cast<int32_t>(c - first);
    if (f == 0) {
      // Whole-pixel start: each pixel is its source pixel's channels.
      for (; c < midEnd; ++c, ++k) out.put(c, in(k) & 0xFFFFFF);
    } else {
#if defined(__SSE2__)
      if constexpr (kSimd != kNone) {
        const int32_t done = kSimd == kColours ? blendRun(in, out, c, k, midEnd, f)
                                               : blendMaskRun(in, out, c, k, midEnd, f);
        k += done - c;
        c = done;
      }
#endif
      Colour before = in(k - 1);
      for (; c < midEnd; ++c, ++k) {
        const Colour here = in(k);
        out.put(c, blend(here, before, g, f));
        before = here;
      }
    }
  }
  if (c < end) {
    out.put(c, blend(trail, in(n - 1), g, f));
    ++c;
  }
  for (; c < m; ++c) out.put(c, e.background);
}

template <class In, class Out>
void shearRow(const In &in, const Out &out, const Layout &l, int64_t start, const Edges &e) {
  shearRowWith<kNone>(in, out, l, start, e);
}

// Rows of the destination, each from its source row or all background.
template <Simd kSimd = kNone, class Plane, class Rows>
void shearRows(const Layout &l, const Plane &src, const Rows &dst, const Edges &e) {
  for (int32_t j = 0; j < l.dstLines; ++j) {
    const auto out = dst.row(j);
    const int32_t i = j - l.firstDstLine;
    if (i < 0 || i >= l.receiving) {
      for (int32_t c = 0; c < l.dstLength; ++c) out.put(c, e.background);
      continue;
    }
    const int32_t y = l.firstSrcLine + i;
    shearRowWith<kSimd>([&](int32_t k) { return src.get(k, y); }, out, l, l.start0 + l.perLine * y, e);
  }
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
  const int32_t cBegin = l.firstDstLine, cEnd = l.firstDstLine + l.receiving;
  int64_t firsts[kStrip];
  uint32_t fractions[kStrip];
  Colour above[kStrip];  // source pixel k of the row before, for each column
  for (int32_t c0 = 0; c0 < l.dstLines; c0 += kStrip) {
    const int32_t c1 = std::min(c0 + kStrip, l.dstLines);
    const int32_t from = std::clamp(cBegin, c0, c1), to = std::clamp(cEnd, c0, c1);
    const int32_t x0 = l.firstSrcLine + (from - cBegin), count = to - from;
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

struct CodecRow {
  const PixelBuffer *b;
  int32_t y;
  void put(int32_t x, Colour c) const { b->writeColour(x, y, c); }
};

struct CodecRows {
  const PixelBuffer *b;
  CodecRow row(int32_t y) const { return {b, y}; }
};

template <class Px>
struct StoredRow {
  uint8_t *p;
  void put(int32_t x, Colour c) const { Px::write(p + x * Px::kBytes, c); }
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
// --- the fast vertical shear: four columns of a destination row at once ---
//
// Where all four columns of a group place this row strictly inside their
// lines (1 ≤ k ≤ length − 1), each pixel is S[k] and S[k − 1] of its column
// blended by that column's weights, which SSE2 does for the four together:
// 16 × 16-bit products widened to 32 bits, and floor(v / 65535) as
// (v + 1 + (v >> 16)) >> 16 as in per65535. Every other pixel goes one at a
// time, as in shearColumns, reading S[k − 1] from the source where that loop
// remembers it from the row above (the same pixel). Mask passes, whose
// pixels are greys, blend one value per pixel, eight columns at a time.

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

// floor((a × g + b × f) / 65535) per channel of two pixels in 16-bit lanes.
inline __m128i blendPair(__m128i a, __m128i b, __m128i g, __m128i f) {
  const __m128i al = _mm_mullo_epi16(a, g), ah = _mm_mulhi_epu16(a, g);
  const __m128i bl = _mm_mullo_epi16(b, f), bh = _mm_mulhi_epu16(b, f);
  __m128i first = _mm_add_epi32(_mm_unpacklo_epi16(al, ah), _mm_unpacklo_epi16(bl, bh));
  __m128i second = _mm_add_epi32(_mm_unpackhi_epi16(al, ah), _mm_unpackhi_epi16(bl, bh));
  const __m128i one = _mm_set1_epi32(1);
  first = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(first, one), _mm_srli_epi32(first, 16)), 16);
  second = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(second, one), _mm_srli_epi32(second, 16)), 16);
  return _mm_packs_epi32(first, second);
}

inline __m128i fourColours(Colour a, Colour b, Colour c, Colour d) {
  return _mm_setr_epi32(static_cast<int>(a), static_cast<int>(b), static_cast<int>(c), static_cast<int>(d));
}

// Four pixels as 0x00RRGGBB words, blended: here weighs g, before f.
inline __m128i blendFour(__m128i here, __m128i before, const GroupWeights &w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = blendPair(_mm_unpacklo_epi8(here, zero), _mm_unpacklo_epi8(before, zero), w.g01, w.f01);
  const __m128i high = blendPair(_mm_unpackhi_epi8(here, zero), _mm_unpackhi_epi8(before, zero), w.g23, w.f23);
  return _mm_and_si128(_mm_packus_epi16(low, high), _mm_set1_epi32(0xFFFFFF));
}

// The blended middle of a horizontal row from destination pixel c (source
// pixel k) up to end, four pixels at a time while four remain; returns the
// first pixel it left.
template <class In, class Out>
int32_t blendRun(const In &in, const Out &out, int32_t c, int32_t k, int32_t end, uint32_t f) {
  const uint32_t fs[4] = {f, f, f, f};
  const GroupWeights w = groupWeights(fs);
  for (; c + 4 <= end; c += 4, k += 4) {
    // Built in registers: four narrow stores read back as one wide load
    // would stall.
    const Colour h0 = in(k), h1 = in(k + 1), h2 = in(k + 2), h3 = in(k + 3);
    const __m128i here = fourColours(h0, h1, h2, h3), before = fourColours(in(k - 1), h0, h1, h2);
    alignas(16) Colour blended[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(blended), blendFour(here, before, w));
    for (int32_t j = 0; j < 4; ++j) out.put(c + j, blended[j]);
  }
  return c;
}

// Eight mask values (the blue bytes of grey colours) as 16-bit lanes.
template <class Get>
inline __m128i maskValues(const Get &get) {
  return _mm_setr_epi16(static_cast<int16_t>(get(0) & 0xFF), static_cast<int16_t>(get(1) & 0xFF),
                        static_cast<int16_t>(get(2) & 0xFF), static_cast<int16_t>(get(3) & 0xFF),
                        static_cast<int16_t>(get(4) & 0xFF), static_cast<int16_t>(get(5) & 0xFF),
                        static_cast<int16_t>(get(6) & 0xFF), static_cast<int16_t>(get(7) & 0xFF));
}

// blendRun for a mask, whose pixels are greys: one value per pixel, eight
// pixels at a time, each written back as its grey.
template <class In, class Out>
int32_t blendMaskRun(const In &in, const Out &out, int32_t c, int32_t k, int32_t end, uint32_t f) {
  const __m128i g16 = _mm_set1_epi16(static_cast<int16_t>(65535 - f)), f16 = _mm_set1_epi16(static_cast<int16_t>(f));
  for (; c + 8 <= end; c += 8, k += 8) {
    alignas(16) uint16_t blended[8];
    const __m128i here = maskValues([&](int32_t j) { return in(k + j); });
    const __m128i before = maskValues([&](int32_t j) { return in(k - 1 + j); });
    _mm_store_si128(reinterpret_cast<__m128i *>(blended), blendPair(here, before, g16, f16));
    for (int32_t j = 0; j < 8; ++j) out.put(c + j, blended[j] * 0x010101u);
  }
  return c;
}

template <bool kMask, class PxIn, class PxOut>
void shearRowsFast(const Layout &l, const PixelBuffer &src, const PixelBuffer &dst, const Edges &e) {
  const Plane<StoredPlaces<PxIn>, kMask> plane{StoredPlaces<PxIn>::of(src)};
  shearRows<kMask ? kMaskValues : kColours>(l, plane, StoredRows<PxOut>{&dst}, e);
}

template <bool kMask, class PxIn, class PxOut>
void shearColumnsFast(const Layout &l, const PixelBuffer &srcBuffer, const PixelBuffer &dstBuffer, const Edges &e) {
  const Plane<StoredPlaces<PxIn>, kMask> src{StoredPlaces<PxIn>::of(srcBuffer)};
  const int32_t n = l.srcLength;
  const int32_t cBegin = l.firstDstLine, cEnd = l.firstDstLine + l.receiving;
  constexpr int32_t kGroups = kStrip / 4;
  int64_t firsts[kStrip];
  uint32_t fractions[kStrip];
  GroupWeights weights[kGroups];
  int64_t lowest[kGroups], highest[kGroups];  // the least and greatest first of each group
  // Masks take groups of eight columns.
  __m128i maskG[kStrip / 8], maskF[kStrip / 8];
  int64_t maskLowest[kStrip / 8], maskHighest[kStrip / 8];
  for (int32_t c0 = 0; c0 < l.dstLines; c0 += kStrip) {
    const int32_t c1 = std::min(c0 + kStrip, l.dstLines);
    const int32_t from = std::clamp(cBegin, c0, c1), to = std::clamp(cEnd, c0, c1);
    const int32_t x0 = l.firstSrcLine + (from - cBegin), count = to - from;
    for (int32_t i = 0; i < count; ++i) {
      const int64_t start = l.start0 + l.perLine * (x0 + i);
      firsts[i] = wholePixels(start);
      fractions[i] = static_cast<uint32_t>(start - firsts[i] * 65536);
    }
    const int32_t maskGroups = kMask ? count / 8 : 0;
    for (int32_t q = 0; q < maskGroups; ++q) {
      const int64_t *fs = firsts + 8 * q;
      const uint32_t *fr = fractions + 8 * q;
      maskLowest[q] = *std::min_element(fs, fs + 8);
      maskHighest[q] = *std::max_element(fs, fs + 8);
      alignas(16) uint16_t g[8], f[8];
      for (int32_t j = 0; j < 8; ++j) {
        f[j] = static_cast<uint16_t>(fr[j]);
        g[j] = static_cast<uint16_t>(65535 - fr[j]);
      }
      maskG[q] = _mm_load_si128(reinterpret_cast<const __m128i *>(g));
      maskF[q] = _mm_load_si128(reinterpret_cast<const __m128i *>(f));
    }
    const int32_t groups = kMask ? 0 : count / 4;
    for (int32_t q = 0; q < groups; ++q) {
      weights[q] = groupWeights(fractions + 4 * q);
      lowest[q] = std::min(std::min(firsts[4 * q], firsts[4 * q + 1]), std::min(firsts[4 * q + 2], firsts[4 * q + 3]));
      highest[q] = std::max(std::max(firsts[4 * q], firsts[4 * q + 1]), std::max(firsts[4 * q + 2], firsts[4 * q + 3]));
    }
    for (int32_t r = 0; r < l.dstLength; ++r) {
      uint8_t *out = dstBuffer.row(r);
      auto put = [out](int32_t c, Colour colour) { PxOut::write(out + static_cast<intptr_t>(c) * PxOut::kBytes, colour); };
      for (int32_t c = c0; c < from; ++c) put(c, e.background);
      int32_t i = 0;
      for (; i < count; ++i) {
        if constexpr (kMask) {
          const int32_t q = i / 8;
          if (i % 8 == 0 && q < maskGroups && r - maskHighest[q] >= 1 && r - maskLowest[q] <= n - 1) {
            alignas(16) uint16_t blended[8];
            const __m128i here = maskValues([&](int32_t j) { return src.get(x0 + i + j, static_cast<int32_t>(r - firsts[i + j])); });
            const __m128i before =
                maskValues([&](int32_t j) { return src.get(x0 + i + j, static_cast<int32_t>(r - firsts[i + j]) - 1); });
            _mm_store_si128(reinterpret_cast<__m128i *>(blended), blendPair(here, before, maskG[q], maskF[q]));
            for (int32_t j = 0; j < 8; ++j) put(from + i + j, blended[j] * 0x010101u);
            i += 7;
            continue;
          }
        }
        const int32_t q = i / 4;
        if (!kMask && i % 4 == 0 && q < groups && r - highest[q] >= 1 && r - lowest[q] <= n - 1) {
          const int32_t k0 = static_cast<int32_t>(r - firsts[i]), k1 = static_cast<int32_t>(r - firsts[i + 1]);
          const int32_t k2 = static_cast<int32_t>(r - firsts[i + 2]), k3 = static_cast<int32_t>(r - firsts[i + 3]);
          const int32_t x = x0 + i;
          const __m128i here = fourColours(src.get(x, k0), src.get(x + 1, k1), src.get(x + 2, k2), src.get(x + 3, k3));
          const __m128i before =
              fourColours(src.get(x, k0 - 1), src.get(x + 1, k1 - 1), src.get(x + 2, k2 - 1), src.get(x + 3, k3 - 1));
          alignas(16) Colour blended[4];
          _mm_store_si128(reinterpret_cast<__m128i *>(blended), blendFour(here, before, weights[q]));
          for (int32_t j = 0; j < 4; ++j) put(from + i + j, blended[j]);
          i += 3;
          continue;
        }
        const int32_t c = from + i, x = x0 + i;
        const int64_t k = r - firsts[i];
        const uint32_t f = fractions[i], g = 65535 - f;
        if (k < 0 || k > n || (k == n && f == 0)) {
          put(c, e.background);
          continue;
        }
        const int32_t kk = static_cast<int32_t>(k);
        if (f == 0) {
          put(c, src.get(x, kk) & 0xFFFFFF);
          continue;
        }
        const Colour before = kk == 0 ? 0 : src.get(x, kk - 1);
        const Colour here = kk < n ? src.get(x, kk) : (e.extend ? before : e.trail);
        put(c, blend(here, kk == 0 ? (e.extend ? here : e.lead) : before, g, f));
      }
      for (int32_t c = to; c < c1; ++c) put(c, e.background);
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
constexpr FastPathTable<Pass, 2, 7> kMaskRowSimdPaths{{
    {everyBuffer<2>(FormatKey::kRgb32), shearRowsFast<true, Px32, Px32>, Isa::kSse2},
    {everyBuffer<2>(FormatKey::kRgb24), shearRowsFast<true, Px24, Px24>, Isa::kSse2},
    {everyBuffer<2>(FormatKey::kRgb16), shearRowsFast<true, Px16, Px16>, Isa::kSse2},
    {everyBuffer<2>(FormatKey::kGrey8), shearRowsFast<true, PxGrey8, PxGrey8>, Isa::kSse2},
    {{FormatKey::kRgb32, FormatKey::kGrey8}, shearRowsFast<true, Px32, PxGrey8>, Isa::kSse2},
    {{FormatKey::kRgb24, FormatKey::kGrey8}, shearRowsFast<true, Px24, PxGrey8>, Isa::kSse2},
    {{FormatKey::kRgb16, FormatKey::kGrey8}, shearRowsFast<true, Px16, PxGrey8>, Isa::kSse2},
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

}  // namespace kvt::geometry
