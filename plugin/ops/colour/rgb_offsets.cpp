// RGB offsets: a signed delta added to each channel, in a selection, in
// place, or blended in through the weights of a mask.
#include <emmintrin.h>

#include "ops/colour/channel_map.h"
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
using ops::resultDepth;

struct Offset {
  int32_t dr, dg, db;
  Colour operator()(Colour c) const {
    return rgb(clampChannel(redOf(c) + dr), clampChannel(greenOf(c) + dg), clampChannel(blueOf(c) + db));
  }
};

// The offsets as saturating byte and word arithmetic: each channel gains
// max(d, 0) with saturation at the top, then loses max(−d, 0) with
// saturation at 0, which is clampChannel(c + d) since one of the two is 0.
// 16-bit channels are moved to the top of a word first (c << 8 for the
// 8-bit value c the codec reads), where the word's saturation is the
// channel's and the top five bits the 5-bit result.
struct OffsetVectors {
  __m128i up[3], down[3], keep;  // per byte of a 48-byte block of 24-bit pixels, or of a 16-byte one
  __m128i up16[3], down16[3];    // red, green, blue

  explicit OffsetVectors(const Offset &o, int32_t period) {
    const int32_t d[4] = {o.db, o.dg, o.dr, 0};
    uint8_t up8[4], down8[4], keep8[4] = {0xFF, 0xFF, 0xFF, 0};
    for (int i = 0; i < 4; ++i) {
      up8[i] = static_cast<uint8_t>(d[i] > 0 ? d[i] : 0);
      down8[i] = static_cast<uint8_t>(d[i] < 0 ? -d[i] : 0);
    }
    for (int32_t k = 0; k < 3; ++k) {
      up[k] = simd::channelPattern(up8, period, (16 * k) % period);
      down[k] = simd::channelPattern(down8, period, (16 * k) % period);
    }
    keep = simd::channelPattern(keep8, 4, 0);
    const int32_t rgbOrder[3] = {o.dr, o.dg, o.db};
    for (int k = 0; k < 3; ++k) {
      up16[k] = _mm_set1_epi16(static_cast<int16_t>((rgbOrder[k] > 0 ? rgbOrder[k] : 0) << 8));
      down16[k] = _mm_set1_epi16(static_cast<int16_t>((rgbOrder[k] < 0 ? -rgbOrder[k] : 0) << 8));
    }
  }

  void row(const uint8_t *s, uint8_t *d, int32_t n, Px32) const {
    simd::blockwise<16>(s, d, n * 4, [&](const uint8_t *in, uint8_t *out) {
      const __m128i v = _mm_subs_epu8(_mm_adds_epu8(simd::load(in), up[0]), down[0]);
      simd::store(out, _mm_and_si128(v, keep));
    });
  }
  void row(const uint8_t *s, uint8_t *d, int32_t n, Px24) const {
    simd::blockwise<48>(s, d, n * 3, [&](const uint8_t *in, uint8_t *out) {
      for (int k = 0; k < 3; ++k) {
        simd::store(out + 16 * k, _mm_subs_epu8(_mm_adds_epu8(simd::load(in + 16 * k), up[k]), down[k]));
      }
    });
  }
  void row(const uint8_t *s, uint8_t *d, int32_t n, Px16) const {
    const __m128i top5 = _mm_set1_epi16(static_cast<int16_t>(0xF800));
    simd::blockwise<16>(s, d, n * 2, [&](const uint8_t *in, uint8_t *out) {
      const __m128i v = simd::load(in);
      __m128i r = _mm_and_si128(_mm_slli_epi16(v, 1), top5);
      __m128i g = _mm_and_si128(_mm_slli_epi16(v, 6), top5);
      __m128i b = _mm_slli_epi16(v, 11);
      r = _mm_subs_epu16(_mm_adds_epu16(r, up16[0]), down16[0]);
      g = _mm_subs_epu16(_mm_adds_epu16(g, up16[1]), down16[1]);
      b = _mm_subs_epu16(_mm_adds_epu16(b, up16[2]), down16[2]);
      r = _mm_slli_epi16(_mm_srli_epi16(r, 11), 10);
      g = _mm_slli_epi16(_mm_srli_epi16(g, 11), 5);
      b = _mm_srli_epi16(b, 11);
      simd::store(out, _mm_or_si128(_mm_or_si128(r, g), b));
    });
  }
};

template <class Px, class Copy, bool kInPlace>
void offsetKernel(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Offset &op) {
  const OffsetVectors vectors(op, Px::kBytes == 3 ? 3 : 4);
  walkStored<Px, Copy>(src, dst, sel, kInPlace,
                       [&](const uint8_t *s, uint8_t *d, int32_t n) { vectors.row(s, d, n, Px{}); });
}

using OffsetFn = ChannelKernels<Offset>::Fn;

// 16-bit rows in AVX-512 and AVX2 go through the shared field permutes and
// shuffles, which do less work per pixel than the SSE2 arithmetic (the 32
// and 24-bit permutes measured no faster than the saturating adds).
template <bool kInPlace>
constexpr FastPathTable<OffsetFn, 2, 5> offsetKernels() {
  return {{
      ChannelKernels<Offset>::permutes16<CopyThroughCodec, kInPlace>(),
      {everyBuffer<2>(FormatKey::kRgb16), &ChannelKernels<Offset>::byShuffles16<CopyThroughCodec, kInPlace>,
       Isa::kAvx2},
      {everyBuffer<2>(FormatKey::kRgb32), &offsetKernel<Px32, CopyThroughCodec, kInPlace>, Isa::kSse2},
      {everyBuffer<2>(FormatKey::kRgb24), &offsetKernel<Px24, CopyThroughCodec, kInPlace>, Isa::kSse2},
      {everyBuffer<2>(FormatKey::kRgb16), &offsetKernel<Px16, CopyThroughCodec, kInPlace>, Isa::kSse2},
  }};
}
constexpr auto kOffsetKernels = offsetKernels<false>();
constexpr auto kOffsetKernelsInPlace = offsetKernels<true>();

// (s + d) × w + s × (255 − w), divided by 255 toward zero, then clamped; s + d
// is deliberately not clamped first.
struct WeightedOffset {
  int32_t dr, dg, db;
  static int32_t channel(int32_t s, int32_t d, int32_t w) { return clampedQuotient255((s + d) * w + s * (255 - w)); }
  Colour operator()(Colour c, uint8_t weight) const {
    int32_t w = weight;
    return rgb(channel(redOf(c), dr, w), channel(greenOf(c), dg, w), channel(blueOf(c), db, w));
  }
};

bool outOfRange(int32_t delta) { return delta < -255 || delta > 255; }

// The delta checks, run only while nothing has failed: red first.
int32_t checkDeltas(int32_t red, int32_t green, int32_t blue) {
  if (outOfRange(red)) return kRedRange;
  if (outOfRange(green)) return kGreenRange;
  if (outOfRange(blue)) return kBlueRange;
  return kNoError;
}

}  // namespace

HostObject AdjustRGB(HostObject pic, HostObject rect, int32_t red, int32_t green, int32_t blue) {
  auto checks = [&] {
    if (pic == nullptr) return int32_t{kSourceNil};
    return checkDeltas(red, green, blue);
  };
  return ops::adjustSelection(pic, rect, checks, resultDepth, [&](auto &source, auto &result, auto &sel) {
    mapChannels(source, result, sel, Offset{red, green, blue}, kOffsetKernels);
  });
}

void AdjustRGB_InPlace(HostObject pic, HostObject rect, int32_t red, int32_t green, int32_t blue) {
  auto checks = [&] {
    if (pic == nullptr) return int32_t{kSourceNil};
    return checkDeltas(red, green, blue);
  };
  ops::workOnSelection(pic, rect, checks,
                       [&](auto &source, auto &sel) { mapChannelsInPlace(source, sel, Offset{red, green, blue}, kOffsetKernelsInPlace); });
}

HostObject AdjustRGBWithMask(HostObject pic, HostObject mask, int32_t red, int32_t green, int32_t blue) {
  auto checks = [&] {
    if (pic == nullptr) return int32_t{kSourceNil};
    if (mask == nullptr) return int32_t{kMaskNil};
    return checkDeltas(red, green, blue);
  };
  return ops::adjustMasked(pic, mask, checks, resultDepth, [&](auto &source, auto &maskBuffer, auto &result) {
    masked::Blend b;
    b.dr = red, b.dg = green, b.db = blue;
    weighted::mapMasked(source, maskBuffer, result, masked::Kind::kOffset, b, WeightedOffset{red, green, blue});
  });
}

}  // namespace kvt::colour
