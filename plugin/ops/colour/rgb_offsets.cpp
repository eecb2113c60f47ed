// RGB offsets: a signed delta added to each channel, in a selection, in
// place, or blended in through the weights of a mask.
#include "ops/colour/colour.h"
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
    mapSelection(source, result, sel, Offset{red, green, blue});
  });
}

void AdjustRGB_InPlace(HostObject pic, HostObject rect, int32_t red, int32_t green, int32_t blue) {
  auto checks = [&] {
    if (pic == nullptr) return int32_t{kSourceNil};
    return checkDeltas(red, green, blue);
  };
  ops::workOnSelection(pic, rect, checks,
                       [&](auto &source, auto &sel) { mapInPlace(source, sel, Offset{red, green, blue}); });
}

HostObject AdjustRGBWithMask(HostObject pic, HostObject mask, int32_t red, int32_t green, int32_t blue) {
  auto checks = [&] {
    if (pic == nullptr) return int32_t{kSourceNil};
    if (mask == nullptr) return int32_t{kMaskNil};
    return checkDeltas(red, green, blue);
  };
  return ops::adjustMasked(pic, mask, checks, resultDepth, [&](auto &source, auto &maskBuffer, auto &result) {
    mapWeighted(source, maskBuffer, result, WeightedOffset{red, green, blue});
  });
}

}  // namespace kvt::colour
