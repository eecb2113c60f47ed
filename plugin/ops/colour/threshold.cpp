// Threshold: pixels whose channels lie on one side of a threshold colour are
// replaced by a target colour, in a selection, or blended toward it through
// the weights of a mask.
//
// The test (darker or lighter, all channels or any channel) is chosen once
// per call as a type, so the pixel loop carries no test selection of its own.
// A pixel that fails the test is written back as read: a 32-bit one keeps
// its top byte.
#include "ops/colour/colour.h"
#include "ops/colour/threshold_kernels.h"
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

// Whether a colour meets the test; every comparison includes equality.
template <bool kDarker, bool kAllChannels>
struct Meets {
  int32_t tr, tg, tb;

  static int side(int32_t value, int32_t threshold) { return kDarker ? value <= threshold : value >= threshold; }
  // Combined without short-circuits, which keeps the pixel loop free of
  // branches that noisy pictures would mispredict.
  bool operator()(Colour c) const {
    const int r = side(redOf(c), tr), g = side(greenOf(c), tg), b = side(blueOf(c), tb);
    return kAllChannels ? (r & g & b) != 0 : (r | g | b) != 0;
  }
};

template <class Test>
struct Replace {
  Test meets;
  Colour target;  // low 24 bits only
  Colour operator()(Colour c) const {
    const Colour chosen = 0u - static_cast<Colour>(meets(c));  // all ones when the pixel is replaced
    return (target & chosen) | (c & ~chosen);
  }
};

// (target × w + c × (255 − w)) / 255 per channel for pixels meeting the test.
template <class Test>
struct BlendTarget {
  Test meets;
  int32_t tr, tg, tb;

  static int32_t blend(int32_t t, int32_t c, int32_t w) { return clampedQuotient255(t * w + c * (255 - w)); }
  Colour operator()(Colour c, uint8_t weight) const {
    if (!meets(c)) return c;
    const int32_t w = weight;
    return rgb(blend(tr, redOf(c), w), blend(tg, greenOf(c), w), blend(tb, blueOf(c), w));
  }
};

// Calls run with the Meets type the two booleans choose.
template <class Run>
void withTest(bool darker, bool andThreshold, uint32_t threshold, const Run &run) {
  const int32_t tr = redOf(threshold), tg = greenOf(threshold), tb = blueOf(threshold);
  if (darker) {
    if (andThreshold) run(Meets<true, true>{tr, tg, tb});
    else run(Meets<true, false>{tr, tg, tb});
  } else {
    if (andThreshold) run(Meets<false, true>{tr, tg, tb});
    else run(Meets<false, false>{tr, tg, tb});
  }
}

}  // namespace

HostObject Threshold(HostObject pic, HostObject rect, bool darker, bool andThreshold, uint32_t threshold,
                     uint32_t target) {
  auto checks = [&] { return ops::sourceGiven(pic); };
  return ops::adjustSelection(pic, rect, checks, writableResultDepth, [&](auto &source, auto &result, auto &sel) {
    const Colour replacement = target & 0x00FFFFFFu;
    withTest(darker, andThreshold, threshold, [&](auto meets) {
      replaceWhereMet(source, result, sel, Replace<decltype(meets)>{meets, replacement});
    });
  });
}

HostObject ThresholdWithMask(HostObject pic, HostObject mask, bool darker, bool andThreshold, uint32_t threshold,
                             uint32_t target) {
  auto checks = [&] {
    if (pic == nullptr) return int32_t{kSourceNil};
    if (mask == nullptr) return int32_t{kMaskNil};
    return int32_t{kNoError};
  };
  return ops::adjustMasked(pic, mask, checks, writableResultDepth, [&](auto &source, auto &maskBuffer, auto &result) {
    const int32_t tr = redOf(target), tg = greenOf(target), tb = blueOf(target);
    masked::Blend b;
    b.threshold = threshold, b.target = target & 0x00FFFFFFu, b.darker = darker, b.all = andThreshold;
    withTest(darker, andThreshold, threshold, [&](auto meets) {
      weighted::mapMasked(source, maskBuffer, result, masked::Kind::kThreshold, b,
                          BlendTarget<decltype(meets)>{meets, tr, tg, tb});
    });
  });
}

}  // namespace kvt::colour
