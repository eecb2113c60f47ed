// Holds the fast paths of the contrast, gamma and HSV members to the general
// codec path: every source depth, both picture kinds and both row orders,
// random pixels, selections, arguments and masks, and the measuring members'
// outputs.
#include <gtest/gtest.h>

#include <random>

#include "pixels/loops.h"
#include "support/declarations.h"
#include "support/fast_path_cases.h"
#include "support/pictures.h"
#include "unit/in_process.h"

namespace kvt::test {
namespace {

// Runs each contrast, gamma and HSV member twice on identical input, once with the fast paths on
// and once on the general path alone, and requires the same outcome. The class adds nothing to its
// base; the single test looks the members up once, then loops over the picture cases. Each case
// draws one source, selection, mask and set of arguments, which its calls share, so a mismatch in
// one call can be set against the others. Picture results are compared pixel by pixel, measured
// outputs as vectors.
class AdjustFastPaths : public FastPathTest {
 protected:
};


TEST_F(AdjustFastPaths, MatchGeneralPath) {
  using Adjust = Obj(Obj, Obj, uint32_t, double, double, double);
  auto contrast = host().member<Adjust>("", decl::kAdjustContrast);
  auto contrastMasked = host().member<Adjust>("", decl::kAdjustContrastWithMask);
  auto contrastAverage =
      host().member<void(Obj, Obj, uint32_t, int32_t *, int32_t *, int32_t *)>("", decl::kGetAverageContrast);
  auto gamma = host().member<Adjust>("picture", decl::kAdjustGamma);
  auto gammaMasked = host().member<Adjust>("picture", decl::kAdjustGammaWithMask);
  auto hsv = host().member<Obj(Obj, Obj, double, double, double, bool)>("picture", decl::kAdjustHSV);
  auto hsvMasked = host().member<Obj(Obj, Obj, double, double, double)>("picture", decl::kAdjustHSVWithMask);
  auto hsvAverage = host().member<void(Obj, Obj, double *, double *, double *)>("picture", decl::kGetAverageHSV);

  // The fixed seed makes a failing case repeat on the next run. Everything draws from this one
  // generator, so an added or moved draw changes all later cases.
  std::mt19937 rng(20261223);
  std::uniform_int_distribution<int32_t> size(1, 300), coord(-20, 320);
  std::uniform_real_distribution<double> factor(0.0, 3.0), hue(-359.0, 359.0), small(0.0, 9.9);
  auto colour = [&] { return static_cast<uint32_t>(rng()); };  // top byte set too: it must be ignored

  for (const PictureCase &c : pictureCases(3)) {
    SCOPED_TRACE(c.name);
    const int32_t w = size(rng), h = size(rng) / 4 + 1;
    Obj src = randomPicture(host(), w, h, c.depth, c.form, rng);
    if (src == nullptr) continue;  // Windows makes no 2-bit DIB sections
    // The remainder keeps the sign, so left runs from -20 to w: with w = 10, -20 % 11 is -9 and
    // 320 % 11 is 1. Selections therefore overhang the edges or miss the picture altogether.
    Obj r = rect(coord(rng) % (w + 1), coord(rng) % (h + 1), size(rng), size(rng) / 4 + 1);
    const int32_t maskDepth = anyDepth(rng);
    Obj mask = randomPicture(host(), w, h, maskDepth, c.form, rng);
    // The mask can draw a depth its form cannot hold; a packed one of the same depth and row order
    // then stands in.
    if (mask == nullptr) mask = randomPicture(host(), w, h, maskDepth, {Kind::Packed, c.form.topDown}, rng);
    const uint32_t centre = colour();
    // Random reals would hardly ever hit exactly 1.0 or 0.0, so rounds 0 and 1 force them.
    const double f1 = factor(rng), f2 = c.round == 0 ? 1.0 : factor(rng), f3 = c.round == 1 ? 0.0 : factor(rng);
    const double hd = hue(rng), s = small(rng), b = small(rng);

    auto expectSame = [&](const char *what, std::pair<Obj, Obj> p) {
      // Two nulls count as agreement, as when both paths refuse a selection; a single null still
      // goes to the comparison.
      if (p.first != nullptr || p.second != nullptr) {
        EXPECT_EQ(pixelDifferences(host(), p.first, p.second), "") << what;
      }
    };
    expectSame("contrast", bothPaths([&] { return contrast(src, r, centre, f1, f2, f3); }));
    // The factors change places between calls, so the forced 1.0 of round 0 comes third here but
    // second above.
    expectSame("contrast, whole picture", bothPaths([&] { return contrast(src, nullptr, centre, f3, f1, f2); }));
    expectSame("contrast with mask", bothPaths([&] { return contrastMasked(src, mask, centre, f1, f2, f3); }));
    expectSame("gamma", bothPaths([&] { return gamma(src, r, centre, f1, f2, f3); }));
    expectSame("gamma with mask", bothPaths([&] { return gammaMasked(src, mask, centre, f2, f3, f1); }));
    expectSame("hsv", bothPaths([&] { return hsv(src, r, hd, s, b, false); }));
    expectSame("hsv negative", bothPaths([&] { return hsv(src, r, hd, s, b, true); }));
    expectSame("hsv with mask", bothPaths([&] { return hsvMasked(src, mask, hd, s, b); }));

    auto contrastSums = bothPaths([&] {
      // Both runs start from the same filler, so an output that only one path writes shows up as a
      // difference.
      std::vector<int32_t> out(3, -1);
      contrastAverage(src, r, centre, &out[0], &out[1], &out[2]);
      return out;
    });
    EXPECT_EQ(contrastSums.first, contrastSums.second);
    auto hsvMeans = bothPaths([&] {
      std::vector<double> out(3, -99.0);
      hsvAverage(src, r, &out[0], &out[1], &out[2]);
      return out;
    });
    // The doubles are compared exactly, with no tolerance for rounding.
    EXPECT_EQ(hsvMeans.first, hsvMeans.second);
  }
}

}  // namespace
}  // namespace kvt::test
