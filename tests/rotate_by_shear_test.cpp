// KVT_FreeRotateByShear: a quarter turn, then three line shears.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

using RotateFn = Obj(Obj, double);
using RotateFramedFn = Obj(Obj, double, uint32_t);
using ShearFn = Obj(Obj, int32_t, int32_t, double);
using ShearFramedFn = Obj(Obj, int32_t, int32_t, double, uint32_t);

// Runs both overloads of the shear rotation, one filling uncovered corners with a frame colour and
// one describing them in a mask, and compares them with FlipRotate at quarter turns, with the
// public shears at other angles and with literal pixel tables. Each overload has its own rotate
// helper, and maskOf turns a missing mask into an empty list so that a comparison fails instead of
// reading a nil picture. The overload without a frame colour attaches a mask to its source, so a
// test that needs the source unmasked must call the framed one first.
class RotateByShear : public PluginTest {
 protected:
  Obj rotate(Obj pic, double degrees) { return host().member<RotateFn>("picture", decl::kFreeRotateByShear)(pic, degrees); }
  Obj rotate(Obj pic, double degrees, uint32_t frame) {
    return host().member<RotateFramedFn>("picture", decl::kFreeRotateByShearFramed)(pic, degrees, frame);
  }
  Obj flip(Obj pic, int32_t rotation) {
    return host().member<Obj(Obj, bool, bool, int32_t)>("", decl::kFlipRotate)(pic, false, false, rotation);
  }
  std::vector<uint32_t> maskOf(Obj pic) {
    Obj m = host().mask(pic);
    return m ? storedPixels(host(), m) : std::vector<uint32_t>{};
  }
};

TEST_F(RotateByShear, ArgumentChecksKeepTheLastFailure) {
  Obj pic = host().picture(3, 2, 24);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    bool nilPicture;
    double degrees;
    int32_t code;
  };
  const Case cases[] = {
      {true, 10.0, 2},     {true, 400.0, 31},  {false, 360.0, 31}, {false, -0.0001, 31},
      {false, nan, 31},    {false, std::numeric_limits<double>::infinity(), 31},
      {false, 359.999, 0}, {false, 0.0, 0},    {false, 45.0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.nilPicture << " " << c.degrees);
    Obj p = c.nilPicture ? nullptr : pic;
    Obj framed = rotate(p, c.degrees, 0);
    EXPECT_EQ(lastError(), c.code);
    Obj out = rotate(p, c.degrees);
    EXPECT_EQ(lastError(), c.code);
    // A picture comes back exactly when the code is 0, for both overloads alike.
    EXPECT_EQ(framed != nullptr, c.code == 0);
    EXPECT_EQ(out != nullptr, c.code == 0);
    if (framed) host().release(framed);
    if (out) host().release(out);
  }
}

// Bits that carry no colour are cleared even when nothing turns: 0xFF010203 becomes 0x010203 at 32
// bits, and 0x8001 becomes 1 at 16 bits.
TEST_F(RotateByShear, ZeroIsACopyAtSixteenBitsOrMore) {
  struct Case {
    int32_t depth;
    std::vector<uint32_t> stored, expected;
    int32_t resultDepth;
  };
  const Case cases[] = {
      {32, {0xFF010203, 2, 3, 4, 5, 0x01FFFFFF}, {0x010203, 2, 3, 4, 5, 0xFFFFFF}, 32},
      {24, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, 24},
      {16, {0x8001, 2, 3, 4, 5, 0x7FFF}, {1, 2, 3, 4, 5, 0x7FFF}, 16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.depth);
    Obj pic = pictureOf(host(), 3, 2, c.depth, c.stored);
    // The framed call has to come first. The second overload gives the source picture a mask,
    // after which the check that the source has none could no longer hold.
    Obj framed = rotate(pic, 0.0, 0xFF0000);
    ASSERT_NE(framed, nullptr);
    EXPECT_EQ(host().info(framed).depth, c.resultDepth);
    EXPECT_EQ(storedPixels(host(), framed), c.expected);
    EXPECT_EQ(host().mask(framed), nullptr);
    EXPECT_EQ(host().mask(pic), nullptr);
    // Without a frame colour the picture is given a mask, which comes along.
    Obj out = rotate(pic, 0.0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(storedPixels(host(), out), c.expected);
    ASSERT_NE(host().mask(pic), nullptr);
    // Zero in a mask means fully covered by the picture, and at 0° no pixel of the result lies
    // outside it, so all six entries are 0.
    EXPECT_EQ(maskOf(out), std::vector<uint32_t>(6, 0));
    host().release(framed);
    host().release(out);
  }
}

TEST_F(RotateByShear, QuarterTurnsAreThoseOfFlipRotate) {
  for (int32_t depth : {8, 24}) {
    Obj pic = pictureOf(host(), 3, 2, depth, {0, 1, 2, 3, 4, 5});
    // Six different colours for the indices 0 to 5 make a misplaced pixel visible after the result
    // has lost its palette.
    if (depth == 8) host().setPalette(pic, {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0xFFFFFF});
    Obj mask = host().addMask(pic, 8);
    for (int32_t i = 0; i < 6; ++i) host().setPixel(mask, i % 3, i / 3, 40 * static_cast<uint32_t>(i));
    for (int32_t turns = 1; turns <= 3; ++turns) {
      SCOPED_TRACE(::testing::Message() << depth << " bits, " << turns * 90 << " degrees");
      Obj expected = flip(pic, turns);
      Obj framed = rotate(pic, 90.0 * turns, 0x00FF00);
      Obj out = rotate(pic, 90.0 * turns);
      ASSERT_NE(framed, nullptr);
      ASSERT_NE(out, nullptr);
      // An 8-bit source comes back with 16 bits, a 24-bit one keeps its depth.
      EXPECT_EQ(host().info(out).depth, 16 * (depth == 8) + 24 * (depth == 24));
      EXPECT_EQ(pixelDifferences(host(), framed, expected), "");
      EXPECT_EQ(pixelDifferences(host(), out, expected), "");
      EXPECT_EQ(maskOf(out), maskOf(expected));
      host().release(expected);
      host().release(framed);
      host().release(out);
    }
  }
}

// Worked out pixel by pixel from the rules of the three shears: 20° is a
// residual of 20° (no quarter turn), 200° a half turn and 20°. s = tan(10°)
// gives step 11555 and intermediates of 4 × 2 and 4 × 4; sin(−20°) gives
// step −22415.
TEST_F(RotateByShear, SmallPictureTurnedByTwentyDegrees) {
  // The steps are 65536ths of a pixel, rounded down: tan(10°) × 65536 is about 11555.8 and gives
  // 11555, while −sin(20°) × 65536 is about −22414.6 and gives −22415. Rounding towards zero would
  // shift the second shear and change the values below.
  Obj pic = pictureOf(host(), 3, 2, 24, {0x102030, 0x405060, 0x708090, 0xFF0000, 0x00FF00, 0x0000FF});
  Obj framed = rotate(pic, 20.0, 0xFFFFFF);
  ASSERT_NE(framed, nullptr);
  ASSERT_EQ(host().info(framed).width, 4);
  ASSERT_EQ(host().info(framed).height, 3);
  EXPECT_EQ(storedPixels(host(), framed), (std::vector<uint32_t>{
                                              0xD1D4D7, 0x69737D, 0x8F97A1, 0xDBDEE2,  //
                                              0xFF9B9B, 0x9C6223, 0x357E56, 0x8292B6,  //
                                              0xFFFFFF, 0xCFF4C6, 0x739BCB, 0xA3AEF2,  //
                                          }));
  Obj mask = host().addMask(pic, 8);
  for (int32_t i = 0; i < 6; ++i) host().setPixel(mask, i % 3, i / 3, 50 * static_cast<uint32_t>(i));
  Obj out = rotate(pic, 200.0);
  ASSERT_NE(out, nullptr);
  // Without a frame colour an edge pixel keeps the picture's colour and its coverage goes into the
  // mask. Entry 4 is the plain 0x708090, whose mask value 100 rises to 194 because part of the
  // pixel is uncovered; in the framed table the same place holds 0xFF9B9B, red already mixed with
  // white.
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{
                                           0x0000FF, 0x0030CE, 0x308E3E, 0x9C6628,  //
                                           0x708090, 0x51797A, 0x515E3B, 0xB72608,  //
                                           0x888888, 0x5E6873, 0x283848, 0x162231,  //
                                       }));
  // Entry 8 is 255 where the picture above has 0x888888, the filler for a pixel that nothing
  // covers.
  EXPECT_EQ(maskOf(out), (std::vector<uint32_t>{253, 244, 228, 235, 194, 119, 113, 163, 255, 210, 121, 166}));
  host().release(framed);
  host().release(out);
}

// The rotation is the three public shears in a row, with the sizes the
// angle gives: for 30° on 200 × 100, intermediates of 227 × 100 and
// 227 × 214 and a result of 224 × 187; for 45° on 100 × 100 a quarter turn
// first, then 142 × 100, 142 × 201 and 142 × 142.
TEST_F(RotateByShear, EqualsItsThreeShears) {
  std::mt19937 rng(7);
  struct Case {
    int32_t w, h;
    double degrees;
    int32_t turns, w2, h3, wr, hr;
  };
  const Case cases[] = {{200, 100, 30.0, 0, 227, 214, 224, 187}, {100, 100, 45.0, 1, 142, 201, 142, 142}};
  auto shearH = host().member<ShearFramedFn>("picture", decl::kShearHorizontalFramed);
  auto shearV = host().member<ShearFramedFn>("picture", decl::kShearVerticalFramed);
  auto shearHM = host().member<ShearFn>("picture", decl::kShearHorizontal);
  auto shearVM = host().member<ShearFn>("picture", decl::kShearVertical);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.degrees);
    Obj pic = randomPicture(host(), c.w, c.h, 24, PictureOptions{}, rng);
    // At 45° the quarter turn is taken first, which leaves −45° for the shears. Pi must have the
    // same five decimals as the rotation uses, or the slopes could round to other steps and the
    // pixels differ. The formula handles no more than one quarter turn.
    const double theta = (c.degrees - 90.0 * (c.turns == 1 ? 1 : 0)) * 3.14159 / 180.0;
    const double s1 = -std::tan(-theta / 2), s2 = std::sin(-theta);
    // With no quarter turn this is the source picture itself, not a copy, so the releases further
    // down must leave it alone in that case.
    Obj turned = c.turns == 0 ? pic : flip(pic, c.turns);
    const int32_t h1 = host().info(turned).height;

    // A horizontal shear keeps the height and a vertical one the width, so only one size changes
    // at a time. For 30° on 200 × 100 the width becomes 200 + 100 × tan(15°) ≈ 226.8, rounded up
    // to 227, and then the height 100 + 227 × sin(30°) = 213.5, rounded up to 214.
    Obj a = shearH(turned, c.w2, h1, s1, 0xABCDEF);
    Obj b = shearV(a, c.w2, c.h3, s2, 0xABCDEF);
    Obj expected = shearH(b, c.wr, c.hr, s1, 0xABCDEF);
    Obj out = rotate(pic, c.degrees, 0xABCDEF);
    EXPECT_EQ(pixelDifferences(host(), out, expected), "");
    for (Obj o : {a, b, expected, out}) host().release(o);

    // The same with masks: the picture's random mask goes through the same
    // three shears, with grey and white where nothing covers.
    Obj m = randomPicture(host(), c.w, c.h, 8, PictureOptions{}, rng);
    // The bytes can be copied as a block because both pictures have 8 bits and the same size,
    // hence equal row lengths.
    host().setBytes(host().addMask(pic, 8), host().bytes(m));
    // The earlier quarter turn was made before the source had a mask, so it is made again to carry
    // the mask along.
    if (turned != pic) host().release(turned);
    turned = c.turns == 0 ? pic : flip(pic, c.turns);
    a = shearHM(turned, c.w2, h1, s1);
    b = shearVM(a, c.w2, c.h3, s2);
    expected = shearHM(b, c.wr, c.hr, s1);
    out = rotate(pic, c.degrees);
    EXPECT_EQ(pixelDifferences(host(), out, expected), "");
    EXPECT_EQ(maskOf(out), maskOf(expected));
    for (Obj o : {a, b, expected, out}) host().release(o);
    if (turned != pic) host().release(turned);
  }
}

TEST_F(RotateByShear, ResultIsTheBoundingBox) {
  struct Case {
    int32_t w, h;
    double degrees;
    int32_t wr, hr;
  };
  // Each side is the exact extent rounded up. 200 × 100 at 100° is first turned to 100 × 200, then
  // by 10°: 100 × cos(10°) + 200 × sin(10°) ≈ 133.2 gives 134, and 200 × cos(10°) + 100 × sin(10°)
  // ≈ 214.3 gives 215. An exact quarter turn adds nothing, so 5 × 1 becomes 1 × 5.
  const Case cases[] = {
      {100, 100, 45.0, 142, 142}, {200, 100, 30.0, 224, 187}, {200, 100, 100.0, 134, 215},
      {200, 100, 359.9, 201, 101}, {1, 1, 10.0, 2, 2},        {5, 1, 90.0, 1, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.degrees);
    Obj pic = host().picture(c.w, c.h, 16);
    Obj out = rotate(pic, c.degrees, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(host().info(out).width, c.wr);
    EXPECT_EQ(host().info(out).height, c.hr);
    host().release(out);
    host().release(pic);
  }
}

TEST_F(RotateByShear, UniformPictureKeepsItsColourInsideAndFramesTheCorners) {
  Obj pic = host().picture(40, 20, 32);
  host().fill(pic, 0xFF3366CC);
  Obj framed = rotate(pic, 30.0, 0x00FF00);
  ASSERT_NE(framed, nullptr);
  // The result is 45 × 38. The size depends on the angle and the source only, so it also serves
  // for the unframed result after this picture is released.
  const standin::PictureInfo i = host().info(framed);
  EXPECT_EQ(host().pixel(framed, i.width / 2, i.height / 2), 0x3366CCu);
  EXPECT_EQ(host().pixel(framed, 0, 0), 0x00FF00u);
  EXPECT_EQ(host().pixel(framed, i.width - 1, i.height - 1), 0x00FF00u);
  host().release(framed);

  Obj out = rotate(pic, 30.0);
  ASSERT_NE(out, nullptr);
  Obj m = host().mask(out);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(host().pixel(out, 0, 0), 0x888888u);
  EXPECT_EQ(host().pixel(m, 0, 0), 255u);
  EXPECT_EQ(host().pixel(out, i.width / 2, i.height / 2), 0x3366CCu);
  EXPECT_EQ(host().pixel(m, i.width / 2, i.height / 2), 0u);
  host().release(out);
}

// Masks the host cannot make pictures of (8 bits and fewer) are held in
// 24-bit companions; 16-bit masks keep their depth and so their 5-bit steps.
TEST_F(RotateByShear, MasksOfEveryDepth) {
  struct Case {
    int32_t maskDepth;
    std::vector<uint32_t> stored;    // 2 × 1
    std::vector<uint32_t> expected;  // turned a quarter: 1 × 2, in an 8-bit mask; (0, r) is (r, 0)
  };
  const Case cases[] = {
      {1, {1, 0}, {255, 0}},  // 1-bit masks read bit by bit
      {8, {7, 250}, {7, 250}},
      {16, {0x7FFF, 0x0007}, {248, 56}},
      {24, {0x0000FF, 0x123456}, {255, 0x56}},
      {32, {0xFF0000FF, 0x00123456}, {255, 0x56}},
  };
  // The mask value is the lowest colour channel: 0x123456 gives 0x56. At 16 bits that channel has
  // five bits and is multiplied by 8, so 0x7FFF gives 31 × 8 = 248, not 255, and 0x0007 gives 56.
  // A turn of exactly 90° mixes no pixels, so the values arrive unblended.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.maskDepth);
    Obj pic = host().picture(2, 1, 24);
    Obj mask = host().addMask(pic, c.maskDepth);
    host().setPixel(mask, 0, 0, c.stored[0]);
    host().setPixel(mask, 1, 0, c.stored[1]);
    Obj out = rotate(pic, 90.0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(maskOf(out), c.expected);
    host().release(out);
  }
}

TEST_F(RotateByShear, FailuresAfterTheChecksLeaveNoCode) {
  for (LockBehaviour b : {LockBehaviour::CannotLock, LockBehaviour::BrokenHandle, LockBehaviour::OtherKind}) {
    Obj bad = host().picture(2, 2, 24);
    host().setLockBehaviour(bad, b);
    // A picture that cannot be opened gives nil with code 0, so a caller can tell this failure
    // only by the nil result.
    EXPECT_EQ(rotate(bad, 10.0, 0), nullptr);
    EXPECT_EQ(lastError(), 0);
    Obj badMask = host().picture(2, 2, 24);
    host().setLockBehaviour(host().addMask(badMask, 8), b);
    EXPECT_EQ(rotate(badMask, 10.0), nullptr);
    EXPECT_EQ(lastError(), 0);
  }
  // Every picture the rotation makes: four with a frame colour, seven with masks.
  Obj pic = host().picture(3, 3, 24);
  // Failing the n-th creation in turn stops the rotation at a different stage each time.
  for (int n = 1; n <= 4; ++n) {
    host().failCallOf("newPicture", n);
    EXPECT_EQ(rotate(pic, 10.0, 0), nullptr) << n;
    EXPECT_EQ(lastError(), 0);
  }
  for (int n = 1; n <= 7; ++n) {
    host().failCallOf("newPicture", n);
    EXPECT_EQ(rotate(pic, 10.0), nullptr) << n;
    EXPECT_EQ(lastError(), 0);
  }
  // The result's mask is asked for last; without it nothing is returned.
  host().failCallOf("REALGetPictureMask", 2);
  EXPECT_EQ(rotate(pic, 10.0), nullptr);
  EXPECT_EQ(lastError(), 0);
  // A 48-bit picture has no picture of its depth.
  Obj deep = host().picture(2, 2, 48, PictureOptions{Kind::Packed, false});
  EXPECT_EQ(rotate(deep, 10.0, 0), nullptr);
}

TEST_F(RotateByShear, FaultSweep) {
  for (bool withFrame : {true, false}) {
    SCOPED_TRACE(withFrame ? "framed" : "masked");
    Obj pic = nullptr, out = nullptr;
    // The source is rebuilt rather than reused, because a rotation without a frame colour leaves a
    // mask on it and the next run would take another path.
    auto setup = [&] {
      if (pic) host().release(pic);
      pic = pictureOf(host(), 3, 2, 32, {1, 2, 3, 4, 5, 6}, PictureOptions{Kind::Packed, true});
    };
    const int64_t calls = faultSweep(
        host(), setup, [&] { out = withFrame ? rotate(pic, 100.0, 0x123456) : rotate(pic, 100.0); },
        [&](int64_t, bool fired) {
          // After an injected fault either outcome is accepted, but a run without one must return
          // a picture. The code stays 0 in both cases.
          if (!fired) {
            EXPECT_NE(out, nullptr);
          }
          EXPECT_EQ(lastError(), 0);
          if (out) host().release(out);
          out = nullptr;
        });
    // The lower limit shows that the sweep really reached the rotation's host calls; the masked
    // form makes more of them.
    EXPECT_GE(calls, withFrame ? 9 : 16);
  }
}

}  // namespace
}  // namespace kvt::test
