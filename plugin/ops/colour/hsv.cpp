// Hue, saturation and brightness: a hue turn and two scale factors applied
// in fixed-point HSV to a selection or through a mask, optionally with the
// negative of the result, and the measurement of a selection in HSV terms.
//
// Hue is kept in 1/1024 of a 60-degree sector (6144 a full turn) and
// saturation in 1/1024. The two divisions by pixel-dependent values of the
// RGB to HSV conversion use a table of reciprocals that gives exactly the
// truncated quotient over the whole range of numerators that occur; every
// other division is by a power of two of a non-negative number.
#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "ops/colour/channel_map.h"
#include "ops/colour/colour.h"
#include "ops/colour/hsv_lanes.h"
#include "ops/colour/hsv_masked.h"
#include "ops/colour/masked_lanes.h"
#include "ops/colour/weighted_lanes.h"
#include "ops/op_support.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"
#include "pixels/selection.h"
#include "shell/errors.h"

namespace kvt::colour {
namespace {

using ops::fail;
using ops::writableResultDepth;

constexpr int32_t kFullTurn = 6144;

// r[d] = floor(2^27 / d) + 1. For 0 ≤ n ≤ 255 × 1024 and 1 ≤ d ≤ 255,
// (n × r[d]) >> 27 = n / d exactly: the excess r[d] × d − 2^27 is at most d,
// so n × excess < 2^27 keeps the error below 1/d.
struct Reciprocals {
  uint32_t r[256];
  constexpr Reciprocals() : r() {
    for (uint32_t d = 1; d < 256; ++d) r[d] = (uint32_t{1} << 27) / d + 1;
  }
};
constexpr Reciprocals kReciprocals;

// n / d for 0 ≤ n ≤ 261120, 1 ≤ d ≤ 255.
inline int32_t quotient(int32_t n, int32_t d) {
  return static_cast<int32_t>((static_cast<uint64_t>(static_cast<uint32_t>(n)) * kReciprocals.r[d]) >> 27);
}
// n / d truncated toward zero for |n| ≤ 261120, 1 ≤ d ≤ 255.
inline int32_t signedQuotient(int32_t n, int32_t d) { return n < 0 ? -quotient(-n, d) : quotient(n, d); }

// The per-call parameters: the hue shift in hue units (rounded down) and the
// saturation and brightness coefficients in 1/1024 (truncated).
struct HsvParameters {
  int32_t hueShift, saturation, brightness;
  HsvParameters(double hueDegrees, double saturationFactor, double brightnessFactor)
      : hueShift(static_cast<int32_t>(std::floor(hueDegrees * 1024.0 / 60.0))),
        saturation(static_cast<int32_t>(saturationFactor * 1024.0)),
        brightness(static_cast<int32_t>(brightnessFactor * 1024.0)) {}
};

// One colour converted to fixed-point HSV, adjusted and converted back; the
// top byte of the result is 0.
Colour adjustHsv(Colour c, const HsvParameters &p) {
  const int32_t r = redOf(c), g = greenOf(c), b = blueOf(c);
  const int32_t max = r > g ? (r > b ? r : b) : (g > b ? g : b);
  const int32_t min = r < g ? (r < b ? r : b) : (g < b ? g : b);
  const int32_t delta = max - min;

  // Brightness: value × coefficient / 1024, clamped (all non-negative, and
  // 255 × 1023999 fits in 32 bits).
  int32_t v = (max * p.brightness) >> 10;
  if (v > 255) v = 255;
  // A colour without hue has saturation 0 and stays a grey at its new value.
  if (delta == 0) return rgb(v, v, v);

  const int32_t saturation = quotient(delta * 1024, max);
  int32_t hue;
  if (r >= g && r >= b) {
    hue = signedQuotient((g - b) * 1024, delta);
  } else if (g >= b) {
    hue = 2048 + signedQuotient((b - r) * 1024, delta);
  } else {
    hue = 4096 + signedQuotient((r - g) * 1024, delta);
  }
  if (hue < 0) hue += kFullTurn;

  hue += p.hueShift;
  if (hue < 0) hue += kFullTurn;
  if (hue >= kFullTurn) hue -= kFullTurn;
  // 1024 × 999.99 × 1024 still fits in 32 bits.
  int32_t s = (saturation * p.saturation) >> 10;
  if (s > 1023) s = 1023;
  if (s == 0) return rgb(v, v, v);

  const int32_t sector = hue >> 10;
  const int32_t f = hue & 1023;
  const int32_t lo = ((1024 - s) * v) >> 10;
  switch (sector) {
    case 0: return rgb(v, ((1048576 - (1024 - f) * s) * v) >> 20, lo);
    case 1: return rgb(((1048576 - s * f) * v) >> 20, v, lo);
    case 2: return rgb(lo, v, ((1048576 - (1024 - f) * s) * v) >> 20);
    case 3: return rgb(lo, ((1048576 - s * f) * v) >> 20, v);
    case 4: return rgb(((1048576 - (1024 - f) * s) * v) >> 20, lo, v);
    default: return rgb(v, lo, ((1048576 - s * f) * v) >> 20);
  }
}

// The vector form of adjustHsv (hsv_lanes.h), at SSE2 here and at AVX2 in
// hsv_avx2.cpp.
void hsvRunSse2(const Colour *in, Colour *out, int32_t n, const HsvCoefficients &k, Colour flip) {
  HsvLanes<Sse2Ops>::run(in, out, n, k, flip);
}

HsvCoefficients coefficientsOf(const HsvParameters &p) { return {p.hueShift, p.saturation, p.brightness}; }

constexpr Colour kChannels = 0x00FFFFFF;

struct Adjust {
  const HsvParameters &p;
  Colour operator()(Colour c) const { return adjustHsv(c, p); }
};

// The negative: every channel c becomes 255 − c; the top byte is not a
// channel and stays as it is.
struct AdjustNegative {
  const HsvParameters &p;
  Colour operator()(Colour c) const { return adjustHsv(c, p) ^ kChannels; }
};
struct Negative {
  Colour operator()(Colour c) const { return c ^ kChannels; }
};

// (c' × w + c × (255 − w)) / 255, truncated, clamped.
struct WeightedAdjust {
  const HsvParameters &p;
  static int32_t blend(int32_t adjusted, int32_t s, int32_t w) {
    return clampChannel((adjusted * w + s * (255 - w)) / 255);
  }
  Colour operator()(Colour c, uint8_t weight) const {
    const Colour a = adjustHsv(c, p);
    const int32_t w = weight;
    return rgb(blend(redOf(a), redOf(c), w), blend(greenOf(a), greenOf(c), w), blend(blueOf(a), blueOf(c), w));
  }
};

// The selection form: selected runs read into colours, adjusted four at a
// time and written back; the rest copied through the codec, or made
// negative when the negative is asked for.
template <class Px, bool kNegative, HsvRun kRun>
void hsvKernel(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const HsvParameters &p) {
  const HsvCoefficients k = coefficientsOf(p);
  auto outside = [&](int32_t x, int32_t y, int32_t n) {
    if (kNegative) {
      StoredPixels<Px>::map(src, dst, x, y, n, eachColour(Negative{}));
    } else {
      simd::copyStoredRun<Px>(src.at(x, y), dst.at(x, y), n);
    }
  };
  auto inside = [&](int32_t x, int32_t y, int32_t n) {
    Colour buf[kSpan];
    for (int32_t done = 0; done < n; done += kSpan) {
      const int32_t m = n - done < kSpan ? n - done : kSpan;
      StoredRun<Px>::read(src, x + done, y, m, buf);
      kRun(buf, buf, m, k, kNegative ? kChannels : 0);
      StoredRun<Px>::write(dst, x + done, y, m, buf);
    }
  };
  walkRows(src.width(), src.height(), sel, outside, inside);
}

// The same with AVX2, straight on the stored pixels of each selected run:
// the row kernel does whole groups of eight and the last few go through
// colours on the stack.
template <class Px, bool kNegative, HsvRow kRow>
void hsvRowKernel(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const HsvParameters &p) {
  const HsvCoefficients k = coefficientsOf(p);
  const Colour flip = kNegative ? kChannels : 0;
  auto outside = [&](int32_t x, int32_t y, int32_t n) {
    if (kNegative) {
      StoredPixels<Px>::map(src, dst, x, y, n, eachColour(Negative{}));
    } else {
      simd::copyStoredRun<Px>(src.at(x, y), dst.at(x, y), n);
    }
  };
  auto inside = [&](int32_t x, int32_t y, int32_t n) {
    const int32_t done = kRow(src.at(x, y), dst.at(x, y), n, k, flip);
    if (done < n) {
      Colour buf[8];
      StoredRun<Px>::read(src, x + done, y, n - done, buf);
      hsvRunAvx2(buf, buf, n - done, k, flip);
      StoredRun<Px>::write(dst, x + done, y, n - done, buf);
    }
  };
  walkRows(src.width(), src.height(), sel, outside, inside);
}

void hsvGeneral(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const HsvParameters &p) {
  loops::MapSelection<Adjust>::run<CodecPixels>(src, dst, sel, Adjust{p});
}
void hsvNegativeGeneral(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel,
                        const HsvParameters &p) {
  loops::MapSplit<AdjustNegative, Negative>::run<CodecPixels>(src, dst, sel, AdjustNegative{p}, Negative{});
}

using HsvFn = void (*)(const PixelBuffer &, const PixelBuffer &, const Selection &, const HsvParameters &);
template <bool kNegative>
constexpr FastPathTable<HsvFn, 2, 6> hsvKernels() {
  return {{
      {everyBuffer<2>(FormatKey::kRgb32), &hsvRowKernel<Px32, kNegative, hsvRow32Avx2>, Isa::kAvx2},
      {everyBuffer<2>(FormatKey::kRgb24), &hsvRowKernel<Px24, kNegative, hsvRow24Avx2>, Isa::kAvx2},
      {everyBuffer<2>(FormatKey::kRgb16), &hsvRowKernel<Px16, kNegative, hsvRow16Avx2>, Isa::kAvx2},
      {everyBuffer<2>(FormatKey::kRgb32), &hsvKernel<Px32, kNegative, hsvRunSse2>, Isa::kSse2},
      {everyBuffer<2>(FormatKey::kRgb24), &hsvKernel<Px24, kNegative, hsvRunSse2>, Isa::kSse2},
      {everyBuffer<2>(FormatKey::kRgb16), &hsvKernel<Px16, kNegative, hsvRunSse2>, Isa::kSse2},
  }};
}
constexpr auto kHsvKernels = hsvKernels<false>();
constexpr auto kHsvNegativeKernels = hsvKernels<true>();

// The mask form at SSE2: each span adjusted a vector at a time before the blend,
// then blended as WeightedAdjust does, four pixels at a time through the
// shared loop of weighted_lanes.h. The padding past the span is black, so
// the whole vectors may be adjusted.
template <HsvRun kRun>
struct HsvWeightedFour {
  HsvCoefficients k;
  alignas(16) Colour adjusted[kSpan + 4];
  explicit HsvWeightedFour(const HsvParameters &p) : k(coefficientsOf(p)) {}
  void prepare(const Colour *colours, int32_t n) { kRun(colours, adjusted, (n + 3) & ~3, k, 0); }
  __m128i operator()(__m128i c, __m128i w, int32_t i) const {
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i *>(adjusted + i));
    return weighted::blend255(a, c, weighted::weightPairs(w));
  }
};
template <class Px, class Weights, HsvRun kRun>
constexpr auto hsvWeightedKernel = &weighted::Loop<HsvParameters, HsvWeightedFour<kRun>>::template run<Px, Weights>;

// The same with AVX2 on the stored pixels: each span's targets by the
// selection form's row kernel (its last few through colours), straight into
// a buffer of the source's format, then blended byte by byte, each byte
// with its pixel's weight (a 32-bit pixel's top byte with weight 255 and
// target 0, so that it comes out 0 as the general path's colours have it).
template <class Px, class Weights, HsvRow kRow>
void hsvMaskedRowKernel(const PixelBuffer &src, const PixelBuffer &mask, const PixelBuffer &dst,
                        const HsvParameters &p) {
  constexpr int32_t kBytes = Px::kBytes;
  const HsvCoefficients k = coefficientsOf(p);
  alignas(32) uint8_t target[kSpan * kBytes + 4], spread[kSpan * kBytes + 4];
  const uint32_t top = kBytes == 4 ? 0xFF000000u : 0u;
  const auto spanAt = [&](int32_t x, int32_t y, int32_t m, const uint8_t *w) __attribute__((always_inline)) {
    const uint8_t *s = src.at(x, y);
    const int32_t done = kRow(s, target, m, k, 0);
    if (done < m) {
      Colour last[8];
      for (int32_t i = done; i < m; ++i) last[i - done] = Px::read(s + kBytes * i);
      hsvRunAvx2(last, last, m - done, k, 0);
      for (int32_t i = done; i < m; ++i) Px::write(target + kBytes * i, last[i - done]);
    }
    // Four bytes a pixel, the fourth of a 24-bit one overwritten by the next.
    for (int32_t i = 0; i < m; ++i) {
      const uint32_t four = (uint32_t{w[i]} * 0x010101u) | top;
      std::memcpy(spread + kBytes * i, &four, 4);
    }
    hsvBlendBytesAvx2(s, target, spread, dst.at(x, y), kBytes * m);
  };
  masked::eachSpan<Weights>(src, mask, spanAt);
}

// 16-bit pixels: the targets need all eight bits of each channel before
// the blend, so they are worked out as colours.
template <class Weights>
void hsvMasked16Kernel(const PixelBuffer &src, const PixelBuffer &mask, const PixelBuffer &dst,
                       const HsvParameters &p) {
  const HsvCoefficients k = coefficientsOf(p);
  alignas(32) Colour target[kSpan];
  const auto spanAt = [&](int32_t x, int32_t y, int32_t n, const uint8_t *w) __attribute__((always_inline)) {
    StoredRun<Px16>::read(src, x, y, n, target);
    hsvRunAvx2(target, target, n, k, 0);
    hsvBlend16Avx2(src.at(x, y), target, w, dst.at(x, y), n);
  };
  masked::eachSpan<Weights>(src, mask, spanAt);
}

void hsvWeightedGeneral(const PixelBuffer &src, const PixelBuffer &mask, const PixelBuffer &dst,
                        const HsvParameters &p) {
  loops::MapWeighted<WeightedAdjust>::run<CodecPixels>(src, mask, dst, WeightedAdjust{p});
}

using HsvWeightedFn = void (*)(const PixelBuffer &, const PixelBuffer &, const PixelBuffer &, const HsvParameters &);
template <class Px, HsvRun kRun>
constexpr std::array<FastPath<HsvWeightedFn, 3>, 3> hsvWeightedRows(FormatKey k, Isa isa) {
  return {{
      {{k, FormatKey::kGrey8, k}, hsvWeightedKernel<Px, loops::GreyWeights, kRun>, isa},
      {{k, FormatKey::kPalette8, k}, hsvWeightedKernel<Px, loops::PaletteWeights, kRun>, isa},
      {{k, FormatKey::kAny, k}, hsvWeightedKernel<Px, loops::CodecWeights, kRun>, isa},
  }};
}
template <class Px, HsvRow kRow>
constexpr std::array<FastPath<HsvWeightedFn, 3>, 3> hsvMaskedRows(FormatKey k) {
  return {{
      {{k, FormatKey::kGrey8, k}, &hsvMaskedRowKernel<Px, loops::GreyWeights, kRow>, Isa::kAvx2},
      {{k, FormatKey::kPalette8, k}, &hsvMaskedRowKernel<Px, masked::PaletteWeights, kRow>, Isa::kAvx2},
      {{k, FormatKey::kAny, k}, &hsvMaskedRowKernel<Px, loops::CodecWeights, kRow>, Isa::kAvx2},
  }};
}
constexpr std::array<FastPath<HsvWeightedFn, 3>, 3> hsvMasked16Rows() {
  const FormatKey k = FormatKey::kRgb16;
  return {{
      {{k, FormatKey::kGrey8, k}, &hsvMasked16Kernel<loops::GreyWeights>, Isa::kAvx2},
      {{k, FormatKey::kPalette8, k}, &hsvMasked16Kernel<masked::PaletteWeights>, Isa::kAvx2},
      {{k, FormatKey::kAny, k}, &hsvMasked16Kernel<loops::CodecWeights>, Isa::kAvx2},
  }};
}
constexpr FastPathTable<HsvWeightedFn, 3, 18> hsvWeightedKernels() {
  const auto a = hsvMaskedRows<Px32, hsvRow32Avx2>(FormatKey::kRgb32),
             b = hsvMaskedRows<Px24, hsvRow24Avx2>(FormatKey::kRgb24), c = hsvMasked16Rows(),
             d = hsvWeightedRows<Px32, hsvRunSse2>(FormatKey::kRgb32, Isa::kSse2),
             e = hsvWeightedRows<Px24, hsvRunSse2>(FormatKey::kRgb24, Isa::kSse2),
             f = hsvWeightedRows<Px16, hsvRunSse2>(FormatKey::kRgb16, Isa::kSse2);
  return {{a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2], d[0], d[1], d[2], e[0], e[1], e[2], f[0], f[1], f[2]}};
}
constexpr auto kHsvWeightedKernels = hsvWeightedKernels();

// Per-pixel saturation and brightness, and the channel sums for the mean
// colour. The brightness max / 256 is summed as the integer max: every term
// is a multiple of 1/256, so the double sum would be exact and equal anyway.
struct HsvSums {
  int64_t red = 0, green = 0, blue = 0, maxima = 0, count = 0;
  double saturation = 0.0;
  void operator()(Colour c) {
    const int32_t r = redOf(c), g = greenOf(c), b = blueOf(c);
    const int32_t max = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const int32_t min = r < g ? (r < b ? r : b) : (g < b ? g : b);
    red += r;
    green += g;
    blue += b;
    maxima += max;
    if (max != 0) saturation += static_cast<double>(max - min) / static_cast<double>(max);
    ++count;
  }
};

// The measurement's kernel: the integer sums four colours at a time, and
// each colour's saturation divided in double precision two at a time (the
// same division as HsvSums, so the same numbers) and added in pixel order,
// so that the double sum is rounded exactly as HsvSums rounds it. A black
// colour (and the padding past a span) adds 0, which leaves the sum as it is.
template <class Px>
void hsvSumsKernel(const PixelBuffer &b, const Selection &sel, HsvSums *sums) {
  const __m128i byte = _mm_set1_epi32(0xFF), pairs = _mm_set1_epi32(0x00FF00FF);
  Colour colours[kSpan + 4];
  const int32_t n = sel.right - sel.left + 1;
  __m128d s = _mm_set_sd(sums->saturation);
  for (int32_t y = sel.top; y <= sel.bottom; ++y) {
    for (int32_t done = 0; done < n; done += kSpan) {
      const int32_t m = n - done < kSpan ? n - done : kSpan;
      StoredRun<Px>::read(b, sel.left + done, y, m, colours);
      for (int32_t i = m; i < m + 4; ++i) colours[i] = 0;  // black: adds nothing anywhere
      // Channel sums in the 16-bit halves of the lanes, at most 64 × 255
      // each: blue and red, and green and the maximum.
      __m128i redBlue = _mm_setzero_si128(), greenMax = _mm_setzero_si128();
      for (int32_t i = 0; i < m; i += 4) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(colours + i));
        const __m128i r = _mm_and_si128(_mm_srli_epi32(c, 16), byte);
        const __m128i g = _mm_and_si128(_mm_srli_epi32(c, 8), byte);
        const __m128i bl = _mm_and_si128(c, byte);
        const __m128i max = _mm_max_epi16(_mm_max_epi16(r, g), bl);
        const __m128i delta = _mm_sub_epi32(max, _mm_min_epi16(_mm_min_epi16(r, g), bl));
        redBlue = _mm_add_epi16(redBlue, _mm_and_si128(c, pairs));
        greenMax = _mm_add_epi16(greenMax, _mm_or_si128(g, _mm_slli_epi32(max, 16)));
        // Black's divisor made 1 (its quotient 0 / 1 adds nothing).
        const __m128i divisor = _mm_sub_epi32(max, _mm_cmpeq_epi32(max, _mm_setzero_si128()));
        const __m128d t01 = _mm_div_pd(_mm_cvtepi32_pd(delta), _mm_cvtepi32_pd(divisor));
        const __m128d t23 =
            _mm_div_pd(_mm_cvtepi32_pd(_mm_srli_si128(delta, 8)), _mm_cvtepi32_pd(_mm_srli_si128(divisor, 8)));
        // Added in pixel order right here, so that the chain of additions
        // runs beside the work on the next colours rather than after a span.
        s = _mm_add_sd(s, t01);
        s = _mm_add_sd(s, _mm_unpackhi_pd(t01, t01));
        s = _mm_add_sd(s, t23);
        s = _mm_add_sd(s, _mm_unpackhi_pd(t23, t23));
      }
      alignas(16) uint16_t lanes[2][8];
      _mm_store_si128(reinterpret_cast<__m128i *>(lanes[0]), redBlue);
      _mm_store_si128(reinterpret_cast<__m128i *>(lanes[1]), greenMax);
      for (int32_t l = 0; l < 8; l += 2) {
        sums->blue += lanes[0][l];
        sums->red += lanes[0][l + 1];
        sums->green += lanes[1][l];
        sums->maxima += lanes[1][l + 1];
      }
      sums->count += m;
    }
  }
  sums->saturation = _mm_cvtsd_f64(s);
}

// With AVX2, a row at a time straight from the stored pixels.
template <void (*kRow)(const uint8_t *, int32_t, HsvRowSums *)>
void hsvRowSumsKernel(const PixelBuffer &b, const Selection &sel, HsvSums *sums) {
  HsvRowSums t{sums->red, sums->green, sums->blue, sums->maxima, sums->saturation};
  const int32_t n = sel.right - sel.left + 1;
  for (int32_t y = sel.top; y <= sel.bottom; ++y) {
    kRow(b.at(sel.left, y), n, &t);
    sums->count += n;
  }
  sums->red = t.red;
  sums->green = t.green;
  sums->blue = t.blue;
  sums->maxima = t.maxima;
  sums->saturation = t.saturation;
}

void hsvSumsGeneral(const PixelBuffer &b, const Selection &sel, HsvSums *sums) {
  loops::VisitSelection<HsvSums>::run<CodecPixels>(b, sel, *sums);
}

using HsvSumsFn = void (*)(const PixelBuffer &, const Selection &, HsvSums *);
constexpr FastPathTable<HsvSumsFn, 1, 6> kHsvSumsKernels{{
    {{FormatKey::kRgb32}, &hsvRowSumsKernel<hsvSumsRow32Avx2>, Isa::kAvx2},
    {{FormatKey::kRgb24}, &hsvRowSumsKernel<hsvSumsRow24Avx2>, Isa::kAvx2},
    {{FormatKey::kRgb16}, &hsvRowSumsKernel<hsvSumsRow16Avx2>, Isa::kAvx2},
    {{FormatKey::kRgb32}, &hsvSumsKernel<Px32>, Isa::kSse2},
    {{FormatKey::kRgb24}, &hsvSumsKernel<Px24>, Isa::kSse2},
    {{FormatKey::kRgb16}, &hsvSumsKernel<Px16>, Isa::kSse2},
}};

// The hue of a colour in degrees, or −1 for a grey.
double hueDegreesOf(int32_t r, int32_t g, int32_t b) {
  const int32_t max = r > g ? (r > b ? r : b) : (g > b ? g : b);
  const int32_t min = r < g ? (r < b ? r : b) : (g < b ? g : b);
  const double d = max - min;
  if (max == min) return -1.0;
  double h;
  if (r >= g && r >= b) {
    h = (g - b) / d;
  } else if (g >= b) {
    h = 2.0 + (b - r) / d;
  } else {
    h = 4.0 + (r - g) / d;
  }
  h *= 60.0;
  if (h < 0.0) h += 360.0;
  return h;
}

// The range tests, first failure only; written so that NaN is refused too.
int32_t checkArguments(double hue, double saturation, double brightness, double factorLimit) {
  if (!(hue > -360.0 && hue < 360.0)) return kDegreesRange;
  if (!(saturation >= 0.0 && saturation < factorLimit)) return kSaturationRange;
  if (!(brightness >= 0.0 && brightness < factorLimit)) return kBrightnessRange;
  return kNoError;
}

}  // namespace

HostObject AdjustHSV(HostObject pic, HostObject rect, double hueDegrees, double saturationFactor,
                     double brightnessFactor, bool negative) {
  auto checks = [&] {
    if (pic == nullptr) return int32_t{kSourceNil};
    return checkArguments(hueDegrees, saturationFactor, brightnessFactor, 1000.0);
  };
  return ops::adjustSelection(pic, rect, checks, writableResultDepth, [&](auto &source, auto &result, auto &sel) {
    const HsvParameters params(hueDegrees, saturationFactor, brightnessFactor);
    const auto keys = formatKeys(source, result);
    if (negative) {
      choosePath(&hsvNegativeGeneral, keys, kHsvNegativeKernels)(source, result, sel, params);
    } else {
      choosePath(&hsvGeneral, keys, kHsvKernels)(source, result, sel, params);
    }
  });
}

HostObject AdjustHSVWithMask(HostObject pic, HostObject mask, double hueDegrees, double saturationFactor,
                             double brightnessFactor) {
  auto checks = [&] {
    if (pic == nullptr) return int32_t{kSourceNil};
    if (mask == nullptr) return int32_t{kMaskNil};
    return checkArguments(hueDegrees, saturationFactor, brightnessFactor, 10.0);
  };
  return ops::adjustMasked(pic, mask, checks, writableResultDepth, [&](auto &source, auto &maskBuffer, auto &result) {
    const HsvParameters params(hueDegrees, saturationFactor, brightnessFactor);
    choosePath(&hsvWeightedGeneral, formatKeys(source, maskBuffer, result), kHsvWeightedKernels)(source, maskBuffer,
                                                                                                 result, params);
  });
}

void GetAverageHSV(HostObject pic, HostObject rect, double *hueDegrees, double *saturation, double *brightness) {
  auto checks = [&] { return ops::sourceGiven(pic); };
  ops::workOnSelection(pic, rect, checks, [&](auto &source, auto &sel) {
    // 64-bit sums: a selection of any size gives the exact mean colour.
    HsvSums sums;
    choosePath(&hsvSumsGeneral, formatKeys(source), kHsvSumsKernels)(source, sel, &sums);
    const double count = static_cast<double>(sums.count);
    *hueDegrees = hueDegreesOf(static_cast<int32_t>(sums.red / sums.count),
                               static_cast<int32_t>(sums.green / sums.count),
                               static_cast<int32_t>(sums.blue / sums.count));
    *saturation = sums.saturation / count;
    *brightness = (static_cast<double>(sums.maxima) / 256.0) / count;
  });
}

}  // namespace kvt::colour
