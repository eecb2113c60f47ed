// The sums behind GetAverageRGB and GetAverageContrast held to the general
// path's exact totals (not only the quotients the members return), at every
// instruction-set level, over widths around the kernels' steps (16 and 32
// pixels) and selections that start and end inside them.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ops/colour/channel_sums.h"
#include "pixels/dispatch.h"
#include "pixels/pixel_buffer.h"
#include "support/fast_path_cases.h"
#include "support/pictures.h"
#include "unit/in_process.h"

namespace kvt::test {
namespace {

class ChannelSums : public InProcessTest {
 protected:
  void TearDown() override {
    g_kernelIsa = widest_;
    InProcessTest::TearDown();
  }
  Isa widest_ = g_kernelIsa;
};

TEST_F(ChannelSums, MatchGeneralTotalsAtEveryLevel) {
  std::mt19937 rng(20261225);
  const int32_t widths[] = {1, 2, 3, 5, 7, 8, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 95, 96, 97, 129};
  const uint32_t centres[] = {0x000000u, 0xFFFFFFu, 0x7F0180u, 0xFF3A08C4u};  // top byte ignored
  for (int32_t depth : {16, 24, 32}) {
    for (const PictureOptions &form : allPictureForms()) {
      for (const int32_t w : widths) {
        const int32_t h = 3;
        Obj pic = randomPicture(host(), w, h, depth, form, rng);
        PixelBuffer buf;
        ASSERT_TRUE(buf.openPicture(pic));
        const int32_t left = static_cast<int32_t>(rng() % w);
        const Selection sels[] = {{0, 0, w - 1, h - 1},
                                  {left, 1, left + static_cast<int32_t>(rng() % (w - left)), 2}};
        for (const Selection &sel : sels) {
          for (const uint32_t centre : centres) {
            colour::ChannelTotals expected;
            colour::sums::general(buf, sel, centre, &expected);
            for (Isa level : levelsUpTo(widest_)) {
              g_kernelIsa = level;
              SCOPED_TRACE(isaName(level) + " depth " + std::to_string(depth) + " " + formName(form) + " width " +
                           std::to_string(w) + " from " + std::to_string(sel.left) + " to " +
                           std::to_string(sel.right) + " centre " + std::to_string(centre));
              const colour::ChannelTotals got = colour::channelDistances(buf, sel, centre);
              EXPECT_EQ(got.red, expected.red);
              EXPECT_EQ(got.green, expected.green);
              EXPECT_EQ(got.blue, expected.blue);
            }
            g_kernelIsa = widest_;
          }
        }
        buf.close();
        host().release(pic);
      }
    }
  }
}

}  // namespace
}  // namespace kvt::test
