// KVT_Pixelate: the selected area painted in square blocks of their average
// colour, blocks aligned to the selection's top-left corner.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <vector>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

using PixelateFn = Obj(Obj, Obj, int32_t);

class Pixelate : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    pixelate = host().member<PixelateFn>("", decl::kPixelate);
  }
  // A 24-bit picture of greys, memory row by memory row.
  Obj greys(int32_t w, int32_t h, const std::vector<uint32_t> &levels) {
    std::vector<uint32_t> stored;
    for (uint32_t v : levels) stored.push_back(v * 0x010101u);
    return pictureOf(host(), w, h, 24, stored);
  }
  // The grey levels of a 24-bit picture (the blue bytes).
  std::vector<uint32_t> levels(Obj pic) {
    std::vector<uint32_t> out;
    for (uint32_t v : storedPixels(host(), pic)) out.push_back(v & 0xFF);
    return out;
  }
  std::optional<standin::Member<PixelateFn>> pixelate;
};

TEST_F(Pixelate, BlocksAverageAndAreCutByThePicture) {
  // Blocks of 2 at columns 0, 2, 4 and rows 0, 2; the last column is a
  // block of its own. Averages truncate: (40 + 45) / 2 = 42.
  Obj src = greys(5, 4, {0,   10,  20,  30,  40,   //
                         2,   12,  22,  32,  45,   //
                         100, 110, 120, 130, 140,  //
                         103, 113, 123, 133, 141});
  Obj out = (*pixelate)(src, nullptr, 2);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ(host().info(out).depth, 24);
  EXPECT_EQ(levels(out), (std::vector<uint32_t>{6,   6,   26,  26,  42,   //
                                                6,   6,   26,  26,  42,   //
                                                106, 106, 126, 126, 140,  //
                                                106, 106, 126, 126, 140}));
  EXPECT_EQ(host().pixel(src, 1, 0), 0x0A0A0Au) << "the source is never changed";
}

TEST_F(Pixelate, ChannelsAverageSeparately) {
  // One black and three white pixels: 765 / 4 = 191 in every channel.
  Obj src = pictureOf(host(), 2, 2, 24, {0x000000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF});
  Obj out = (*pixelate)(src, nullptr, 2);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), std::vector<uint32_t>(4, 0xBFBFBF));

  Obj pair = pictureOf(host(), 2, 1, 24, {0x00FF01, 0x01FE02});
  out = (*pixelate)(pair, nullptr, 2);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x00FE01, 0x00FE01}));
}

TEST_F(Pixelate, BlocksAlignToTheSelection) {
  struct Case {
    const char *what;
    Obj r;
    int32_t n;
    std::vector<uint32_t> expected;  // one row of 10
  } cases[] = {
      // Corners at columns 5 and 9; columns 0 to 4 unchanged.
      {"selection from column 5", rect(5, 0, 100, 1), 4, {0, 10, 20, 30, 40, 65, 65, 65, 65, 90}},
      // The block at column 4 covers 4 to 7, two columns beyond the selection.
      {"selection of columns 0 to 5", rect(0, 0, 6, 1), 4, {15, 15, 15, 15, 55, 55, 55, 55, 80, 90}},
      // A selection one pixel wide reaches N − 1 columns to its right.
      {"selection one pixel wide", rect(2, 0, 1, 1), 3, {0, 10, 30, 30, 30, 50, 60, 70, 80, 90}},
      {"pixelation 1", nullptr, 1, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
      {"pixelation beyond the picture", rect(6, 0, 1, 1), 1000, {0, 10, 20, 30, 40, 50, 75, 75, 75, 75}},
      {"largest pixelation", rect(-3, 0, 5, 1), INT_MAX, {45, 45, 45, 45, 45, 45, 45, 45, 45, 45}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Obj src = greys(10, 1, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90});
    Obj out = (*pixelate)(src, c.r, c.n);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(levels(out), c.expected);
  }
}

TEST_F(Pixelate, RowsAboveAndBlocksBelowTheSelection) {
  // Selection of row 1 only, pixelation 2: the blocks cover rows 1 and 2;
  // row 0 and row 3 keep their pixels.
  Obj src = greys(2, 4, {1, 2, 10, 20, 30, 40, 7, 8});
  Obj out = (*pixelate)(src, rect(0, 1, 2, 1), 2);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(levels(out), (std::vector<uint32_t>{1, 2, 25, 25, 25, 25, 7, 8}));
}

TEST_F(Pixelate, DepthsAreConvertedBeforeAveraging) {
  // 16 bits: fields 1 and 2 read as 8 and 16, average 12, stored as 1;
  // bit 15 is dropped everywhere.
  auto rgb16 = [](uint32_t r5, uint32_t g5, uint32_t b5) { return (r5 << 10) | (g5 << 5) | b5; };
  Obj p16 = pictureOf(host(), 3, 1, 16, {0x8000 | rgb16(1, 1, 1), rgb16(2, 2, 3), 0x8000 | rgb16(9, 9, 9)});
  Obj out = (*pixelate)(p16, rect(0, 0, 2, 1), 2);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{rgb16(1, 1, 2), rgb16(1, 1, 2), rgb16(9, 9, 9)}));

  // 32 bits: painted blocks have top byte 0; pixels outside keep their word.
  Obj p32 = pictureOf(host(), 3, 1, 32, {0xAA000010, 0xBB000020, 0xCC000030});
  out = (*pixelate)(p32, rect(0, 0, 1, 1), 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x00000010, 0xBB000020, 0xCC000030}));

  // 8 bits: through the colour table into 16 bits.
  Obj pal = pictureOf(host(), 2, 1, 8, {0, 1});
  host().setPalette(pal, {0x000000, 0x101010});
  out = (*pixelate)(pal, nullptr, 2);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{rgb16(1, 1, 1), rgb16(1, 1, 1)}));
}

TEST_F(Pixelate, Failures) {
  Obj src = host().picture(4, 4, 24);
  Obj locked = host().picture(4, 4, 24, {Kind::Packed, false});
  host().setLockBehaviour(locked, LockBehaviour::BrokenHandle);
  struct Case {
    const char *what;
    Obj p, r;
    int32_t n, code;
  } cases[] = {
      {"nil picture", nullptr, nullptr, 0, 2},
      {"cannot lock", locked, nullptr, 0, 4},
      {"selection outside", src, rect(-4, 0, 4, 4), 2, 38},
      {"selection before pixelation", src, rect(0, 0, 4, 0), 0, 38},
      {"pixelation 0", src, nullptr, 0, 30},
      {"pixelation -5", src, nullptr, -5, 30},
      {"smallest pixelation", src, nullptr, INT_MIN, 30},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ((*pixelate)(c.p, c.r, c.n), nullptr);
    EXPECT_EQ(lastError(), c.code);
  }
  host().failCallOf("newPicture", 1);
  EXPECT_EQ((*pixelate)(src, nullptr, 2), nullptr);
  EXPECT_EQ(lastError(), 6);
}

TEST_F(Pixelate, FaultSweep) {
  Obj src = nullptr, out = nullptr;
  faultSweep(
      host(), [&] { src = pictureOf(host(), 3, 3, 32, {1, 2, 3, 4, 5, 6, 7, 8, 9}); },
      [&] { out = (*pixelate)(src, rect(1, 1, 1, 1), 2); },
      [&](int64_t, bool fired) {
        if (!fired) {
          ASSERT_NE(out, nullptr);
        }
        if (out != nullptr) {
          EXPECT_EQ(lastError(), 0);
        } else {
          EXPECT_TRUE(lastError() == 4 || lastError() == 6) << "code " << lastError();
        }
      });
}

}  // namespace
}  // namespace kvt::test
