// KVT_CrawlingAnts: a dashed outline along a selection's border, drawn on a
// copy of the picture.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

using AntsFn = Obj(Obj, Obj, uint32_t, uint32_t, int32_t, int32_t);

constexpr uint32_t kAnt = 0xFF0000;
constexpr uint32_t kShadow = 0x0000FF;

class CrawlingAnts : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    ants = host().member<AntsFn>("", decl::kCrawlingAnts);
  }
  // The picture's memory rows with ant pixels as A, shadow pixels as S and
  // every other pixel as '.'; expects 24 bits.
  std::vector<std::string> outline(Obj pic) {
    std::vector<std::string> rows;
    const standin::PictureInfo i = host().info(pic);
    for (int32_t y = 0; y < i.height; ++y) {
      std::string row;
      for (int32_t x = 0; x < i.width; ++x) {
        const uint32_t v = host().pixel(pic, x, y);
        row += v == kAnt ? 'A' : (v == kShadow ? 'S' : '.');
      }
      rows.push_back(row);
    }
    return rows;
  }
  // Draws on a fresh 24-bit picture of w × h filled with grey 0x808080.
  std::vector<std::string> draw(int32_t w, int32_t h, Obj r, int32_t size, int32_t state) {
    Obj pic = host().picture(w, h, 24);
    host().fill(pic, 0x808080);
    Obj out = (*ants)(pic, r, kAnt, kShadow, size, state);
    if (out == nullptr) return {"nil"};
    EXPECT_EQ(storedPixels(host(), pic), std::vector<uint32_t>(size_t(w) * h, 0x808080)) << "source changed";
    return outline(out);
  }
  using Rows = std::vector<std::string>;
  std::optional<standin::Member<AntsFn>> ants;
};

TEST_F(CrawlingAnts, WholePictureOutline) {
  // Top row then right column with one counter, left column then bottom
  // row with the other; the later run keeps the corner.
  EXPECT_EQ(draw(6, 4, nullptr, 2, 0), (Rows{"ASSAAS",  //
                                             "S....A",  //
                                             "S....A",  //
                                             "ASSAAS"}));
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ(draw(6, 4, nullptr, 2, 1), (Rows{"AASSAS",  //
                                             "A....S",  //
                                             "S....A",  //
                                             "AASSAA"}));
  EXPECT_EQ(draw(5, 3, nullptr, 1, 0), (Rows{"ASASS",  //
                                             "S...A",  //
                                             "SASAS"}));
}

TEST_F(CrawlingAnts, StatesOutOfRangeStillDraw) {
  struct Case {
    int32_t size, state, like, code;
  } cases[] = {
      {2, 3, 3, 0},         // the last state in range
      {2, 5, 1, 47},        // 5 draws like 5 % 4 = 1
      {2, 4, 0, 47},        // 2 × ant_size is out of range
      {2, -1, 0, 47},       // every negative state draws like 0
      {2, -6, 0, 47},
      {3, INT_MIN, 0, 47},
      {1, INT_MAX, 1, 47},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << c.size << " state " << c.state);
    const Rows drawn = draw(7, 5, rect(1, 1, 5, 3), c.size, c.state);
    EXPECT_EQ(lastError(), c.code);
    EXPECT_EQ(drawn, draw(7, 5, rect(1, 1, 5, 3), c.size, c.like));
  }
}

TEST_F(CrawlingAnts, SelectionsAreClippedFirst) {
  EXPECT_EQ(draw(6, 4, rect(-2, -2, 5, 5), 2, 0), (Rows{"ASA...",  //
                                                        "S.A...",  //
                                                        "AAS...",  //
                                                        "......"}));
  // One row high: run 4 draws over run 1.
  EXPECT_EQ(draw(8, 3, rect(1, 1, 5, 1), 2, 0), (Rows{"........",  //
                                                      ".SSAAS..",  //
                                                      "........"}));
  // One column wide: the left-column run draws over the right-column run.
  EXPECT_EQ(draw(3, 5, rect(1, 0, 1, 100), 2, 1), (Rows{".A.",  //
                                                        ".A.",  //
                                                        ".S.",  //
                                                        ".S.",  //
                                                        ".A."}));
  // A single pixel: the last run's second counter value, a shadow.
  EXPECT_EQ(draw(1, 1, nullptr, 5, 0), (Rows{"S"}));
}

// ant_size near the 32-bit limit: the period 2 × ant_size does not fit 32
// bits, and the dash is simply longer than any picture.
TEST_F(CrawlingAnts, HugeAntSize) {
  EXPECT_EQ(draw(5, 3, nullptr, INT_MAX, 0), (Rows{"ASSSS",  //
                                                   "S...S",  //
                                                   "SSSSS"}));
  EXPECT_EQ(draw(5, 2, nullptr, INT_MAX, INT_MAX), (Rows{"SAAAA",  //
                                                         "AAAAA"}));
  EXPECT_EQ(lastError(), 0);
}

// Rows longer than the outline's runs are written in at a time: the dash
// counters carry on across each run's pieces and into the columns. The
// expected rows follow the drawing rule pixel by pixel.
TEST_F(CrawlingAnts, LongRowsKeepTheirDashes) {
  auto expected = [](int32_t w, int32_t h, int32_t size, int32_t state) {
    Rows rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
    const int64_t period = 2 * int64_t{size};
    int64_t first = state, second = state;
    auto next = [&](int64_t &counter) {
      const char c = counter < size ? 'A' : 'S';
      if (--counter < 0) counter = period - 1;
      return c;
    };
    for (int32_t x = 0; x < w; ++x) rows[0][x] = next(first);
    for (int32_t y = 0; y < h; ++y) rows[y][w - 1] = next(first);
    for (int32_t y = 0; y < h; ++y) rows[y][0] = next(second);
    for (int32_t x = 0; x < w; ++x) rows[h - 1][x] = next(second);
    return rows;
  };
  const struct {
    int32_t w, h, size, state;
  } cases[] = {{300, 3, 3, 1}, {256, 2, 7, 9}, {257, 4, 1, 0}, {513, 1, 5, 4}, {600, 5, 100, 150}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    EXPECT_EQ(draw(c.w, c.h, nullptr, c.size, c.state), expected(c.w, c.h, c.size, c.state));
  }
}

TEST_F(CrawlingAnts, CopiesThroughTheCodec) {
  // 32 bits: pixels off the outline keep their whole word; outline pixels
  // have top byte 0, whatever the colours' top bytes.
  Obj p32 = pictureOf(host(), 3, 3, 32, std::vector<uint32_t>(9, 0xAB010203));
  Obj out = (*ants)(p32, rect(0, 0, 2, 2), 0xEE112233, 0xDD445566, 1, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 32);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x112233, 0x112233, 0xAB010203,  //
                                                              0x112233, 0x445566, 0xAB010203,  //
                                                              0xAB010203, 0xAB010203, 0xAB010203}));

  // 16 bits: bit 15 is dropped in the copy and the colours lose their low bits.
  Obj p16 = pictureOf(host(), 3, 1, 16, {0xFFFF, 0xFFFF, 0xFFFF});
  out = (*ants)(p16, rect(0, 0, 2, 1), 0xFFFFFF, 0x0F0F0F, 1, 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x7FFF, 0x0421, 0x7FFF}));

  // 8 bits: through the colour table to 16 bits.
  Obj pal = pictureOf(host(), 3, 3, 8, std::vector<uint32_t>(9, 1));
  host().setPalette(pal, {0, 0x808080});
  out = (*ants)(pal, rect(0, 0, 1, 1), 0, 0, 1, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(host().pixel(out, 0, 0), 0u);
  EXPECT_EQ(host().pixel(out, 2, 2), (16u << 10) | (16u << 5) | 16u);
}

TEST_F(CrawlingAnts, Failures) {
  Obj src = host().picture(4, 4, 24);
  Obj locked = host().picture(4, 4, 24);
  host().setLockBehaviour(locked, LockBehaviour::CannotLock);
  struct Case {
    const char *what;
    Obj p, r;
    int32_t size, state, code;
  } cases[] = {
      {"nil picture", nullptr, nullptr, 0, -1, 2},
      {"cannot lock", locked, nullptr, 0, -1, 4},
      {"empty selection", src, rect(4, 0, 2, 2), 2, 0, 38},
      {"ant size 0", src, nullptr, 0, 0, 46},
      {"ant size -3", src, nullptr, -3, 0, 46},
      {"ant size wins over the state", src, nullptr, 0, 99, 46},
      {"empty selection and bad size", src, rect(0, 0, 0, 0), 0, 0, 46},
      {"empty selection and bad state", src, rect(0, 0, 0, 0), 2, 4, 47},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ((*ants)(c.p, c.r, kAnt, kShadow, c.size, c.state), nullptr);
    EXPECT_EQ(lastError(), c.code);
  }
  host().failCallOf("newPicture", 1);
  EXPECT_EQ((*ants)(src, nullptr, kAnt, kShadow, 2, 9), nullptr);
  EXPECT_EQ(lastError(), 6) << "a result that cannot be made replaces the warning";
  host().clearFaults();
  EXPECT_NE((*ants)(src, nullptr, kAnt, kShadow, 2, 9), nullptr);
  EXPECT_EQ(lastError(), 47);
}

TEST_F(CrawlingAnts, FaultSweep) {
  Obj src = nullptr, out = nullptr;
  faultSweep(
      host(), [&] { src = pictureOf(host(), 3, 2, 16, {1, 2, 3, 4, 5, 6}, {Kind::Packed, true}); },
      [&] { out = (*ants)(src, rect(0, 0, 2, 2), kAnt, kShadow, 1, 7); },
      [&](int64_t, bool fired) {
        if (!fired) {
          ASSERT_NE(out, nullptr);
        }
        const int32_t code = lastError();
        if (out != nullptr) {
          EXPECT_EQ(code, 47);
        } else {
          EXPECT_TRUE(code == 4 || code == 6) << "code " << code;
        }
      });
}

}  // namespace
}  // namespace kvt::test
