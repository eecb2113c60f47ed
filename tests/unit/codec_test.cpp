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
