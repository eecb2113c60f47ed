// The sizes and fixed-point values the two free rotations work out from the
// angle before touching a pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ops/geometry/geometry.h"
#include "pixels/pixel_buffer.h"

namespace kvt::geometry {
namespace {

TEST(RotationByShearPlan, WorkedExamples) {
  struct Case {
    int32_t w, h;
    double degrees;
    int32_t q;
    int64_t w1, h1;
    int32_t t1;
    int64_t w2;
    int32_t t2;
    int64_t h3, wr, hr;
  };
  const Case cases[] = {
      // 45° is a quarter turn and −45°.
      {100, 100, 45.0, 1, 100, 100, -27145, 142, 46340, 201, 142, 142},
      {200, 100, 30.0, 0, 200, 100, 17560, 227, -32767, 214, 224, 187},
      // 0 and whole quarter turns shear by nothing.
      {200, 100, 0.0, 0, 200, 100, 0, 200, 0, 100, 200, 100},
      {200, 100, 270.0, 3, 100, 200, 0, 100, 0, 200, 100, 200},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.degrees);
    const ShearRotationPlan p = planRotationByShear(c.w, c.h, c.degrees);
    EXPECT_EQ(p.quarterTurns, c.q);
    EXPECT_EQ(p.turnedWidth, c.w1);
    EXPECT_EQ(p.turnedHeight, c.h1);
    EXPECT_EQ(p.firstShearSteps, c.t1);
    EXPECT_EQ(p.secondWidth, c.w2);
    EXPECT_EQ(p.secondShearSteps, c.t2);
    EXPECT_EQ(p.thirdHeight, c.h3);
    EXPECT_EQ(p.resultWidth, c.wr);
    EXPECT_EQ(p.resultHeight, c.hr);
  }
}

TEST(RotationByShearPlan, ResidualAngles) {
  // 100°: a quarter turn (100 × 200) and 10°.
  ShearRotationPlan p = planRotationByShear(200, 100, 100.0);
  EXPECT_EQ(p.quarterTurns, 1);
  EXPECT_EQ(p.turnedWidth, 100);
  EXPECT_EQ(p.turnedHeight, 200);
  EXPECT_DOUBLE_EQ(p.theta, 10.0 * 3.14159 / 180.0);
  EXPECT_EQ(p.resultWidth, 134);
  EXPECT_EQ(p.resultHeight, 215);
  // 359.9° counts four quarter turns, which is none, and −0.1°.
  p = planRotationByShear(200, 100, 359.9);
  EXPECT_EQ(p.quarterTurns, 0);
  EXPECT_DOUBLE_EQ(p.theta, (359.9 - 360.0) * 3.14159 / 180.0);
  // Exactly 45° turns a quarter and back by 45°, the five-digit π making θ
  // a little less than −π/4.
  p = planRotationByShear(10, 10, 45.0);
  EXPECT_EQ(p.quarterTurns, 1);
  EXPECT_DOUBLE_EQ(p.theta, -45.0 * 3.14159 / 180.0);
}

TEST(DirectRotationPlan, WorkedExamples) {
  DirectRotationPlan p = planDirectRotation(100, 100, 45.0);
  EXPECT_EQ(p.quarterTurns, 0);
  EXPECT_EQ(p.resultWidth, 142);
  EXPECT_EQ(p.resultHeight, 142);
  EXPECT_EQ(p.cx, 800);
  EXPECT_EQ(p.cy, 800);
  EXPECT_EQ(p.stepX, -741453);
  EXPECT_EQ(p.stepY, 741456);

  p = planDirectRotation(200, 100, 30.0);
  EXPECT_EQ(p.resultWidth, 224);
  EXPECT_EQ(p.resultHeight, 187);
  EXPECT_EQ(p.cx, 1600);
  EXPECT_EQ(p.cy, 799);  // 8h less 1: the result height is odd

  // 100°: the quarter-turned picture is 100 × 200, the residual 10°.
  p = planDirectRotation(100, 200, 100.0);
  EXPECT_EQ(p.quarterTurns, 1);
  EXPECT_DOUBLE_EQ(p.theta, 10.0 * 2.0 * 3.14159 / 360.0);
  EXPECT_EQ(p.resultWidth, 134);
  EXPECT_EQ(p.resultHeight, 215);
}

// Doubles beyond the range of any size or position saturate; NaN takes the
// lower bound.
TEST(Geometry, SaturatedConversion) {
  EXPECT_EQ(saturatedInt(std::numeric_limits<double>::quiet_NaN()), saturatedInt(-1e300));
  EXPECT_EQ(saturatedInt(std::numeric_limits<double>::infinity()), saturatedInt(1e300));
  EXPECT_LT(saturatedInt(-1e300), -(int64_t{1} << 52));
  EXPECT_GT(saturatedInt(1e300), int64_t{1} << 52);
  EXPECT_EQ(saturatedInt(-12345.0), -12345);
  EXPECT_EQ(saturatedInt(3e12), 3000000000000);
}

TEST(Geometry, SizesWhoseBytesDoNotFit) {
  EXPECT_TRUE(pictureBytesFit(1, 1, 1));
  EXPECT_TRUE(pictureBytesFit(16384, 16384, 32));       // 1 GiB
  EXPECT_FALSE(pictureBytesFit(32768, 16384, 32));      // 2 GiB
  EXPECT_FALSE(pictureBytesFit(int64_t{1} << 31, 1, 1));
  EXPECT_FALSE(pictureBytesFit(0, 5, 24));
  EXPECT_FALSE(pictureBytesFit(5, -1, 24));
}

}  // namespace
}  // namespace kvt::geometry
