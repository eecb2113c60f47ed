// Holds the fast paths of averaging, threshold and downsample to the general
// codec path: every source depth, both picture kinds and both row orders
// for source, mask and result, random pixels, selections and arguments.
#include <gtest/gtest.h>

#include <random>

#include "pixels/loops.h"
#include "support/declarations.h"
#include "support/fast_path_cases.h"
#include "support/pictures.h"
#include "unit/in_process.h"

namespace kvt::test {
namespace {

class ColourFastPaths : public FastPathTest {
 protected:
  // The same call with the fast paths on, then with the general path alone;
  // the two results must hold the same stored pixels.
  template <class F>
  void expectSamePaths(F f, const std::string &what) {
    auto [fast, general] = bothPaths(f);
    ASSERT_NE(fast, nullptr) << what;
    EXPECT_EQ(pixelDifferences(host(), fast, general), "") << what;
  }
};


TEST_F(ColourFastPaths, MatchGeneralPath) {
  std::mt19937 rng(20270117);
  auto average = host().member<Obj(Obj, Obj, uint32_t, double, double, double)>("picture", decl::kAverageRGB);
  auto averageMasked =
      host().member<Obj(Obj, Obj, uint32_t, double, double, double)>("picture", decl::kAverageRGBWithMask);
  auto getAverage = host().member<void(Obj, Obj, int32_t *, int32_t *, int32_t *)>("picture", decl::kGetAverageRGB);
  auto threshold = host().member<Obj(Obj, Obj, bool, bool, uint32_t, uint32_t)>("", decl::kThreshold);
  auto thresholdMasked = host().member<Obj(Obj, Obj, bool, bool, uint32_t, uint32_t)>("", decl::kThresholdWithMask);
  auto downsample = host().member<Obj(Obj, int32_t)>("", decl::kDownsample);

  std::uniform_int_distribution<int32_t> size(1, 300), coord(-20, 320), bits(1, 8);
  std::uniform_real_distribution<double> weight(0.0, 255.0);
  const std::vector<PictureOptions> forms = allPictureForms();

  for (const PictureCase &c : pictureCases(3)) {
    SCOPED_TRACE(c.name);
    // Results come in every form too, whatever the source's.
    const PictureOptions &resultForm = forms[rng() % forms.size()];
    host().setNewPictureKind(resultForm.kind, resultForm.topDown);

    const int32_t w = size(rng), h = size(rng) / 4 + 1;
    Obj src = randomPicture(host(), w, h, c.depth, c.form, rng);
    Obj r = rect(coord(rng) % (w + 1), coord(rng) % (h + 1), size(rng), size(rng) / 4 + 1);
    Obj mask = randomPicture(host(), w, h, anyDepth(rng), forms[rng() % forms.size()], rng);
    // Weights from the range's ends as well as from inside it.
    auto someWeight = [&] {
      switch (rng() % 4) {
        case 0: return 0.0;
        case 1: return 255.0;
        default: return weight(rng);
      }
    };
    const uint32_t centre = static_cast<uint32_t>(rng()), thresholdColour = static_cast<uint32_t>(rng()),
                   target = static_cast<uint32_t>(rng());
    const double wr = someWeight(), wg = someWeight(), wb = someWeight();
    const bool darker = rng() & 1, all = rng() & 2;

    // A selection that misses the picture fails on both paths alike.
    Obj probe = onGeneralPath([&] { return average(src, r, centre, wr, wg, wb); });
    if (probe != nullptr) {
      expectSamePaths([&] { return average(src, r, centre, wr, wg, wb); }, "KVT_AverageRGB");
      expectSamePaths([&] { return threshold(src, r, darker, all, thresholdColour, target); }, "KVT_Threshold");
      int32_t fast[3] = {-1, -1, -1}, general[3] = {-2, -2, -2};
      getAverage(src, r, &fast[0], &fast[1], &fast[2]);
      onGeneralPath([&] { getAverage(src, r, &general[0], &general[1], &general[2]); });
      EXPECT_EQ(std::vector<int32_t>(fast, fast + 3), std::vector<int32_t>(general, general + 3))
          << "KVT_GetAverageRGB";
    }
    expectSamePaths([&] { return averageMasked(src, mask, centre, wr, wg, wb); }, "KVT_AverageRGBWithMask");
    expectSamePaths([&] { return thresholdMasked(src, mask, darker, all, thresholdColour, target); },
                    "KVT_ThresholdWithMask");
    const int32_t b = bits(rng);
    expectSamePaths([&] { return downsample(src, b); }, "KVT_Downsample " + std::to_string(b));
  }
}

}  // namespace
}  // namespace kvt::test
