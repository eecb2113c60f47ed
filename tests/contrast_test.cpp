// Contrast around a centre colour, its masked form and the mean distance
// from the centre, called through their registered declarations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

constexpr uint32_t grey(uint32_t v) { return v * 0x010101u; }
const double kNaN = std::numeric_limits<double>::quiet_NaN();

class Contrast : public PluginTest {
 protected:
  using Adjust = Obj(Obj, Obj, uint32_t, double, double, double);
  using Average = void(Obj, Obj, uint32_t, int32_t *, int32_t *, int32_t *);
  standin::Member<Adjust> adjust() { return host().member<Adjust>("", decl::kAdjustContrast); }
  standin::Member<Adjust> masked() { return host().member<Adjust>("", decl::kAdjustContrastWithMask); }
  standin::Member<Average> average() { return host().member<Average>("", decl::kGetAverageContrast); }

  // One channel value through the contrast of a grey centre, on all three
  // channels of a one-pixel 24-bit picture.
  uint32_t contrastOf(uint32_t value, uint32_t centre, double factor) {
    Obj src = pictureOf(host(), 1, 1, 24, {grey(value)});
    Obj out = adjust()(src, nullptr, grey(centre), factor, factor, factor);
    EXPECT_NE(out, nullptr);
    if (out == nullptr) return 0xDEAD;
    uint32_t v = host().pixel(out, 0, 0);
    EXPECT_EQ(v, grey(v & 0xFF));
    return v & 0xFF;
  }
};

// The three contrast members are consecutive global methods, in order.
TEST_F(Contrast, RegisteredInOrder) {
  const std::vector<standin::MemberInfo> &globals = host().globalMethods();
  auto it = std::find_if(globals.begin(), globals.end(),
                         [](const standin::MemberInfo &m) { return m.declaration == decl::kAdjustContrast; });
  ASSERT_NE(it, globals.end());
  ASSERT_GE(std::distance(it, globals.end()), 3);
  EXPECT_EQ(it[1].declaration, decl::kAdjustContrastWithMask);
  EXPECT_EQ(it[2].declaration, decl::kGetAverageContrast);
}

TEST_F(Contrast, ChannelArithmetic) {
  struct Case {
    uint32_t centre;
    double factor;
    uint32_t in, out;
  } cases[] = {
      {128, 2.0, 100, 72},   {128, 2.0, 200, 255},  // clamped
      {128, 1.17, 100, 95},                         // -8372 >> 8 is -33, not -32
      {128, 0.5, 0, 64},     {128, 0.5, 255, 191},  {50, 1.0, 77, 77},   {50, 0.0, 200, 50},
      {128, 255.0, 127, 0},  {128, 255.0, 129, 255}, {128, 255.0, 128, 128},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(contrastOf(c.in, c.centre, c.factor), c.out)
        << "centre " << c.centre << " factor " << c.factor << " channel " << c.in;
  }
}

TEST_F(Contrast, EachChannelHasItsOwnCentreAndFactor) {
  // 24 bits: red factor 0 around black drops red; green and blue stay.
  Obj src = pictureOf(host(), 2, 1, 24, {0x123456, 0xFFFFFF});
  Obj out = adjust()(src, nullptr, 0x000000, 0.0, 1.0, 1.0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x003456, 0x00FFFF}));

  // 32 bits: centre (0x80, 0x40, 0x20) with its top byte ignored, factors
  // 2.0, 0.5 and 0; the changed pixel's top byte becomes 0.
  Obj src32 = pictureOf(host(), 1, 1, 32, {0x7F6030C8});
  Obj out32 = adjust()(src32, nullptr, 0xFF804020, 2.0, 0.5, 0.0);
  ASSERT_NE(out32, nullptr);
  EXPECT_EQ(host().pixel(out32, 0, 0), 0x00403820u);
  EXPECT_EQ(lastError(), 0);
}

TEST_F(Contrast, UnselectedPixelsOfTheSameDepthAreCopiedAsStored) {
  // Factor 0 around grey 0x80 turns the one selected pixel (1, 0) grey; every
  // other pixel keeps its stored value, 32-bit top byte and 16-bit bit 15
  // included.
  struct Case {
    int32_t depth;
    uint32_t stored, changed;
  } cases[] = {
      {32, 0xAB102030, 0x00808080},
      {24, 0x102030, 0x808080},
      {16, 0xAA9E, 0x4210},  // bit 15 set outside; 0 in the changed pixel
  };
  for (const Case &c : cases) {
    for (const PictureOptions &form : allPictureForms()) {
      SCOPED_TRACE(std::to_string(c.depth) + " bits, " + formName(form));
      Obj src = pictureOf(host(), 3, 2, c.depth, std::vector<uint32_t>(6, c.stored), form);
      Obj out = adjust()(src, rect(1, 0, 1, 1), 0x808080, 0.0, 0.0, 0.0);
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(host().info(out).depth, c.depth);
      EXPECT_EQ(storedPixels(host(), out),
                (std::vector<uint32_t>{c.stored, c.changed, c.stored, c.stored, c.stored, c.stored}));
      EXPECT_EQ(storedPixels(host(), src), std::vector<uint32_t>(6, c.stored)) << "the source is never changed";
    }
  }
}

TEST_F(Contrast, ShallowSourcesGiveSixteenBitResults) {
  // 8 bits read through the colour table; pixel 1 selected, factor 0 around black.
  Obj pal = pictureOf(host(), 2, 1, 8, {0, 1});
  host().setPalette(pal, {0x102030, 0xF0E0D0});
  Obj out = adjust()(pal, rect(1, 0, 5, 5), 0x000000, 0.0, 0.0, 0.0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x0886, 0x0000}));

  // 1 bit reads black; the selected pixel 0 becomes the centre.
  Obj bits = pictureOf(host(), 2, 1, 1, {1, 0});
  Obj out1 = adjust()(bits, rect(0, 0, 1, 1), 0x808080, 0.0, 0.0, 0.0);
  ASSERT_NE(out1, nullptr);
  EXPECT_EQ(host().info(out1).depth, 16);
  EXPECT_EQ(storedPixels(host(), out1), (std::vector<uint32_t>{0x4210, 0x0000}));
}

TEST_F(Contrast, ArgumentChecksInOrder) {
  Obj src = pictureOf(host(), 2, 2, 24, {1, 2, 3, 4});
  struct Case {
    bool nilSource;
    double r, g, b;
    int32_t code;
  } cases[] = {
      {false, 255.0, 0.0, 1.0, 0},      {false, 255.5, 1.0, 1.0, 40},  {false, -0.0001, 1.0, 1.0, 40},
      {false, 1.0, 300.0, 1.0, 41},     {false, 1.0, 1.0, -1.0, 42},   {false, 300.0, 300.0, 300.0, 40},
      {false, kNaN, 1.0, 1.0, 40},      {false, 1.0, kNaN, 1.0, 41},   {false, 1.0, 1.0, kNaN, 42},
      {true, 1.0, 1.0, 1.0, 2},         {true, 300.0, 1.0, 1.0, 2},
  };
  for (const Case &c : cases) {
    Obj out = adjust()(c.nilSource ? nullptr : src, nullptr, 0x808080, c.r, c.g, c.b);
    EXPECT_EQ(out == nullptr, c.code != 0) << c.r << " " << c.g << " " << c.b;
    EXPECT_EQ(lastError(), c.code) << c.r << " " << c.g << " " << c.b;
  }

  EXPECT_EQ(adjust()(src, rect(2, 0, 5, 5), 0, 1.0, 1.0, 1.0), nullptr);
  EXPECT_EQ(lastError(), 38);
  EXPECT_EQ(adjust()(src, rect(0, 0, 0, 1), 0, 1.0, 1.0, 1.0), nullptr);
  EXPECT_EQ(lastError(), 38);

  host().failCallOf("newPicture", 1);
  EXPECT_EQ(adjust()(src, nullptr, 0, 1.0, 1.0, 1.0), nullptr);
  EXPECT_EQ(lastError(), 6);
  host().clearFaults();

  for (LockBehaviour b : {LockBehaviour::CannotLock, LockBehaviour::BrokenHandle, LockBehaviour::OtherKind}) {
    Obj locked = pictureOf(host(), 2, 2, 24, {1, 2, 3, 4});
    host().setLockBehaviour(locked, b);
    EXPECT_EQ(adjust()(locked, rect(9, 9, 1, 1), 0, 300.0, 1.0, 1.0), nullptr);
    EXPECT_EQ(lastError(), 40) << "the factors are tested before the picture is locked";
    EXPECT_EQ(adjust()(locked, rect(9, 9, 1, 1), 0, 1.0, 1.0, 1.0), nullptr);
    EXPECT_EQ(lastError(), 4) << "the lock is tried before the selection";
  }

  // A success clears an earlier code.
  EXPECT_NE(adjust()(src, nullptr, 0, 1.0, 1.0, 1.0), nullptr);
  EXPECT_EQ(lastError(), 0);
}

TEST_F(Contrast, MaskWeights) {
  // Factor 0 around white makes every target channel 255; the source is black.
  Obj src = pictureOf(host(), 5, 1, 24, std::vector<uint32_t>(5, 0));
  Obj mask = pictureOf(host(), 5, 1, 24, {grey(255), grey(128), grey(127), grey(0), 0xFFFF40});
  Obj out = masked()(src, mask, 0xFFFFFF, 0.0, 0.0, 0.0);
  ASSERT_NE(out, nullptr);
  // 255 counts 256; 128 counts 129; 127 stays; only the blue byte weighs
  // (255 × 64 >> 8 = 63).
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{grey(255), grey(128), grey(126), 0, grey(63)}));

  // A weight of 0 keeps the source colour as read: a 32-bit pixel keeps its
  // top byte; a full weight gives the unmasked result, top byte 0.
  Obj src32 = pictureOf(host(), 2, 1, 32, {0xAB102030, 0xAB102030});
  Obj mask32 = pictureOf(host(), 2, 1, 32, {0, 0xFF});
  Obj out32 = masked()(src32, mask32, 0x808080, 0.0, 0.0, 0.0);
  ASSERT_NE(out32, nullptr);
  EXPECT_EQ(storedPixels(host(), out32), (std::vector<uint32_t>{0xAB102030, 0x00808080}));

  // A 1-bit mask weighs 0 everywhere, whatever its bits.
  Obj bits = pictureOf(host(), 5, 1, 1, {1, 1, 0, 1, 1});
  Obj same = masked()(src, bits, 0xFFFFFF, 0.0, 0.0, 0.0);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(storedPixels(host(), same), std::vector<uint32_t>(5, 0));
}

TEST_F(Contrast, MaskChecksInOrder) {
  Obj src = pictureOf(host(), 2, 2, 24, {1, 2, 3, 4});
  Obj mask = host().picture(2, 2, 8);
  Obj small = host().picture(2, 1, 8);
  // Depths outside the DIB formats exist only as packed DIBs.
  Obj odd = host().picture(2, 2, 15, {Kind::Packed, false});
  Obj oddSmall = host().picture(3, 2, 15, {Kind::Packed, false});
  Obj unlockable = host().picture(2, 2, 8);
  host().setLockBehaviour(unlockable, LockBehaviour::CannotLock);
  struct Case {
    Obj pic, mask;
    double red;
    int32_t code;
  } cases[] = {
      {nullptr, nullptr, 1.0, 2}, {src, nullptr, 300.0, 8}, {src, mask, 300.0, 40}, {src, unlockable, 1.0, 9},
      {src, small, 1.0, 10},      {src, oddSmall, 1.0, 11}, {src, odd, 1.0, 11},    {src, mask, 1.0, 0},
  };
  for (const Case &c : cases) {
    Obj out = masked()(c.pic, c.mask, 0, c.red, 1.0, 1.0);
    EXPECT_EQ(out == nullptr, c.code != 0) << "expected " << c.code;
    EXPECT_EQ(lastError(), c.code);
  }
  Obj locked = pictureOf(host(), 2, 2, 24, {1, 2, 3, 4});
  host().setLockBehaviour(locked, LockBehaviour::CannotLock);
  EXPECT_EQ(masked()(locked, small, 0, 1.0, 1.0, 1.0), nullptr);
  EXPECT_EQ(lastError(), 4);
}

TEST_F(Contrast, AverageDistanceFromTheCentre) {
  Obj halves = pictureOf(host(), 2, 2, 24, {0, 0xFFFFFF, 0, 0xFFFFFF});
  int32_t r = -7, g = -7, b = -7;
  average()(halves, nullptr, 0x808080, &r, &g, &b);
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ((std::vector<int32_t>{r, g, b}), (std::vector<int32_t>{127, 127, 127}));  // 510 / 4

  // Only the selection counts: the white column, per channel from its centre.
  average()(halves, rect(1, -3, 4, 10), 0x0040FF, &r, &g, &b);
  EXPECT_EQ((std::vector<int32_t>{r, g, b}), (std::vector<int32_t>{255, 191, 0}));

  Obj centre = pictureOf(host(), 2, 1, 32, {0xFF123456, 0x00123456});
  average()(centre, nullptr, 0x77123456, &r, &g, &b);
  EXPECT_EQ((std::vector<int32_t>{r, g, b}), (std::vector<int32_t>{0, 0, 0}));
}

TEST_F(Contrast, AverageFailuresLeaveTheOutputsAlone) {
  Obj src = pictureOf(host(), 2, 2, 24, {0, 0, 0, 0});
  Obj locked = pictureOf(host(), 2, 2, 24, {0, 0, 0, 0});
  host().setLockBehaviour(locked, LockBehaviour::CannotLock);
  struct Case {
    Obj pic, r;
    int32_t code;
  } cases[] = {{nullptr, nullptr, 2}, {locked, nullptr, 4}, {src, rect(-5, 0, 5, 2), 38}};
  for (const Case &c : cases) {
    int32_t r = -7, g = -8, b = -9;
    average()(c.pic, c.r, 0x808080, &r, &g, &b);
    EXPECT_EQ(lastError(), c.code);
    EXPECT_EQ((std::vector<int32_t>{r, g, b}), (std::vector<int32_t>{-7, -8, -9}));
  }
}

TEST_F(Contrast, AverageOfAHugeSelectionIsExact) {
  // More than 8,421,504 white pixels: 255 per pixel passes 2^31. Every pixel
  // of the new 8-bit picture is index 0, white in its colour table.
  Obj big = host().picture(4096, 2057, 8);
  host().setPalette(big, {0xFFFFFF});
  int32_t r = 0, g = 0, b = 0;
  average()(big, nullptr, 0x000001, &r, &g, &b);
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ((std::vector<int32_t>{r, g, b}), (std::vector<int32_t>{255, 255, 254}));
}

TEST_F(Contrast, FaultSweeps) {
  const std::vector<uint32_t> pixels = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0xFFFFFF};
  Obj src = nullptr, mask = nullptr, result = nullptr;
  auto setup = [&] {
    src = pictureOf(host(), 3, 2, 32, pixels);
    mask = pictureOf(host(), 3, 2, 8, {0, 1, 2, 3, 4, 5});
  };
  auto expectResult = [&](std::vector<int32_t> codes) {
    return [&, codes](int64_t n, bool) {
      int32_t code = lastError();
      if (result == nullptr) {
        EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << "code " << code << " at call " << n;
      } else {
        EXPECT_EQ(code, 0) << "at call " << n;
      }
    };
  };
  faultSweep(host(), setup, [&] { result = adjust()(src, rect(1, 0, 1, 2), 0x808080, 2.0, 0.5, 1.0); },
             expectResult({4, 6}));
  faultSweep(host(), setup, [&] { result = masked()(src, mask, 0x808080, 2.0, 0.5, 1.0); }, expectResult({4, 6, 9}));

  int32_t out[3];
  faultSweep(
      host(), setup,
      [&] {
        out[0] = out[1] = out[2] = -1;
        average()(src, nullptr, 0x000000, &out[0], &out[1], &out[2]);
      },
      [&](int64_t n, bool) {
        int32_t code = lastError();
        if (out[0] == -1) {
          EXPECT_EQ(code, 4) << "at call " << n;
          EXPECT_EQ(out[1], -1);
        } else {
          EXPECT_EQ(code, 0);
          EXPECT_EQ((std::vector<int32_t>{out[0], out[1], out[2]}), (std::vector<int32_t>{135, 149, 162}));
        }
      });
}

}  // namespace
}  // namespace kvt::test
