// Holds the fast paths of the RGB offsets to the general codec path: every
// source depth, both picture kinds and both row orders, random pixels,
// selections, deltas and masks.
#include <gtest/gtest.h>

#include <random>

#include "pixels/loops.h"
#include "support/declarations.h"
#include "support/fast_path_cases.h"
#include "support/pictures.h"
#include "unit/in_process.h"

namespace kvt::test {
namespace {

// No set-up of its own: the name groups the tests, and the two path runners come from
// FastPathTest.
class RgbFastPaths : public FastPathTest {
 protected:
};


// Each case feeds one random input to three operations: a new picture, a change in place and a
// change through a mask. The fixed seed makes a failing case come back on the next run.
TEST_F(RgbFastPaths, MatchGeneralPath) {
  std::mt19937 rng(20261222);
  auto adjust = host().member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGB);
  auto inPlace = host().member<void(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGBInPlace);
  auto masked = host().member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGBWithMask);
  std::uniform_int_distribution<int32_t> delta(-255, 255), size(1, 300), coord(-20, 320);

  for (const PictureCase &c : pictureCases(3)) {
    SCOPED_TRACE(c.name);
    int32_t w = size(rng), h = size(rng) / 4 + 1;
    int32_t dr = delta(rng), dg = delta(rng), db = delta(rng);
    Obj src = randomPicture(host(), w, h, c.depth, c.form, rng);
    if (src == nullptr) continue;  // Windows makes no 2-bit DIB sections
    // The remainder keeps the sign of coord, so the corner runs from -20 up to one column or row
    // past the edge. With w = 10, -15 gives -4 and 320 gives 1.
    Obj r = rect(coord(rng) % (w + 1), coord(rng) % (h + 1), size(rng), size(rng) / 4 + 1);

    auto [fast, general] = bothPaths([&] { return adjust(src, r, dr, dg, db); });
    // Two nil results agree and leave nothing to compare.
    if (fast != nullptr || general != nullptr) {
      EXPECT_EQ(pixelDifferences(host(), fast, general), "");
    }

    // The in-place call changes its argument, so each path needs its own equal copy.
    Obj copyA = host().picture(w, h, c.depth, c.form), copyB = host().picture(w, h, c.depth, c.form);
    host().setBytes(copyA, host().bytes(src));
    host().setBytes(copyB, host().bytes(src));
    // At 8 bits the bytes are palette indices, so equal bytes need equal palettes too.
    if (c.depth == 8) {
      host().setPalette(copyA, host().palette(src));
      host().setPalette(copyB, host().palette(src));
    }
    inPlace(copyA, r, dr, dg, db);
    onGeneralPath([&] { inPlace(copyB, r, dr, dg, db); });
    EXPECT_EQ(pixelDifferences(host(), copyA, copyB), "");

    int32_t maskDepth = anyDepth(rng);
    // A mask depth that cannot take the source's form falls back to Packed, keeping the row order.
    PictureOptions maskForm = formSupported(maskDepth, c.form) ? c.form : PictureOptions{Kind::Packed, c.form.topDown};
    Obj mask = randomPicture(host(), w, h, maskDepth, maskForm, rng);
    auto [fastM, generalM] = bothPaths([&] { return masked(src, mask, dr, dg, db); });
    ASSERT_NE(fastM, nullptr);
    EXPECT_EQ(pixelDifferences(host(), fastM, generalM), "") << "mask depth " << maskDepth;
  }
}

}  // namespace
}  // namespace kvt::test
