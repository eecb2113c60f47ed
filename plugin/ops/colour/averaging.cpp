// Averaging: the mean colour of a selection, and colours pulled toward a
// centre colour, in a selection or blended in through the weights of a mask.
//
// A channel c is averaged with the centre channel cc by a weight coefficient
// w (the caller's weight × 256, truncated): (c × 256 + cc × w) / (w + 256),
// so the centre counts weight times as much as the pixel.
#include <emmintrin.h>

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
  ChannelPull pull;  // kept for the vector kernels, which compute the quotient itself

  ChannelTable(int32_t centre, double weight) : pull(centre, weight) {
    for (int32_t c = 0; c < 256; ++c) averaged[c] = static_cast<uint8_t>(clampChannel(pull(c)));
  }
};

struct Averaged {
  ChannelTable r, g, b;
  Colour operator()(Colour c) const { return rgb(r.averaged[redOf(c)], g.averaged[greenOf(c)], b.averaged[blueOf(c)]); }
};

// The quotient computed in SSE2 on four channels at a time, exactly:
// N = c × 256 + product is below 2^24, so it and every divisor are exact
// in single precision. N times the divisor's reciprocal, truncated, is
// within one of N / divisor; the remainder N − q × divisor is exact too
// (both terms are integers below 2^24) and moves q by one where it lies
// outside 0 .. divisor − 1. Every quotient lies in 0..255 already.
struct AveragingVectors {
  // Per 32-bit channel of a 16-byte block (4 of them), or of a 48-byte one
  // of 24-bit pixels (12).
  alignas(16) int32_t product[12][4];
  alignas(16) float divisor[12][4], reciprocal[12][4];
  __m128i keep;  // the fourth byte of a 32-bit pixel cleared

  AveragingVectors(const Averaged &a, int32_t period) {
    const ChannelPull *byByte[4] = {&a.b.pull, &a.g.pull, &a.r.pull, nullptr};
    for (int32_t i = 0; i < 48; ++i) {
      const ChannelPull *p = byByte[i % period];
      product[i / 4][i % 4] = p != nullptr ? p->product : 0;
      divisor[i / 4][i % 4] = static_cast<float>(p != nullptr ? p->divisor : 256);
      reciprocal[i / 4][i % 4] = 1.0f / divisor[i / 4][i % 4];
    }
    keep = period == 4 ? _mm_set1_epi32(0x00FFFFFF) : _mm_set1_epi32(-1);
  }

  // Four channels, each c × 256 in a 32-bit lane, of group g.
  __m128i quotient(__m128i c256, int32_t g) const {
    const __m128 n = _mm_cvtepi32_ps(_mm_add_epi32(c256, _mm_load_si128(reinterpret_cast<const __m128i *>(product[g]))));
    const __m128 d = _mm_load_ps(divisor[g]);
    const __m128i q = _mm_cvttps_epi32(_mm_mul_ps(n, _mm_load_ps(reciprocal[g])));
    const __m128 rem = _mm_sub_ps(n, _mm_mul_ps(_mm_cvtepi32_ps(q), d));
    const __m128i up = _mm_castps_si128(_mm_cmpge_ps(rem, d));
    const __m128i down = _mm_castps_si128(_mm_cmplt_ps(rem, _mm_setzero_ps()));
    return _mm_add_epi32(_mm_sub_epi32(q, up), down);
  }
  __m128i vector(__m128i x, int32_t v) const {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_unpacklo_epi8(zero, x), hi = _mm_unpackhi_epi8(zero, x);  // c × 256 as words
    const __m128i a = _mm_packs_epi32(quotient(_mm_unpacklo_epi16(lo, zero), 4 * v),
                                      quotient(_mm_unpackhi_epi16(lo, zero), 4 * v + 1));
    const __m128i b = _mm_packs_epi32(quotient(_mm_unpacklo_epi16(hi, zero), 4 * v + 2),
                                      quotient(_mm_unpackhi_epi16(hi, zero), 4 * v + 3));
    return _mm_and_si128(_mm_packus_epi16(a, b), keep);
  }
  template <class Px>
  void row(const uint8_t *s, uint8_t *d, int32_t n) const {
    constexpr int32_t kVectors = Px::kBytes == 3 ? 3 : 1;
    simd::blockwise<16 * kVectors>(s, d, n * Px::kBytes, [&](const uint8_t *in, uint8_t *out) {
      for (int32_t v = 0; v < kVectors; ++v) simd::store(out + 16 * v, vector(simd::load(in + 16 * v), v));
    });
  }
};

template <class Px>
void averagingKernel(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Averaged &a) {
  const AveragingVectors vectors(a, Px::kBytes == 3 ? 3 : 4);
  walkStored<Px, CopyThroughCodec>(src, dst, sel, false,
                                   [&](const uint8_t *s, uint8_t *d, int32_t n) { vectors.row<Px>(s, d, n); });
}

constexpr FastPathTable<ChannelKernels<Averaged>::Fn, 2, 2> kAveragingKernels{{
    {everyBuffer<2>(FormatKey::kRgb32), &averagingKernel<Px32>, Isa::kSse2},
    {everyBuffer<2>(FormatKey::kRgb24), &averagingKernel<Px24>, Isa::kSse2},
}};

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

// Four pixels of the mask form: the targets looked up, then blended.
struct WeightedAverageFour : weighted::LookedUp<WeightedAverage, Averaged> {
  explicit WeightedAverageFour(const WeightedAverage &op) : LookedUp(op.pull) {}
  __m128i operator()(__m128i c, __m128i w, int32_t i) const {
    return weighted::blend255(load(i), c, weighted::weightPairs(w));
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
    mapChannels(source, result, sel, pullToward(center, redWeight, greenWeight, blueWeight), kAveragingKernels);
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
    const Averaged pull = pullToward(center, redWeight, greenWeight, blueWeight);
    weighted::mapWeightedFour<WeightedAverageFour>(source, maskBuffer, result, WeightedAverage{pull});
  });
}

}  // namespace kvt::colour
