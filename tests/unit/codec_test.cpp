/*
 * Checks the 16-bit pixel codec and the clamped division by 255 against known answers.
 */
#include <gtest/gtest.h>

#include "pixels/codec.h"

namespace kvt {
namespace {

TEST(Codec, SixteenBitsAreFiveFiveFive) {
  uint8_t p[2] = {0xFF, 0x7F};
  EXPECT_EQ(Px16::read(p), 0x00F8F8F8u);
  Px16::write(p, 0x00FFFFFF);
  EXPECT_EQ(Px16::load(p), 0x7FFF);
}

}  // namespace
}  // namespace kvt

namespace kvt {
namespace {

TEST(Codec, ClampedQuotientOfTwoFiftyFiveMatchesDivision) {
  // Steps of 997 skim the far negatives; from about -70000 to 130558 each value is tried.
  for (int32_t v = INT32_MIN / 2; v < 130559; v += (v < -70000 ? 997 : 1)) ASSERT_EQ(clampedQuotient255(v), clampChannel(v / 255)) << v;
}

}  // namespace
}  // namespace kvt
