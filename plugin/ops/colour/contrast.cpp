// Contrast around a centre colour: each channel's distance from the centre's
// channel scaled by a factor of its own, in a selection or weighted by a
// mask, and the mean distance of a selection from the centre.
//
// Factors become 8.8 fixed-point coefficients once per call. 32 and 24-bit
// rows compute the formula in vectors (contrast_lanes.h); elsewhere, since
// a channel's result depends on nothing but its own value, each call fills
// a 256-entry table per channel with the exact formula and the pixel loops
// only look values up.
#include <emmintrin.h>

#include <cstdlib>

#include "ops/colour/channel_tables.h"
#include "ops/colour/channel_map.h"
#include "ops/colour/contrast_lanes.h"
#include "ops/colour/channel_sums.h"
#include "ops/colour/colour.h"
#include "ops/colour/sse2_lane_ops.h"
#include "ops/op_support.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"
#include "pixels/selection.h"
#include "shell/errors.h"

namespace kvt::colour {
namespace {

using ops::fail;
using ops::writableResultDepth;

// (c − cc) × k shifted right arithmetically by 8 (rounding toward minus
// infinity: −8372 gives −33), plus cc, clamped. |c − cc| ≤ 255 and
// k ≤ 65280, so 32 bits hold every product.
int32_t contrast(int32_t c, int32_t cc, int32_t k) { return clampChannel((((c - cc) * k) >> 8) + cc); }

struct ChannelTable {
  uint8_t v[256];
  int32_t centre, k;  // kept for the vector kernels, which compute the formula itself
  void fill(int32_t cc, int32_t factor) {
    centre = cc;
    k = factor;
    for (int32_t c = 0; c < 256; ++c) v[c] = static_cast<uint8_t>(contrast(c, cc, factor));
  }
  int32_t operator[](int32_t c) const { return v[c]; }
};

using ContrastTables = ChannelTables<ChannelTable>;

using ContrastSse2 = ContrastLanes<Sse2LaneOps>;

// The selected runs through contrast_lanes.h in the form kInWords says:
// whole blocks in AVX2 where kAvx2, the rest in SSE2, the last partial
// block through a padded copy.
template <class Px, class Copy, bool kAvx2, bool kInWords>
void contrastRows(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel,
                  const ContrastConstants &narrow, const ContrastConstants &wide) {
  constexpr int32_t kVectors = Px::kBytes == 3 ? 3 : 1;
  walkStored<Px, Copy>(src, dst, sel, false, [&](const uint8_t *s, uint8_t *d, int32_t n) {
    const int32_t bytes = n * Px::kBytes;
    int32_t done = 0;
    if (kAvx2) done = kInWords ? contrastWordsRunAvx2(s, d, bytes, wide, kVectors) : contrastRunAvx2(s, d, bytes, wide, kVectors);
    done += ContrastSse2::run<kInWords>(s + done, d + done, bytes - done, narrow, kVectors);
    simd::blockwise<16 * kVectors>(s + done, d + done, bytes - done, [&](const uint8_t *in, uint8_t *out) {
      for (int32_t v = 0; v < kVectors; ++v) {
        simd::store(out + 16 * v, ContrastSse2::vectorOf(simd::load(in + 16 * v), narrow, v, kInWords));
      }
    });
  });
}

template <class Px, class Copy, bool kAvx2>
void contrastKernel(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const ContrastTables &t) {
  constexpr int32_t kPeriod = Px::kBytes == 3 ? 3 : 4;
  const int32_t centre[4] = {t.blue.centre, t.green.centre, t.red.centre, 0};
  const int32_t k[4] = {t.blue.k, t.green.k, t.red.k, 0};
  const ContrastConstants narrow(centre, k, kPeriod, 16);
  const ContrastConstants wide(centre, k, kPeriod, kAvx2 ? 32 : 16);
  if (narrow.inWords) {
    contrastRows<Px, Copy, kAvx2, true>(src, dst, sel, narrow, wide);
  } else {
    contrastRows<Px, Copy, kAvx2, false>(src, dst, sel, narrow, wide);
  }
}

using ContrastFn = ChannelKernels<ContrastTables>::Fn;

template <class Copy>
constexpr FastPathTable<ContrastFn, 2, 4> contrastKernels() {
  return {{
      {everyBuffer<2>(FormatKey::kRgb32), &contrastKernel<Px32, Copy, true>, Isa::kAvx2},
      {everyBuffer<2>(FormatKey::kRgb24), &contrastKernel<Px24, Copy, true>, Isa::kAvx2},
      {everyBuffer<2>(FormatKey::kRgb32), &contrastKernel<Px32, Copy, false>, Isa::kSse2},
      {everyBuffer<2>(FormatKey::kRgb24), &contrastKernel<Px24, Copy, false>, Isa::kSse2},
  }};
}
// With AVX-512 the tables are looked up by permutes, ahead of the vector
// arithmetic (measured faster at 24 bits, no slower at 32, in both builds).
using ContrastKernels = ChannelKernels<ContrastTables>;
constexpr auto kContrastKernels =
    joined(ContrastKernels::permutes<CopyThroughCodec, false>(), contrastKernels<CopyThroughCodec>());
constexpr auto kContrastKernelsAsStored =
    joined(ContrastKernels::permutes<CopyAsStored, false>(), contrastKernels<CopyAsStored>());

// Weights of 128 and above count one more, so 255 gives the full effect on
// a scale of 256; weight 0 keeps the source colour as it was read.
struct WeightedContrast {
  const ContrastTables &t;
  static int32_t blend(int32_t target, int32_t s, int32_t w) {
    return clampChannel((target * w + s * (256 - w)) >> 8);
  }
  Colour operator()(Colour c, uint8_t weight) const {
    int32_t w = weight > 127 ? weight + 1 : weight;
    int32_t r = redOf(c), g = greenOf(c), b = blueOf(c);
    const Colour blended = rgb(blend(t.red[r], r, w), blend(t.green[g], g, w), blend(t.blue[b], b, w));
    // Chosen without a branch, which noisy masks would mispredict.
    const Colour kept = 0u - static_cast<Colour>(w == 0);
    return (c & kept) | (blended & ~kept);
  }
};

}  // namespace

HostObject AdjustContrast(HostObject pic, HostObject rect, uint32_t center, double redFactor, double greenFactor,
                          double blueFactor) {
  // Unselected pixels are copied as stored (a 16-bit pixel keeps bit 15),
  // where gamma's go through the codec: each member keeps what it has
  // always given.
  return adjustChannels<ContrastTables, Unselected::kAsStored>(pic, rect, center, redFactor, greenFactor,
                                                               blueFactor, kContrastKernelsAsStored, kContrastKernels);
}

HostObject AdjustContrastWithMask(HostObject pic, HostObject mask, uint32_t center, double redFactor,
                                  double greenFactor, double blueFactor) {
  return adjustChannelsWithMask<ContrastTables, WeightedContrast, masked::Kind::kContrast>(
      pic, mask, center, redFactor, greenFactor, blueFactor);
}

void GetAverageContrast(HostObject pic, HostObject rect, uint32_t center, int32_t *redContrast,
                        int32_t *greenContrast, int32_t *blueContrast) {
  auto checks = [&] { return ops::sourceGiven(pic); };
  ops::workOnSelection(pic, rect, checks, [&](auto &source, auto &sel) {
    // 64-bit sums: a selection of any size gives the exact mean.
    const ChannelTotals sums = channelDistances(source, sel, center);
    const int64_t count = int64_t{sel.right - sel.left + 1} * (sel.bottom - sel.top + 1);
    *redContrast = static_cast<int32_t>(sums.red / count);
    *greenContrast = static_cast<int32_t>(sums.green / count);
    *blueContrast = static_cast<int32_t>(sums.blue / count);
  });
}

}  // namespace kvt::colour
