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
  clearLastError();
  if (pic == nullptr) return fail(kSourceNil);
  if (int32_t code = checkDeltas(red, green, blue)) return fail(code);

  PixelBuffer source;
  Selection sel;
  if (int32_t code = ops::openSelected(source, pic, rect, &sel)) return fail(code);
  PixelBuffer result;
  if (!result.create(source.width(), source.height(), resultDepth(source))) return fail(kResultLock);

  mapSelection(source, result, sel, Offset{red, green, blue});
  return result.handOver();
}

void AdjustRGB_InPlace(HostObject pic, HostObject rect, int32_t red, int32_t green, int32_t blue) {
  clearLastError();
  if (pic == nullptr) {
    fail(kSourceNil);
    return;
  }
  if (int32_t code = checkDeltas(red, green, blue)) {
    fail(code);
    return;
  }
  PixelBuffer source;
  Selection sel;
  if (int32_t code = ops::openSelected(source, pic, rect, &sel)) {
    fail(code);
    return;
  }
  mapInPlace(source, sel, Offset{red, green, blue});
}

HostObject AdjustRGBWithMask(HostObject pic, HostObject mask, int32_t red, int32_t green, int32_t blue) {
  clearLastError();
  if (pic == nullptr) return fail(kSourceNil);
  if (mask == nullptr) return fail(kMaskNil);
  if (int32_t code = checkDeltas(red, green, blue)) return fail(code);

  PixelBuffer source;
  if (!source.openPicture(pic)) return fail(kSourceLock);
  PixelBuffer maskBuffer;
  if (int32_t code = openMaskArgument(maskBuffer, mask, source)) return fail(code);
  PixelBuffer result;
  if (!result.create(source.width(), source.height(), resultDepth(source))) return fail(kResultLock);

  mapWeighted(source, maskBuffer, result, WeightedOffset{red, green, blue});
  return result.handOver();
}

}  // namespace kvt::colour
