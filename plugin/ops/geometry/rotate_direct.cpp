// KVT_FreeRotateDirect: the picture turned by whole quarter turns with
// KVT_FlipRotate, then by the residual angle (0° to 90°) in one pass. Each
// result pixel's square is mapped back into the quarter-turned picture and
// the source pixels its bounding box covers are averaged, weighted by their
// overlap in sixteenths of a pixel; where the box reaches outside the
// picture the frame colour stands in, so the sides blend into the frame.
//
// Each row skips the pixels left of the picture's left side (with a margin
// of two), works out one source position from polar coordinates where the
// picture begins, walks on by fixed-point steps, and stops sampling once the
// run has left the picture.
#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ops/geometry/geometry.h"
#include "ops/geometry/rotate_direct_kernels.h"
#include "ops/geometry/transforms.h"
#include "ops/op_support.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"
#include "shell/errors.h"
#include "shell/host_api.h"

namespace kvt::geometry {
namespace {

// 3, 1.5 and 1.25 times the five-digit pi, as the rotation has always
// worked them out: written out, for 3 × kPi and 1.5 × kPi in double differ
// from these in the last bit.
constexpr double kThreePi = 9.42477;
constexpr double kThreeHalvesPi = 4.712385;
constexpr double kFiveQuartersPi = 3.9269875;

double normalised(double a) {
  if (a < 0) a += kTwoPi;
  if (a > kTwoPi) a -= kTwoPi;
  return a;
}

// Integer division rounding down, and the remainder that goes with it.
inline int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
inline int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }

// Where a row's sampling may begin: two pixels left of the picture's left
// side, on the line from c2 to c3 above c2 and on the one from c1 to c2
// below it.
inline int64_t leftEdge(const DirectRotationPlan &p, int64_t y) {
  return (static_cast<double>(y) <= p.cornerY
              ? saturatedInt(std::floor(static_cast<double>(y + 1) * p.fromCornerSlope + p.fromCornerOffset))
              : saturatedInt(std::floor(static_cast<double>(y - 1) * p.toCornerSlope + p.toCornerOffset))) -
         2;
}

// The source position of the corner (x + 1, y + 1) of the result pixel at
// (x, y), from polar coordinates turned back by θ.
inline void freshPosition(const DirectRotationPlan &p, int64_t x, int64_t y, int64_t &px, int64_t &py) {
  const int64_t cornerX = x + 1, cornerY = y + 1;
  const double r = std::sqrt(static_cast<double>(cornerX * cornerX + cornerY * cornerY));
  double sx = static_cast<double>(p.cx), sy = static_cast<double>(p.cy);
  if (r > 0) {
    double phi = std::asin(static_cast<double>(cornerY) / r);
    if (cornerX < 0) phi = cornerY > 0 ? kPi - phi : kThreePi - phi;
    sx = static_cast<double>(p.cx) + 16 * r * std::cos(phi - p.theta);
    sy = static_cast<double>(p.cy) + 16 * r * std::sin(phi - p.theta);
  }
  px = saturatedInt(std::trunc(sx * 65536));
  py = saturatedInt(std::trunc(sy * 65536));
}

// One result pixel from its corner's source position (px, py) and the left
// side of its footprint in sixteenths: the colour averaged over the
// footprint's bounding box, the frame colour standing in outside the
// picture. Returns false when the box carries no weight.
template <class Source>
inline bool samplePixel(const DirectRotationPlan &p, const Source &src, int32_t w, int32_t h, Colour frame,
                        int64_t px, int64_t py, int64_t left, Colour &out) {
  const int64_t w16 = int64_t{16} * w, h16 = int64_t{16} * h;
  // The footprint's bounding box in sixteenths of a source pixel.
  const int64_t top = (py + p.upY) / 65536;
  const int64_t bottom = (py + p.stepY + 65535) / 65536;
  const int64_t right = (px + 65535) / 65536;
  if (top >= h16 || bottom < 0 || left >= w16 || right < 0) return false;

  const int32_t fr = redOf(frame), fg = greenOf(frame), fb = blueOf(frame);
  int32_t red = 0, green = 0, blue = 0, total = 0;
  const int64_t j0 = floorDiv(top, 16), j1 = bottom / 16;
  const int64_t i0 = floorDiv(left, 16), i1 = right / 16;
  const int32_t topWeight = static_cast<int32_t>(16 - floorMod(top, 16));
  const int32_t bottomWeight = static_cast<int32_t>(bottom % 16);
  const int32_t leftWeight = static_cast<int32_t>(16 - floorMod(left, 16));
  const int32_t rightWeight = static_cast<int32_t>(right % 16);
  for (int64_t j = j0; j <= j1; ++j) {
    const int32_t rowWeight = j == j0 ? topWeight : (j == j1 ? bottomWeight : 16);
    const bool rowInside = j >= 0 && j < h;
    for (int64_t i = i0; i <= i1; ++i) {
      const int32_t weight = rowWeight * (i == i0 ? leftWeight : (i == i1 ? rightWeight : 16));
      if (rowInside && i >= 0 && i < w) {
        const Colour c = src.get(static_cast<int32_t>(i), static_cast<int32_t>(j));
        red += weight * redOf(c);
        green += weight * greenOf(c);
        blue += weight * blueOf(c);
      } else {
        red += weight * fr;
        green += weight * fg;
        blue += weight * fb;
      }
      total += weight;
    }
  }
  if (total < 1) return false;
  out = rgb(red / total, green / total, blue / total);
  return true;
}

// The general path: every pixel as the rotation defines it, positions in
// 64 bits.
template <class Source, class Result>
void rotatePixels(const DirectRotationPlan &p, const Source &src, int32_t w, int32_t h, const Result &dst,
                  Colour frame) {
  const int32_t wr = static_cast<int32_t>(p.resultWidth), hr = static_cast<int32_t>(p.resultHeight);
  const int32_t halfW = wr - wr / 2, halfH = hr - hr / 2;

  for (int32_t row = 0; row < hr; ++row) {
    const int64_t y = row - halfH;
    const int64_t edge = leftEdge(p, y);
    enum { kNotStarted, kStarted, kEnded } run = kNotStarted;
    int64_t px = 0, py = 0;
    for (int32_t col = 0; col < wr; ++col) {
      const int64_t x = col - halfW;
      if (x < edge || run == kEnded) {
        dst.put(col, row, frame);
        continue;
      }
      int64_t left;
      if (run == kStarted) {
        left = (px + p.upX) / 65536;
        px -= p.stepX;
        py -= p.stepY;
      } else {
        freshPosition(p, x, y, px, py);
        left = (px + p.diagX) / 65536;
      }
      Colour c = frame;
      if (samplePixel(p, src, w, h, frame, px, py, left, c)) {
        run = kStarted;
      } else if (run == kStarted) {
        run = kEnded;
      }
      dst.put(col, row, c);
    }
  }
}

// Every result pixel, from stored values of one format on both sides or
// through the codecs (1-bit pictures bit by bit). Flattened: reached through
// the dispatcher's pointer, the kernel is no longer inlined into the member,
// and left to itself the compiler keeps the sample helpers out of its loop.
template <class Places>
__attribute__((flatten)) void rotateBuffers(const DirectRotationPlan &p, const PixelBuffer &src, const PixelBuffer &dst, Colour frame) {
  rotatePixels(p, Places::of(src), src.width(), src.height(), Places::of(dst), frame);
}

// --- the fast path: stored values of one format on both sides ---
//
// In 32-bit code positions are kept as a whole part and a 16-bit fraction
// in two 32-bit numbers, so that stepping and the footprint's bounds cost
// no 64-bit arithmetic (64-bit code keeps the position as it is). While a
// footprint lies wholly inside the picture every bound is non-negative, so
// rounding toward zero and rounding down agree, and the box, two or three
// source pixels each way for any angle below 90°, is summed with fixed row
// and column weights. Footprints that touch the picture's sides (or, on
// some odd angle, span another number of pixels) go through samplePixel
// with the positions rebuilt in 64 bits, exactly as on the general path.

// The sides and positions of pictures up to this size keep their whole
// parts far inside 32 bits (16 sixteenths × 2^20 pixels × a diagonal of √2).
constexpr int64_t kSplitLimit = int64_t{1} << 20;

#if defined(__x86_64__) || defined(_M_X64) || defined(__aarch64__)
// 64-bit code adds 64-bit numbers as cheaply as 32-bit ones: the position
// itself, its whole part taken by an arithmetic shift (rounding down).
struct Split {
  int64_t v;
};
inline Split split(int64_t v) { return {v}; }
inline int64_t joined(Split s) { return s.v; }
inline int32_t wholeOf(Split s) { return static_cast<int32_t>(s.v >> 16); }
inline Split sum(Split a, Split b) { return {a.v + b.v}; }
inline Split difference(Split a, Split b) { return {a.v - b.v}; }
inline int32_t fractionOf(Split s) { return static_cast<int32_t>(s.v & 0xFFFF); }
#else
// v = whole × 65536 + fraction, 0 ≤ fraction < 65536.
struct Split {
  int32_t whole, fraction;
};
inline Split split(int64_t v) {
  return {static_cast<int32_t>(v >> 16), static_cast<int32_t>(v & 0xFFFF)};
}
inline int64_t joined(Split s) { return static_cast<int64_t>(s.whole) * 65536 + s.fraction; }
inline int32_t wholeOf(Split s) { return s.whole; }
inline Split sum(Split a, Split b) {
  const int32_t f = a.fraction + b.fraction;
  return {a.whole + b.whole + (f >> 16), f & 0xFFFF};
}
inline Split difference(Split a, Split b) {
  const int32_t f = a.fraction - b.fraction;  // −65535 .. 65535
  return {a.whole - b.whole + (f >> 16), f & 0xFFFF};
}
inline int32_t fractionOf(Split s) { return s.fraction; }
#endif


// The weighted sums of a footprint inside the picture: three rows from
// `row` (rowBytes apart) and three columns from i0, with their weights (a
// weight 0 for a row or column the box does not reach), as 32-bit blue,
// green and red sums in lanes 0 to 2 (lane 3 never reaches the result).
// Each format reads only inside the row when column i0 + kReach − 1 is in
// the picture.
template <class Px>
struct Box;

#if defined(__SSE2__)
inline __m128i rowWeightVector(int32_t weight) {
  return _mm_load_si128(reinterpret_cast<const __m128i *>(kBoxWeightVectors.lanes[weight]));
}

// Columns 0 and 2 side by side in `even`, column 1 beside zeros in `odd`,
// each column's channels in 16-bit lanes: weighted by the columns and
// summed across in 32 bits.
inline __m128i columnSums(__m128i even, __m128i odd, const int32_t columnWeight[3]) {
  const __m128i w02 = _mm_set1_epi32(columnWeight[0] | (columnWeight[2] << 16));
  const __m128i w1 = _mm_set1_epi32(columnWeight[1]);
  return _mm_add_epi32(_mm_madd_epi16(even, w02), _mm_madd_epi16(odd, w1));
}

// Four pixels a row as 16-bit channels (blue, green, red, the unused
// byte), weighted by the row and summed down the rows (at most 255 × 48
// per channel): pixels 0 and 1 in `low`, 2 and 3 in `high`.
template <>
struct Box<Px32> {
  static constexpr int32_t kReach = 4;
  static __m128i sums(const uint8_t *row, intptr_t rowBytes, int32_t i0, const int32_t rowWeight[3],
                      const int32_t columnWeight[3]) {
    __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128();
    for (int k = 0; k < 3; ++k, row += rowBytes) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 4 * i0));
      const __m128i weight = rowWeightVector(rowWeight[k]);
      low = _mm_add_epi16(low, _mm_mullo_epi16(_mm_unpacklo_epi8(v, _mm_setzero_si128()), weight));
      high = _mm_add_epi16(high, _mm_mullo_epi16(_mm_unpackhi_epi8(v, _mm_setzero_si128()), weight));
    }
    return columnSums(_mm_unpacklo_epi16(low, high), _mm_unpackhi_epi16(low, high), columnWeight);
  }
};

// The row's bytes as they stand, widened to 16 bits (blue, green, red of
// pixel 0, then of pixel 1, ...), weighted and summed down the rows; the
// three columns are then lifted out by whole-register shifts, so no pixel
// is moved apart from its neighbours before the rows are summed.
template <>
struct Box<Px24> {
  static constexpr int32_t kReach = 6;  // 16 bytes from pixel i0
  static __m128i sums(const uint8_t *row, intptr_t rowBytes, int32_t i0, const int32_t rowWeight[3],
                      const int32_t columnWeight[3]) {
    __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128();
    for (int k = 0; k < 3; ++k, row += rowBytes) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 3 * i0));
      const __m128i weight = rowWeightVector(rowWeight[k]);
      low = _mm_add_epi16(low, _mm_mullo_epi16(_mm_unpacklo_epi8(v, _mm_setzero_si128()), weight));
      high = _mm_add_epi16(high, _mm_mullo_epi16(_mm_unpackhi_epi8(v, _mm_setzero_si128()), weight));
    }
    // low: b0 g0 r0 b1 g1 r1 b2 g2, high: r2 ...
    const __m128i column1 = _mm_srli_si128(low, 6);
    const __m128i column2 = _mm_or_si128(_mm_srli_si128(low, 12), _mm_slli_si128(high, 4));
    return columnSums(_mm_unpacklo_epi16(low, column2), _mm_unpacklo_epi16(column1, _mm_setzero_si128()),
                      columnWeight);
  }
};

// The 5-bit fields multiplied where they stand: each field masked in
// place (blue × 1, green × 32, red × 1024, at most 31744, inside a signed
// 16-bit lane) and multiplied by its tap's weight (row × column, at most
// 256) into 32-bit sums; rows 0 and 1 share a register. The sums are then
// scaled to the 8-bit channels the codec reads (the field times 8).
// The column weights 0, 1, 2 and a 0, twice over in 16-bit lanes, built
// from 32-bit halves: a 64-bit number made in 32-bit code would go through
// memory in two halves and be read back whole, which stalls.
inline __m128i columnLanes(int32_t c0, int32_t c1, int32_t c2) {
  const __m128i once = _mm_unpacklo_epi32(_mm_cvtsi32_si128(c0 | (c1 << 16)), _mm_cvtsi32_si128(c2));
  return _mm_unpacklo_epi64(once, once);
}

template <>
struct Box<Px16> {
  static constexpr int32_t kReach = 4;
  static __m128i sums(const uint8_t *row, intptr_t rowBytes, int32_t i0, const int32_t rowWeight[3],
                      const int32_t columnWeight[3]) {
    const uint8_t *first = row + 2 * i0;
    const __m128i v01 = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(first)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i *>(first + rowBytes)));
    const __m128i v2 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(first + 2 * rowBytes));
    const __m128i columns = columnLanes(columnWeight[0], columnWeight[1], columnWeight[2]);
    const __m128i w01 = _mm_mullo_epi16(
        _mm_unpacklo_epi64(rowWeightVector(rowWeight[0]), rowWeightVector(rowWeight[1])), columns);
    const __m128i w2 = _mm_mullo_epi16(rowWeightVector(rowWeight[2]), columns);
    auto field = [&](int mask) {
      const __m128i m = _mm_set1_epi16(static_cast<int16_t>(mask));
      return _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(v01, m), w01), _mm_madd_epi16(_mm_and_si128(v2, m), w2));
    };
    const __m128i blue = _mm_slli_epi32(field(0x001F), 3);
    const __m128i green = _mm_srli_epi32(field(0x03E0), 2);
    const __m128i red = _mm_srli_epi32(field(0x7C00), 7);
    // Each holds four partial sums; add them across into lanes 0 to 2.
    const __m128i blueGreen = _mm_add_epi32(_mm_unpacklo_epi32(blue, green), _mm_unpackhi_epi32(blue, green));
    const __m128i redZero = _mm_add_epi32(_mm_unpacklo_epi32(red, _mm_setzero_si128()),
                                          _mm_unpackhi_epi32(red, _mm_setzero_si128()));
    return _mm_add_epi32(_mm_unpacklo_epi64(blueGreen, redZero), _mm_unpackhi_epi64(blueGreen, redZero));
  }
};
#else
template <>
struct Box<Px32> {
  static constexpr int32_t kReach = 3;
};
template <>
struct Box<Px24> {
  static constexpr int32_t kReach = 3;
};
// The column weights 0, 1, 2 and a 0, twice over in 16-bit lanes, built
// from 32-bit halves: a 64-bit number made in 32-bit code would go through
// memory in two halves and be read back whole, which stalls.
inline __m128i columnLanes(int32_t c0, int32_t c1, int32_t c2) {
  const __m128i once = _mm_unpacklo_epi32(_mm_cvtsi32_si128(c0 | (c1 << 16)), _mm_cvtsi32_si128(c2));
  return _mm_unpacklo_epi64(once, once);
}

template <>
struct Box<Px16> {
  static constexpr int32_t kReach = 3;
};
#endif

// The average over a footprint inside the picture: three rows from `row`
// (rowBytes apart) and three columns from i0, with their weights.
template <class Px>
inline Colour averageBox(const uint8_t *row, intptr_t rowBytes, int32_t i0, const int32_t rowWeight[3],
                         const int32_t columnWeight[3]) {
  const uint32_t total = static_cast<uint32_t>((rowWeight[0] + rowWeight[1] + rowWeight[2]) *
                                               (columnWeight[0] + columnWeight[1] + columnWeight[2]));
  const uint32_t m = kBoxReciprocals.m[total];
#if defined(__SSE2__)
  const __m128i sums = Box<Px>::sums(row, rowBytes, i0, rowWeight, columnWeight);
  const __m128i mv = _mm_set1_epi32(static_cast<int>(m));
  const __m128i even = _mm_srli_epi64(_mm_mul_epu32(sums, mv), 31);
  const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(sums, 32), mv), 31);
  __m128i q = _mm_or_si128(even, _mm_slli_epi64(odd, 32));
  q = _mm_packs_epi32(q, q);
  q = _mm_packus_epi16(q, q);
  return static_cast<Colour>(_mm_cvtsi128_si32(q)) & 0xFFFFFF;
#else
  uint32_t red = 0, green = 0, blue = 0;
  for (int k = 0; k < 3; ++k, row += rowBytes) {
    for (int i = 0; i < 3; ++i) {
      const uint32_t weight = static_cast<uint32_t>(rowWeight[k] * columnWeight[i]);
      const Colour c = Px::read(row + (i0 + i) * Px::kBytes);
      red += weight * redOf(c);
      green += weight * greenOf(c);
      blue += weight * blueOf(c);
    }
  }
  auto divide = [m](uint32_t n) { return static_cast<int32_t>((uint64_t{n} * m) >> 31); };
  return rgb(divide(red), divide(green), divide(blue));
#endif
}

// The weights of a footprint's rows (or columns) from its first and last
// sixteenth, both ≥ 0, when it spans two or three pixels (the box is
// 16 × (cos θ + sin θ) + 1 > 16 sixteenths wide and at most 25); false for
// any other span.
inline bool spanOf(int32_t first, int32_t last, int32_t weight[3]) {
  const int32_t n = (last >> 4) - (first >> 4);
  if (n < 1 || n > 2) return false;
  // Without branches: n changes from one pixel to the next as the
  // footprint slides, and a mispredicted branch costs more than the masks.
  const int32_t two = -(n - 1);  // all ones when n = 2, else 0
  weight[0] = 16 - (first & 15);
  weight[1] = ((last & 15) & ~two) | (16 & two);
  weight[2] = (last & 15) & two;
  return true;
}

constexpr int32_t kStrip = kRotationStrip;

// The queued boxes from the first'th on, averaged and written one at a time.
template <class Px>
void averageQueued(const BoxQueue &q, int32_t first, const uint8_t *pixels, intptr_t rowBytes, uint8_t *out) {
  for (int32_t k = first; k < q.n; ++k) {
    const int32_t rw[3] = {q.rowWeight[0][k], q.rowWeight[1][k], q.rowWeight[2][k]};
    const int32_t cw[3] = {q.columnWeight[0][k], q.columnWeight[1][k], q.columnWeight[2][k]};
    const uint8_t *box = pixels + q.row[k] * rowBytes + static_cast<intptr_t>(q.column[k]) * Px::kBytes;
#if defined(__SSE2__)
    // The rows the tile's next rows reach: the walk crosses the source
    // diagonally, where the hardware's prefetcher does not follow.
    _mm_prefetch(prefetchAddress(box, rowBytes), _MM_HINT_T0);
#endif
    Px::write(out + static_cast<intptr_t>(q.at[k]) * Px::kBytes, averageBox<Px>(box, rowBytes, 0, rw, cw));
  }
}

#if defined(__SSE2__)
// The next pixels of a started run four at a time, while all four
// footprints of a group lie inside the picture and span two or three pixels
// each way. The four bounds (top, bottom, left, right) of the run's first
// pixel are split once into a whole part and a fraction; each group's
// bounds are then those fractions less 1 to 4 steps more (at most
// kLongestRun steps of under 16 × 65536 each, below 2^30, so 32-bit lanes
// hold them), shifted to whole sixteenths and added to the whole parts:
// exactly the bounds the walk would find one pixel at a time, with no
// per-group work on the position itself (in 32-bit code two numbers each,
// which the loop could not keep in registers).
struct FourSteps {
  __m128i y, x, xBefore;  // 1..4 steps of stepY and of stepX, and 0..3 of stepX
  __m128i fourY, fourX;   // 4 steps of each, in every lane
  __m128i lastRow, lastColumn;
};

constexpr int32_t kLongestRun = 1024;

// The whole part of each lane's bound, from its base's whole part and its
// fraction less the lane's steps.
inline __m128i boundsOf(__m128i whole, __m128i fraction, __m128i steps) {
  return _mm_add_epi32(whole, _mm_srai_epi32(_mm_sub_epi32(fraction, steps), 16));
}

// The weights of four spans from their first and last sixteenths and the
// pixel count less one (1 or 2), as spanOf gives them.
inline void spanWeights(__m128i first, __m128i last, __m128i n, __m128i out[3]) {
  const __m128i fifteen = _mm_set1_epi32(15), sixteen = _mm_set1_epi32(16);
  const __m128i two = _mm_cmpeq_epi32(n, _mm_set1_epi32(2));
  const __m128i tail = _mm_and_si128(last, fifteen);
  out[0] = _mm_sub_epi32(sixteen, _mm_and_si128(first, fifteen));
  out[1] = _mm_or_si128(_mm_andnot_si128(two, tail), _mm_and_si128(two, sixteen));
  out[2] = _mm_and_si128(two, tail);
}

// Queues the groups of four from column col on (the run at (px, py) before
// it) up to `end`, and returns how many pixels it queued (a multiple of 4).
inline int32_t queueGroups(const FourSteps &f, Split px, Split py, Split upX, Split upY, Split below,
                           Split rightOf, int32_t col, int32_t end, BoxQueue &q) {
  const Split t = sum(py, upY), b = sum(py, below), l = sum(px, upX), r = sum(px, rightOf);
  const __m128i topWhole = _mm_set1_epi32(wholeOf(t)), topFraction = _mm_set1_epi32(fractionOf(t));
  const __m128i bottomWhole = _mm_set1_epi32(wholeOf(b)), bottomFraction = _mm_set1_epi32(fractionOf(b));
  const __m128i leftWhole = _mm_set1_epi32(wholeOf(l)), leftFraction = _mm_set1_epi32(fractionOf(l));
  const __m128i rightWhole = _mm_set1_epi32(wholeOf(r)), rightFraction = _mm_set1_epi32(fractionOf(r));
  const int32_t last = std::min(end, col + kLongestRun);
  __m128i ySteps = f.y, xSteps = f.x, xBefore = f.xBefore;
  __m128i at = _mm_add_epi32(_mm_set1_epi32(col), _mm_setr_epi32(0, 1, 2, 3));
  int32_t c = col, n = q.n;
  for (; c + 4 <= last; c += 4) {
    const __m128i top = boundsOf(topWhole, topFraction, ySteps);
    const __m128i bottom = boundsOf(bottomWhole, bottomFraction, ySteps);
    const __m128i left = boundsOf(leftWhole, leftFraction, xBefore);
    const __m128i right = boundsOf(rightWhole, rightFraction, xSteps);
    const __m128i top4 = _mm_srai_epi32(top, 4), left4 = _mm_srai_epi32(left, 4);
    const __m128i rows = _mm_sub_epi32(_mm_srai_epi32(bottom, 4), top4);
    const __m128i columns = _mm_sub_epi32(_mm_srai_epi32(right, 4), left4);
    // Each test leaves its failure in a lane's sign bit, so that few
    // vectors stay live (the 32-bit build has 8 registers): the first
    // pixel row and column are ≥ 0 (as the bounds are, the shift rounding
    // down) and below their limits (the differences, all far inside 32 bits,
    // are negative), and the spans less one, ORed, have no bit above the
    // lowest (a nonzero x makes x or −x negative).
    const __m128i one = _mm_set1_epi32(1);
    const __m128i spans = _mm_andnot_si128(one, _mm_or_si128(_mm_sub_epi32(rows, one), _mm_sub_epi32(columns, one)));
    const __m128i below = _mm_and_si128(_mm_sub_epi32(top4, f.lastRow), _mm_sub_epi32(left4, f.lastColumn));
    __m128i fails = _mm_or_si128(_mm_or_si128(top4, left4), _mm_xor_si128(below, _mm_set1_epi32(-1)));
    fails = _mm_or_si128(fails, _mm_or_si128(spans, _mm_sub_epi32(_mm_setzero_si128(), spans)));
    if (_mm_movemask_ps(_mm_castsi128_ps(fails)) != 0) break;
    __m128i rw[3], cw[3];
    spanWeights(top, bottom, rows, rw);
    spanWeights(left, right, columns, cw);
    auto store = [n](int32_t *to, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(to + n), v); };
    store(q.row, top4);
    store(q.column, left4);
    store(q.at, at);
    for (int k = 0; k < 3; ++k) {
      store(q.rowWeight[k], rw[k]);
      store(q.columnWeight[k], cw[k]);
    }
    n += 4;
    at = _mm_add_epi32(at, _mm_set1_epi32(4));
    ySteps = _mm_add_epi32(ySteps, f.fourY);
    xSteps = _mm_add_epi32(xSteps, f.fourX);
    xBefore = _mm_add_epi32(xBefore, f.fourX);
  }
  q.n = n;
  return c - col;
}
#endif

// The boxes taken two at a time by a wider loop before the one-at-a-time
// loop takes the rest: none here, the AVX2 rows name averagePairsAvx2.
using PairAverager = int32_t (*)(const BoxQueue &, const uint8_t *, intptr_t, uint8_t *);
inline int32_t noPairs(const BoxQueue &, const uint8_t *, intptr_t, uint8_t *) { return 0; }

template <class Px, PairAverager Pairs>
void rotateStoredFast(const DirectRotationPlan &p, const PixelBuffer &src, const PixelBuffer &dst, Colour frame) {
  const int32_t w = src.width(), h = src.height();
  if (p.resultWidth > kSplitLimit || p.resultHeight > kSplitLimit || w > kSplitLimit || h > kSplitLimit) {
    return rotateBuffers<StoredPlaces<Px>>(p, src, dst, frame);
  }
  const StoredPlaces<Px> places = StoredPlaces<Px>::of(src);
  const int32_t wr = static_cast<int32_t>(p.resultWidth), hr = static_cast<int32_t>(p.resultHeight);
  const int32_t halfW = wr - wr / 2, halfH = hr - hr / 2;
  const Split step{split(p.stepX)}, stepY{split(p.stepY)};
  const Split upX{split(p.upX)}, upY{split(p.upY)}, diagX{split(p.diagX)};
  const Split below{split(p.stepY + 65535)}, rightOf{split(65535)};
  const uint8_t *pixels = src.pixels();
  const intptr_t rowBytes = src.rowBytes();
  constexpr int32_t kReach = Box<Px>::kReach;
#if defined(__SSE2__)
  // The steps are below 16 × 65536 each way, so four of them fit 32 bits.
  const int32_t sx = static_cast<int32_t>(p.stepX), sy = static_cast<int32_t>(p.stepY);
  const FourSteps four{_mm_setr_epi32(sy, 2 * sy, 3 * sy, 4 * sy), _mm_setr_epi32(sx, 2 * sx, 3 * sx, 4 * sx),
                       _mm_setr_epi32(0, sx, 2 * sx, 3 * sx),     _mm_set1_epi32(4 * sy),
                       _mm_set1_epi32(4 * sx),                    _mm_set1_epi32(h - 2),
                       _mm_set1_epi32(w - kReach + 1)};
#endif

  // The result is walked in tiles, a band of rows at a time and across the
  // band a strip of columns at a time, each row carrying its run from one
  // strip to the next: the source pixels a tile reads stay within a few
  // hundred source rows, where a whole result row would read diagonally
  // across all of them. Each row still takes its pixels in order from left
  // to right.
  struct RowState {
    uint8_t *out;
    int64_t y;
    int32_t col;  // the next column to produce
    bool started;
    Split px, py;
  };
  constexpr int32_t kBand = 64;
  RowState rows[kBand];
  BoxQueue queue;
  for (int32_t band = 0; band < hr; band += kBand) {
    const int32_t bandRows = std::min(kBand, hr - band);
    for (int32_t k = 0; k < bandRows; ++k) {
      RowState &r = rows[k];
      r.out = dst.row(band + k);
      r.y = band + k - halfH;
      r.started = false;
      r.px = r.py = Split{};
      // Columns left of the picture's side (with its margin) are frame.
      r.col = static_cast<int32_t>(std::clamp<int64_t>(leftEdge(p, r.y) + halfW, 0, wr));
      for (int32_t col = 0; col < r.col; ++col) Px::write(r.out + col * Px::kBytes, frame);
    }
    for (int32_t stripEnd = kStrip;; stripEnd += kStrip) {
      const int32_t end = std::min(stripEnd, wr);
      for (int32_t k = 0; k < bandRows; ++k) {
        RowState &r = rows[k];
        uint8_t *out = r.out;
        Split px = r.px, py = r.py;
        bool started = r.started;
        int32_t col = r.col;
        queue.n = 0;
        while (col < end) {
#if defined(__SSE2__)
          if (started && col + 4 <= end) {
            // The position after the queued pixels, from the int64 count of
            // steps: the same number the walk reaches one step at a time.
            const int32_t queued = queueGroups(four, px, py, upX, upY, below, rightOf, col, end, queue);
            if (queued > 0) {
              px = difference(px, split(int64_t{queued} * p.stepX));
              py = difference(py, split(int64_t{queued} * p.stepY));
              col += queued;
              continue;
            }
          }
#endif
          Split left;
          if (started) {
            left = sum(px, upX);
            px = difference(px, step);
            py = difference(py, stepY);
          } else {
            int64_t x64 = 0, y64 = 0;
            freshPosition(p, col - halfW, r.y, x64, y64);
            px = split(x64);
            py = split(y64);
            left = sum(px, diagX);
          }
          const int32_t top = wholeOf(sum(py, upY)), bottom = wholeOf(sum(py, below));
          const int32_t right = wholeOf(sum(px, rightOf)), leftmost = wholeOf(left);
          int32_t rowWeight[3], columnWeight[3];
          if (top >= 0 && leftmost >= 0 && (top >> 4) + 2 < h && (leftmost >> 4) + kReach <= w &&
              spanOf(top, bottom, rowWeight) && spanOf(leftmost, right, columnWeight)) {
            queue.push(top >> 4, leftmost >> 4, col, rowWeight, columnWeight);
            started = true;
            ++col;
            continue;
          }
          Colour c = frame;
          if (samplePixel(p, places, w, h, frame, joined(px), joined(py), joined(left) / 65536, c)) {
            started = true;
          } else if (started) {
            // The run has left the picture: the rest of the row is frame.
            for (; col < wr; ++col) Px::write(out + col * Px::kBytes, frame);
            break;
          }
          Px::write(out + col * Px::kBytes, c);
          ++col;
        }
        averageQueued<Px>(queue, Pairs(queue, pixels, rowBytes, out), pixels, rowBytes, out);
        r.px = px;
        r.py = py;
        r.started = started;
        r.col = col;
      }
      if (end == wr) break;
    }
  }
}

using Rotate = void (*)(const DirectRotationPlan &, const PixelBuffer &, const PixelBuffer &, Colour);

constexpr FastPathTable<Rotate, 2, 6> kRotatePaths{{
    {everyBuffer<2>(FormatKey::kRgb32), rotateStoredFast<Px32, averagePairsAvx2<Px32>>, Isa::kAvx2},
    {everyBuffer<2>(FormatKey::kRgb24), rotateStoredFast<Px24, averagePairsAvx2<Px24>>, Isa::kAvx2},
    {everyBuffer<2>(FormatKey::kRgb16), rotateStoredFast<Px16, averagePairsAvx2<Px16>>, Isa::kAvx2},
    {everyBuffer<2>(FormatKey::kRgb32), rotateStoredFast<Px32, noPairs>},
    {everyBuffer<2>(FormatKey::kRgb24), rotateStoredFast<Px24, noPairs>},
    {everyBuffer<2>(FormatKey::kRgb16), rotateStoredFast<Px16, noPairs>},
}};

}  // namespace

DirectRotationPlan planDirectRotation(int32_t w, int32_t h, double rotation) {
  DirectRotationPlan p{};
  p.quarterTurns = static_cast<int32_t>(std::floor(rotation / 90.0));
  const double rho = rotation - 90.0 * p.quarterTurns;
  p.theta = rho * 2.0 * kPi / 360.0;

  // The bounding box of the picture turned by θ, and its corners relative
  // to the result's centre.
  const double r = std::sqrt(static_cast<double>(int64_t{w} * w + int64_t{h} * h) / 4.0);
  const double d = 2.0 * r;
  const double alpha = std::atan(static_cast<double>(h) / static_cast<double>(w));
  const double a1 = normalised(alpha + p.theta);
  const double a2 = normalised(kPi - alpha + p.theta);
  const double a3 = normalised(alpha + kPi + p.theta);
  const double a4 = normalised(p.theta - alpha);
  const double c1x = r * std::cos(a1), c1y = r * std::sin(a1);
  const double c2x = r * std::cos(a2), c2y = r * std::sin(a2);
  const double c3x = r * std::cos(a3), c3y = r * std::sin(a3);
  p.resultWidth = saturatedInt(std::ceil(d * std::cos(a4)));
  p.resultHeight = saturatedInt(std::ceil(d * std::sin(a1)));

  // The picture's left side: from c1 to c2 and from c2 to c3.
  p.cornerY = c2y;
  p.toCornerSlope = (c2x - c1x) / (c2y - c1y);
  p.toCornerOffset = c2x - p.toCornerSlope * c2y;
  p.fromCornerSlope = (c3x - c2x) / (c3y - c2y);
  p.fromCornerOffset = c2x - p.fromCornerSlope * c2y;

  // The source centre in sixteenths, and the source displacements of one
  // result pixel to the left, one up, and one up and left.
  p.cx = p.resultWidth / 2 - (p.resultWidth - int64_t{16} * w) / 2;
  p.cy = p.resultHeight / 2 - (p.resultHeight - int64_t{16} * h) / 2;
  auto fixed = [](double v) { return saturatedInt(std::trunc(v * 16 * 65536)); };
  p.stepX = fixed(std::cos(kPi - p.theta));
  p.stepY = fixed(std::sin(kPi - p.theta));
  p.upX = fixed(std::cos(kThreeHalvesPi - p.theta));
  p.upY = fixed(std::sin(kThreeHalvesPi - p.theta));
  p.diagX = fixed(std::sqrt(2.0) * std::cos(kFiveQuartersPi - p.theta));
  return p;
}

HostObject FreeRotateDirect(HostObject pic, double rotation, uint32_t frameColour) {
  clearLastError();
  if (rotationRefused(pic, rotation)) return nullptr;

  const int32_t k = static_cast<int32_t>(std::floor(rotation / 90.0));
  const double rho = rotation - 90.0 * k;
  HostObject turned = FlipRotate(pic, false, false, k);
  if (rho == 0.0) return turned;  // with the mask FlipRotate moved, and its last error
  if (turned == nullptr) return nullptr;

  // The quarter-turned picture is released on every path, after the buffer
  // that views it is closed.
  const host::Owned owned(turned);
  PixelBuffer source;
  if (!source.openPicture(turned)) return ops::fail(kIntermediateLock);
  const DirectRotationPlan plan = planDirectRotation(source.width(), source.height(), rotation);
  PixelBuffer result;
  if (!createPicture(result, plan.resultWidth, plan.resultHeight, ops::resultDepth(source))) {
    return ops::fail(kResultLock);
  }
  choosePath<Rotate>(rotateBuffers<CodecPlaces>, formatKeys(source, result), kRotatePaths)(plan, source, result,
                                                                                  frameColour & 0xFFFFFF);
  return result.handOver();
}

}  // namespace kvt::geometry
