// Averaging: the mean colour of a selection, and colours pulled toward a
// centre colour in a selection or through a mask.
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

// Three methods of the picture class are exercised: one pulls colours toward a centre colour
// inside a selection, one does so through a mask, and one reports the mean colour of a selection.
// The first two return a new picture or nil; the third returns nothing and writes three integers,
// so the last error code alone tells whether it worked. The fixture looks all three up before each
// test. The tests go from the arithmetic to result depths, the order of argument checks, failures
// and injected host faults. These two constants feed the weight checks.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

class Averaging : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    average = host().member<Obj(Obj, Obj, uint32_t, double, double, double)>("picture", decl::kAverageRGB);
    averageMasked =
        host().member<Obj(Obj, Obj, uint32_t, double, double, double)>("picture", decl::kAverageRGBWithMask);
    getAverage = host().member<void(Obj, Obj, int32_t *, int32_t *, int32_t *)>("picture", decl::kGetAverageRGB);
  }
  // A mask of the picture's size, 8 bits, every pixel the given grey.
  Obj greyMask(int32_t w, int32_t h, uint8_t grey) {
    Obj m = host().picture(w, h, 8);
    host().fill(m, grey);
    return m;
  }

  // Both averaging methods share one signature: picture, then selection or mask, then centre
  // colour, then the red, green and blue weights. Only the second argument differs in meaning.
  std::optional<standin::Member<Obj(Obj, Obj, uint32_t, double, double, double)>> average, averageMasked;
  std::optional<standin::Member<void(Obj, Obj, int32_t *, int32_t *, int32_t *)>> getAverage;
};

// One channel value averaged with a centre value, every channel alike.
struct ChannelCase {
  // Given to all three channels alike.
  double weight;
  int32_t pixel, centre, expected;
};

TEST_F(Averaging, AveragedChannel) {
  // The weight becomes an integer coefficient k, weight × 256 truncated, and the result is (pixel
  // × 256 + centre × k) / (256 + k), truncated. For weight 0.5, k is 128 and (2560 + 32000) / 384
  // = 90. For 0.999, k is 255 and 51000 / 511 gives 99, where a rounded 256 would give 100.
  const ChannelCase cases[] = {
      {0.0, 77, 200, 77},      // weight 0 keeps the pixel
      {1.0, 100, 201, 150},    // the midpoint, 150.5 truncated
      {3.0, 0, 100, 75},       // (c + 3 cc) / 4
      {0.5, 10, 250, 90},      // coefficient 128: 34560 / 384
      {0.999, 0, 200, 99},     // coefficient truncated to 255, not rounded to 256
      {255.0, 0, 255, 254},    // the maximum weight does not quite reach the centre
      {255.0, 255, 0, 0},      // 65280 / 65536 truncated
      {255.0, 255, 255, 255},
  };
  for (const ChannelCase &c : cases) {
    SCOPED_TRACE("weight " + std::to_string(c.weight) + " pixel " + std::to_string(c.pixel));
    // Multiplying by 0x010101 copies the value into all three channels, so 77 becomes 0x4D4D4D and
    // one pixel comparison checks red, green and blue together.
    const uint32_t grey = static_cast<uint32_t>(c.pixel) * 0x010101u;
    const uint32_t centre = static_cast<uint32_t>(c.centre) * 0x010101u;
    Obj src = pictureOf(host(), 1, 1, 24, {grey});
    // A nil selection stands for the whole picture.
    Obj out = (*average)(src, nullptr, centre, c.weight, c.weight, c.weight);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(host().pixel(out, 0, 0), static_cast<uint32_t>(c.expected) * 0x010101u);
    EXPECT_EQ(lastError(), 0);
  }
}

TEST_F(Averaging, WeightsActPerChannelAndCentreTopByteIsIgnored) {
  Obj src = pictureOf(host(), 1, 1, 24, {0x646400});  // (100, 100, 0)
  // Three different weights would expose channels taken in the wrong order.
  Obj out = (*average)(src, nullptr, 0xFFC9C9FFu, 0.0, 1.0, 255.0);  // centre (201, 201, 255)
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().pixel(out, 0, 0), 0x6496FEu);  // red kept, green 150, blue 254
}

// Inside the selection pixels are averaged (a computed colour: top byte 0);
// outside they are copied whole, top byte included.
TEST_F(Averaging, SelectionOn32Bits) {
  Obj src = pictureOf(host(), 3, 2, 32,
                      {0xAA000000, 0xBB000000, 0xCC102030,  //
                       0xDD000000, 0xEE0000FF, 0x11FFFFFF});
  // The rectangle is left, top, width, height. Rows −4 to 0 leave only row 0, and columns 1 to 10
  // leave only 1 and 2.
  Obj out = (*average)(src, rect(1, -4, 10, 5), 0x00FFFFFF, 1.0, 1.0, 1.0);  // clipped to columns 1-2, row 0
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 32);
  // Black meets white at (0 + 255) / 2 = 127, or 0x7F. For 0x102030 the channels 16, 32 and 48
  // become 135, 143 and 151, or 0x878F97.
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0xAA000000, 0x007F7F7F, 0x00878F97,  //
                                                              0xDD000000, 0xEE0000FF, 0x11FFFFFF}));
  EXPECT_EQ(host().pixel(src, 1, 0), 0xBB000000u) << "the source is never changed";
}

// Result depths: 16, 24 and 32 kept, everything else 16; 8-bit pictures read
// through their colour table, 1-bit ones as black.
TEST_F(Averaging, ResultDepths) {
  Obj pal = host().picture(2, 1, 8);
  host().setPalette(pal, {0x000000, 0xF8F8F8});
  // The indices run opposite to the table, so white followed by black shows that colours come from
  // the table and not from the raw index.
  host().setPixel(pal, 0, 0, 1);
  host().setPixel(pal, 1, 0, 0);
  Obj out = (*average)(pal, nullptr, 0, 0.0, 0.0, 0.0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x7FFF, 0x0000}));

  Obj bits = host().picture(2, 1, 1);
  // One pixel is set and the other is not, yet both must give the same result, so the bits
  // themselves have no effect.
  host().setPixel(bits, 0, 0, 1);
  out = (*average)(bits, nullptr, 0xFFFFFF, 1.0, 1.0, 1.0);  // black averaged with white: 127 → 5 bits 15
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x3DEF, 0x3DEF}));

  Obj px16 = pictureOf(host(), 1, 1, 16, {0xFFFF});  // white, bit 15 set
  // Zero weights leave the colour alone but still clear bit 15, so a selected pixel is packed anew
  // even when its colour does not change.
  out = (*average)(px16, nullptr, 0, 0.0, 0.0, 0.0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(host().pixel(out, 0, 0), 0x7FFFu);
}

struct ErrorCase {
  const char *what;
  bool nilPicture;
  double red, green, blue;
  // Zero means the call must succeed and return a picture.
  int32_t code;
};

TEST_F(Averaging, ArgumentChecks) {
  // Weights are accepted from 0 to 255 inclusive and checked in the order red, green, blue, after
  // the picture. Every ordered comparison with NaN is false, so a test for "below 0 or above 255"
  // would let NaN through; these rows require it to be refused.
  const ErrorCase cases[] = {
      {"nil picture", true, 0, 0, 0, 2},
      {"nil picture wins over a weight", true, -1, 0, 0, 2},
      {"largest weights", false, 255.0, 255.0, 255.0, 0},
      {"red above", false, 255.5, 0, 0, 40},
      {"red below", false, -0.001, 0, 0, 40},
      {"red first", false, 300, -1, kNaN, 40},
      {"green below", false, 1, -1, 0, 41},
      {"blue above", false, 1, 1, 256, 42},
      {"red NaN", false, kNaN, 0, 0, 40},
      {"green NaN", false, 0, kNaN, 0, 41},
      {"blue NaN", false, 0, 0, -kNaN, 42},
      {"blue infinite", false, 0, 0, kInf, 42},
      {"red minus infinity", false, -kInf, 0, 0, 40},
  };
  Obj src = pictureOf(host(), 2, 2, 24, {1, 2, 3, 4});
  // A valid mask of the same size lets one table of cases serve both methods.
  Obj mask = greyMask(2, 2, 255);
  for (const ErrorCase &c : cases) {
    SCOPED_TRACE(c.what);
    Obj pic = c.nilPicture ? nullptr : src;
    Obj out = (*average)(pic, nullptr, 0x808080, c.red, c.green, c.blue);
    // This covers both outcomes: the result must be nil exactly when a code is expected.
    EXPECT_EQ(out == nullptr, c.code != 0);
    EXPECT_EQ(lastError(), c.code);
    out = (*averageMasked)(pic, mask, 0x808080, c.red, c.green, c.blue);
    EXPECT_EQ(out == nullptr, c.code != 0);
    EXPECT_EQ(lastError(), c.code);
  }
  // The mask's nil test comes before the weights.
  EXPECT_EQ((*averageMasked)(src, nullptr, 0, 300, 0, 0), nullptr);
  // The red weight of 300 would give 40, so 8 shows that the mask was looked at first.
  EXPECT_EQ(lastError(), 8);
  // With both nil the picture's code wins, which completes the order: picture, mask, weights.
  EXPECT_EQ((*averageMasked)(nullptr, nullptr, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(lastError(), 2);
}

TEST_F(Averaging, PictureFailures) {
  Obj locked = host().picture(2, 2, 24);
  host().setLockBehaviour(locked, LockBehaviour::CannotLock);
  Obj src = host().picture(4, 4, 32);

  EXPECT_EQ((*average)(locked, nullptr, 0, 1, 1, 1), nullptr);
  EXPECT_EQ(lastError(), 4);
  // Columns run from 0 to 3, so a left edge of 4 starts just past the picture and clipping leaves
  // nothing. An empty width below gives the same code.
  EXPECT_EQ((*average)(src, rect(4, 0, 2, 2), 0, 1, 1, 1), nullptr);
  EXPECT_EQ(lastError(), 38);
  EXPECT_EQ((*average)(src, rect(0, 0, 0, 2), 0, 1, 1, 1), nullptr);
  EXPECT_EQ(lastError(), 38);
  host().failCallOf("newPicture", 1);
  EXPECT_EQ((*average)(src, nullptr, 0, 1, 1, 1), nullptr);
  EXPECT_EQ(lastError(), 6);
  // Without this the fault setting would still be in place for the call that has to succeed.
  host().clearFaults();

  // A successful call clears an earlier code.
  EXPECT_NE((*average)(src, nullptr, 0, 1, 1, 1), nullptr);
  EXPECT_EQ(lastError(), 0);
}

TEST_F(Averaging, MaskFailures) {
  Obj src = host().picture(4, 4, 24);
  Obj locked = host().picture(4, 4, 8);
  host().setLockBehaviour(locked, LockBehaviour::BrokenHandle);
  Obj lockedSrc = host().picture(4, 4, 24);
  host().setLockBehaviour(lockedSrc, LockBehaviour::OtherKind);
  // The source is locked before the mask matters, and the mask's depth is judged before its size:
  // the last row is wrong in both ways and must give 11, not 10.
  struct Case {
    const char *what;
    Obj source, mask;
    int32_t code;
  } cases[] = {
      {"source cannot be locked", lockedSrc, greyMask(4, 4, 0), 4},
      {"mask cannot be locked", src, locked, 9},
      {"mask of another size", src, greyMask(4, 3, 0), 10},
      {"mask of an odd depth", src, host().picture(4, 4, 15, {Kind::Packed, false}), 11},
      {"odd depth and another size", src, host().picture(5, 4, 15, {Kind::Packed, false}), 11},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ((*averageMasked)(c.source, c.mask, 0, 1, 1, 1), nullptr);
    EXPECT_EQ(lastError(), c.code);
  }
  // Source and mask are both valid here, so only creating the result can fail.
  host().failCallOf("newPicture", 1);
  EXPECT_EQ((*averageMasked)(src, greyMask(4, 4, 0), 0, 1, 1, 1), nullptr);
  EXPECT_EQ(lastError(), 6);
}

// Weight 255 gives the averaged value, 0 the source, and between them the
// averaged value is blended over the source: (T × m + c × (255 − m)) / 255.
TEST_F(Averaging, MaskWeights) {
  Obj src = pictureOf(host(), 4, 1, 32, {0xFF000000, 0xFF000000, 0xFF000000, 0xFF6420C8});
  // The weight is the blue byte alone: 0xFFFF00 has full red and green but weighs 0, so that pixel
  // keeps its source colour.
  Obj mask = pictureOf(host(), 4, 1, 24, {0x0000FF, 0xFFFF00, 0x000080, 0x0000FF});  // blue bytes 255, 0, 128, 255
  // The second pixel has weight 0 and still loses its 0xFF top byte. This differs from pixels
  // outside a selection, which are copied whole.
  Obj out = (*averageMasked)(src, mask, 0xFFFFFF, 1.0, 1.0, 1.0);
  ASSERT_NE(out, nullptr);
  // T = 65280 / 512 = 127 for black; blend at 128: 127 × 128 / 255 = 63.
  // (100, 32, 200) → T = (177, 143, 227).
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x7F7F7F, 0x000000, 0x3F3F3F, 0xB18FE3}));

  // The same colours and weights without a mask must agree with the masked result wherever the
  // mask weighs 255, as it does at pixel 3.
  Obj plain = (*average)(src, nullptr, 0xFFFFFF, 1.0, 1.0, 1.0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(host().pixel(plain, 3, 0), host().pixel(out, 3, 0));

  Obj oneBit = host().picture(4, 1, 1);
  host().fill(oneBit, 1);
  out = (*averageMasked)(src, oneBit, 0xFFFFFF, 255.0, 255.0, 255.0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0, 0, 0, 0x6420C8})) << "a 1-bit mask weighs 0";
}

TEST_F(Averaging, MeanColour) {
  // Each mean is the channel's sum over the clipped selection divided by its pixel count,
  // truncated. Two white pixels in four give 510 / 4 = 127. Red 3 and 0 in one column give 3 / 2 =
  // 1. White on 16 bits is 31 × 8 = 248 per channel, not 255.
  struct Case {
    const char *what;
    int32_t depth;
    std::vector<uint32_t> stored;  // 2 x 2
    int32_t left, top, width, height;
    int32_t red, green, blue;
  } cases[] = {
      {"black and white", 24, {0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000}, 0, 0, 2, 2, 127, 127, 127},
      {"one pixel", 32, {0x11000000, 0xAA123456, 0, 0}, 1, 0, 1, 1, 0x12, 0x34, 0x56},
      {"white on 16 bits", 16, {0x7FFF, 0xFFFF, 0x7FFF, 0x7FFF}, 0, 0, 2, 2, 248, 248, 248},
      {"truncating means", 24, {0x010203, 0x000000, 0x000000, 0x000000}, -1, -1, 9, 9, 0, 0, 0},
      {"one column", 24, {0x030000, 0x000000, 0x000100, 0x000000}, 0, 0, 1, 2, 1, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Obj src = pictureOf(host(), 2, 2, c.depth, c.stored);
    // No mean can be negative, so an output that was never written would show as −1.
    int32_t r = -1, g = -1, b = -1;
    (*getAverage)(src, rect(c.left, c.top, c.width, c.height), &r, &g, &b);
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(r, c.red);
    EXPECT_EQ(g, c.green);
    EXPECT_EQ(b, c.blue);
  }
  Obj pal = host().picture(2, 1, 8);
  host().setPalette(pal, {0x0A1420, 0x141E28});
  // Pixel 0 keeps index 0, so each table entry is used once: red (10 + 20) / 2 = 15, green (20 +
  // 30) / 2 = 25, blue (32 + 40) / 2 = 36.
  host().setPixel(pal, 1, 0, 1);
  int32_t r = -1, g = -1, b = -1;
  (*getAverage)(pal, nullptr, &r, &g, &b);
  EXPECT_EQ(r, 15);
  EXPECT_EQ(g, 25);
  EXPECT_EQ(b, 36);
}

TEST_F(Averaging, MeanColourFailuresLeaveOutputsAlone) {
  Obj src = host().picture(3, 3, 24);
  Obj locked = host().picture(3, 3, 24, {Kind::Packed, false});
  host().setLockBehaviour(locked, LockBehaviour::BrokenHandle);
  // The third row's selection covers columns −5 to −1 and ends just before the picture, and the
  // fourth has a negative height. Both count as empty.
  struct Case {
    const char *what;
    Obj pic, r;
    int32_t code;
  } cases[] = {
      {"nil picture", nullptr, nullptr, 2},
      {"cannot lock", locked, nullptr, 4},
      {"selection outside", src, rect(-5, 0, 5, 3), 38},
      {"empty selection", src, rect(0, 0, 3, -1), 38},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Three different start values show that each output is left untouched and that none is copied
    // into another.
    int32_t r = -7, g = -8, b = -9;
    (*getAverage)(c.pic, c.r, &r, &g, &b);
    EXPECT_EQ(lastError(), c.code);
    EXPECT_EQ(r, -7);
    EXPECT_EQ(g, -8);
    EXPECT_EQ(b, -9);
  }
}

// Above 8,421,504 white pixels a 32-bit sum would overflow; the mean stays
// exact.
TEST_F(Averaging, MeanOfALargeSelectionIsExact) {
  // Nine million pixels at 255 sum to 2,295,000,000, above the signed 32-bit limit of
  // 2,147,483,647.
  Obj src = host().picture(3000, 3000, 24);
  std::vector<uint8_t> bytes = host().bytes(src);
  // Stepping by three stays on pixel boundaries across the whole buffer because a row is 9000
  // bytes, a multiple of 4, and so has no padding. Another width could shift the colours from row
  // to row.
  for (size_t i = 0; i < bytes.size(); i += 3) {
    bytes[i] = 0xFF;      // blue
    bytes[i + 1] = 0x80;  // green
    bytes[i + 2] = 0xFE;  // red
  }
  host().setBytes(src, bytes);
  int32_t r = 0, g = 0, b = 0;
  (*getAverage)(src, nullptr, &r, &g, &b);
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ(r, 254);
  EXPECT_EQ(g, 128);
  EXPECT_EQ(b, 255);
}

TEST_F(Averaging, FaultSweeps) {
  Obj src = nullptr, mask = nullptr;
  // Small values, all in the blue channel, keep the mean easy to work out for the last sweep.
  auto setup = [&] {
    src = pictureOf(host(), 3, 2, 24, {1, 2, 3, 4, 5, 6});
    mask = greyMask(3, 2, 200);
  };
  // Shared by both averaging sweeps: a picture must come with code 0, and nil with a code for
  // locking the source, locking the mask, or creating the result. Code 9 can arise only in the
  // masked sweep.
  auto checkResult = [&](Obj out) {
    if (out != nullptr) {
      EXPECT_EQ(lastError(), 0);
    } else {
      int32_t code = lastError();
      EXPECT_TRUE(code == 4 || code == 9 || code == 6) << "code " << code;
    }
  };
  Obj out = nullptr;
  faultSweep(host(), setup, [&] { out = (*average)(src, nullptr, 0x102030, 1, 2, 3); },
             [&](int64_t, bool) { checkResult(out); });
  faultSweep(host(), setup, [&] { out = (*averageMasked)(src, mask, 0x102030, 1, 2, 3); },
             [&](int64_t, bool) { checkResult(out); });
  int32_t r, g, b;
  faultSweep(
      host(), setup,
      [&] {
        // Reset inside the call under test, because a failed run leaves the outputs alone and
        // would otherwise show the values of an earlier success.
        r = g = b = -1;
        (*getAverage)(src, nullptr, &r, &g, &b);
      },
      [&](int64_t, bool) {
        // Blue sums to 21 over 6 pixels, and 3.5 truncates to 3.
        if (lastError() == 0) {
          EXPECT_EQ(r, 0);
          EXPECT_EQ(g, 0);
          EXPECT_EQ(b, 3);
        } else {
          // This method takes no mask and returns no picture, so a source that cannot be locked is
          // the only failure accepted.
          EXPECT_EQ(lastError(), 4);
          EXPECT_EQ(r, -1);
        }
      });
}

}  // namespace
}  // namespace kvt::test
