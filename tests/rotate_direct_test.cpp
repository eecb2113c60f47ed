// KVT_FreeRotateDirect: a quarter turn with KVT_FlipRotate, then one pass
// averaging each result pixel's footprint in sixteenths of a pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

using RotateFn = Obj(Obj, double, uint32_t);

// Checks the one-pass rotation, which always takes a frame colour, against several references:
// FlipRotate for multiples of 90°, literal pixel tables for small pictures, and uniform pictures
// where only the inside, the outside and the blended edge matter. The two helpers look up the
// plugin methods at every call, and flip supplies the expected picture for whole quarter turns.
// Unlike the shear rotation, this one reports failures after the argument checks with codes of
// their own, which the last tests pin down by stage.
class RotateDirect : public PluginTest {
 protected:
  Obj rotate(Obj pic, double degrees, uint32_t frame) {
    return host().member<RotateFn>("picture", decl::kFreeRotateDirect)(pic, degrees, frame);
  }
  Obj flip(Obj pic, int32_t rotation) {
    return host().member<Obj(Obj, bool, bool, int32_t)>("", decl::kFlipRotate)(pic, false, false, rotation);
  }
};

// 4 × 3, every pixel different.
const std::vector<uint32_t> kSmall = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xFF0000, 0x00FF00,
                                      0x0000FF, 0xFFFFFF, 0x000000, 0x808080, 0x123456, 0xFEDCBA};

TEST_F(RotateDirect, ArgumentChecksKeepTheLastFailure) {
  Obj pic = host().picture(3, 2, 24);
  struct Case {
    bool nilPicture;
    double degrees;
    int32_t code;
  };
  // A bad angle overrides the nil picture's code: nil with 10° leaves 2, nil with −1° leaves 31.
  // NaN and infinity count as bad angles, and the upper limit 360 is excluded.
  const Case cases[] = {
      {true, 10.0, 2},    {true, -1.0, 31},  {false, 360.0, 31},
      {false, std::numeric_limits<double>::quiet_NaN(), 31}, {false, -std::numeric_limits<double>::infinity(), 31},
      {false, 359.999, 0}, {false, 0.0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.nilPicture << " " << c.degrees);
    Obj out = rotate(c.nilPicture ? nullptr : pic, c.degrees, 0);
    EXPECT_EQ(lastError(), c.code);
    EXPECT_EQ(out != nullptr, c.code == 0);
    if (out) host().release(out);
  }
}

TEST_F(RotateDirect, QuarterTurnsAreThoseOfFlipRotateMaskIncluded) {
  Obj pic = pictureOf(host(), 3, 2, 32, {0xFF000001, 2, 3, 4, 5, 0x80000006});
  Obj mask = host().addMask(pic, 8);
  for (int32_t i = 0; i < 6; ++i) host().setPixel(mask, i % 3, i / 3, 30 * static_cast<uint32_t>(i));
  // The loop starts at 0, so an unturned picture must also match FlipRotate. The source has 0xFF
  // and 0x80 in two top bytes to show that they survive, which they do not in a rotation by other
  // angles. The frame colour has no place to appear, as a quarter turn covers the whole result.
  for (int32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    Obj expected = flip(pic, k);
    Obj out = rotate(pic, 90.0 * k, 0x00FF00);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(pixelDifferences(host(), out, expected), "");  // the top bytes too
    ASSERT_NE(host().mask(out), nullptr);
    EXPECT_EQ(storedPixels(host(), host().mask(out)), storedPixels(host(), host().mask(expected)));
    host().release(expected);
    host().release(out);
  }
}

// Worked out pixel by pixel from the footprint rules: 30° gives a 5 × 5
// result; 120° is a quarter turn (3 × 4) and then the same 30°.
TEST_F(RotateDirect, SmallPictureTurnedByThirtyDegrees) {
  Obj pic = pictureOf(host(), 4, 3, 24, kSmall);
  // The top byte 0xAA of the frame colour is ignored: uncovered pixels are stored as 0x00FF00. The
  // size comes from 4 × cos(30°) + 3 × sin(30°) ≈ 4.96 by 4 × sin(30°) + 3 × cos(30°) ≈ 4.60, both
  // rounded up to 5.
  Obj out = rotate(pic, 30.0, 0xAA00FF00);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ(host().info(out).depth, 24);
  EXPECT_EQ(host().mask(out), nullptr);
  // Edge pixels mix picture and frame by covered area. 0x00C600 in the fourth row is the green
  // frame with the black source pixel over about 22 percent of it: 255 × 0.78 ≈ 198 = 0xC6.
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{
                                           0x00FF00, 0x00F302, 0x02E206, 0x00FF00, 0x00FF00,  //
                                           0x00FF00, 0x36930C, 0x26582E, 0x1FB22E, 0x09F30C,  //
                                           0x0ED000, 0x7C4104, 0x458F18, 0x3C6A85, 0x62B379,  //
                                           0x00C600, 0x2F6728, 0x358067, 0x4156C7, 0x9DC4C2,  //
                                           0x00FF00, 0x0FE210, 0x1AA133, 0x87A491, 0x84F673,  //
                                       }));
  host().release(out);

  out = rotate(pic, 120.0, 0xFF00FF);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{
                                           0xFF00FF, 0xFF00FF, 0xD000D0, 0xDD00D2, 0xFF00FF,  //
                                           0xFF00FF, 0xF008F0, 0x702770, 0x9C1233, 0xCB0695,  //
                                           0xFF00FF, 0xA222B7, 0x3A7C68, 0x489119, 0x54314E,  //
                                           0xFC1DF4, 0xAE7BAF, 0x3F4CCB, 0x336C84, 0x9E2DAF,  //
                                           0xFE14F8, 0xFE7AEA, 0xC2A6E9, 0xA173BE, 0xE515EB,  //
                                       }));
  host().release(out);
}

TEST_F(RotateDirect, ResultIsTheBoundingBox) {
  struct Case {
    int32_t w, h;
    double degrees;
    int32_t wr, hr;
  };
  // Sides are rounded up from the exact extent: 100 × cos(45°) + 100 × sin(45°) ≈ 141.4 gives 142.
  // These sizes are the same as those of the shear rotation.
  const Case cases[] = {{100, 100, 45.0, 142, 142}, {200, 100, 30.0, 224, 187}, {200, 100, 100.0, 134, 215}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.degrees);
    Obj pic = host().picture(c.w, c.h, 32);
    Obj out = rotate(pic, c.degrees, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(host().info(out).width, c.wr);
    EXPECT_EQ(host().info(out).height, c.hr);
    EXPECT_EQ(host().info(out).depth, 32);
    host().release(out);
  }
}

TEST_F(RotateDirect, UniformPictureInsideFrameOutsideBlendsBetween) {
  for (int32_t depth : {16, 24, 32}) {
    SCOPED_TRACE(depth);
    Obj pic = host().picture(40, 30, depth);
    // 248 is 31 × 8, the largest channel value that 16 bits can hold exactly, so no depth loses
    // anything to rounding. At 32 bits the stored top byte 0xFF is expected to be gone from the
    // result.
    const uint32_t stored = depth == 16 ? 0x7C00 : (depth == 24 ? 0xF80000 : 0xFFF80000);  // red 248
    host().fill(pic, stored);
    Obj out = rotate(pic, 30.0, 0x0000F8);
    ASSERT_NE(out, nullptr);
    const standin::PictureInfo i = host().info(out);
    const uint32_t red = depth == 16 ? 0x7C00 : 0xF80000, blue = depth == 16 ? 0x1F : 0xF8;
    EXPECT_EQ(host().pixel(out, i.width / 2, i.height / 2), red);
    EXPECT_EQ(host().pixel(out, 0, 0), blue);
    EXPECT_EQ(host().pixel(out, i.width - 1, 0), blue);
    // Along the sides some pixels are neither.
    int blends = 0;
    for (int32_t x = 0; x < i.width; ++x) {
      const uint32_t v = host().pixel(out, x, i.height / 2);
      blends += v != red && v != blue;
    }
    // The middle row crosses the picture's left and right sides, and each crossing should leave at
    // least one mixed pixel.
    EXPECT_GE(blends, 2);
    host().release(out);
  }
}

// Tiny residual angles make the picture's left side nearly level, so its
// slope is enormous, or infinite where the five-digit pi makes two corners
// meet; the turned picture still comes out whole.
TEST_F(RotateDirect, TinyAngles) {
  Obj pic = host().picture(50, 20, 24);
  host().fill(pic, 0x336699);
  // The last two angles approach a quarter turn from below and from above, so the tiny remainder
  // occurs with both signs.
  for (double degrees : {1e-300, 1e-9, 7.6e-5, 0.0001, 89.9999999, 270.0000001}) {
    SCOPED_TRACE(degrees);
    Obj out = rotate(pic, degrees, 0);
    ASSERT_NE(out, nullptr);
    const standin::PictureInfo i = host().info(out);
    // The smaller side is tested because the quarter turns swap width and height.
    EXPECT_GE(std::min(i.width, i.height), 20);
    EXPECT_LE(i.width * i.height, 52 * 52);
    EXPECT_EQ(host().pixel(out, i.width / 2, i.height / 2), 0x336699u);
    int inside = 0;
    for (uint32_t v : storedPixels(host(), out)) inside += v == 0x336699;
    // Of the 50 × 20 = 1000 source pixels, a border one pixel wide may be blended with the black
    // frame, which leaves 48 × 18 = 864 untouched.
    EXPECT_GE(inside, 48 * 18);
    host().release(out);
  }
}

// 1-bit pictures without a mask stay 1-bit through the quarter turn; their
// pixels are then read bit by bit, not as black.
TEST_F(RotateDirect, OneBitPicturesAreReadBitByBit) {
  Obj pic = host().picture(16, 16, 1);  // all bits clear: white
  // The frame is black on purpose: a picture misread as black would look like the frame, and the
  // white centre pixel rules that out.
  Obj out = rotate(pic, 110.0, 0x000000);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  const standin::PictureInfo i = host().info(out);
  EXPECT_EQ(host().pixel(out, i.width / 2, i.height / 2), 0x7FFFu);
  EXPECT_EQ(host().pixel(out, 0, 0), 0u);
  host().release(out);
}

TEST_F(RotateDirect, FailuresReportTheirCodes) {
  Obj bad = host().picture(2, 2, 24);
  host().setLockBehaviour(bad, LockBehaviour::CannotLock);
  // The codes tell the stages apart: 4 for a source that cannot be opened, 6 for a picture that
  // cannot be made, 9 for an unusable mask and 5 for a turned picture that cannot be reopened.
  EXPECT_EQ(rotate(bad, 10.0, 0), nullptr);
  EXPECT_EQ(lastError(), 4);  // from the quarter turn

  Obj pic = host().picture(3, 2, 24);
  host().failCallOf("newPicture", 1);
  EXPECT_EQ(rotate(pic, 10.0, 0), nullptr);
  EXPECT_EQ(lastError(), 6);  // the quarter turn's result
  host().failCallOf("newPicture", 2);
  EXPECT_EQ(rotate(pic, 10.0, 0), nullptr);
  EXPECT_EQ(lastError(), 6);  // the rotation's result

  Obj masked = host().picture(3, 2, 24);
  host().setLockBehaviour(host().addMask(masked, 8), LockBehaviour::CannotLock);
  EXPECT_EQ(rotate(masked, 10.0, 0), nullptr);
  EXPECT_EQ(lastError(), 9);

  // The quarter-turned picture cannot be opened again: packed pictures take
  // the fallback lock, and its third use is the rotation's.
  Obj packed = host().picture(3, 2, 24, PictureOptions{Kind::Packed, false});
  // Pictures made during the rotation must be packed too, or the quarter-turned one would not go
  // through the lock that is made to fail.
  host().setNewPictureKind(Kind::Packed, false);
  host().failCallOf("lockPictureDescription", 3);
  EXPECT_EQ(rotate(packed, 10.0, 0), nullptr);
  EXPECT_EQ(lastError(), 5);
}

TEST_F(RotateDirect, FaultSweep) {
  Obj pic = nullptr, out = nullptr;
  auto setup = [&] {
    if (pic) host().release(pic);
    pic = pictureOf(host(), 3, 2, 16, {1, 2, 3, 4, 5, 6}, PictureOptions{Kind::Packed, false});
    host().addMask(pic, 8);
  };
  // 200° needs a half turn and a further 20°, so the faults reach both stages and the handling of
  // the mask.
  faultSweep(host(), setup, [&] { out = rotate(pic, 200.0, 0x123456); }, [&](int64_t n, bool fired) {
    if (!fired) {
      EXPECT_NE(out, nullptr);
      EXPECT_EQ(lastError(), 0);
    } else if (out == nullptr) {
      const int32_t e = lastError();
      EXPECT_TRUE(e == 4 || e == 5 || e == 6 || e == 9) << "failing call " << n << " left " << e;
    }
    if (out) host().release(out);
    out = nullptr;
  });
}

}  // namespace
}  // namespace kvt::test
