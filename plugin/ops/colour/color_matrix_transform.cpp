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

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "classes/color_matrix.h"
#include "ops/colour/channel_map.h"
#include "ops/colour/colour.h"
#include "ops/colour/masked_lanes.h"
#include "ops/colour/matrix_lanes.h"
#include "ops/colour/matrix_masked_lanes.h"
#include "ops/op_support.h"
#include "pixels/access.h"
#include "pixels/dispatch.h"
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

constexpr FastPathTable<MatrixFn, 2, 8> kMatrixKernels{{
    {everyBuffer<2>(FormatKey::kRgb24), &matrixKernel<Px24, matrixRun24Avx512>, Isa::kAvx512},
    {everyBuffer<2>(FormatKey::kRgb16), &matrixKernel<Px16, matrixRun16Avx512>, Isa::kAvx512},
    {everyBuffer<2>(FormatKey::kRgb32), &matrixKernel<Px32, matrixRun32Avx2>, Isa::kAvx2},
    {everyBuffer<2>(FormatKey::kRgb24), &matrixKernel<Px24, matrixRun24Avx2>, Isa::kAvx2},
    {everyBuffer<2>(FormatKey::kRgb16), &matrixKernel<Px16, matrixRun16Avx2>, Isa::kAvx2},
    {everyBuffer<2>(FormatKey::kRgb32), &matrixKernel<Px32, matrixRun32Sse2>, Isa::kSse2},
    {everyBuffer<2>(FormatKey::kRgb24), &matrixKernel<Px24, matrixRun24Sse2>, Isa::kSse2},
    {everyBuffer<2>(FormatKey::kRgb16), &matrixKernel<Px16, matrixRun16Sse2>, Isa::kSse2},
}};

// The mask form's stored-format kernels (matrix_masked_lanes.h), for
// coefficients that fit 16 bits: each row span by span, its weights read
// once into bytes (or used where an 8-bit mask holds them).
void maskedMatrixRun32Sse2(const uint8_t *s, const uint8_t *w, uint8_t *d, int32_t n, const MatrixCoefficients &k) {
  MaskedMatrixLanes<MatrixSse2Ops>::run32(s, w, d, n, k);
}
void maskedMatrixRun24Sse2(const uint8_t *s, const uint8_t *w, uint8_t *d, int32_t n, const MatrixCoefficients &k) {
  MaskedMatrixLanes<MatrixSse2Ops>::run24(s, w, d, n, k);
}
void maskedMatrixRun16Sse2(const uint8_t *s, const uint8_t *w, uint8_t *d, int32_t n, const MatrixCoefficients &k) {
  MaskedMatrixLanes<MatrixSse2Ops>::run16(s, w, d, n, k);
}

using MaskedMatrixFn = void (*)(const PixelBuffer &, const PixelBuffer &, const PixelBuffer &,
                                const WeightedMatrixOp<int32_t> &);

template <class Weights, MaskedMatrixRun kRun>
void maskedMatrixKernel(const PixelBuffer &src, const PixelBuffer &mask, const PixelBuffer &dst,
                        const WeightedMatrixOp<int32_t> &op) {
  MatrixCoefficients k;
  for (int i = 0; i < 9; ++i) k.k[i] = op.c.k[i];
  const Weights weightsOf(mask);
  Colour scratch[kSpan];
  uint8_t buffer[kSpan];
  const int32_t width = src.width();
  for (int32_t y = 0; y < src.height(); ++y) {
    for (int32_t x = 0; x < width; x += kSpan) {
      const int32_t m = width - x < kSpan ? width - x : kSpan;
      kRun(src.at(x, y), weightsOf.read(mask, x, y, m, scratch, buffer), dst.at(x, y), m, k);
    }
  }
}

// Each source depth (the result of the same depth) with an 8-bit mask,
// with or without a colour table (read in place where the table is the
// usual grey one), or any other mask through its codec.
template <MaskedMatrixRun kRun>
constexpr std::array<FastPath<MaskedMatrixFn, 3>, 3> maskedRowsFor(FormatKey k, Isa isa) {
  return {{
      {{k, FormatKey::kGrey8, k}, &maskedMatrixKernel<loops::GreyWeights, kRun>, isa},
      {{k, FormatKey::kPalette8, k}, &maskedMatrixKernel<masked::PaletteWeights, kRun>, isa},
      {{k, FormatKey::kAny, k}, &maskedMatrixKernel<loops::CodecWeights, kRun>, isa},
  }};
}
// AVX-512 rows for 32 and 16-bit sources first.
constexpr size_t kMaskedMatrixRowGroups = 8;
constexpr FastPathTable<MaskedMatrixFn, 3, 3 * kMaskedMatrixRowGroups> maskedMatrixKernels() {
  const std::array<FastPath<MaskedMatrixFn, 3>, 3> rows[kMaskedMatrixRowGroups] = {
      maskedRowsFor<maskedMatrixRun32Avx512>(FormatKey::kRgb32, Isa::kAvx512),
      maskedRowsFor<maskedMatrixRun16Avx512>(FormatKey::kRgb16, Isa::kAvx512),
      maskedRowsFor<maskedMatrixRun32Avx2>(FormatKey::kRgb32, Isa::kAvx2),
      maskedRowsFor<maskedMatrixRun24Avx2>(FormatKey::kRgb24, Isa::kAvx2),
      maskedRowsFor<maskedMatrixRun16Avx2>(FormatKey::kRgb16, Isa::kAvx2),
      maskedRowsFor<maskedMatrixRun32Sse2>(FormatKey::kRgb32, Isa::kSse2),
      maskedRowsFor<maskedMatrixRun24Sse2>(FormatKey::kRgb24, Isa::kSse2),
      maskedRowsFor<maskedMatrixRun16Sse2>(FormatKey::kRgb16, Isa::kSse2),
  };
  FastPathTable<MaskedMatrixFn, 3, 3 * kMaskedMatrixRowGroups> table{};
  for (size_t i = 0; i < table.size(); ++i) table[i] = rows[i / 3][i % 3];
  return table;
}
constexpr auto kMaskedMatrixKernels = maskedMatrixKernels();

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
      using Loop = loops::MapWeighted<WeightedMatrixOp<int32_t>>;
      static constexpr auto kScalar = Loop::paths();
      choosePath(&Loop::run<CodecPixels>, formatKeys(source, maskBuffer, result), kMaskedMatrixKernels, kScalar)(
          source, maskBuffer, result, WeightedMatrixOp<int32_t>{c});
    } else if (c.sumsFit32) {
      mapWeighted(source, maskBuffer, result, WeightedMatrixOp<int32_t>{c});
    } else {
      mapWeighted(source, maskBuffer, result, WeightedMatrixOp<int64_t>{c});
    }
  });
}

}  // namespace kvt::colour
