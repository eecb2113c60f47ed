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

// --- adjustHsv on four colours at once (SSE2), without a branch ---
//
// Every value lives in a 32-bit lane. The products of the formula go
// through the 16-bit multiply-add, which multiplies exactly two lanes whose
// values are below 2^15 in size, the second one non-negative: factors of
// 2^10 and more are split into their multiple of 1024 and the rest (for a
// non-negative x and 0 ≤ k, floor(x × k / 1024) = x × (k >> 10) +
// floor(x × (k & 1023) / 1024)). The two quotients by values of the pixel
// are taken in single precision: every numerator and product is an integer
// below 2^24, so exact, and the rounded quotient is the true one or the
// next integer up, which the product check takes back. Each case of the
// formula is worked out and the right one chosen by masks.
struct HsvVectors {
  __m128i brightHigh, brightLow, satHigh, satLow, hueShift;

  explicit HsvVectors(const HsvParameters &p)
      : brightHigh(_mm_set1_epi32(p.brightness >> 10)),
        brightLow(_mm_set1_epi32(p.brightness & 1023)),
        satHigh(_mm_set1_epi32(p.saturation >> 10)),
        satLow(_mm_set1_epi32(p.saturation & 1023)),
        hueShift(_mm_set1_epi32(p.hueShift)) {}

  static __m128i mul(__m128i a, __m128i b) { return _mm_madd_epi16(a, b); }
  // x × k >> 10 for 0 ≤ x < 2^15 and k split into high and low.
  static __m128i scaled(__m128i x, __m128i high, __m128i low) {
    return _mm_add_epi32(mul(x, high), _mm_srli_epi32(mul(x, low), 10));
  }
  static __m128i select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
  }
  static __m128i atMost(__m128i x, int32_t limit) {
    const __m128i l = _mm_set1_epi32(limit);
    return select(_mm_cmpgt_epi32(x, l), l, x);
  }
  // floor(n / d) for 0 ≤ n ≤ 261120, 1 ≤ d ≤ 255, as floats.
  static __m128i quotient(__m128 n, __m128 d) {
    const __m128i q = _mm_cvttps_epi32(_mm_div_ps(n, d));
    const __m128 over = _mm_cmpgt_ps(_mm_mul_ps(_mm_cvtepi32_ps(q), d), n);
    return _mm_add_epi32(q, _mm_castps_si128(over));  // over is −1 where q is one too many
  }

  __m128i four(__m128i c) const {
    const __m128i byte = _mm_set1_epi32(0xFF), one = _mm_set1_epi32(1), zero = _mm_setzero_si128();
    const __m128i r = _mm_and_si128(_mm_srli_epi32(c, 16), byte);
    const __m128i g = _mm_and_si128(_mm_srli_epi32(c, 8), byte);
    const __m128i b = _mm_and_si128(c, byte);
    // Channels lie in 0 to 255, so the 16-bit maximum and minimum serve.
    const __m128i max = _mm_max_epi16(_mm_max_epi16(r, g), b);
    const __m128i min = _mm_min_epi16(_mm_min_epi16(r, g), b);
    const __m128i delta = _mm_sub_epi32(max, min);
    const __m128i v = atMost(scaled(max, brightHigh, brightLow), 255);
    __m128i grey = _mm_cmpeq_epi32(delta, zero);

    // Divisors of greys (whose quotients are not used) made 1.
    const __m128 deltaF = _mm_cvtepi32_ps(_mm_or_si128(delta, _mm_and_si128(grey, one)));
    const __m128 maxF = _mm_cvtepi32_ps(_mm_or_si128(max, _mm_and_si128(grey, one)));
    const __m128i saturation = quotient(_mm_cvtepi32_ps(_mm_slli_epi32(delta, 10)), maxF);

    const __m128i redMax = _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi32(g, r), _mm_cmpgt_epi32(b, r)),
                                            _mm_set1_epi32(-1));
    const __m128i greenMax = _mm_andnot_si128(_mm_or_si128(redMax, _mm_cmpgt_epi32(b, g)), _mm_set1_epi32(-1));
    const __m128i numerator = select(redMax, _mm_sub_epi32(g, b), select(greenMax, _mm_sub_epi32(b, r),
                                                                          _mm_sub_epi32(r, g)));
    const __m128i base = select(redMax, zero, select(greenMax, _mm_set1_epi32(2048), _mm_set1_epi32(4096)));
    // Truncated toward zero: the quotient of the magnitude, its sign put back.
    const __m128i negative = _mm_srai_epi32(numerator, 31);
    const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(numerator, negative), negative);
    const __m128i q = quotient(_mm_cvtepi32_ps(_mm_slli_epi32(magnitude, 10)), deltaF);
    const __m128i turn = _mm_set1_epi32(kFullTurn);
    __m128i hue = _mm_add_epi32(base, _mm_sub_epi32(_mm_xor_si128(q, negative), negative));
    hue = _mm_add_epi32(hue, _mm_and_si128(_mm_srai_epi32(hue, 31), turn));
    hue = _mm_add_epi32(hue, hueShift);
    hue = _mm_add_epi32(hue, _mm_and_si128(_mm_srai_epi32(hue, 31), turn));
    hue = _mm_sub_epi32(hue, _mm_and_si128(_mm_cmpgt_epi32(hue, _mm_set1_epi32(kFullTurn - 1)), turn));

    const __m128i s = atMost(scaled(saturation, satHigh, satLow), 1023);
    grey = _mm_or_si128(grey, _mm_cmpeq_epi32(s, zero));

    const __m128i sector = _mm_srai_epi32(hue, 10);
    const __m128i f = _mm_and_si128(hue, _mm_set1_epi32(1023));
    const __m128i full = _mm_set1_epi32(1024);
    const __m128i lo = _mm_srli_epi32(mul(_mm_sub_epi32(full, s), v), 10);
    const __m128i odd = _mm_cmpeq_epi32(_mm_and_si128(sector, one), one);
    const __m128i y = _mm_sub_epi32(_mm_set1_epi32(1048576), mul(select(odd, f, _mm_sub_epi32(full, f)), s));
    const __m128i mid = _mm_srli_epi32(
        _mm_add_epi32(mul(_mm_srli_epi32(y, 10), v), _mm_srli_epi32(mul(_mm_and_si128(y, _mm_set1_epi32(1023)), v), 10)),
        10);

    __m128i e[6];
    for (int32_t k = 0; k < 6; ++k) e[k] = _mm_cmpeq_epi32(sector, _mm_set1_epi32(k));
    auto pick = [&](int a, int b2, int m1, int m2, int l1, int l2) {
      return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_or_si128(e[a], e[b2]), v),
                                       _mm_and_si128(_mm_or_si128(e[m1], e[m2]), mid)),
                          _mm_and_si128(_mm_or_si128(e[l1], e[l2]), lo));
    };
    const __m128i red = pick(0, 5, 1, 4, 2, 3);
    const __m128i green = pick(1, 2, 0, 3, 4, 5);
    const __m128i blue = pick(3, 4, 2, 5, 0, 1);
    const __m128i colour = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(red, 16), _mm_slli_epi32(green, 8)), blue);
    const __m128i greyColour = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(v, 16), _mm_slli_epi32(v, 8)), v);
    return select(grey, greyColour, colour);
  }

  // out[i] = adjustHsv(in[i]) ^ flip; in and out may be the same array.
  void run(const Colour *in, Colour *out, int32_t n, const HsvParameters &p, Colour flip) const {
    const __m128i x = _mm_set1_epi32(static_cast<int32_t>(flip));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_xor_si128(four(c), x));
    }
    for (; i < n; ++i) out[i] = adjustHsv(in[i], p) ^ flip;
  }
};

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
template <class Px, bool kNegative>
void hsvKernel(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const HsvParameters &p) {
  const HsvVectors vectors(p);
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
      vectors.run(buf, buf, m, p, kNegative ? kChannels : 0);
      StoredRun<Px>::write(dst, x + done, y, m, buf);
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
constexpr FastPathTable<HsvFn, 2, 3> hsvKernels() {
  return {{
      {everyBuffer<2>(FormatKey::kRgb32), &hsvKernel<Px32, kNegative>, Isa::kSse2},
      {everyBuffer<2>(FormatKey::kRgb24), &hsvKernel<Px24, kNegative>, Isa::kSse2},
      {everyBuffer<2>(FormatKey::kRgb16), &hsvKernel<Px16, kNegative>, Isa::kSse2},
  }};
}
constexpr auto kHsvKernels = hsvKernels<false>();
constexpr auto kHsvNegativeKernels = hsvKernels<true>();

// The mask form: each run adjusted four at a time, then blended pixel by
// pixel as WeightedAdjust does.
template <class Px, class Weights>
void hsvWeightedKernel(const PixelBuffer &src, const PixelBuffer &mask, const PixelBuffer &dst,
                       const HsvParameters &p) {
  const HsvVectors vectors(p);
  const Weights weightsOf(mask);
  Colour scratch[kSpan], colours[kSpan], adjusted[kSpan];
  uint8_t buffer[kSpan];
  const int32_t w = src.width();
  for (int32_t y = 0; y < src.height(); ++y) {
    for (int32_t x = 0; x < w; x += kSpan) {
      const int32_t m = w - x < kSpan ? w - x : kSpan;
      const uint8_t *weights = weightsOf.read(mask, x, y, m, scratch, buffer);
      StoredRun<Px>::read(src, x, y, m, colours);
      vectors.run(colours, adjusted, m, p, 0);
      for (int32_t i = 0; i < m; ++i) {
        const Colour a = adjusted[i], c = colours[i];
        const int32_t wt = weights[i];
        colours[i] = rgb(WeightedAdjust::blend(redOf(a), redOf(c), wt), WeightedAdjust::blend(greenOf(a), greenOf(c), wt),
                         WeightedAdjust::blend(blueOf(a), blueOf(c), wt));
      }
      StoredRun<Px>::write(dst, x, y, m, colours);
    }
  }
}

void hsvWeightedGeneral(const PixelBuffer &src, const PixelBuffer &mask, const PixelBuffer &dst,
                        const HsvParameters &p) {
  loops::MapWeighted<WeightedAdjust>::run<CodecPixels>(src, mask, dst, WeightedAdjust{p});
}

using HsvWeightedFn = void (*)(const PixelBuffer &, const PixelBuffer &, const PixelBuffer &, const HsvParameters &);
template <class Px>
constexpr std::array<FastPath<HsvWeightedFn, 3>, 3> hsvWeightedRows(FormatKey k) {
  return {{
      {{k, FormatKey::kGrey8, k}, &hsvWeightedKernel<Px, loops::GreyWeights>, Isa::kSse2},
      {{k, FormatKey::kPalette8, k}, &hsvWeightedKernel<Px, loops::PaletteWeights>, Isa::kSse2},
      {{k, FormatKey::kAny, k}, &hsvWeightedKernel<Px, loops::CodecWeights>, Isa::kSse2},
  }};
}
constexpr FastPathTable<HsvWeightedFn, 3, 9> hsvWeightedKernels() {
  const auto a = hsvWeightedRows<Px32>(FormatKey::kRgb32), b = hsvWeightedRows<Px24>(FormatKey::kRgb24),
             c = hsvWeightedRows<Px16>(FormatKey::kRgb16);
  return {{a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]}};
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
    visitSelection(source, sel, sums);
    const double count = static_cast<double>(sums.count);
    *hueDegrees = hueDegreesOf(static_cast<int32_t>(sums.red / sums.count),
                               static_cast<int32_t>(sums.green / sums.count),
                               static_cast<int32_t>(sums.blue / sums.count));
    *saturation = sums.saturation / count;
    *brightness = (static_cast<double>(sums.maxima) / 256.0) / count;
  });
}

}  // namespace kvt::colour
