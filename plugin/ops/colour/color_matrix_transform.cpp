// Colour-matrix transform: each colour, as a row vector of red, green and
// blue, multiplied by a KVT_ColorMatrix, inside a selection or blended in
// through the weights of a mask.
//
// The matrix is read once per call and turned into fixed-point coefficients
// with ten fractional bits. Channel sums are taken in 32 bits when the
// coefficients cannot make them overflow, else in 64 bits; the two give the
// same numbers wherever 32 bits suffice, so the choice is made once per call
// and the arithmetic is written once.
#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "classes/color_matrix.h"
#include "ops/colour/channel_map.h"
#include "ops/colour/colour.h"
#include "ops/op_support.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"
#include "pixels/selection.h"
#include "shell/errors.h"

namespace kvt::colour {
namespace {

using ops::fail;

// Element × 1024 truncated toward zero; values beyond the 32-bit range
// saturate and NaN gives 0.
int32_t fixedPoint(double element) {
  double v = element * 1024.0;
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

struct Coefficients {
  int32_t k[9];  // k(i, j) at 3 × i + j, as in the matrix
  bool sumsFit32;
};

Coefficients coefficientsOf(const ColorMatrixRecord &m) {
  Coefficients c{};
  for (int i = 0; i < 9; ++i) c.k[i] = fixedPoint(m.element[i]);
  // A sum of three channel products (channels up to 255) fits 32 bits when
  // 255 × the sum of a column's magnitudes does; so does every blend.
  c.sumsFit32 = true;
  for (int j = 0; j < 3; ++j) {
    int64_t magnitude = std::llabs(int64_t{c.k[j]}) + std::llabs(int64_t{c.k[3 + j]}) + std::llabs(int64_t{c.k[6 + j]});
    if (255 * magnitude > INT32_MAX) c.sumsFit32 = false;
  }
  return c;
}

// T(j) = (c0 × k(0, j) + c1 × k(1, j) + c2 × k(2, j)) / 1024, the division
// truncating toward zero.
template <class Acc>
struct Transformed {
  Acc t[3];
  Transformed(const int32_t *k, Colour c) {
    Acc r = redOf(c), g = greenOf(c), b = blueOf(c);
    for (int j = 0; j < 3; ++j) t[j] = (r * k[j] + g * k[3 + j] + b * k[6 + j]) / 1024;
  }
};

template <class Acc>
int32_t clamp(Acc v) {
  return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int32_t>(v));
}

template <class Acc>
struct MatrixOp {
  Coefficients c;
  Colour operator()(Colour colour) const {
    Transformed<Acc> t(c.k, colour);
    return rgb(clamp(t.t[0]), clamp(t.t[1]), clamp(t.t[2]));
  }
};

// (T(j) × w + c(j) × (255 − w)) / 255 toward zero, then clamped: T(j) enters
// the blend unclamped.
template <class Acc>
struct WeightedMatrixOp {
  Coefficients c;
  static int32_t blend(Acc t, int32_t s, int32_t w) { return clamp<Acc>((t * w + Acc(s) * (255 - w)) / 255); }
  Colour operator()(Colour colour, uint8_t weight) const {
    Transformed<Acc> t(c.k, colour);
    int32_t w = weight;
    return rgb(blend(t.t[0], redOf(colour), w), blend(t.t[1], greenOf(colour), w), blend(t.t[2], blueOf(colour), w));
  }
};

// --- SSE2 kernels, for matrices whose coefficients all fit 16 bits ---
//
// Eight pixels at a time: their channels in 16-bit lanes, each result
// channel's sum r × k(0, j) + g × k(1, j) taken by one multiply-add of the
// red and green lanes paired and b × k(2, j) by one of the blue lanes paired
// with 0, in 32 bits (three products of at most 255 × 32767 fit), divided by
// 1024 toward zero (a negative sum gains 1023 before the arithmetic shift),
// then clamped to 0 to 255. The last pixels of a run go through MatrixOp.

bool fits16(const Coefficients &c) {
  for (int32_t k : c.k) {
    if (k < -32768 || k > 32767) return false;
  }
  return true;
}

struct MatrixVectors {
  __m128i rg[3], b0[3];
  explicit MatrixVectors(const Coefficients &c) {
    for (int j = 0; j < 3; ++j) {
      rg[j] = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(c.k[3 + j]) << 16) |
                                                  (static_cast<uint32_t>(c.k[j]) & 0xFFFFu)));
      b0[j] = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(c.k[6 + j]) & 0xFFFFu));
    }
  }
  static __m128i quotient(__m128i sum) {
    const __m128i bias = _mm_and_si128(_mm_srai_epi32(sum, 31), _mm_set1_epi32(1023));
    return _mm_srai_epi32(_mm_add_epi32(sum, bias), 10);
  }
  // Result channel j of eight pixels, clamped, in 16-bit lanes.
  __m128i channel(int j, __m128i r, __m128i g, __m128i b) const {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(r, g), rg[j]),
                                     _mm_madd_epi16(_mm_unpacklo_epi16(b, zero), b0[j]));
    const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(r, g), rg[j]),
                                     _mm_madd_epi16(_mm_unpackhi_epi16(b, zero), b0[j]));
    const __m128i t = _mm_packs_epi32(quotient(lo), quotient(hi));
    return _mm_min_epi16(_mm_max_epi16(t, zero), _mm_set1_epi16(255));
  }
  // Four pixels' words (blue in the low byte, top byte ignored) twice into
  // the channels of eight pixels.
  static void split(__m128i v0, __m128i v1, __m128i *r, __m128i *g, __m128i *b) {
    const __m128i low = _mm_set1_epi32(0xFF);
    *b = _mm_packs_epi32(_mm_and_si128(v0, low), _mm_and_si128(v1, low));
    *g = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(v0, 8), low), _mm_and_si128(_mm_srli_epi32(v1, 8), low));
    *r = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(v0, 16), low), _mm_and_si128(_mm_srli_epi32(v1, 16), low));
  }
  // Eight 0x00RRGGBB words from the result channels.
  static void join(__m128i r, __m128i g, __m128i b, __m128i *w0, __m128i *w1) {
    const __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
    *w0 = _mm_unpacklo_epi16(bg, r);
    *w1 = _mm_unpackhi_epi16(bg, r);
  }
  void eight(__m128i r, __m128i g, __m128i b, __m128i *tr, __m128i *tg, __m128i *tb) const {
    *tr = channel(0, r, g, b);
    *tg = channel(1, r, g, b);
    *tb = channel(2, r, g, b);
  }

  void row(const uint8_t *s, uint8_t *d, int32_t n, const MatrixOp<int32_t> &op, Px32) const {
    int32_t i = 0;
    for (; i + 8 <= n; i += 8, s += 32, d += 32) {
      __m128i r, g, b, tr, tg, tb, w0, w1;
      split(simd::load(s), simd::load(s + 16), &r, &g, &b);
      eight(r, g, b, &tr, &tg, &tb);
      join(tr, tg, tb, &w0, &w1);
      simd::store(d, w0);
      simd::store(d + 16, w1);
    }
    for (; i < n; ++i, s += 4, d += 4) Px32::write(d, op(Px32::read(s)));
  }
  static uint32_t word(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  void row(const uint8_t *s, uint8_t *d, int32_t n, const MatrixOp<int32_t> &op, Px24) const {
    int32_t i = 0;
    // Each pixel is read as a whole word, so the last word of eight pixels
    // reaches the first byte of a ninth: the vector loop stops one pixel early.
    for (; i + 9 <= n; i += 8, s += 24, d += 24) {
      const __m128i v0 = _mm_set_epi32(static_cast<int32_t>(word(s + 9)), static_cast<int32_t>(word(s + 6)),
                                       static_cast<int32_t>(word(s + 3)), static_cast<int32_t>(word(s)));
      const __m128i v1 = _mm_set_epi32(static_cast<int32_t>(word(s + 21)), static_cast<int32_t>(word(s + 18)),
                                       static_cast<int32_t>(word(s + 15)), static_cast<int32_t>(word(s + 12)));
      __m128i r, g, b, tr, tg, tb, w0, w1;
      split(v0, v1, &r, &g, &b);
      eight(r, g, b, &tr, &tg, &tb);
      join(tr, tg, tb, &w0, &w1);
      alignas(16) uint32_t out[8];
      _mm_store_si128(reinterpret_cast<__m128i *>(out), w0);
      _mm_store_si128(reinterpret_cast<__m128i *>(out + 4), w1);
      for (int k = 0; k < 8; ++k) std::memcpy(d + 3 * k, &out[k], 3);
    }
    for (; i < n; ++i, s += 3, d += 3) Px24::write(d, op(Px24::read(s)));
  }
  void row(const uint8_t *s, uint8_t *d, int32_t n, const MatrixOp<int32_t> &op, Px16) const {
    const __m128i top5 = _mm_set1_epi16(0xF8);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8, s += 16, d += 16) {
      const __m128i v = simd::load(s);
      const __m128i r = _mm_and_si128(_mm_srli_epi16(v, 7), top5);
      const __m128i g = _mm_and_si128(_mm_srli_epi16(v, 2), top5);
      const __m128i b = _mm_and_si128(_mm_slli_epi16(v, 3), top5);
      __m128i tr, tg, tb;
      eight(r, g, b, &tr, &tg, &tb);
      const __m128i o = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(tr, 3), 10),
                                                  _mm_slli_epi16(_mm_srli_epi16(tg, 3), 5)),
                                     _mm_srli_epi16(tb, 3));
      simd::store(d, o);
    }
    for (; i < n; ++i, s += 2, d += 2) Px16::write(d, op(Px16::read(s)));
  }
};

using MatrixFn = void (*)(const PixelBuffer &, const PixelBuffer &, const Selection &, const MatrixOp<int32_t> &);

template <class Px>
void matrixKernel(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const MatrixOp<int32_t> &op) {
  const MatrixVectors vectors(op.c);
  walkStored<Px, CopyThroughCodec>(src, dst, sel, false, [&](const uint8_t *s, uint8_t *d, int32_t n) {
    vectors.row(s, d, n, op, Px{});
  });
}

constexpr FastPathTable<MatrixFn, 2, 3> kMatrixKernels{{
    {everyBuffer<2>(FormatKey::kRgb32), &matrixKernel<Px32>, Isa::kSse2},
    {everyBuffer<2>(FormatKey::kRgb24), &matrixKernel<Px24>, Isa::kSse2},
    {everyBuffer<2>(FormatKey::kRgb16), &matrixKernel<Px16>, Isa::kSse2},
}};

// The source's depth when it is 16, 24 or 32, else 16.
int32_t matrixResultDepth(const PixelBuffer &source) {
  int32_t d = source.depth();
  return d == 16 || d == 24 || d == 32 ? d : 16;
}

// The first checks of both members: a nil matrix replaces the code of a nil
// picture or mask.
int32_t checkArguments(HostObject pic, bool maskMissing, const ColorMatrixRecord *m) {
  int32_t code = kNoError;
  if (pic == nullptr) {
    code = kSourceNil;
  } else if (maskMissing) {
    code = kMaskNil;
  }
  if (m == nullptr) code = kColorMatrixNil;
  return code;
}

}  // namespace

HostObject AdjustRGBByMatrix(HostObject pic, HostObject rect, HostObject cm) {
  const ColorMatrixRecord *m = colorMatrixData(cm);
  auto checks = [&] { return checkArguments(pic, false, m); };
  return ops::adjustSelection(pic, rect, checks, matrixResultDepth, [&](auto &source, auto &result, auto &sel) {
    const Coefficients c = coefficientsOf(*m);
    if (fits16(c)) {
      using Loop = loops::MapSelection<MatrixOp<int32_t>>;
      static constexpr auto kScalar = sameStoredRgbPaths<2, Loop>();
      choosePath(&Loop::run<CodecPixels>, formatKeys(source, result), kMatrixKernels, kScalar)(
          source, result, sel, MatrixOp<int32_t>{c});
    } else if (c.sumsFit32) {
      mapSelection(source, result, sel, MatrixOp<int32_t>{c});
    } else {
      mapSelection(source, result, sel, MatrixOp<int64_t>{c});
    }
  });
}

HostObject AdjustRGBByMatrixWithMask(HostObject pic, HostObject mask, HostObject cm) {
  const ColorMatrixRecord *m = colorMatrixData(cm);
  auto checks = [&] { return checkArguments(pic, mask == nullptr, m); };
  return ops::adjustMasked(pic, mask, checks, matrixResultDepth, [&](auto &source, auto &maskBuffer, auto &result) {
    const Coefficients c = coefficientsOf(*m);
    if (c.sumsFit32) {
      mapWeighted(source, maskBuffer, result, WeightedMatrixOp<int32_t>{c});
    } else {
      mapWeighted(source, maskBuffer, result, WeightedMatrixOp<int64_t>{c});
    }
  });
}

}  // namespace kvt::colour
