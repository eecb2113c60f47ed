// Threshold: pixels on one side of a threshold colour replaced by a target
// colour in a selection, or blended toward it through a mask.
#include <gtest/gtest.h>

#include <optional>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

using ThresholdFn = Obj(Obj, Obj, bool, bool, uint32_t, uint32_t);

// Looks both members up anew for each test. They share one signature: picture, then a selection
// rectangle (threshold) or a mask picture (masked), then the darker and all flags, the threshold
// colour and the target colour.
class Threshold : public PluginTest {
 protected:
  void SetUp() override {
    // Must come first: host() dereferences host_, which the base SetUp creates.
    PluginTest::SetUp();
    threshold = host().member<ThresholdFn>("", decl::kThreshold);
    masked = host().member<ThresholdFn>("", decl::kThresholdWithMask);
  }
  // A mask with the same value in every pixel; the tests take that value as the weight, from 0
  // (keep the source colour) to 255 (the full target).
  Obj greyMask(int32_t w, int32_t h, uint8_t grey) {
    Obj m = host().picture(w, h, 8);
    host().fill(m, grey);
    return m;
  }
  // Optional because a member can be looked up only once the host exists, which is after the
  // fixture's construction.
  std::optional<standin::Member<ThresholdFn>> threshold, masked;
};

// The three channels differ, so a channel written to the wrong place would show.
constexpr uint32_t kTarget = 0x123456;

// darker asks for channel <= threshold instead of >=; all asks it of every channel instead of at
// least one. Together they give the four tests.
struct TestCase {
  bool darker, all;
  uint32_t threshold, pixel;
  bool replaced;
};

TEST_F(Threshold, TheFourTests) {
  const TestCase cases[] = {
      {false, false, 0x000000, 0x000000, true},  // any channel >= 0: everything
      {false, true, 0x000000, 0xFFFFFF, true},
      {true, true, 0xFFFFFF, 0xFFFFFF, true},    // every channel <= 255: everything
      {true, false, 0xFFFFFF, 0x000000, true},
      {true, true, 0x808080, 0x800000, true},    // (128, 0, 0)
      {true, true, 0x808080, 0x810000, false},   // (129, 0, 0)
      {true, false, 0x808080, 0x810000, true},   // green <= 128
      {true, false, 0x808080, 0x818181, false},
      {false, true, 0x646464, 0x646464, true},   // equality meets the test
      {false, true, 0x646464, 0x6463FF, false},  // green 99 < 100
      {false, false, 0x646464, 0x0000FF, true},  // blue alone
      {false, false, 0x646464, 0x636363, false},
      {true, true, 0x10FF10, 0x10FF10, true},    // channels compared separately
      {true, true, 0x10FF10, 0x11FF10, false},
  };
  // Each row runs through both members on a single 24-bit pixel, and both must give the same
  // answer.
  for (const TestCase &c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "threshold " << c.threshold << " pixel " << c.pixel
                                      << " darker " << c.darker << " and " << c.all);
    Obj src = pictureOf(host(), 1, 1, 24, {c.pixel});
    Obj out = (*threshold)(src, nullptr, c.darker, c.all, c.threshold, kTarget);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(host().pixel(out, 0, 0), c.replaced ? kTarget : c.pixel);
    // At weight 255 the blend is (target × 255 + c × 0) / 255, which is the target itself, so the
    // masked member must agree with the plain one.
    Obj full = (*masked)(src, greyMask(1, 1, 255), c.darker, c.all, c.threshold, kTarget);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(host().pixel(full, 0, 0), c.replaced ? kTarget : c.pixel) << "mask weight 255";
  }
}

// Only selected pixels are tested; every pixel that is not replaced keeps
// its whole 32-bit word, and the target's top byte is never written.
TEST_F(Threshold, SelectionOn32Bits) {
  // The top bytes number the pixels from A1 to A9, so a pixel that was moved or rewritten can be
  // told from one that was kept.
  Obj src = pictureOf(host(), 3, 3, 32,
                      {0xA1000000, 0xA2000000, 0xA3000000,  //
                       0xA4000000, 0xA5000000, 0xA6FFFFFF,  //
                       0xA7000000, 0xA8000000, 0xA9000000});
  // The rectangle reaches past the 3 x 3 picture and is clipped to columns and rows 1 and 2. Of
  // those four pixels A6FFFFFF fails, as 255 > 16, and the other three become 0x0000FF00, without
  // the target's FF on top.
  Obj out = (*threshold)(src, rect(1, 1, 5, 5), true, true, 0x101010, 0xFF00FF00);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 32);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0xA1000000, 0xA2000000, 0xA3000000,  //
                                                              0xA4000000, 0x0000FF00, 0xA6FFFFFF,  //
                                                              0xA7000000, 0x0000FF00, 0x0000FF00}));
  EXPECT_EQ(host().pixel(src, 1, 1), 0xA5000000u) << "the source is never changed";
}

TEST_F(Threshold, TargetTopByteIsIgnored) {
  Obj src = pictureOf(host(), 2, 1, 24, {0x000000, 0xFFFFFF});
  // Black meets the test and white does not, so the result shows one replaced and one kept pixel.
  Obj a = (*threshold)(src, nullptr, true, true, 0x808080, 0xAB123456);
  Obj b = (*threshold)(src, nullptr, true, true, 0x808080, 0x00123456);
  EXPECT_EQ(pixelDifferences(host(), a, b), "");
  EXPECT_EQ(storedPixels(host(), a), (std::vector<uint32_t>{0x123456, 0xFFFFFF}));
}

// An 8-bit picture is read through its colour table and gives a 16-bit
// result, the target reduced to 5 bits per channel; 1-bit pixels read black.
TEST_F(Threshold, ResultDepths) {
  Obj pal = host().picture(2, 1, 8);
  host().setPalette(pal, {0x000000, 0xF0F0F0});
  host().setPixel(pal, 1, 0, 1);
  // Index 0 is black and fails; index 1 has 240 in each channel, at least 128, and is replaced.
  // The target 0x18FF0F is (24, 255, 15), and each channel divided by 8 gives 3, 31 and 1.
  Obj out = (*threshold)(pal, nullptr, false, true, 0x808080, 0x18FF0F);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x0000, (3u << 10) | (31u << 5) | 1u}));

  Obj bits = host().picture(2, 1, 4);
  host().fill(bits, 15);
  // The 4-bit pixels hold 15 but read as black: the unselected one comes out as 0, and the
  // selected one meets <= 0 in each channel and turns white, 0x7FFF.
  out = (*threshold)(bits, rect(1, 0, 1, 1), true, true, 0, 0xFFFFFF);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x0000, 0x7FFF}));

  // 0xFFFF has 31 in each 5-bit channel, read as 31 × 8 = 248. Both pixels therefore fail the test
  // and differ from the source only in bit 15.
  Obj px16 = pictureOf(host(), 2, 1, 16, {0xFFFF, 0x8000});
  out = (*threshold)(px16, nullptr, false, true, 0xFFFFFF, 0);  // 248 < 255: nothing replaced
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x7FFF, 0x0000})) << "bit 15 is not kept";
}

TEST_F(Threshold, MaskWeights) {
  // Pixels 0-2 meet the test (darker than 0x404040), pixel 3 does not.
  Obj src = pictureOf(host(), 4, 1, 32, {0xEE000000, 0xEE000000, 0xEE102030, 0xEE808080});
  Obj mask = pictureOf(host(), 4, 1, 24, {0x000080, 0xFFFF00, 0x0000FF, 0x0000FF});  // blue bytes 128, 0, 255, 255
  // The weight is the mask's blue byte alone: pixel 1 has full red and green but weight 0 and
  // stays black. Pixel 0 gives (255 × 128 + 0 × 127) / 255 = 128, which is 0x80.
  Obj out = (*masked)(src, mask, true, true, 0x404040, 0xFFFFFF);
  ASSERT_NE(out, nullptr);
  // A replaced pixel is a computed colour (top byte 0), even at weight 0; one
  // that fails the test is written back whole.
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x808080, 0x000000, 0xFFFFFF, 0xEE808080}));

  // (target × w + c × (255 − w)) / 255 toward zero: (200 × 100 + 10 × 155) / 255 = 84.5
  Obj one = pictureOf(host(), 1, 1, 24, {0x0A0A0A});
  // The pixel equals the threshold, which meets the test. The blend of 84.5 is cut to 84, which is
  // 0x54; rounding up would give 0x55.
  out = (*masked)(one, greyMask(1, 1, 100), true, false, 0x0A0A0A, 0xC8C8C8);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().pixel(out, 0, 0), 0x545454u);

  Obj src24 = pictureOf(host(), 4, 1, 24, {0x000000, 0x102030, 0x808080, 0x404040});
  // Three of the four source pixels meet the test, so a nonzero weight would change them toward
  // white.
  Obj oneBit = host().picture(4, 1, 1);
  host().fill(oneBit, 1);
  out = (*masked)(src24, oneBit, true, true, 0x404040, 0xFFFFFF);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(pixelDifferences(host(), out, src24), "") << "a 1-bit mask weighs 0: the source";
}

// A failed call returns nil and leaves its code for lastError. The cases check each code, and the
// end checks that a later success sets it back to 0.
TEST_F(Threshold, Failures) {
  Obj src = host().picture(4, 4, 24);
  Obj lockedSrc = host().picture(4, 4, 24);
  host().setLockBehaviour(lockedSrc, LockBehaviour::CannotLock);
  Obj lockedMask = host().picture(4, 4, 8, {Kind::Packed, true});
  host().setLockBehaviour(lockedMask, LockBehaviour::BrokenHandle);

  // Both bad selections cover no pixel: one starts at row 4, just below the last row of the 4 x 4
  // picture, and the other has width 0.
  struct Case {
    const char *what;
    Obj pic, r;
    int32_t code;
  } plain[] = {
      {"nil picture", nullptr, nullptr, 2},
      {"cannot lock", lockedSrc, nullptr, 4},
      {"selection outside", src, rect(0, 4, 4, 4), 38},
      {"selection of no width", src, rect(1, 1, 0, 1), 38},
  };
  for (const Case &c : plain) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ((*threshold)(c.pic, c.r, true, true, 0, 0), nullptr);
    EXPECT_EQ(lastError(), c.code);
  }

  // Some rows also fix the order of the checks. With picture and mask both nil the picture's code
  // 2 wins, and a mask wrong in depth and size gives 11 for the depth, not 10 for the size.
  struct MaskCase {
    const char *what;
    Obj pic, mask;
    int32_t code;
  } withMask[] = {
      {"nil picture", nullptr, nullptr, 2},
      {"nil mask", src, nullptr, 8},
      {"source cannot be locked", lockedSrc, greyMask(4, 4, 0), 4},
      {"mask cannot be locked", src, lockedMask, 9},
      {"mask of another size", src, greyMask(3, 4, 0), 10},
      {"mask of an odd depth and size", src, host().picture(4, 5, 12, {Kind::Packed, false}), 11},
  };
  for (const MaskCase &c : withMask) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ((*masked)(c.pic, c.mask, true, true, 0, 0), nullptr);
    EXPECT_EQ(lastError(), c.code);
  }

  host().failCallOf("newPicture", 1);
  EXPECT_EQ((*threshold)(src, nullptr, true, true, 0, 0), nullptr);
  EXPECT_EQ(lastError(), 6);
  host().failCallOf("newPicture", 1);
  // The mask is made after the fault is armed. The test relies on host().picture not using up that
  // failure: a nil mask would give 8 instead of 6.
  EXPECT_EQ((*masked)(src, greyMask(4, 4, 0), true, true, 0, 0), nullptr);
  EXPECT_EQ(lastError(), 6);
  host().clearFaults();
  EXPECT_NE((*threshold)(src, nullptr, true, true, 0, 0), nullptr);
  EXPECT_EQ(lastError(), 0);
}

TEST_F(Threshold, FaultSweeps) {
  Obj src = nullptr, mask = nullptr;
  // Runs before each faulted call and replaces both pictures, which the lambdas below see through
  // their references.
  auto setup = [&] {
    src = pictureOf(host(), 3, 2, 32, {1, 2, 3, 4, 5, 6});
    mask = greyMask(3, 2, 90);
  };
  Obj out = nullptr;
  // Runs after the sweep has cleared its faults, so lastError is not itself made to fail. out is
  // the result of the run just ended.
  auto check = [&](int64_t, bool) {
    if (out != nullptr) {
      EXPECT_EQ(lastError(), 0);
    } else {
      int32_t code = lastError();
      // As in Failures: 4 is a source that cannot be locked, 9 such a mask, and 6 a result picture
      // that could not be made.
      EXPECT_TRUE(code == 4 || code == 9 || code == 6) << "code " << code;
    }
  };
  faultSweep(host(), setup, [&] { out = (*threshold)(src, rect(1, 0, 1, 2), true, false, 3, kTarget); }, check);
  // The threshold 3 is blue 3 with red and green 0, so pixels 3 to 6 meet this test and 1 and 2 do
  // not.
  faultSweep(host(), setup, [&] { out = (*masked)(src, mask, false, true, 3, kTarget); }, check);
}

}  // namespace
}  // namespace kvt::test
