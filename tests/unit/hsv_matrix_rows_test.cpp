// Holds the row kernels of the HSV members and the colour matrix to the
// general path on rows long enough for their inner blocks: GetAverageHSV
// sums a row in blocks of 256 pixels and adds each group's saturations
// while it works on the next, and every row kernel leaves its last pixels
// to the caller. Widths around those lengths, selections starting at odd
// columns, at every instruction-set level the processor offers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pixels/dispatch.h"
#include "support/declarations.h"
#include "support/pictures.h"
#include "unit/in_process.h"

namespace kvt::test {
namespace {

class HsvMatrixRows : public FastPathTest {};

TEST_F(HsvMatrixRows, LongRowsMatchGeneralPath) {
  std::mt19937 rng(20261225);
  auto hsv = host().member<Obj(Obj, Obj, double, double, double, bool)>("picture", decl::kAdjustHSV);
  auto average = host().member<void(Obj, Obj, double *, double *, double *)>("picture", decl::kGetAverageHSV);
  auto byMatrix = host().member<Obj(Obj, Obj, Obj)>("picture", decl::kAdjustRGBMatrix);
  const double m[9] = {0.393, -0.349, 1.272, 2.769, 0.686, -0.534, 0.189, 0.168, 0.131};
  Obj cm = matrix(m);

  const int32_t widths[] = {255, 256, 263, 264, 265, 511, 520, 1031};
  for (Isa level : levels()) {
    g_kernelIsa = level;
    for (int32_t depth : {16, 24, 32}) {
      for (const PictureOptions &form : allPictureForms()) {
       for (int32_t w : widths) {
        SCOPED_TRACE("level " + std::to_string(static_cast<int>(level)) + " depth " + std::to_string(depth) + " " +
                     formName(form) + " width " + std::to_string(w));
        Obj src = randomPicture(host(), w, 3, depth, form, rng);
        ASSERT_NE(src, nullptr);
        // The whole picture, and a selection from an odd column to near the end.
        for (Obj r : {Obj{nullptr}, rect(3, 1, w - 5, 2)}) {
          auto means = bothPaths([&] {
            std::vector<double> out(3, -99.0);
            average(src, r, &out[0], &out[1], &out[2]);
            return out;
          });
          EXPECT_EQ(means.first, means.second);
          for (auto [fast, general] : {bothPaths([&] { return hsv(src, r, -71.5, 1.7, 0.8, true); }),
                                       bothPaths([&] { return byMatrix(src, r, cm); })}) {
            ASSERT_NE(fast, nullptr);
            EXPECT_EQ(pixelDifferences(host(), fast, general), "");
            host().release(fast);
            host().release(general);
          }
          if (r != nullptr) host().release(r);
        }
        host().release(src);
       }
      }
    }
  }
  host().release(cm);
}

}  // namespace
}  // namespace kvt::test
