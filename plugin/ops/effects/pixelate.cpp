// Pixelate: a copy of a picture whose selected area is painted in square
// blocks of N × N pixels, each in the average colour of its pixels.
//
// Blocks are aligned to the selection's top-left corner. A block starts
// wherever its corner lies inside the selection and covers its whole square
// as far as the picture reaches, so blocks of the last columns and rows may
// reach up to N − 1 pixels beyond the selection. Averages are taken over the
// pixels as the result stores them (a 16-bit result's 5-bit channels), the
// sums in 64 bits so that a block of any size averages exactly, and every
// corner step is taken in 64 bits, whatever N.
//
// Where source and result store the same 32, 24 or 16-bit format, the
// fast path reads each block from the source (whose colours are those the
// copy would give the result) and copies only the pixels no block covers,
// so the result is written once; its sums are 32-bit where a block is
// small enough for them to be exact.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>

#include "ops/convert/convert_kernels.h"
#include "ops/effects/effects.h"
#include "ops/exact_divider.h"
#include "ops/op_support.h"
#include "pixels/codec.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"
#include "pixels/selection.h"
#include "pixels/simd/stores.h"
#include "shell/errors.h"

namespace kvt::effects {
namespace {

using ops::fail;
using ops::writableResultDepth;

// A block: columns x0 to x1 − 1, rows y0 to y1 − 1, all inside the picture.
struct Block {
  int32_t x0, y0, x1, y1;
};

struct ChannelSums {
  uint64_t r = 0, g = 0, b = 0;
  void add(Colour c) {
    r += static_cast<uint32_t>(redOf(c));
    g += static_cast<uint32_t>(greenOf(c));
    b += static_cast<uint32_t>(blueOf(c));
  }
  // Each average truncated; the top byte of the colour is 0.
  Colour average(const Block &k) const {
    const uint64_t count = uint64_t(k.x1 - k.x0) * uint64_t(k.y1 - k.y0);
    return rgb(static_cast<int32_t>(r / count), static_cast<int32_t>(g / count), static_cast<int32_t>(b / count));
  }
};

// Every pixel of the block painted with the block's average colour.
struct PaintBlock {
  template <class Pixels>
  static void run(const PixelBuffer &result, const Block &k) {
    const int32_t n = k.x1 - k.x0;
    ChannelSums sums;
    auto add = [&](Colour c) { sums.add(c); };
    for (int32_t y = k.y0; y < k.y1; ++y) Pixels::visit(result, k.x0, y, n, add);
    const Colour average = sums.average(k);
    for (int32_t y = k.y0; y < k.y1; ++y) Pixels::fill(result, k.x0, y, n, average);
  }
};

// The end (exclusive) of a block starting at `start`, cut at the picture's
// edge `limit`.
int32_t blockEnd(int32_t start, int32_t n, int32_t limit) {
  return static_cast<int32_t>(std::min<int64_t>(int64_t{start} + n, limit));
}

// The general path: the copy through the codecs, then every block read
// from the result and painted.
using Pixelation = void (*)(const PixelBuffer &source, const PixelBuffer &result, const Selection &sel, int32_t n);

void pixelateThroughCodec(const PixelBuffer &source, const PixelBuffer &result, const Selection &sel, int32_t n) {
  copyConverted(source, result);
  const auto paint = chooseSameStoredRgb<PaintBlock>(formatKeys(result));
  const int32_t width = result.width(), height = result.height();
  // A next corner beyond the selection (or the 32-bit range) ends its loop.
  for (int64_t y0 = sel.top; y0 <= sel.bottom; y0 += n) {
    const int32_t top = static_cast<int32_t>(y0);
    const int32_t bottom = blockEnd(top, n, height);
    for (int64_t x0 = sel.left; x0 <= sel.right; x0 += n) {
      const int32_t left = static_cast<int32_t>(x0);
      paint(result, Block{left, top, blockEnd(left, n, width), bottom});
    }
  }
}

// n stored pixels copied as the codec converts them to the same format.
template <class Px>
void copyConvertedRun(const uint8_t *from, uint8_t *to, int32_t n) {
  copyBytes(from, to, n, Px::kBytes);
}
template <>
void copyConvertedRun<Px16>(const uint8_t *from, uint8_t *to, int32_t n) {
  convert::kernels::words16From16Sse2(from, to, n);
}

// The channel sums of n stored pixels, in 32 bits: at most 65536 pixels.
template <class Px>
inline void addRun(const uint8_t *p, int32_t n, uint32_t *r, uint32_t *g, uint32_t *b) {
  uint32_t sr = 0, sg = 0, sb = 0;
  for (int32_t i = 0; i < n; ++i, p += Px::kBytes) {
    const Colour c = Px::read(p);
    sr += (c >> 16) & 0xFF;
    sg += (c >> 8) & 0xFF;
    sb += c & 0xFF;
  }
  *r = sr;
  *g = sg;
  *b = sb;
}

// The block's channel sums in 64 bits: any block, any width.
template <class Px>
Colour blockAverageWide(const PixelBuffer &source, const Block &k) {
  const int32_t w = k.x1 - k.x0;
  const uint64_t count = uint64_t(w) * uint64_t(k.y1 - k.y0);
  uint64_t r = 0, g = 0, b = 0;
  for (int32_t y = k.y0; y < k.y1; ++y) {
    const uint8_t *p = source.at(k.x0, y);
    for (int32_t done = 0; done < w;) {
      const int32_t m = w - done < 65536 ? w - done : 65536;
      uint32_t sr, sg, sb;
      addRun<Px>(p + static_cast<intptr_t>(done) * Px::kBytes, m, &sr, &sg, &sb);
      r += sr;
      g += sg;
      b += sb;
      done += m;
    }
  }
  return rgb(static_cast<int32_t>(r / count), static_cast<int32_t>(g / count), static_cast<int32_t>(b / count));
}

// A block's red, green and blue sums in 32 bits, as the codec reads them
// (the caller keeps the block small enough for them). The plain form;
// SSE2 forms for 32 and 16 bits below.
template <class Px>
struct BlockSums {
  static void sum(const PixelBuffer &source, const Block &k, uint32_t *r, uint32_t *g, uint32_t *b) {
    for (int32_t y = k.y0; y < k.y1; ++y) {
      uint32_t sr, sg, sb;
      addRun<Px>(source.at(k.x0, y), k.x1 - k.x0, &sr, &sg, &sb);
      *r += sr;
      *g += sg;
      *b += sb;
    }
  }
};

inline uint32_t laneTotal(__m128i v) {
  alignas(16) uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i *>(lanes), v);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// The walk of the vector block sums: each row of the block 16 bytes
// (Lanes::kPixels pixels) at a time into Lanes's 16-bit sums, widened into
// its 32-bit ones every Lanes::kSteps vectors, before they could overflow,
// and once more at the end; the pixels after the last whole vector one at
// a time.
template <class Lanes>
void walkBlock(const PixelBuffer &source, const Block &k, Lanes &lanes) {
  const int32_t w = k.x1 - k.x0, body = w & ~(Lanes::kPixels - 1);
  int32_t steps = 0;
  for (int32_t y = k.y0; y < k.y1; ++y) {
    const uint8_t *p = source.at(k.x0, y);
    for (int32_t i = 0; i < body; i += Lanes::kPixels, p += 16) {
      lanes.add(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
      if (++steps == Lanes::kSteps) {
        lanes.widen();
        steps = 0;
      }
    }
    for (int32_t i = body; i < w; ++i, p += Lanes::kBytes) lanes.addPixel(p);
  }
  lanes.widen();
}

// Four pixels a step widened to 16-bit lanes (blue, green, red, top byte,
// twice); the lanes take at most 64 steps before they are added to 32-bit
// ones.
struct BlockSums32Sse2 {
  static constexpr int32_t kPixels = 4, kBytes = 4, kSteps = 64;
  const __m128i zero = _mm_setzero_si128();
  __m128i wide = zero, narrow = zero;  // wide: blue, green, red, top byte
  uint32_t sr = 0, sg = 0, sb = 0;

  void add(__m128i v) {
    narrow = _mm_add_epi16(narrow, _mm_add_epi16(_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)));
  }
  void widen() {
    wide = _mm_add_epi32(wide, _mm_add_epi32(_mm_unpacklo_epi16(narrow, zero), _mm_unpackhi_epi16(narrow, zero)));
    narrow = zero;
  }
  void addPixel(const uint8_t *p) {
    sb += p[0];
    sg += p[1];
    sr += p[2];
  }
  static void sum(const PixelBuffer &source, const Block &k, uint32_t *r, uint32_t *g, uint32_t *b) {
    BlockSums32Sse2 s;
    walkBlock(source, k, s);
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), s.wide);
    *r += s.sr + lanes[2];
    *g += s.sg + lanes[1];
    *b += s.sb + lanes[0];
  }
};

// Eight 5-5-5 pixels a step, each field in 16-bit lanes (at most 1024
// steps before they are added to 32-bit ones); the fields are shifted left
// by 3 once, in the sums.
struct BlockSums16Sse2 {
  static constexpr int32_t kPixels = 8, kBytes = 2, kSteps = 1024;
  const __m128i field = _mm_set1_epi16(31), ones = _mm_set1_epi16(1), zero = _mm_setzero_si128();
  __m128i wr = zero, wg = zero, wb = zero, nr = zero, ng = zero, nb = zero;
  uint32_t sr = 0, sg = 0, sb = 0;

  void add(__m128i v) {
    nb = _mm_add_epi16(nb, _mm_and_si128(v, field));
    ng = _mm_add_epi16(ng, _mm_and_si128(_mm_srli_epi16(v, 5), field));
    nr = _mm_add_epi16(nr, _mm_and_si128(_mm_srli_epi16(v, 10), field));
  }
  void widen() {
    wr = _mm_add_epi32(wr, _mm_madd_epi16(nr, ones));
    wg = _mm_add_epi32(wg, _mm_madd_epi16(ng, ones));
    wb = _mm_add_epi32(wb, _mm_madd_epi16(nb, ones));
    nr = ng = nb = zero;
  }
  void addPixel(const uint8_t *p) {
    const uint32_t v = uint32_t{p[0]} | (uint32_t{p[1]} << 8);
    sb += v & 31;
    sg += (v >> 5) & 31;
    sr += (v >> 10) & 31;
  }
  static void sum(const PixelBuffer &source, const Block &k, uint32_t *r, uint32_t *g, uint32_t *b) {
    BlockSums16Sse2 s;
    walkBlock(source, k, s);
    *r += (s.sr + laneTotal(s.wr)) << 3;
    *g += (s.sg + laneTotal(s.wg)) << 3;
    *b += (s.sb + laneTotal(s.wb)) << 3;
  }
};

// Up to 16 843 009 pixels, 255 times the count fits 32 bits, and so do
// the sums: 32-bit sums and division give the same quotients.
template <class Px, class Sums>
Colour blockAverage(const PixelBuffer &source, const Block &k) {
  const int32_t w = k.x1 - k.x0;
  const uint64_t count = uint64_t(w) * uint64_t(k.y1 - k.y0);
  if (count > 16843009u) return blockAverageWide<Px>(source, k);
  uint32_t r = 0, g = 0, b = 0;
  Sums::sum(source, k, &r, &g, &b);
  const auto c = static_cast<uint32_t>(count);
  return rgb(static_cast<int32_t>(r / c), static_cast<int32_t>(g / c), static_cast<int32_t>(b / c));
}

template <class Px>
void fillRun(uint8_t *p, int32_t n, Colour c) {
  for (int32_t i = 0; i < n; ++i, p += Px::kBytes) Px::write(p, c);
}
template <>
void fillRun<Px16>(uint8_t *p, int32_t n, Colour c) {
  const uint16_t v = Px16::encode(c);
  for (int32_t i = 0; i < n; ++i, p += 2) std::memcpy(p, &v, 2);
}
template <>
void fillRun<Px32>(uint8_t *p, int32_t n, Colour c) {
  for (int32_t i = 0; i < n; ++i, p += 4) std::memcpy(p, &c, 4);
}

template <class Px, class Sums = BlockSums<Px>>
void pixelateStored(const PixelBuffer &source, const PixelBuffer &result, const Selection &sel, int32_t n) {
  const int32_t width = result.width(), height = result.height();
  // The columns and rows the blocks cover: from the selection's corner to
  // the end of its last block, cut at the picture's edge.
  const int64_t lastLeft = sel.left + (int64_t{sel.right} - sel.left) / n * n;
  const int64_t lastTop = sel.top + (int64_t{sel.bottom} - sel.top) / n * n;
  const int32_t coveredRight = blockEnd(static_cast<int32_t>(lastLeft), n, width);
  const int32_t coveredBottom = blockEnd(static_cast<int32_t>(lastTop), n, height);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t *from = source.row(y);
    uint8_t *to = result.row(y);
    if (y < sel.top || y >= coveredBottom) {
      copyConvertedRun<Px>(from, to, width);
      continue;
    }
    copyConvertedRun<Px>(from, to, sel.left);
    const intptr_t right = static_cast<intptr_t>(coveredRight) * Px::kBytes;
    copyConvertedRun<Px>(from + right, to + right, width - coveredRight);
  }
  // Block corners counted in 32 bits: corner i lies at most right − left
  // past the selection's, so no step overflows, and a block ends at the
  // picture's edge where fewer than n pixels remain.
  const int32_t across = (sel.right - sel.left) / n + 1, down = (sel.bottom - sel.top) / n + 1;
  auto end = [n](int32_t start, int32_t limit) { return limit - start < n ? limit : start + n; };
  for (int32_t j = 0; j < down; ++j) {
    const int32_t top = sel.top + j * n, bottom = end(top, height);
    for (int32_t i = 0; i < across; ++i) {
      const int32_t left = sel.left + i * n;
      const Block k{left, top, end(left, width), bottom};
      const Colour average = blockAverage<Px, Sums>(source, k);
      for (int32_t y = k.y0; y < k.y1; ++y) fillRun<Px>(result.at(k.x0, y), k.x1 - k.x0, average);
    }
  }
}

// --- pixelating a band of blocks at a time ---
//
// The blocks of one band (the rows of one row of blocks) are summed row by
// row into column sums and painted row by row from one row of their
// colours, so that source and result are each read or written once, in
// order, with whole vectors; walking block by block instead touches n rows
// of both pictures at once, a few pixels of each.

// Column sums in 16-bit lanes, at most kMostBandRows rows (255 of each).
constexpr int32_t kMostBandRows = 256;

// 32 and 24-bit pixels: one lane per stored byte.
template <class Px>
struct BandLanes {
  static constexpr int32_t kLanesPerPixel = Px::kBytes;
  static void add(const uint8_t *p, int32_t pixels, uint16_t *sums) {
    const int32_t bytes = pixels * Px::kBytes;
    const __m128i zero = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
      __m128i *s = reinterpret_cast<__m128i *>(sums + i);
      _mm_storeu_si128(s, _mm_add_epi16(_mm_loadu_si128(s), _mm_unpacklo_epi8(v, zero)));
      _mm_storeu_si128(s + 1, _mm_add_epi16(_mm_loadu_si128(s + 1), _mm_unpackhi_epi8(v, zero)));
    }
    for (; i < bytes; ++i) sums[i] = static_cast<uint16_t>(sums[i] + p[i]);
  }
  // The red, green and blue sums of columns from .. from + count − 1.
  static void total(const uint16_t *sums, int32_t /*width*/, int32_t from, int32_t count, uint32_t *r, uint32_t *g,
                    uint32_t *b) {
    uint32_t sr = 0, sg = 0, sb = 0;
    const uint16_t *q = sums + static_cast<size_t>(from) * Px::kBytes;
    for (int32_t x = 0; x < count; ++x, q += Px::kBytes) {
      sb += q[0];
      sg += q[1];
      sr += q[2];
    }
    *r = sr;
    *g = sg;
    *b = sb;
  }
};

// 16-bit pixels: the three 5-bit fields in three planes of `width` lanes;
// their totals shifted left by 3, as the codec reads each field. A band's
// rows are summed down eight columns at a time in registers and each sum
// stored once: adding row by row into the planes would load and store all
// three of them again for every row.
struct BandLanes16 {
  static constexpr int32_t kLanesPerPixel = 3;
  static void sumBand(const uint8_t *first, intptr_t stride, int32_t rows, int32_t pixels, uint16_t *sums,
                      int32_t width) {
    uint16_t *blue = sums, *green = sums + width, *red = sums + 2 * static_cast<size_t>(width);
    const __m128i field = _mm_set1_epi16(31);
    int32_t i = 0;
    for (; i + 8 <= pixels; i += 8) {
      const uint8_t *p = first + 2 * static_cast<intptr_t>(i);
      __m128i sb = _mm_setzero_si128(), sg = sb, sr = sb;
      for (int32_t y = 0; y < rows; ++y, p += stride) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        sb = _mm_add_epi16(sb, _mm_and_si128(v, field));
        sg = _mm_add_epi16(sg, _mm_and_si128(_mm_srli_epi16(v, 5), field));
        sr = _mm_add_epi16(sr, _mm_and_si128(_mm_srli_epi16(v, 10), field));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i *>(blue + i), sb);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(green + i), sg);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(red + i), sr);
    }
    for (; i < pixels; ++i) {
      const uint8_t *p = first + 2 * static_cast<intptr_t>(i);
      uint32_t sb = 0, sg = 0, sr = 0;
      for (int32_t y = 0; y < rows; ++y, p += stride) {
        const uint32_t w = uint32_t{p[0]} | (uint32_t{p[1]} << 8);
        sb += w & 31;
        sg += (w >> 5) & 31;
        sr += (w >> 10) & 31;
      }
      blue[i] = static_cast<uint16_t>(sb);
      green[i] = static_cast<uint16_t>(sg);
      red[i] = static_cast<uint16_t>(sr);
    }
  }
  static void total(const uint16_t *sums, int32_t width, int32_t from, int32_t count, uint32_t *r, uint32_t *g,
                    uint32_t *b) {
    uint32_t sr = 0, sg = 0, sb = 0;
    const uint16_t *blue = sums + from, *green = blue + width, *red = green + width;
    for (int32_t x = 0; x < count; ++x) {
      sb += blue[x];
      sg += green[x];
      sr += red[x];
    }
    *r = sr << 3;
    *g = sg << 3;
    *b = sb << 3;
  }
};

// The column sums of the band's rows top to bottom − 1 (at most
// kMostBandRows), from byte `left` of each row, written over `sums`.
template <class Px>
struct BandLanesOf {
  using T = BandLanes<Px>;
  static void sumBand(const PixelBuffer &source, int32_t top, int32_t bottom, intptr_t left, int32_t covered,
                      uint16_t *sums) {
    std::memset(sums, 0, static_cast<size_t>(covered) * T::kLanesPerPixel * sizeof(uint16_t));
    for (int32_t y = top; y < bottom; ++y) T::add(source.row(y) + left, covered, sums);
  }
};
template <>
struct BandLanesOf<Px16> {
  using T = BandLanes16;
  static void sumBand(const PixelBuffer &source, int32_t top, int32_t bottom, intptr_t left, int32_t covered,
                      uint16_t *sums) {
    T::sumBand(source.row(top) + left, source.rowBytes(), bottom - top, covered, sums, covered);
  }
};

// n bytes of a painted row copied to the result, 16 at a time; with stream
// the stores bypass the caches from the first aligned place on (the caller
// fences once at the end).
void storeRow(uint8_t *to, const uint8_t *from, size_t n, bool stream) {
  size_t i = 0;
  if (stream && n >= 64) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to), _mm_loadu_si128(reinterpret_cast<const __m128i *>(from)));
    i = static_cast<size_t>(simd::headUnits(to, 1, static_cast<int32_t>(n), 16));
    for (; i + 16 <= n; i += 16)
      simd::put<true>(to + i, _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i)));
  }
  for (; i + 16 <= n; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i)));
  for (; i < n; ++i) to[i] = from[i];
}

template <class Px>
void pixelateBands(const PixelBuffer &source, const PixelBuffer &result, const Selection &sel, int32_t n) {
  using Lanes = BandLanesOf<Px>;
  const int32_t width = result.width(), height = result.height();
  const int64_t lastLeft = sel.left + (int64_t{sel.right} - sel.left) / n * n;
  const int64_t lastTop = sel.top + (int64_t{sel.bottom} - sel.top) / n * n;
  const int32_t coveredRight = blockEnd(static_cast<int32_t>(lastLeft), n, width);
  const int32_t coveredBottom = blockEnd(static_cast<int32_t>(lastTop), n, height);
  const int32_t covered = coveredRight - sel.left;  // columns the blocks cover
  // Working memory: the column sums and one painted row, on the stack for
  // small pictures.
  const size_t lanes = static_cast<size_t>(covered) * Lanes::T::kLanesPerPixel;
  const size_t rowBytes = static_cast<size_t>(covered) * Px::kBytes;
  const size_t bytes = lanes * sizeof(uint16_t) + rowBytes + 16;
  alignas(16) uint8_t local[4096];
  void *heap = bytes > sizeof local ? std::malloc(bytes) : nullptr;
  if (bytes > sizeof local && heap == nullptr) return pixelateStored<Px, BlockSums<Px>>(source, result, sel, n);
  uint8_t *memory = heap != nullptr ? static_cast<uint8_t *>(heap) : local;
  auto *sums = reinterpret_cast<uint16_t *>(memory);
  uint8_t *painted = memory + lanes * sizeof(uint16_t);
  const bool stream = simd::streamsResult(simd::Streaming::kCopies, result, source);
  const intptr_t left = static_cast<intptr_t>(sel.left) * Px::kBytes, right = static_cast<intptr_t>(coveredRight) * Px::kBytes;

  for (int32_t y = 0; y < sel.top; ++y) copyConvertedRun<Px>(source.row(y), result.row(y), width);
  const int32_t across = (sel.right - sel.left) / n + 1, down = (sel.bottom - sel.top) / n + 1;
  for (int32_t j = 0; j < down; ++j) {
    const int32_t top = sel.top + j * n, bottom = height - top < n ? height : top + n;
    Lanes::sumBand(source, top, bottom, left, covered, sums);
    // Every block but those at the picture's right edge has n columns.
    const uint32_t full = static_cast<uint32_t>(n) * static_cast<uint32_t>(bottom - top);
    const ops::ExactDivider divideFull(full, uint64_t{255} * full + 1);
    for (int32_t i = 0; i < across; ++i) {
      const int32_t x0 = i * n, x1 = covered - x0 < n ? covered : x0 + n;
      uint32_t r, g, b;
      Lanes::T::total(sums, covered, x0, x1 - x0, &r, &g, &b);
      const uint32_t count = static_cast<uint32_t>(x1 - x0) * static_cast<uint32_t>(bottom - top);
      Colour average;
      if (count == full) {
        average = (divideFull(r) << 16) | (divideFull(g) << 8) | divideFull(b);
      } else {
        average = ((r / count) << 16) | ((g / count) << 8) | (b / count);
      }
      fillRun<Px>(painted + static_cast<intptr_t>(x0) * Px::kBytes, x1 - x0, average);
    }
    for (int32_t y = top; y < bottom; ++y) {
      const uint8_t *from = source.row(y);
      uint8_t *to = result.row(y);
      copyConvertedRun<Px>(from, to, sel.left);
      storeRow(to + left, painted, rowBytes, stream);
      copyConvertedRun<Px>(from + right, to + right, width - coveredRight);
    }
  }
  for (int32_t y = coveredBottom; y < height; ++y) copyConvertedRun<Px>(source.row(y), result.row(y), width);
  if (stream) simd::endStreamed();
  std::free(heap);
}

// Blocks of up to kMostBandRows rows by bands, larger ones block by block.
template <class Px, class Sums>
void pixelateFast(const PixelBuffer &source, const PixelBuffer &result, const Selection &sel, int32_t n) {
  if (n <= kMostBandRows) return pixelateBands<Px>(source, result, sel, n);
  pixelateStored<Px, Sums>(source, result, sel, n);
}

constexpr FastPathTable<Pixelation, 2, 5> kPixelatePaths{{
    {{FormatKey::kRgb32, FormatKey::kRgb32}, pixelateFast<Px32, BlockSums32Sse2>, Isa::kSse2},
    {{FormatKey::kRgb32, FormatKey::kRgb32}, pixelateStored<Px32>},
    {{FormatKey::kRgb24, FormatKey::kRgb24}, pixelateFast<Px24, BlockSums<Px24>>, Isa::kSse2},
    {{FormatKey::kRgb24, FormatKey::kRgb24}, pixelateStored<Px24>},
    {{FormatKey::kRgb16, FormatKey::kRgb16}, pixelateFast<Px16, BlockSums16Sse2>, Isa::kSse2},
}};

}  // namespace

HostObject Pixelate(HostObject pic, HostObject rect, int32_t pixelation) {
  clearLastError();
  if (pic == nullptr) return fail(kSourceNil);

  PixelBuffer source;
  Selection sel;
  if (int32_t code = ops::openSelected(source, pic, rect, &sel)) return fail(code);
  if (pixelation < 1) return fail(kPixelation);
  PixelBuffer result;
  if (!result.create(source.width(), source.height(), writableResultDepth(source))) return fail(kResultLock);

  choosePath(pixelateThroughCodec, formatKeys(source, result), kPixelatePaths)(source, result, sel, pixelation);
  return result.handOver();
}

}  // namespace kvt::effects
