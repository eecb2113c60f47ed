// Holds the fast paths of the colour-matrix transform to the general codec
// path: every source depth, both picture kinds and both row orders, random
// pixels, selections, masks and matrices (some large enough that channel
// sums need more than 32 bits).
#include <gtest/gtest.h>

#include <random>

#include "pixels/loops.h"
#include "support/declarations.h"
#include "support/fast_path_cases.h"
#include "support/pictures.h"
#include "unit/in_process.h"

namespace kvt::test {
namespace {

class MatrixFastPaths : public FastPathTest {
 protected:
  Obj randomMatrix(std::mt19937 &rng) {
    Obj m = host().instance("KVT_ColorMatrix");
    auto set = host().memberSetter<void(Obj, int32_t, int32_t, double)>("KVT_ColorMatrix", decl::kMatrixValue);
    std::uniform_real_distribution<double> small(-3.0, 3.0), large(-6000.0, 6000.0);
    bool wide = rng() % 4 == 0;
    for (int32_t k = 0; k < 9; ++k) set(m, k / 3, k % 3, wide ? large(rng) : small(rng));
    return m;
  }
};


TEST_F(MatrixFastPaths, MatchGeneralPath) {
  std::mt19937 rng(20270105);
  auto adjust = host().member<Obj(Obj, Obj, Obj)>("picture", decl::kAdjustRGBMatrix);
  auto masked = host().member<Obj(Obj, Obj, Obj)>("picture", decl::kAdjustRGBMatrixWithMask);
  std::uniform_int_distribution<int32_t> size(1, 300), coord(-20, 320);

  for (const PictureCase &c : pictureCases(3)) {
    SCOPED_TRACE(c.name);
    int32_t w = size(rng), h = size(rng) / 4 + 1;
    Obj src = randomPicture(host(), w, h, c.depth, c.form, rng);
    Obj cm = randomMatrix(rng);
    Obj r = rect(coord(rng) % (w + 1), coord(rng) % (h + 1), size(rng), size(rng) / 4 + 1);

    auto [fast, general] = bothPaths([&] { return adjust(src, r, cm); });
    if (fast != nullptr || general != nullptr) {
      EXPECT_EQ(pixelDifferences(host(), fast, general), "");
    }

    int32_t maskDepth = anyDepth(rng);
    PictureOptions maskForm = formSupported(maskDepth, c.form) ? c.form : PictureOptions{Kind::Packed, c.form.topDown};
    Obj mask = randomPicture(host(), w, h, maskDepth, maskForm, rng);
    auto [fastM, generalM] = bothPaths([&] { return masked(src, mask, cm); });
    ASSERT_NE(fastM, nullptr);
    EXPECT_EQ(pixelDifferences(host(), fastM, generalM), "") << "mask depth " << maskDepth;
  }
}

}  // namespace
}  // namespace kvt::test
