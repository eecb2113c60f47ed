// Hue, saturation and brightness adjustments and the HSV measurement, called
// through their registered declarations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

// The channels are not masked, so each must be 0 to 255; a larger value would spill into the
// channel above it.
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The fixed-point adjustment written out plainly, every division an ordinary
// truncating one: the reference the plugin's faster arithmetic must equal.
uint32_t referenceHsv(uint32_t c, double hueDegrees, double saturationFactor, double brightnessFactor) {
  const int32_t R = (c >> 16) & 0xFF, G = (c >> 8) & 0xFF, B = c & 0xFF;
  const int32_t max = std::max({R, G, B}), min = std::min({R, G, B}), delta = max - min;
  // Greys and black keep these values. The hue of -1 cannot reach the result, because a saturation
  // of 0 returns before the sector is worked out.
  int32_t hue = -1, saturation = 0;
  if (max != 0 && delta != 0) {
    saturation = (delta * 1024) / max;
    // Ties go to red first, then to green. Yellow (255, 255, 0) therefore gets hue 1024 from the
    // red branch, which is the start of sector 1.
    if (R >= G && R >= B) hue = ((G - B) * 1024) / delta;
    else if (G >= B) hue = 2048 + ((B - R) * 1024) / delta;
    else hue = 4096 + ((R - G) * 1024) / delta;
    // Only the red branch can be negative, when blue exceeds green: (255, 0, 128) gives -514,
    // which becomes 5630.
    if (hue < 0) hue += 6144;
  }
  // This must be floor, not a cast: -0.01 degrees is -0.17 units, which floor takes to -1 and
  // truncation to 0. For angles strictly between -360 and 360 the shift is -6144 to 6143, so one
  // correction in either direction brings a coloured pixel's hue back into 0 to 6143.
  hue += static_cast<int32_t>(std::floor(hueDegrees * 1024.0 / 60.0));
  if (hue < 0) hue += 6144;
  if (hue >= 6144) hue -= 6144;
  // The factor is cut to whole 1024ths before it multiplies. Full saturation, 1024, is held at
  // 1023, and pure colours still survive: lo becomes (1 * v) / 1024, which is 0 for v up to 255.
  const int32_t s = std::clamp((saturation * static_cast<int32_t>(saturationFactor * 1024.0)) / 1024, 0, 1023);
  const int32_t v = std::clamp((max * static_cast<int32_t>(brightnessFactor * 1024.0)) / 1024, 0, 255);
  if (s == 0) return rgb(v, v, v);
  const int32_t sector = hue / 1024, f = hue - sector * 1024;
  // With s at most 1023 and f from 0 to 1023, the bracketed terms stay positive, and their product
  // with v, at most 255 * 1048576, fits in 32 bits. The three values are the lowest channel, the
  // one falling across the sector and the one rising.
  const int32_t lo = ((1024 - s) * v) / 1024;
  const int32_t dn = ((1048576 - s * f) * v) / 1048576;
  const int32_t up = ((1048576 - (1024 - f) * s) * v) / 1048576;
  switch (sector) {
    case 0: return rgb(v, up, lo);
    case 1: return rgb(dn, v, lo);
    case 2: return rgb(lo, v, up);
    case 3: return rgb(lo, dn, v);
    case 4: return rgb(up, lo, v);
    default: return rgb(v, lo, dn);
  }
}

// The aliases give the C types behind the declarations. The masked form has no final bool, so
// negative applies only to the plain adjustment. Each accessor looks its member up by declaration
// when it is called.
class Hsv : public PluginTest {
 protected:
  using Adjust = Obj(Obj, Obj, double, double, double, bool);
  using Masked = Obj(Obj, Obj, double, double, double);
  using Average = void(Obj, Obj, double *, double *, double *);
  standin::Member<Adjust> adjust() { return host().member<Adjust>("picture", decl::kAdjustHSV); }
  standin::Member<Masked> masked() { return host().member<Masked>("picture", decl::kAdjustHSVWithMask); }
  standin::Member<Average> average() { return host().member<Average>("picture", decl::kGetAverageHSV); }

  // The outputs start at -99, which is neither a hue, a saturation nor a brightness, so a caller
  // can tell a measurement that wrote nothing from one that wrote zeros. A null r measures the
  // whole picture.
  std::vector<double> averageOf(Obj pic, Obj r = nullptr) {
    std::vector<double> out(3, -99.0);
    average()(pic, r, &out[0], &out[1], &out[2]);
    return out;
  }
};

// The gamma and HSV members sit in the picture extension after the earlier
// members and before the RGB offsets, in their declaration order.
TEST_F(Hsv, RegisteredInOrder) {
  const standin::ClassInfo *ext = nullptr;
  for (const standin::ClassInfo &c : host().classes())
    if (c.extension && c.name == "picture") ext = &c;
  ASSERT_NE(ext, nullptr);
  std::vector<std::string> order = {decl::kAdjustGamma, decl::kAdjustGammaWithMask, decl::kAdjustHSV,
                                    decl::kAdjustHSVWithMask, decl::kGetAverageHSV, decl::kAdjustRGB};
  // Positions are gathered in the expected order, so comparing the indexes is enough to check the
  // registration order.
  std::vector<size_t> at;
  for (const std::string &d : order) {
    auto it = std::find_if(ext->methods.begin(), ext->methods.end(),
                           [&](const standin::MemberInfo &m) { return m.declaration == d; });
    ASSERT_NE(it, ext->methods.end()) << d;
    at.push_back(static_cast<size_t>(it - ext->methods.begin()));
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
  // Sorted positions alone would allow gaps. A distance of 4 between the first and fifth leaves no
  // room for another member; the sixth, the RGB adjustment, only has to come later.
  EXPECT_EQ(at[4] - at[0], 4u) << "the five are consecutive";
}

TEST_F(Hsv, Adjustments) {
  // The expected values carry the truncation of the fixed-point steps. Red turned by 359.99
  // degrees shifts by 6143 units, to sector 5 with f = 1023; dn is then 2047 * 255 / 1048576,
  // which truncates to 0, so the result is pure red again.
  struct Case {
    uint32_t in;
    double hue, saturation, brightness;
    uint32_t out;
  } cases[] = {
      // Pure colours, greys, black and white survive the round trip.
      {0xFF0000, 0, 1, 1, 0xFF0000}, {0x00FF00, 0, 1, 1, 0x00FF00}, {0x0000FF, 0, 1, 1, 0x0000FF},
      {0xFFFF00, 0, 1, 1, 0xFFFF00}, {0x00FFFF, 0, 1, 1, 0x00FFFF}, {0x808080, 0, 1, 1, 0x808080},
      {0x000000, 0, 1, 1, 0x000000}, {0xFFFFFF, 0, 1, 1, 0xFFFFFF}, {rgb(255, 128, 0), 0, 1, 1, rgb(255, 128, 0)},
      {rgb(200, 100, 50), 0, 1, 1, rgb(200, 99, 50)},  // fixed-point loss
      {0xFF0000, 120, 1, 1, 0x00FF00}, {rgb(200, 100, 50), 120, 1, 1, rgb(50, 200, 99)},
      {0xFF0000, -120, 1, 1, 0x0000FF}, {0xFF0000, 359.99, 1, 1, 0xFF0000},
      {rgb(200, 100, 50), 0, 0, 1, rgb(200, 200, 200)},
      {rgb(200, 100, 50), 0, 1, 0.5, rgb(100, 49, 25)}, {0x808080, 0, 1, 0.5, 0x404040},
      {rgb(200, 100, 50), 0, 1, 2.0, rgb(255, 127, 63)},  // value clamped, hue and saturation kept
      {rgb(100, 100, 100), 0, 1, 2.0, rgb(200, 200, 200)},
      {rgb(10, 200, 30), 37.5, 0.6, 1.3, rgb(110, 255, 215)},
      {rgb(90, 60, 200), 200, 1.5, 1.0, rgb(90, 200, 0)},  // saturation clamped to 1023
  };
  for (const Case &c : cases) {
    Obj src = pictureOf(host(), 1, 1, 24, {c.in});
    Obj out = adjust()(src, nullptr, c.hue, c.saturation, c.brightness, false);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(host().pixel(out, 0, 0), c.out)
        << std::hex << c.in << std::dec << " hue " << c.hue << " s " << c.saturation << " b " << c.brightness;
  }
}

TEST_F(Hsv, EveryColourMatchesPlainArithmetic) {
  // All 2^24 colours, one picture per red value, against the plainly
  // written conversion.
  Obj src = host().picture(256, 256, 24);
  // Rows may be longer than 256 * 3 bytes, so pixels are addressed through the row length the host
  // reports.
  const int32_t rowBytes = host().info(src).rowBytes;
  std::vector<uint8_t> bytes(static_cast<size_t>(rowBytes) * 256);
  int wrong = 0;
  // The count of wrong colours also ends the loops: after five failures the test stops instead of
  // reporting up to 16 million.
  for (uint32_t red = 0; red < 256 && wrong < 5; ++red) {
    for (uint32_t g = 0; g < 256; ++g)
      for (uint32_t b = 0; b < 256; ++b) {
        // Green selects the row and blue the column. A 24-bit pixel is stored blue, green, red,
        // and the result is read back in the same order below.
        uint8_t *p = &bytes[g * rowBytes + b * 3];
        p[0] = static_cast<uint8_t>(b), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(red);
      }
    host().setBytes(src, bytes);
    Obj out = adjust()(src, nullptr, 0.0, 1.0, 1.0, false);
    ASSERT_NE(out, nullptr);
    std::vector<uint8_t> got = host().bytes(out);
    // Each result holds at least 192 KB, so it is released inside the loop; 256 of them would
    // otherwise add up to 48 MB.
    host().release(out);
    for (uint32_t g = 0; g < 256 && wrong < 5; ++g)
      for (uint32_t b = 0; b < 256 && wrong < 5; ++b) {
        // The result is indexed with the source's row length, which relies on both pictures having
        // the same size, depth and row layout.
        const uint8_t *p = &got[g * rowBytes + b * 3];
        uint32_t have = rgb(p[2], p[1], p[0]);
        uint32_t want = referenceHsv(rgb(red, g, b), 0.0, 1.0, 1.0);
        if (have != want) {
          ++wrong;
          ADD_FAILURE() << std::hex << "colour " << rgb(red, g, b) << ": " << have << ", expected " << want;
        }
      }
  }
}

TEST_F(Hsv, RandomArgumentsMatchPlainArithmetic) {
  // The fixed seed makes a failure repeatable. Factors up to 4 push many pixels into the
  // saturation and brightness clamps, and the hue range stays just inside the accepted limits.
  std::mt19937 rng(4151);
  std::uniform_real_distribution<double> hue(-359.99, 359.99), factor(0.0, 4.0);
  for (int round = 0; round < 12; ++round) {
    // Separate declarators are evaluated from left to right, so the draws have a fixed order; as
    // arguments of one call their order would be unspecified.
    const double h = hue(rng), s = factor(rng), b = factor(rng);
    SCOPED_TRACE("hue " + std::to_string(h) + " s " + std::to_string(s) + " b " + std::to_string(b));
    Obj src = randomPicture(host(), 64, 64, 32, {}, rng);
    Obj out = adjust()(src, nullptr, h, s, b, false);
    ASSERT_NE(out, nullptr);
    int wrong = 0;
    // A mismatch is counted only when the pixels differ, and the first three of a round are
    // reported. The reference ignores bits 24 to 31, so a source word can be passed to it as it
    // is.
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 64; ++x)
        if (host().pixel(out, x, y) != referenceHsv(host().pixel(src, x, y), h, s, b) && ++wrong < 4)
          ADD_FAILURE() << "at " << x << "," << y;
  }
}

TEST_F(Hsv, SelectionAndNegative) {
  // One selected pixel: it is adjusted (hue 120); the others are copied
  // through the codec, a 32-bit word whole.
  Obj src = pictureOf(host(), 3, 1, 32, {0xAAFFFFFF, 0x11C86432, 0x00000000});
  Obj out = adjust()(src, rect(1, 0, 1, 1), 120.0, 1.0, 1.0, false);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0xAAFFFFFF, rgb(50, 200, 99), 0x00000000}));

  // With negative every pixel of the result is complemented: the selected one
  // after its adjustment. The complement is of the channels; a copied pixel's
  // top byte stays.
  Obj neg = adjust()(src, rect(1, 0, 1, 1), 0.0, 1.0, 1.0, true);
  ASSERT_NE(neg, nullptr);
  // The selected pixel shows the order of the steps: the neutral adjustment first turns (200, 100,
  // 50) into (200, 99, 50), and the complement of that is (55, 156, 205).
  EXPECT_EQ(storedPixels(host(), neg), (std::vector<uint32_t>{0xAA000000, rgb(55, 156, 205), 0x00FFFFFF}));

  // 16 bits: the negative of a 5-bit field is 31 minus it; bit 15 is lost.
  Obj src16 = pictureOf(host(), 2, 1, 16, {0xFFFF, 0x0421});
  // The selection lies wholly outside the 2 by 1 picture, which is an error with code 38 and not
  // an empty change.
  Obj neg16 = adjust()(src16, rect(5, 5, 1, 1), 0.0, 1.0, 1.0, true);
  EXPECT_EQ(neg16, nullptr);
  EXPECT_EQ(lastError(), 38);
  neg16 = adjust()(src16, rect(0, 0, 1, 1), 0.0, 1.0, 1.0, true);
  ASSERT_NE(neg16, nullptr);
  // 0x0421 holds 1 in each 5-bit field, so each becomes 30, which packs to 0x7BDE. 0xFFFF has 31
  // in each and becomes 0.
  EXPECT_EQ(storedPixels(host(), neg16), (std::vector<uint32_t>{0x0000, 0x7BDE}));

  // An 8-bit source gives a 16-bit result from its colour table.
  Obj pal = pictureOf(host(), 1, 1, 8, {200});
  Obj out8 = adjust()(pal, nullptr, 0.0, 1.0, 1.0, false);
  ASSERT_NE(out8, nullptr);
  EXPECT_EQ(host().info(out8).depth, 16);
  // 200 keeps its upper five bits, 25, and 25 in all three fields is 0x6739.
  EXPECT_EQ(host().pixel(out8, 0, 0), 0x6739u);  // the grey table's entry 200 is (200, 200, 200)
}

TEST_F(Hsv, ArgumentChecksInOrder) {
  Obj src = pictureOf(host(), 2, 1, 24, {0x102030, 0x405060});
  Obj mask = host().picture(2, 1, 8);
  // Rows with several bad arguments fix the order: source (2), hue (43), saturation (44),
  // brightness (45). The limits are exclusive: hue lies between -360 and 360, and factors from 0
  // to below 1000, or below 10 with a mask. NaN is refused in each place.
  struct Case {
    bool nilSource;
    double hue, saturation, brightness;
    int32_t adjustCode, maskedCode;
  } cases[] = {
      {false, 359.99, 0.0, 0.0, 0, 0},      {false, -359.99, 9.99, 9.99, 0, 0},
      {false, 360.0, 1.0, 1.0, 43, 43},     {false, -360.0, 1.0, 1.0, 43, 43},
      {false, kNaN, 1.0, 1.0, 43, 43},      {false, 0.0, -0.01, 1.0, 44, 44},
      {false, 0.0, 10.0, 1.0, 0, 44},       {false, 0.0, 999.99, 999.99, 0, 44},
      {false, 0.0, 1000.0, 1.0, 44, 44},    {false, 0.0, kNaN, 1.0, 44, 44},
      {false, 0.0, 1.0, 10.0, 0, 45},       {false, 0.0, 1.0, 1000.0, 45, 45},
      {false, 0.0, 1.0, -1.0, 45, 45},      {false, 0.0, 1.0, kNaN, 45, 45},
      {false, 400.0, 2000.0, -1.0, 43, 43}, {false, 0.0, 2000.0, -1.0, 44, 44},
      {true, 400.0, 1.0, 1.0, 2, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.hue) + " " + std::to_string(c.saturation) + " " + std::to_string(c.brightness));
    Obj pic = c.nilSource ? nullptr : src;
    EXPECT_EQ(adjust()(pic, nullptr, c.hue, c.saturation, c.brightness, true) == nullptr, c.adjustCode != 0);
    // The code is read straight after its own call. Rows that succeed after a failing one also
    // show that success sets the code back to 0.
    EXPECT_EQ(lastError(), c.adjustCode);
    EXPECT_EQ(masked()(pic, mask, c.hue, c.saturation, c.brightness) == nullptr, c.maskedCode != 0);
    EXPECT_EQ(lastError(), c.maskedCode);
  }

  Obj locked = pictureOf(host(), 2, 1, 24, {0, 0});
  host().setLockBehaviour(locked, LockBehaviour::CannotLock);
  // The selection is outside the picture as well, so getting 4 and not 38 shows that the source is
  // locked before the selection is checked.
  EXPECT_EQ(adjust()(locked, rect(7, 7, 1, 1), 0.0, 1.0, 1.0, false), nullptr);
  EXPECT_EQ(lastError(), 4);
  host().failCallOf("newPicture", 1);
  EXPECT_EQ(adjust()(src, nullptr, 0.0, 1.0, 1.0, false), nullptr);
  EXPECT_EQ(lastError(), 6);
}

TEST_F(Hsv, MaskWeights) {
  const uint32_t c = rgb(200, 100, 50);
  Obj src = pictureOf(host(), 4, 1, 32, {c, c, c, 0x77000000 | c});
  // The weight is the blue channel: 0xFFFF80 weighs 128 and 0xFFFF00 weighs 0 although its red and
  // green are full.
  Obj mask = pictureOf(host(), 4, 1, 24, {0x0000FF, 0xFFFF80, 0x000000, 0xFFFF00});
  Obj out = masked()(src, mask, 120.0, 1.0, 1.0);
  ASSERT_NE(out, nullptr);
  // Weight 255: the adjusted colour (50, 200, 99); 128: (124, 150, 74);
  // 0: the source colour. Blended pixels have top byte 0.
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{rgb(50, 200, 99), rgb(124, 150, 74), c, c}));

  Obj bits = pictureOf(host(), 4, 1, 2, {3, 3, 3, 3}, {Kind::Packed, false});  // no 2-bit DIB sections on Windows
  Obj same = masked()(src, bits, 120.0, 1.0, 1.0);
  ASSERT_NE(same, nullptr);
  // Index 3 in the 2-bit mask acts as weight 0, so the source colours come back without their top
  // bytes.
  EXPECT_EQ(storedPixels(host(), same), (std::vector<uint32_t>{c, c, c, c}));
}

TEST_F(Hsv, MaskChecksInOrder) {
  Obj src = pictureOf(host(), 2, 2, 24, {1, 2, 3, 4});
  Obj mask = host().picture(2, 2, 8);
  Obj small = host().picture(2, 1, 16);
  Obj odd = host().picture(2, 2, 15, {Kind::Packed, false});
  // This mask is wrong in both depth and size. It must give 11, the depth code, which places the
  // depth check before the size check that gives 10.
  Obj oddSmall = host().picture(3, 3, 15, {Kind::Packed, false});
  Obj unlockable = host().picture(2, 2, 8);
  host().setLockBehaviour(unlockable, LockBehaviour::BrokenHandle);
  struct Case {
    Obj pic, mask;
    double hue;
    int32_t code;
  } cases[] = {
      {nullptr, nullptr, 400.0, 2}, {src, nullptr, 400.0, 8}, {src, mask, 400.0, 43}, {src, unlockable, 0.0, 9},
      {src, small, 0.0, 10},        {src, oddSmall, 0.0, 11}, {src, odd, 0.0, 11},    {src, mask, 0.0, 0},
  };
  for (const Case &c : cases) {
    Obj out = masked()(c.pic, c.mask, c.hue, 1.0, 1.0);
    EXPECT_EQ(out == nullptr, c.code != 0) << "expected " << c.code;
    EXPECT_EQ(lastError(), c.code);
  }
}

TEST_F(Hsv, Averages) {
  // Brightness is the mean of the largest channels divided by 256, so full red gives 255 / 256 and
  // not 1. Expected values here are exact in binary, which allows plain equality. A grey mean has
  // hue -1.
  EXPECT_EQ(averageOf(pictureOf(host(), 2, 2, 24, std::vector<uint32_t>(4, 0xFF0000))),
            (std::vector<double>{0.0, 1.0, 0.99609375}));
  EXPECT_EQ(averageOf(pictureOf(host(), 2, 2, 32, std::vector<uint32_t>(4, 0xFF808080))),
            (std::vector<double>{-1.0, 0.0, 0.5}));
  EXPECT_EQ(averageOf(pictureOf(host(), 2, 1, 24, {0x000000, 0xFFFFFF})),
            (std::vector<double>{-1.0, 0.0, 0.498046875}));
  // The hue of the mean colour (127, 0, 127); the mean of the saturations.
  EXPECT_EQ(averageOf(pictureOf(host(), 2, 1, 24, {0xFF0000, 0x0000FF})),
            (std::vector<double>{300.0, 1.0, 0.99609375}));

  // Only the selection counts: the second column, 16-bit green (0, 248, 0)
  // and a dark green (0, 64, 0), gives hue 120 and brightness (248 + 64) / 512.
  Obj mixed = pictureOf(host(), 2, 2, 16, {0x7C00, 0x03E0, 0x0000, 0x0100});
  // In the second column 0x03E0 has green field 31 and 0x0100 has 8; times 8 these are 248 and 64.
  EXPECT_EQ(averageOf(mixed, rect(1, 0, 1, 2)), (std::vector<double>{120.0, 1.0, (248.0 + 64.0) / 512.0}));
  EXPECT_EQ(lastError(), 0);
}

TEST_F(Hsv, AverageFailuresLeaveTheOutputsAlone) {
  Obj src = pictureOf(host(), 2, 2, 24, {0, 0, 0, 0});
  Obj locked = pictureOf(host(), 2, 2, 24, {0, 0, 0, 0});
  host().setLockBehaviour(locked, LockBehaviour::OtherKind);
  struct Case {
    Obj pic, r;
    int32_t code;
  } cases[] = {{nullptr, nullptr, 2}, {locked, nullptr, 4}, {src, rect(2, 2, 3, 3), 38}};
  // The third case starts at (2, 2), just past the last pixel of a 2 by 2 picture. In each case
  // all three outputs must still hold -99.
  for (const Case &c : cases) {
    EXPECT_EQ(averageOf(c.pic, c.r), std::vector<double>(3, -99.0));
    EXPECT_EQ(lastError(), c.code);
  }
}

TEST_F(Hsv, AverageOfAHugeSelectionIsExact) {
  // More than 8,421,504 pixels of (255, 0, 128): the red sum passes 2^31.
  // Every pixel of the new 8-bit picture is index 0.
  Obj big = host().picture(4096, 2057, 8);
  host().setPalette(big, {0xFF0080});
  std::vector<double> a = averageOf(big);
  EXPECT_EQ(lastError(), 0);
  // This hue, about 329.88, is not exact in binary, so it is compared with a small tolerance; the
  // other two are exact.
  EXPECT_DOUBLE_EQ(a[0], (0.0 - 128.0) / 255.0 * 60.0 + 360.0);
  EXPECT_EQ(a[1], 1.0);
  EXPECT_EQ(a[2], 255.0 / 256.0);
}

TEST_F(Hsv, FaultSweeps) {
  const std::vector<uint32_t> pixels = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0xFFFFFF};
  // The callbacks share these by reference: setup fills the pictures, the call stores its result,
  // and the check reads it.
  Obj src = nullptr, mask = nullptr, result = nullptr;
  auto setup = [&] {
    src = pictureOf(host(), 3, 2, 24, pixels, {Kind::Packed, false});
    mask = pictureOf(host(), 3, 2, 16, pixels);
  };
  auto expectCodes = [&](std::vector<int32_t> codes) {
    // The list of codes is copied because this function's parameter is gone by the time the check
    // runs. The other captures are references to variables that outlive the sweep. The check
    // accepts two outcomes: nil with a listed code, or a result with code 0.
    return [&, codes](int64_t n, bool) {
      int32_t code = lastError();
      if (result == nullptr) {
        EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << "code " << code << " at call " << n;
      } else {
        EXPECT_EQ(code, 0) << "at call " << n;
      }
    };
  };
  faultSweep(host(), setup, [&] { result = adjust()(src, rect(1, 1, 1, 1), 30.0, 0.5, 1.5, true); },
             expectCodes({4, 6}));
  // The masked form may also fail with 9, the code for a mask that cannot be locked.
  faultSweep(host(), setup, [&] { result = masked()(src, mask, 30.0, 0.5, 1.5); }, expectCodes({4, 6, 9}));

  std::vector<double> out;
  faultSweep(
      host(), setup, [&] { out = averageOf(src); },
      [&](int64_t n, bool) {
        // An untouched hue means the call failed, and then the other two outputs must be untouched
        // too, so a partial write is caught. No picture is created here, which leaves 4 as the
        // only failure code.
        if (out[0] == -99.0) {
          EXPECT_EQ(lastError(), 4) << "at call " << n;
          EXPECT_EQ(out, std::vector<double>(3, -99.0));
        } else {
          EXPECT_EQ(lastError(), 0);
        }
      });
}

}  // namespace
}  // namespace kvt::test
