// Flips, quarter turns, shears, free rotations, stretch and trim: the
// geometry members that move pixels to new places or change a picture's
// size, and the small pieces they share.
//
// Angles are degrees. Radians are formed with the five-digit constants below,
// not with full-precision pi: the result sizes and positions of the rotations
// depend on them. Positions inside the pixel loops are fixed point with 16
// fraction bits, carried in 64 bits so that no picture size can overflow
// them.
#pragma once

#include <cmath>
#include <cstdint>

#include "pixels/codec.h"
#include "shell/abi.h"

namespace kvt {
class PixelBuffer;
}

namespace kvt::geometry {

// --- registered members ---

// Mirrors columns and/or rows, then turns by `rotation` quarter turns.
HostObject FlipRotate(HostObject pic, bool flipH, bool flipV, int32_t rotation);

// Shears into a width × height result. The overloads without a frame colour
// shear the picture's mask along (making one for a picture without) and fill
// uncovered pixels with the background grey under a white mask.
HostObject ShearHorizontal(HostObject pic, int32_t width, int32_t height, double shear);
HostObject ShearHorizontalFramed(HostObject pic, int32_t width, int32_t height, double shear, uint32_t frame);
HostObject ShearVertical(HostObject pic, int32_t width, int32_t height, double shear);
HostObject ShearVerticalFramed(HostObject pic, int32_t width, int32_t height, double shear, uint32_t frame);

// Free rotation: a quarter turn, then three line shears.
HostObject FreeRotateByShear(HostObject pic, double rotation);
HostObject FreeRotateByShearFramed(HostObject pic, double rotation, uint32_t frame);

// Free rotation: a quarter turn, then each result pixel averaged from the
// source pixels its square covers, in sixteenths of a pixel.
HostObject FreeRotateDirect(HostObject pic, double rotation, uint32_t frame);

// Stretch: scaled to width × height by area averaging, a picture and a
// client picture.
HostObject Stretch(HostObject pic, int32_t width, int32_t height);
HostObject StretchClient(HostObject cp, int32_t width, int32_t height, bool asPicture);

// Trim: a rectangle cut out, padded with a frame colour, of a picture and of
// a client picture.
HostObject Trim(HostObject pic, HostObject trimRect, uint32_t frameColour);
HostObject TrimClient(HostObject cp, HostObject trimRect, uint32_t frameColour);

// --- shared pieces ---

constexpr double kPi = 3.14159;
constexpr double kTwoPi = 6.28318;

// Uncovered pixels of the overloads without a frame colour.
constexpr Colour kBackgroundGrey = 0x888888;
constexpr Colour kWhite = 0xFFFFFF;

// A double turned into an integer without undefined behaviour: values beyond
// ±2^53 saturate there (no size or 16.16 position of a picture comes near),
// NaN gives the lower bound. Callers pass values already floored, ceiled or
// truncated.
inline int64_t saturatedInt(double v) {
  constexpr double kLimit = 9007199254740992.0;
  if (!(v > -kLimit)) return -static_cast<int64_t>(kLimit);
  if (v > kLimit) return static_cast<int64_t>(kLimit);
  return static_cast<int64_t>(v);
}

// PixelBuffer::create for a size computed from arguments or angles, in 64
// bits: sizes whose bytes do not fit 32 bits make no picture.
bool createPicture(PixelBuffer &buffer, int64_t width, int64_t height, int32_t depth);

// The checks of the free rotations: a nil picture and an angle outside
// [0, 360) (NaN included) are both tested and the last failing code is
// kept. True when either failed.
bool rotationRefused(HostObject pic, double rotation);

// The sizes and fixed-point values a free rotation works out before it
// touches a pixel; exposed so that tests can check them.
struct ShearRotationPlan {
  int32_t quarterTurns;  // q, 0 to 3
  double theta;          // the residual angle in radians
  int64_t turnedWidth, turnedHeight;         // after the quarter turn
  int32_t firstShearSteps, secondShearSteps;  // the first and second shear in 16.16 steps
  double firstShear, secondShear, thirdShear;  // the three shear factors
  int64_t secondWidth;                         // the width of intermediates 2 and 3
  int64_t thirdHeight;                         // the height of intermediate 3
  int64_t resultWidth, resultHeight;
};
ShearRotationPlan planRotationByShear(int32_t width, int32_t height, double rotation);

struct DirectRotationPlan {
  int32_t quarterTurns;      // k, 0 to 3
  double theta;              // the residual angle in radians
  int64_t resultWidth, resultHeight;
  // The picture's left side runs from corner 1 to corner 2 and on to
  // corner 3: x = slope × y + offset on each of its two lines.
  double cornerY;                          // the row of corner 2, where the side changes lines
  double toCornerSlope, toCornerOffset;    // corner 1 to corner 2
  double fromCornerSlope, fromCornerOffset;  // corner 2 to corner 3
  int64_t cx, cy;            // the source centre, in sixteenths
  int64_t stepX, stepY;      // source displacement of one result pixel to the left
  int64_t upX, upY;          // ... one up
  int64_t diagX;             // ... one up and left, x only
};
// w × h is the size of the quarter-turned picture.
DirectRotationPlan planDirectRotation(int32_t w, int32_t h, double rotation);

}  // namespace kvt::geometry
