// The colour overlay: a selection tinted with one colour at an opacity.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

using TintFn = Obj(Obj, Obj, uint32_t, double);

// Checks the tint call through the plugin's registered method: pictures are built in the simulated
// host, tinted, and compared as stored pixel values. SetUp looks the method up for each test, and
// the test bodies call it through the shared member. The tests move from the blend arithmetic and
// the selection to 16-bit and palette results, then to error codes, and end by sweeping injected
// host faults. A returned picture goes with error code 0, a null one with the code of the step
// that failed.
class ColourOverlay : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    tint = host().member<TintFn>("", decl::kCompositeColour);
  }
  // Empty until SetUp assigns it. Dereferencing an empty optional is undefined, so tests use it
  // only from their bodies, which gtest runs after SetUp.
  std::optional<standin::Member<TintFn>> tint;
};

// (s × g + f × c) >> 8, with f and g truncated separately.
TEST_F(ColourOverlay, Weights) {
  // The fraction weighs the tint colour and the remainder weighs the source. At 0.3 the products
  // 76.8 and 179.2 truncate to weights that add up to 255, so white over white loses one step per
  // channel.
  struct Case {
    double fraction;
    uint32_t source, colour, tinted;
  } cases[] = {
      {0.5, 0x000000, 0xFF0000, 0x7F0000},   // stored as the bytes 0, 0, 127
      {0.3, 0xFFFFFF, 0xFFFFFF, 0xFEFEFE},   // f = 76, g = 179: 254, not 255
      {1.0, 0x123456, 0xABCDEF, 0xABCDEF},   // f = 256, g = 0: the colour itself
      {0.0, 0x123456, 0xABCDEF, 0x123456},
      // f = 64, g = 192: red (128 × 192 + 64 × 16) >> 8 = 100, green
      // (64 × 192 + 64 × 224) >> 8 = 104, blue (32 × 192 + 64 × 255) >> 8 = 87.
      {0.25, 0x804020, 0x10E0FF, 0x646857},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "fraction " << c.fraction);
    for (int32_t depth : {24, 32}) {
      Obj src = pictureOf(host(), 1, 1, depth, {c.source});
      Obj out = (*tint)(src, nullptr, c.colour, c.fraction);
      // ASSERT leaves the test on null, so the reads below never get a missing picture.
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(lastError(), 0);
      EXPECT_EQ(host().info(out).depth, depth);
      EXPECT_EQ(host().pixel(out, 0, 0), c.tinted) << "depth " << depth;
    }
  }
}

TEST_F(ColourOverlay, ColourTopByteIsIgnored) {
  Obj src = pictureOf(host(), 2, 1, 32, {0x00102030, 0x00FFFFFF});
  // The two colours differ only in the top byte. At 0.6 the weight is 153, so a blended 0xAB would
  // leave (171 × 153) >> 8 = 102 in the top byte.
  Obj a = (*tint)(src, nullptr, 0xAB40C080, 0.6);
  Obj b = (*tint)(src, nullptr, 0x0040C080, 0.6);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(pixelDifferences(host(), a, b), "");
  EXPECT_EQ(host().pixel(a, 0, 0) >> 24, 0u);
}

// Only the selection is tinted; every other pixel keeps its whole stored
// value, a tinted 32-bit pixel has top byte 0.
TEST_F(ColourOverlay, Selection) {
  Obj src = pictureOf(host(), 3, 3, 32,
                      {0xA1000000, 0xA2000000, 0xA3000000,  //
                       0xA4000000, 0xA5000000, 0xA6000000,  //
                       0xA7000000, 0xA8000000, 0xA9000000});
  // The rectangle is left, top, width, height and is clipped to the picture: columns 1 to 5 become
  // 1 to 2, rows -4 to 1 become 0 to 1.
  Obj out = (*tint)(src, rect(1, -4, 5, 6), 0x00FF00, 1.0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0xA1000000, 0x0000FF00, 0x0000FF00,  //
                                                              0xA4000000, 0x0000FF00, 0x0000FF00,  //
                                                              0xA7000000, 0xA8000000, 0xA9000000}));
  // This pixel was tinted in the result, so tinting in place would show here as 0x0000FF00.
  EXPECT_EQ(host().pixel(src, 1, 0), 0xA2000000u) << "the source is never changed";
  out = (*tint)(src, nullptr, 0x00FF00, 1.0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), std::vector<uint32_t>(9, 0x0000FF00)) << "nil rect: everything";
}

// A 16-bit field is widened by 3 bits, blended with the 8-bit colour channel
// and the sum shifted by 11; copies keep bit 15, tinted pixels clear it.
TEST_F(ColourOverlay, SixteenBits) {
  // Red 31, green 0, blue 16 with bit 15 set; widened by 3 bits the fields are 248, 0 and 128.
  const uint32_t pixel = 0x8000 | (31u << 10) | 16u;
  Obj src = pictureOf(host(), 2, 1, 16, {pixel, pixel});
  Obj out = (*tint)(src, rect(0, 0, 1, 1), 0x0000FF, 0.5);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  // red (248 × 128) >> 11 = 15; blue (128 × 128 + 128 × 255) >> 11 = 23.
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{(15u << 10) | 23u, pixel}));
}

// Sources that cannot be written give 16-bit results through the codec.
TEST_F(ColourOverlay, ResultDepths) {
  Obj pal = host().picture(2, 1, 8);
  host().setPalette(pal, {0x0F1F2F, 0x000000});
  host().setPixel(pal, 1, 0, 1);
  // Selects only the second pixel, which uses palette entry 1, black. Its blended 127 is cut to
  // 127 >> 3 = 15 in each field, giving 0x3DEF.
  Obj out = (*tint)(pal, rect(1, 0, 1, 1), 0xFFFFFF, 0.5);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  // Unselected: the palette colour cut to 5 bits; selected: 255 × 128 >> 8 = 127.
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{(1u << 10) | (3u << 5) | 5u, 0x3DEF}));

  Obj bits = host().picture(2, 1, 1);
  // Every pixel holds index 1, yet the unselected one is expected as 0: a 1-bit source reads black
  // whatever its bits are.
  host().fill(bits, 1);
  out = (*tint)(bits, rect(0, 0, 1, 1), 0xFFFFFF, 1.0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x7FFF, 0}));
}

TEST_F(ColourOverlay, Failures) {
  Obj src = host().picture(3, 3, 24);
  Obj lockedSrc = host().picture(3, 3, 24);
  host().setLockBehaviour(lockedSrc, LockBehaviour::OtherKind);
  // Rows with two faults pin the order of the checks: picture, fraction, lock, selection. The
  // fraction itself must be tested, not its weight, since -0.0001 × 256 truncates to a valid 0.
  // NaN compares false with both bounds, so a plain below-0 or above-1 test would let it through.
  struct Case {
    const char *what;
    Obj pic, r;
    double fraction;
    int32_t code;
  } cases[] = {
      {"nil picture", nullptr, nullptr, 0.5, 2},
      {"nil picture and a bad fraction", nullptr, nullptr, 1.5, 2},
      {"fraction above 1", src, nullptr, 1.5, 15},
      {"fraction below 0", src, nullptr, -0.0001, 15},
      {"fraction NaN", src, nullptr, std::nan(""), 15},
      {"fraction infinite", src, nullptr, std::numeric_limits<double>::infinity(), 15},
      {"bad fraction before locking", lockedSrc, nullptr, 2.0, 15},
      {"cannot lock", lockedSrc, nullptr, 0.5, 4},
      {"locking before the selection", lockedSrc, rect(5, 5, 1, 1), 0.5, 4},
      {"selection outside", src, rect(3, 0, 1, 1), 0.5, 38},
      {"selection above", src, rect(0, -2, 3, 2), 0.5, 38},
      {"selection of no width", src, rect(0, 0, 0, 3), 0.5, 38},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ((*tint)(c.pic, c.r, 0xFFFFFF, c.fraction), nullptr);
    EXPECT_EQ(lastError(), c.code);
  }
  // With valid arguments the call gets as far as creating the result, whose failure has its own
  // code, 6.
  host().failCallOf("newPicture", 1);
  EXPECT_EQ((*tint)(src, nullptr, 0, 0.5), nullptr);
  EXPECT_EQ(lastError(), 6);
}

TEST_F(ColourOverlay, FaultSweep) {
  Obj src = nullptr;
  auto setup = [&] { src = pictureOf(host(), 3, 2, 16, {1, 2, 3, 4, 5, 6}); };
  Obj out = nullptr;
  // The arguments are valid and the selection lies inside the picture, so only locking (4) or
  // creating the result (6) may be reported. A call that still returns a picture must leave no
  // error code.
  auto check = [&](int64_t, bool) {
    if (out != nullptr) {
      EXPECT_EQ(lastError(), 0);
    } else {
      int32_t code = lastError();
      EXPECT_TRUE(code == 4 || code == 6) << "code " << code;
    }
  };
  faultSweep(host(), setup, [&] { out = (*tint)(src, rect(1, 0, 1, 2), 0x123456, 0.4); }, check);
}

}  // namespace
}  // namespace kvt::test
