// Gamma: each channel's tone curve bent at the centre colour's channel. Below
// the bend the channel is scaled by its factor; above it a second straight
// segment runs from the bend to full intensity.
//
// The segment's slope and offset are worked out once per call in 64-bit
// integers (their products pass 32 bits for ordinary centres and factors);
// each call then fills a 256-entry table per channel with the exact curve,
// and the pixel loops look values up; with AVX2, 32 and 24-bit rows compute
// the two segments instead (gamma_kernels.h).
#include <cstdint>
#include <optional>

#include "ops/colour/channel_tables.h"
#include "ops/colour/channel_map.h"
#include "ops/colour/colour.h"
#include "ops/colour/gamma_kernels.h"
#include "ops/op_support.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"
#include "pixels/selection.h"
#include "shell/errors.h"

namespace kvt::colour {
namespace {

using ops::fail;
using ops::writableResultDepth;

// The curve of one channel, all in 1/256 units: v = c × k up to the centre C,
// v = m × c + b above it, the line through (C, C × k) and (255, 65280); out =
// v / 256 truncated toward zero, clamped.
struct ToneCurve {
  uint8_t v[256];

  // The slope and offset above the centre.
  static void upperSegment(int64_t C, int64_t k, int64_t *m, int64_t *b) { gammaUpperSegment(C, k, m, b); }

  void fill(int32_t centre, int32_t k) {
    if (k == 256) {
      for (int32_t c = 0; c < 256; ++c) v[c] = static_cast<uint8_t>(c);  // left as it is
      return;
    }
    const int64_t C = centre;
    int64_t m, b;
    upperSegment(centre, k, &m, &b);
    for (int32_t c = 0; c < 256; ++c) {
      int64_t value = c <= C ? int64_t{c} * k : m * c + b;
      int64_t out = value / 256;
      v[c] = static_cast<uint8_t>(out < 0 ? 0 : (out > 255 ? 255 : out));
    }
  }
  int32_t operator[](int32_t c) const { return v[c]; }
};

using ToneCurves = ChannelTables<ToneCurve>;

// The selection form's operation: the tables, and each channel's segments
// (blue, green, red) for the kernels that compute the curve.
struct GammaCurves : ToneCurves {
  GammaSegments segments[3];
  GammaCurves(uint32_t center, double redFactor, double greenFactor, double blueFactor)
      : ToneCurves(center, redFactor, greenFactor, blueFactor) {
    const int32_t centres[3] = {blueOf(center), greenOf(center), redOf(center)};
    // Truncated toward zero, as ChannelTables does.
    const int32_t ks[3] = {static_cast<int32_t>(blueFactor * 256.0), static_cast<int32_t>(greenFactor * 256.0),
                           static_cast<int32_t>(redFactor * 256.0)};
    for (int32_t ch = 0; ch < 3; ++ch) segments[ch] = gammaSegments(centres[ch], ks[ch]);
  }
};

// The mask form's operation: the tables, and for 32 and 24-bit sources the
// constants with which the mask kernels compute the targets in AVX2 as the
// selection form does (every curve fits 32-bit arithmetic, gammaSegments).
struct MaskedGammaCurves : GammaCurves {
  std::optional<GammaConstants> constants;
  using GammaCurves::GammaCurves;
  void describeTargets(const PixelBuffer &source, masked::Blend &b) {
    const int32_t period = source.depth() == 32 ? 4 : (source.depth() == 24 ? 3 : 0);
    if (period == 0) return;
    const GammaSegments fourth{255, 0, 0, 0, true};
    const GammaSegments all[4] = {segments[0], segments[1], segments[2], fourth};
    constants.emplace(all, period);
    b.period = period;
    b.gamma = &*constants;
  }
};

constexpr auto kGammaKernels = gammaKernels<GammaCurves>();
// With AVX-512 the curves are looked up by permutes, ahead of the AVX2
// arithmetic.
constexpr auto kGammaPermutes = ChannelKernels<GammaCurves>::permutes<CopyThroughCodec, false>();

// (T × w + c × (255 − w)) / 255, truncated, clamped.
struct WeightedGamma {
  const ToneCurves &t;
  static int32_t blend(int32_t target, int32_t s, int32_t w) {
    return clampChannel((target * w + s * (255 - w)) / 255);
  }
  Colour operator()(Colour c, uint8_t weight) const {
    int32_t w = weight;
    int32_t r = redOf(c), g = greenOf(c), b = blueOf(c);
    return rgb(blend(t.red[r], r, w), blend(t.green[g], g, w), blend(t.blue[b], b, w));
  }
};

}  // namespace

HostObject AdjustGamma(HostObject pic, HostObject rect, uint32_t center, double redFactor, double greenFactor,
                       double blueFactor) {
  // Unselected pixels go through the codec (a 16-bit pixel loses bit 15),
  // where contrast's are copied as stored: each member keeps what it has
  // always given.
  return adjustChannels<GammaCurves, Unselected::kThroughCodec>(pic, rect, center, redFactor, greenFactor,
                                                                blueFactor, kGammaPermutes, kGammaKernels);
}

HostObject AdjustGammaWithMask(HostObject pic, HostObject mask, uint32_t center, double redFactor,
                               double greenFactor, double blueFactor) {
  return adjustChannelsWithMask<MaskedGammaCurves, WeightedGamma, masked::Kind::kBlend255>(
      pic, mask, center, redFactor, greenFactor, blueFactor);
}

}  // namespace kvt::colour
