// KVT_FreeRotateByShear: the picture turned by the nearest whole number of
// quarter turns, then by the residual angle (−45° to 45°) as three line
// shears, horizontal, vertical, horizontal, each into a new intermediate
// picture. The result is the bounding box of the turned picture; its
// uncovered corners are the frame colour or, without one, the background
// grey under a white mask (the picture's mask is turned along, and the host
// makes one for a picture that has none).
//
// At most two intermediates exist at once; each is released right after the
// shear that reads it. Where no quarter turn is due and the formats allow,
// the fast paths read the source alone and leave the intermediates unfilled
// (each is still made, opened and released in its turn), running the
// shears together once their last destination exists. Failures after the
// argument checks return nil and leave the last error at 0.
#include <cmath>
#include <cstdlib>

#include "ops/geometry/geometry.h"
#include "ops/geometry/line_shear.h"
#include "ops/geometry/transforms.h"
#include "ops/op_support.h"
#include "pixels/dispatch.h"
#include "pixels/pixel_buffer.h"
#include "shell/errors.h"

namespace kvt::geometry {
namespace {

const Transform kQuarterTurns[4] = {Transform::kIdentity, Transform::kQuarterTurn, Transform::kHalfTurn,
                                    Transform::kThreeQuarterTurn};

// An angle brought once into 0 .. 2π, with the five-digit 2π.
double normalised(double a) {
  if (a < 0) a += kTwoPi;
  if (a > kTwoPi) a -= kTwoPi;
  return a;
}

// The mask companions hold the mask's values as ordinary pictures. A mask
// of 16, 24 or 32 bits keeps its depth; any other (the usual 8-bit mask
// among them) gets 24 bits, which hold every value exactly, for new pictures
// can only be made at 1, 16, 24 or 32 bits and a 1-bit picture cannot hold
// them at all.
int32_t companionDepth(int32_t maskDepth) {
  return maskDepth == 16 || maskDepth == 24 || maskDepth == 32 ? maskDepth : 24;
}

// A picture and, without a frame colour, its mask companion.
bool createPair(PixelBuffer &pic, PixelBuffer &mask, bool withMask, int64_t w, int64_t h, int32_t depth,
                int32_t maskDepth) {
  if (!createPicture(pic, w, h, depth)) return false;
  return !withMask || createPicture(mask, w, h, maskDepth);
}

// What the first shear reads when no quarter turn is due. The identity
// copy into intermediate 1 keeps every value its readers see when both
// sides hold one stored format (or an 8-bit mask goes into its 24-bit
// companion, whose blue bytes are the mask's values), so the shear may read
// the source itself: the intermediate is still made and released, but its
// pages are never filled. Other formats convert on the way and are read
// from the intermediate.
using FirstRead = const PixelBuffer &(*)(const PixelBuffer &source, const PixelBuffer &turned);
const PixelBuffer &sourceItself(const PixelBuffer &source, const PixelBuffer &) { return source; }
const PixelBuffer &turnedCopy(const PixelBuffer &, const PixelBuffer &turned) { return turned; }

constexpr FastPathTable<FirstRead, 2, 4> kUnturnedReads{{
    {everyBuffer<2>(FormatKey::kRgb32), sourceItself},
    {everyBuffer<2>(FormatKey::kRgb24), sourceItself},
    {everyBuffer<2>(FormatKey::kRgb16), sourceItself},
    {{FormatKey::kGrey8, FormatKey::kRgb24}, sourceItself},
}};

// Intermediate 1 filled by the quarter turn, or the source when the first
// shear can read that instead.
const PixelBuffer &turnInto(Transform turn, const PixelBuffer &source, const PixelBuffer &turned) {
  const PixelBuffer &read = turn == Transform::kIdentity
                                ? choosePath<FirstRead>(turnedCopy, formatKeys(source, turned), kUnturnedReads)(source, turned)
                                : turned;
  if (&read == &turned) applyTransform(turn, source, turned);
  return read;
}

void closePair(PixelBuffer &pic, PixelBuffer &mask) {
  mask.close();
  pic.close();
}

HostObject rotate(HostObject pic, double rotation, bool withFrame, Colour frame) {
  clearLastError();
  if (rotationRefused(pic, rotation)) return nullptr;

  const bool withMask = !withFrame;
  PixelBuffer source;
  if (!source.openPicture(pic)) return nullptr;
  PixelBuffer sourceMask;
  if (withMask && (!sourceMask.openPictureMask(pic) || !sameSize(sourceMask, source))) return nullptr;

  const ShearRotationPlan plan = planRotationByShear(source.width(), source.height(), rotation);
  const int32_t depth = ops::resultDepth(source);
  const int32_t maskDepth = companionDepth(sourceMask.depth());

  PixelBuffer first, firstMask;
  if (!createPair(first, firstMask, withMask, plan.turnedWidth, plan.turnedHeight, depth, maskDepth)) return nullptr;
  const Transform turn = kQuarterTurns[plan.quarterTurns];
  const PixelBuffer &turned = turnInto(turn, source, first);
  const PixelBuffer &turnedMask = withMask ? turnInto(turn, sourceMask, firstMask) : firstMask;

  // When the first shear reads the source itself, it can wait for the
  // second shear's intermediate and run with it in one go, which leaves
  // intermediate 2 unfilled where its formats allow (nothing else reads it);
  // then all three can wait for the result, leaving intermediate 3 unfilled
  // too where theirs do. Every picture is still made, opened and released
  // in its turn.
  const bool firstWaits = &turned == &source && (!withMask || &turnedMask == &sourceMask);
  PixelBuffer second, secondMask;
  if (!createPair(second, secondMask, withMask, plan.secondWidth, plan.turnedHeight, depth, maskDepth)) return nullptr;
  if (!firstWaits) {
    withMask ? shearHorizontal(turned, turnedMask, second, secondMask, plan.firstShear)
             : shearHorizontal(turned, second, plan.firstShear, frame);
  }
  closePair(first, firstMask);

  PixelBuffer third, thirdMask;
  if (!createPair(third, thirdMask, withMask, plan.secondWidth, plan.thirdHeight, depth, maskDepth)) return nullptr;
  const bool allWait = firstWaits && (withMask ? shearsSkipMiddle(turned, turnedMask, second, secondMask, third, thirdMask)
                                               : shearsSkipMiddle(turned, second, third));
  if (!firstWaits) {
    withMask ? shearVertical(second, secondMask, third, thirdMask, plan.secondShear)
             : shearVertical(second, third, plan.secondShear, frame);
  } else if (!allWait) {
    withMask ? shearHorizontalThenVertical(turned, turnedMask, second, secondMask, third, thirdMask, plan.firstShear,
                                           plan.secondShear)
             : shearHorizontalThenVertical(turned, second, third, plan.firstShear, plan.secondShear, frame);
  }
  closePair(second, secondMask);

  PixelBuffer result;
  if (!createPicture(result, plan.resultWidth, plan.resultHeight, depth)) return nullptr;
  PixelBuffer resultMask;
  if (withMask && (!resultMask.openPictureMask(result.picture()) || !sameSize(resultMask, result))) return nullptr;
  if (allWait) {
    withMask ? shearThreeTimes(turned, turnedMask, plan.secondWidth, plan.turnedHeight, third, thirdMask, result,
                               resultMask, plan.firstShear, plan.secondShear, plan.thirdShear)
             : shearThreeTimes(turned, plan.secondWidth, plan.turnedHeight, third, result, plan.firstShear,
                               plan.secondShear, plan.thirdShear, frame);
  } else {
    withMask ? shearHorizontal(third, thirdMask, result, resultMask, plan.thirdShear)
             : shearHorizontal(third, result, plan.thirdShear, frame);
  }
  closePair(third, thirdMask);
  resultMask.close();
  return result.handOver();
}

}  // namespace

ShearRotationPlan planRotationByShear(int32_t width, int32_t height, double rotation) {
  ShearRotationPlan p{};
  const int32_t k = static_cast<int32_t>(std::floor((rotation + 45.0) / 90.0));
  p.quarterTurns = k % 4;
  const double rho = rotation - 90.0 * k;
  p.theta = rho * kPi / 180.0;
  const bool swaps = p.quarterTurns % 2 == 1;
  p.turnedWidth = swaps ? height : width;
  p.turnedHeight = swaps ? width : height;

  // The bounding box of the turned picture, from its half diagonal and the
  // angles of its corners.
  const double d = 2.0 * std::sqrt(static_cast<double>(p.turnedWidth * p.turnedWidth + p.turnedHeight * p.turnedHeight) / 4.0);
  const double alpha = std::atan(static_cast<double>(p.turnedHeight) / static_cast<double>(p.turnedWidth));
  const double a1 = normalised(alpha + p.theta);
  const double a2 = normalised(kPi - alpha + p.theta);
  const double a4 = normalised(p.theta - alpha);
  if (p.theta > 0) {
    p.resultWidth = saturatedInt(std::ceil(d * std::cos(a4)));
    p.resultHeight = saturatedInt(std::ceil(d * std::sin(a1)));
  } else if (p.theta < 0) {
    p.resultWidth = saturatedInt(std::ceil(d * std::cos(a1)));
    p.resultHeight = saturatedInt(std::ceil(d * std::sin(a2)));
  } else {
    p.resultWidth = p.turnedWidth;
    p.resultHeight = p.turnedHeight;
  }

  // x' = x − tan(θ/2)·y, then y' = y + sin θ·x', then x'' = x' − tan(θ/2)·y'.
  p.firstShear = -std::tan(-p.theta / 2);
  p.firstShearSteps = static_cast<int32_t>(std::trunc(p.firstShear * 65536.0));
  p.secondWidth = (std::abs(int64_t{p.firstShearSteps}) * p.turnedHeight + p.turnedWidth * 65536 + 65535) / 65536;
  p.secondShear = std::sin(-p.theta);
  p.secondShearSteps = static_cast<int32_t>(std::trunc(p.secondShear * 65536.0));
  p.thirdHeight = (std::abs(int64_t{p.secondShearSteps}) * p.secondWidth + p.turnedHeight * 65536 + 65535) / 65536;
  p.thirdShear = -std::tan(-p.theta / 2);
  return p;
}

HostObject FreeRotateByShear(HostObject pic, double rotation) { return rotate(pic, rotation, false, 0); }

HostObject FreeRotateByShearFramed(HostObject pic, double rotation, uint32_t frame) {
  return rotate(pic, rotation, true, frame);
}

}  // namespace kvt::geometry
