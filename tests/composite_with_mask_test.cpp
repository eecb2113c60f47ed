// The composite through a mask: an overlay blended over a copy of a picture
// by a mask picture of the overlay's size, white opaque.
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

using MaskedFn = Obj(Obj, Obj, Obj, int32_t, int32_t);

// Fixture for calling the composite as a plugin member on pictures made by the test's host. The
// member is looked up once per test and held in an optional that stays empty until SetUp fills it,
// so a test body can dereference it directly.
class CompositeWithMask : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    composite = host().member<MaskedFn>("", decl::kCompositeWithMask);
  }
  // Fills an 8-bit picture with the index grey and sets no colour table. The tests count on a new
  // picture's own table reading index n as a colour with blue n, so that the index is also the
  // mask value.
  Obj greyMask(int32_t w, int32_t h, uint8_t grey) {
    Obj m = host().picture(w, h, 8);
    host().fill(m, grey);
    return m;
  }
  std::optional<standin::Member<MaskedFn>> composite;
};

// Mask value m weighs the overlay by m of 256, m + 1 from 128 up.
TEST_F(CompositeWithMask, Weights) {
  // The blends put white over black, so each result is 255 × weight >> 8 on every channel. The
  // step to m + 1 is what lets 255 reach the pure overlay: a weight of 255 would give 255 × 255 >>
  // 8 = 254. At m = 1 the product 255 >> 8 is 0, so the source still shows unchanged.
  struct Case {
    uint8_t m;
    uint32_t blended;
  } cases[] = {
      {255, 0xFFFFFF},  // 256: the overlay
      {0, 0x000000},    // the source
      {128, 0x808080},  // 129: 255 × 129 >> 8 = 128
      {127, 0x7E7E7E},  // 127: 126
      {1, 0x000000},
      {200, 0xC8C8C8},  // 201: 200
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("mask " + std::to_string(c.m));
    // The source pixel has a top byte of 0, so one expected value serves both depths, even for m =
    // 0, where a 32-bit source pixel is kept whole.
    for (int32_t depth : {24, 32}) {
      Obj src = pictureOf(host(), 1, 1, depth, {0x000000});
      Obj over = pictureOf(host(), 1, 1, depth, {0xFFFFFF});
      Obj out = (*composite)(src, over, greyMask(1, 1, c.m), 0, 0);
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(lastError(), 0);
      EXPECT_EQ(host().pixel(out, 0, 0), c.blended) << "depth " << depth;
    }
  }
}

// Every pixel goes through the codec: a 32-bit pixel that is not blended
// keeps its top byte (a blended one has 0), a 16-bit one loses bit 15
// whether it is covered or not.
TEST_F(CompositeWithMask, StoredValues) {
  // The three pixels are the three situations: covered with weight 0, covered with full weight,
  // and beyond the two-pixel overlay. Distinct top bytes, 0xEE and 0x99, show that a blended pixel
  // takes neither.
  Obj src = pictureOf(host(), 3, 1, 32, {0xEE000001, 0xEE000002, 0xEE000003});
  Obj over = pictureOf(host(), 2, 1, 32, {0x99FFFFFF, 0x99FFFFFF});
  Obj mask = pictureOf(host(), 2, 1, 8, {0, 255});
  Obj out = (*composite)(src, over, mask, 0, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0xEE000001, 0x00FFFFFF, 0xEE000003}));

  // Bit 15 is set in every pixel of both pictures. The first pixel, at weight 0, goes from 0x8001
  // to 0x0001, and the uncovered third goes from 0x8003 to 0x0003.
  Obj src16 = pictureOf(host(), 3, 1, 16, {0x8001, 0x8002, 0x8003});
  Obj over16 = pictureOf(host(), 2, 1, 16, {0xFFFF, 0xFFFF});
  out = (*composite)(src16, over16, mask, 0, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x0001, 0x7FFF, 0x0003}));
}

// The weight is the blue channel of the mask's colour as the codec reads it:
// an 8-bit mask through its colour table, 1-bit masks as 0.
TEST_F(CompositeWithMask, MaskColours) {
  Obj src = pictureOf(host(), 2, 1, 24, {0x000000, 0x000000});
  Obj over = pictureOf(host(), 2, 1, 24, {0x123456, 0x123456});
  // The second pixel is bright in red and green but has blue 0, so a weight taken from brightness
  // or another channel would let the overlay through there.
  Obj mask24 = pictureOf(host(), 2, 1, 24, {0x0000FF, 0xFFFF00});
  Obj out = (*composite)(src, over, mask24, 0, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x123456, 0x000000}));

  Obj mask8 = host().picture(2, 1, 8);
  // Pixel 0 stays at index 0, whose blue is 0, and pixel 1 is set to index 1, whose blue is 255.
  // If the index itself were the weight, pixel 1 would weigh 1 and stay black.
  host().setPalette(mask8, {0xFFFF00, 0x0000FF});
  host().setPixel(mask8, 1, 0, 1);
  out = (*composite)(src, over, mask8, 0, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x000000, 0x123456}));

  Obj mask1 = host().picture(2, 1, 1);
  host().fill(mask1, 1);
  out = (*composite)(src, over, mask1, 0, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(pixelDifferences(host(), out, src), "") << "a 1-bit mask leaves the source";
}

// Mixed depths: the result has the source's depth.
TEST_F(CompositeWithMask, MixedDepths) {
  Obj src = pictureOf(host(), 2, 1, 32, {0xEE000000, 0xEE000000});
  // 0x7FFF has all three 5-bit channels at 31, read as 31 << 3 = 0xF8. That is why full weight
  // gives 0x00F8F8F8 in the 32-bit result and not white.
  Obj over = pictureOf(host(), 1, 1, 16, {0x7FFF});
  Obj mask = pictureOf(host(), 1, 1, 24, {0xFFFFFF});
  Obj out = (*composite)(src, over, mask, 1, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 32);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0xEE000000, 0x00F8F8F8}));

  // An 8-bit source gives a 16-bit result. Row 0 lies outside the overlay and shows index 0 cut to
  // 5 bits a channel: 0x0F, 0x1F and 0x2F shifted right by 3 are 1, 3 and 5.
  Obj pal = host().picture(1, 2, 8);
  host().setPalette(pal, {0x0F1F2F});
  Obj over24 = pictureOf(host(), 1, 1, 24, {0xFFFFFF});
  out = (*composite)(pal, over24, greyMask(1, 1, 255), 0, 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{(1u << 10) | (3u << 5) | 5u, 0x7FFF}));
}

// Left and top say where the overlay's first pixel lands in the source, and parts beyond the edges
// are clipped. The mask must shift with the overlay, but here it is uniform, so only the overlay's
// offset is tested.
TEST_F(CompositeWithMask, Placement) {
  Obj src = pictureOf(host(), 3, 2, 24, std::vector<uint32_t>(6, 0x000000));
  Obj over = pictureOf(host(), 2, 2, 24, {0x000011, 0x000022, 0x000033, 0x000044});
  Obj mask = greyMask(2, 2, 255);
  struct Case {
    int32_t left, top;
    // Row by row from the top, three pixels to a row. At (1, -1) the overlay's row 0 is cut off
    // and its row 1, 0x33 and 0x44, lands in columns 1 and 2 of source row 0.
    std::vector<uint32_t> expected;
  } cases[] = {
      {-1, 0, {0x000022, 0, 0, 0x000044, 0, 0}},  // left = -OW + 1: one column
      {2, 1, {0, 0, 0, 0, 0, 0x000011}},
      {1, -1, {0, 0x000033, 0x000044, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + ", " + std::to_string(c.top));
    Obj out = (*composite)(src, over, mask, c.left, c.top);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(storedPixels(host(), out), c.expected);
  }
}

TEST_F(CompositeWithMask, Failures) {
  // The extreme positions check that the overlap test does not wrap: kMax plus the overlay's width
  // of 2 no longer fits in 32 bits.
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
  Obj src = host().picture(4, 3, 24);
  Obj over = host().picture(2, 2, 24);
  Obj mask = greyMask(2, 2, 255);
  Obj lockedSrc = host().picture(4, 3, 24);
  host().setLockBehaviour(lockedSrc, LockBehaviour::CannotLock);
  Obj lockedOver = host().picture(2, 2, 24);
  host().setLockBehaviour(lockedOver, LockBehaviour::OtherKind);
  Obj lockedMask = host().picture(2, 2, 8, {Kind::Packed, true});
  host().setLockBehaviour(lockedMask, LockBehaviour::BrokenHandle);
  Obj narrowMask = greyMask(1, 2, 255);
  Obj oddMask = host().picture(2, 2, 12, {Kind::Packed, false});
  // Wrong in both depth and height, to show which of the two checks answers first.
  Obj oddNarrowMask = host().picture(2, 1, 12, {Kind::Packed, false});

  // Rows with two faults pin the order of the checks. A nil mask (8) is reported before a failed
  // source lock (4), the mask's depth (11) before its size (10), and the lock, depth and size
  // codes all before a placement without overlap (16).
  struct Case {
    const char *what;
    Obj pic, overlay, mask;
    int32_t left, top, code;
  } cases[] = {
      {"nil picture", nullptr, over, mask, 0, 0, 2},
      {"nil picture and overlay", nullptr, nullptr, mask, 0, 0, 2},
      {"nil overlay", src, nullptr, mask, 0, 0, 13},
      {"nil overlay and mask", src, nullptr, nullptr, 0, 0, 13},
      {"nil mask", src, over, nullptr, 0, 0, 8},
      {"nil mask before locking", lockedSrc, over, nullptr, 0, 0, 8},
      {"source cannot be locked", lockedSrc, over, mask, 0, 0, 4},
      {"overlay cannot be locked", src, lockedOver, mask, 0, 0, 14},
      {"overlay cannot be locked, placed outside", src, lockedOver, mask, 9, 9, 14},
      {"left = W", src, over, mask, 4, 0, 16},
      {"top = H", src, over, mask, 0, 3, 16},
      {"left = -OW", src, over, mask, -2, 0, 16},
      {"top = -OH", src, over, mask, 0, -2, 16},
      {"far right", src, over, mask, kMax, 0, 16},
      {"far below", src, over, mask, 0, kMax, 16},
      {"far left and above", src, over, mask, kMin, kMin, 16},
      {"mask cannot be locked", src, over, lockedMask, 0, 0, 9},
      {"mask cannot be locked, placed outside", src, over, lockedMask, 4, 0, 9},
      {"mask of another size", src, over, narrowMask, 0, 0, 10},
      {"mask of another size, placed outside", src, over, narrowMask, 0, 3, 10},
      {"mask of an odd depth", src, over, oddMask, 0, 0, 11},
      {"mask of an odd depth and size", src, over, oddNarrowMask, 0, 0, 11},
      {"mask of an odd depth, placed outside", src, over, oddMask, -5, 0, 11},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ((*composite)(c.pic, c.overlay, c.mask, c.left, c.top), nullptr);
    EXPECT_EQ(lastError(), c.code);
  }
  // These arguments pass all the checks above, so the failure comes from creating the result,
  // which has its own code, 6.
  host().failCallOf("newPicture", 1);
  EXPECT_EQ((*composite)(src, over, mask, 0, 0), nullptr);
  EXPECT_EQ(lastError(), 6);
  host().clearFaults();
  // At (3, 2) the overlay's first pixel meets the last pixel of the 4 × 3 source, one step inside
  // the refused positions 4 and 3. The success also resets the code 6 left by the call before.
  EXPECT_NE((*composite)(src, over, mask, 3, 2), nullptr) << "one pixel of overlap works";
  EXPECT_EQ(lastError(), 0);
}

TEST_F(CompositeWithMask, FaultSweep) {
  Obj src = nullptr, over = nullptr, mask = nullptr;
  // Captures by reference, so the composite call and the check work on the pictures of the latest
  // setup.
  auto setup = [&] {
    src = pictureOf(host(), 3, 2, 32, {1, 2, 3, 4, 5, 6});
    over = pictureOf(host(), 2, 2, 24, {7, 8, 9, 10});
    mask = greyMask(2, 2, 140);
  };
  Obj out = nullptr;
  auto check = [&](int64_t, bool) {
    // Either outcome is accepted, but picture and code must agree: a result goes with 0, nil with
    // a lock or creation code. A code for a bad argument, such as 10 or 16, would mean a fault had
    // been mistaken for a wrong input.
    if (out != nullptr) {
      EXPECT_EQ(lastError(), 0);
    } else {
      int32_t code = lastError();
      EXPECT_TRUE(code == 4 || code == 14 || code == 9 || code == 6) << "code " << code;
    }
  };
  faultSweep(host(), setup, [&] { out = (*composite)(src, over, mask, 1, 0); }, check);
}

}  // namespace
}  // namespace kvt::test
