// Averaging: the mean colour of a selection, and colours pulled toward a
// centre colour, in a selection or blended in through the weights of a mask.
//
// A channel c is averaged with the centre channel cc by a weight coefficient
// w (the caller's weight × 256, truncated): (c × 256 + cc × w) / (w + 256),
// so the centre counts weight times as much as the pixel. The selection
// form computes it on 32 and 24-bit rows in vectors (averaging_lanes.h) and
// looks it up in per-call tables elsewhere.
#include <optional>

#include "ops/colour/averaging_kernels.h"
#include "ops/colour/channel_map.h"
#include "ops/colour/channel_sums.h"
#include "ops/colour/colour.h"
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

// One channel's coefficient and the centre's product with it, computed once
// per call: the averaged value of a channel value c.
struct ChannelPull {
  int32_t product;  // centre channel × coefficient
  int32_t divisor;  // coefficient + 256

  ChannelPull(int32_t centre, double weight) {
    const int32_t coefficient = static_cast<int32_t>(weight * 256.0);  // weight checked to 0..255
    product = centre * coefficient;
    divisor = coefficient + 256;
  }
  int32_t operator()(int32_t c) const { return (c * 256 + product) / divisor; }
};

// The clamped averaged value of each of the 256 channel values, worked out
// once per call from ChannelPull, so that the pixel loop only looks it up.
struct ChannelTable {
  uint8_t averaged[256];

  ChannelTable(int32_t centre, double weight) {
    const ChannelPull pull(centre, weight);
    for (int32_t c = 0; c < 256; ++c) averaged[c] = static_cast<uint8_t>(clampChannel(pull(c)));
  }
};

struct Averaged {
  ChannelTable r, g, b;
  Colour operator()(Colour c) const { return rgb(r.averaged[redOf(c)], g.averaged[greenOf(c)], b.averaged[blueOf(c)]); }
};

// The averaged channel T blended over the source channel c by the mask
// weight m: (T × m + c × (255 − m)) / 255.
struct WeightedAverage {
  const Averaged &pull;
  static int32_t blend(int32_t t, int32_t c, int32_t m) { return clampedQuotient255(t * m + c * (255 - m)); }
  Colour operator()(Colour c, uint8_t weight) const {
    const int32_t m = weight;
    const int32_t cr = redOf(c), cg = greenOf(c), cb = blueOf(c);
    return rgb(blend(pull.r.averaged[cr], cr, m), blend(pull.g.averaged[cg], cg, m),
               blend(pull.b.averaged[cb], cb, m));
  }
};

// A weight must lie in 0 to 255, both included; NaN lies nowhere.
bool outOfRange(double weight) { return !(weight >= 0.0 && weight <= 255.0); }

int32_t checkWeights(double red, double green, double blue) {
  if (outOfRange(red)) return kRedRange;
  if (outOfRange(green)) return kGreenRange;
  if (outOfRange(blue)) return kBlueRange;
  return kNoError;
}

Averaged pullToward(uint32_t center, double red, double green, double blue) {
  return Averaged{ChannelTable(redOf(center), red), ChannelTable(greenOf(center), green),
                  ChannelTable(blueOf(center), blue)};
}

// The selection form's operation: the tables, and each channel's product and
// divisor (blue, green, red) for the kernels that compute the quotient.
struct PulledChannels : Averaged {
  int32_t products[3], divisors[3];
  PulledChannels(uint32_t center, double red, double green, double blue)
      : Averaged(pullToward(center, red, green, blue)) {
    const ChannelPull pulls[3] = {ChannelPull(blueOf(center), blue), ChannelPull(greenOf(center), green),
                                  ChannelPull(redOf(center), red)};
    for (int32_t ch = 0; ch < 3; ++ch) {
      products[ch] = pulls[ch].product;
      divisors[ch] = pulls[ch].divisor;
    }
  }
};

constexpr auto kAveragingKernels = averagingKernels<PulledChannels>();
// With AVX-512 the quotients are looked up by permutes, ahead of the vector
// arithmetic.
constexpr auto kAveragingPermutes = ChannelKernels<PulledChannels>::permutes<CopyThroughCodec, false>();

}  // namespace

void GetAverageRGB(HostObject pic, HostObject rect, int32_t *red, int32_t *green, int32_t *blue) {
  auto checks = [&] { return ops::sourceGiven(pic); };
  ops::workOnSelection(pic, rect, checks, [&](auto &source, auto &sel) {
    // A channel's distance from 0 is the channel itself.
    const ChannelTotals sums = channelDistances(source, sel, 0);
    const int64_t count = int64_t{sel.right - sel.left + 1} * (sel.bottom - sel.top + 1);
    *red = static_cast<int32_t>(sums.red / count);
    *green = static_cast<int32_t>(sums.green / count);
    *blue = static_cast<int32_t>(sums.blue / count);
  });
}

HostObject AverageRGB(HostObject pic, HostObject rect, uint32_t center, double redWeight, double greenWeight,
                      double blueWeight) {
  auto checks = [&] {
    if (pic == nullptr) return int32_t{kSourceNil};
    return checkWeights(redWeight, greenWeight, blueWeight);
  };
  return ops::adjustSelection(pic, rect, checks, writableResultDepth, [&](auto &source, auto &result, auto &sel) {
    mapChannels(source, result, sel, PulledChannels(center, redWeight, greenWeight, blueWeight), kAveragingPermutes,
                kAveragingKernels);
  });
}

HostObject AverageRGBWithMask(HostObject pic, HostObject mask, uint32_t center, double redWeight, double greenWeight,
                              double blueWeight) {
  auto checks = [&] {
    if (pic == nullptr) return int32_t{kSourceNil};
    if (mask == nullptr) return int32_t{kMaskNil};
    return checkWeights(redWeight, greenWeight, blueWeight);
  };
  return ops::adjustMasked(pic, mask, checks, writableResultDepth, [&](auto &source, auto &maskBuffer, auto &result) {
    const PulledChannels pull(center, redWeight, greenWeight, blueWeight);
    masked::Blend b;
    b.red = pull.r.averaged, b.green = pull.g.averaged, b.blue = pull.b.averaged;
    // 32 and 24-bit sources: the targets computed in vectors as the
    // selection form computes them, with its constants and its check of the
    // direct form.
    std::optional<AveragingConstants> narrow, wide;
    const int32_t period = source.depth() == 32 ? 4 : (source.depth() == 24 ? 3 : 0);
    if (period != 0) {
      const int32_t product[4] = {pull.products[0], pull.products[1], pull.products[2], 0};
      const int32_t divisor[4] = {pull.divisors[0], pull.divisors[1], pull.divisors[2], 65536};
      narrow.emplace(product, divisor, period, 16);
      wide.emplace(product, divisor, period, 32);
      b.period = period;
      b.averaging16 = &*narrow, b.averaging32 = &*wide;
      b.averagingDirect = directFormExact(*narrow, product, divisor, period);
    }
    weighted::mapMasked(source, maskBuffer, result, masked::Kind::kBlend255, b, WeightedAverage{pull});
  });
}

}  // namespace kvt::colour
