// Hue, saturation and brightness: a hue turn and two scale factors applied
// in fixed-point HSV to a selection or through a mask, optionally with the
// negative of the result, and the measurement of a selection in HSV terms.
//
// Hue is kept in 1/1024 of a 60-degree sector (6144 a full turn) and
// saturation in 1/1024. The two divisions by pixel-dependent values of the
// RGB to HSV conversion use a table of reciprocals that gives exactly the
// truncated quotient over the whole range of numerators that occur; every
// other division is by a power of two of a non-negative number.
#include <cmath>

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
    if (negative) {
      mapSplit(source, result, sel, AdjustNegative{params}, Negative{});
    } else {
      mapSelection(source, result, sel, Adjust{params});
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
    mapWeighted(source, maskBuffer, result, WeightedAdjust{params});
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
