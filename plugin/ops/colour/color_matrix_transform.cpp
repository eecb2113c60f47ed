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
#include "ops/colour/matrix_lanes.h"
#include "ops/colour/weighted_lanes.h"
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

// --- vector kernels (matrix_lanes.h), for matrices whose coefficients all
// fit 16 bits; the last pixels of each run go through MatrixOp ---

bool fits16(const Coefficients &c) {
  for (int32_t k : c.k) {
    if (k < -32768 || k > 32767) return false;
  }
  return true;
}

int32_t matrixRun32Sse2(const uint8_t *s, uint8_t *d, int32_t n, const MatrixCoefficients &k) {
  return MatrixLanes<MatrixSse2Ops>::run32(s, d, n, k);
}
int32_t matrixRun24Sse2(const uint8_t *s, uint8_t *d, int32_t n, const MatrixCoefficients &k) {
  return MatrixLanes<MatrixSse2Ops>::run24(s, d, n, k);
}
int32_t matrixRun16Sse2(const uint8_t *s, uint8_t *d, int32_t n, const MatrixCoefficients &k) {
  return MatrixLanes<MatrixSse2Ops>::run16(s, d, n, k);
}

using MatrixFn = void (*)(const PixelBuffer &, const PixelBuffer &, const Selection &, const MatrixOp<int32_t> &);

template <class Px, MatrixRun kRun>
void matrixKernel(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const MatrixOp<int32_t> &op) {
  MatrixCoefficients k;
  for (int i = 0; i < 9; ++i) k.k[i] = op.c.k[i];
  walkStored<Px, CopyThroughCodec>(src, dst, sel, false, [&](const uint8_t *s, uint8_t *d, int32_t n) {
    const int32_t done = kRun(s, d, n, k);
    applyStored<Px>(s + done * Px::kBytes, d + done * Px::kBytes, n - done, op);
  });
}

constexpr FastPathTable<MatrixFn, 2, 6> kMatrixKernels{{
    {everyBuffer<2>(FormatKey::kRgb32), &matrixKernel<Px32, matrixRun32Avx2>, Isa::kAvx2},
    {everyBuffer<2>(FormatKey::kRgb24), &matrixKernel<Px24, matrixRun24Avx2>, Isa::kAvx2},
    {everyBuffer<2>(FormatKey::kRgb16), &matrixKernel<Px16, matrixRun16Avx2>, Isa::kAvx2},
    {everyBuffer<2>(FormatKey::kRgb32), &matrixKernel<Px32, matrixRun32Sse2>, Isa::kSse2},
    {everyBuffer<2>(FormatKey::kRgb24), &matrixKernel<Px24, matrixRun24Sse2>, Isa::kSse2},
    {everyBuffer<2>(FormatKey::kRgb16), &matrixKernel<Px16, matrixRun16Sse2>, Isa::kSse2},
}};

// Four pixels of the mask form, for coefficients that fit 16 bits: each
// T(j) by two multiply-adds, divided by 1024 toward zero (it enters the
// blend unclamped, so the rounding matters here), then blended with the
// source channel and clamped. A negative blend gives 0; for the others
// (x + 1 + (x >> 8)) >> 8 is x / 255 below 65280 and at least 256 from
// there on, so the saturating packs to bytes finish the clamp.
struct WeightedMatrixFour {
  __m128i rg[3], b0[3];
  explicit WeightedMatrixFour(const WeightedMatrixOp<int32_t> &op) {
    for (int j = 0; j < 3; ++j) {
      rg[j] = weighted::pair(_mm_set1_epi32(op.c.k[j]), _mm_set1_epi32(op.c.k[3 + j]));
      b0[j] = _mm_set1_epi32(op.c.k[6 + j] & 0xFFFF);
    }
  }
  void prepare(const Colour *, int32_t) {}
  __m128i operator()(__m128i c, __m128i w, int32_t) const {
    using namespace weighted;
    const __m128i source[3] = {red(c), green(c), blue(c)};
    const __m128i rgPair = pair(source[0], source[1]), wp = weightPairs(w);
    __m128i q[3];
    for (int j = 0; j < 3; ++j) {
      const __m128i sum = _mm_add_epi32(_mm_madd_epi16(rgPair, rg[j]), _mm_madd_epi16(source[2], b0[j]));
      const __m128i bias = _mm_and_si128(_mm_srai_epi32(sum, 31), _mm_set1_epi32(1023));
      const __m128i t = _mm_srai_epi32(_mm_add_epi32(sum, bias), 10);
      __m128i x = _mm_madd_epi16(pair(t, source[j]), wp);
      x = _mm_andnot_si128(_mm_srai_epi32(x, 31), x);
      q[j] = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(x, _mm_set1_epi32(1)), _mm_srli_epi32(x, 8)), 8);
    }
    // Bytes blue 0 to 3, green 0 to 3, red 0 to 3, then interleaved into
    // 0x00RRGGBB words.
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_packus_epi16(_mm_packs_epi32(q[2], q[1]), _mm_packs_epi32(q[0], zero));
    const __m128i blueGreen = _mm_unpacklo_epi8(v, _mm_srli_si128(v, 4));
    const __m128i redZero = _mm_unpacklo_epi8(_mm_srli_si128(v, 8), zero);
    return _mm_unpacklo_epi16(blueGreen, redZero);
  }
};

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
    if (fits16(c)) {
      weighted::mapWeightedFour<WeightedMatrixFour>(source, maskBuffer, result, WeightedMatrixOp<int32_t>{c});
    } else if (c.sumsFit32) {
      mapWeighted(source, maskBuffer, result, WeightedMatrixOp<int32_t>{c});
    } else {
      mapWeighted(source, maskBuffer, result, WeightedMatrixOp<int64_t>{c});
    }
  });
}

}  // namespace kvt::colour
