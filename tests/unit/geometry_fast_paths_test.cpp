// Holds the fast paths of the flips and quarter turns, the shears and the
// free rotations to the general codec path: every source depth, both picture
// kinds and both row orders for sources, masks and results, random pixels,
// masks, sizes and angles.
#include <gtest/gtest.h>

#include <random>

#include "pixels/loops.h"
#include "support/declarations.h"
#include "support/fast_path_cases.h"
#include "support/pictures.h"
#include "unit/in_process.h"

namespace kvt::test {
namespace {

class GeometryFastPaths : public FastPathTest {
 protected:
  // The same call with the fast paths on, then with the general path alone;
  // the two results must hold the same stored pixels, masks included.
  template <class F>
  void expectSamePaths(F f, const std::string &what) {
    auto [fast, general] = bothPaths(f);
    ASSERT_NE(fast, nullptr) << what;
    ASSERT_NE(general, nullptr) << what;
    EXPECT_EQ(pixelDifferences(host(), fast, general), "") << what;
    Obj fastMask = host().mask(fast), generalMask = host().mask(general);
    EXPECT_EQ(fastMask != nullptr, generalMask != nullptr) << what;
    if (fastMask && generalMask) {
      EXPECT_EQ(pixelDifferences(host(), fastMask, generalMask), "") << what << " (mask)";
    }
    host().release(fast);
    host().release(general);
  }
};

const int32_t kMaskDepths[] = {1, 8, 16, 24, 32};

TEST_F(GeometryFastPaths, MatchGeneralPath) {
  std::mt19937 rng(20270301);
  auto flipRotate = host().member<Obj(Obj, bool, bool, int32_t)>("", decl::kFlipRotate);
  auto shearH = host().member<Obj(Obj, int32_t, int32_t, double)>("picture", decl::kShearHorizontal);
  auto shearHF = host().member<Obj(Obj, int32_t, int32_t, double, uint32_t)>("picture", decl::kShearHorizontalFramed);
  auto shearV = host().member<Obj(Obj, int32_t, int32_t, double)>("picture", decl::kShearVertical);
  auto shearVF = host().member<Obj(Obj, int32_t, int32_t, double, uint32_t)>("picture", decl::kShearVerticalFramed);
  auto byShear = host().member<Obj(Obj, double)>("picture", decl::kFreeRotateByShear);
  auto byShearF = host().member<Obj(Obj, double, uint32_t)>("picture", decl::kFreeRotateByShearFramed);
  auto direct = host().member<Obj(Obj, double, uint32_t)>("picture", decl::kFreeRotateDirect);

  std::uniform_int_distribution<int32_t> size(1, 48), resultSize(1, 64);
  std::uniform_real_distribution<double> shear(-1.0, 1.0), angle(0.0, 360.0);
  const std::vector<PictureOptions> forms = allPictureForms();

  for (const PictureCase &c : pictureCases(3)) {
    SCOPED_TRACE(c.name);
    const PictureOptions &resultForm = forms[rng() % forms.size()];
    host().setNewPictureKind(resultForm.kind, resultForm.topDown);
    host().setMaskDepth(kMaskDepths[rng() % 5]);

    const int32_t w = size(rng), h = size(rng);
    Obj plain = randomPicture(host(), w, h, c.depth, c.form, rng);
    // The same pixels with a random mask of a random depth.
    Obj masked = host().picture(w, h, c.depth, c.form);
    host().setBytes(masked, host().bytes(plain));
    if (c.depth == 8) host().setPalette(masked, host().palette(plain));
    int32_t maskDepth = kMaskDepths[rng() % 5];
    if (!formSupported(maskDepth, c.form)) maskDepth = 8;
    Obj mask = host().addMask(masked, maskDepth);
    Obj noise = randomPicture(host(), w, h, maskDepth, c.form, rng);
    host().setBytes(mask, host().bytes(noise));

    const bool flipH = rng() & 1, flipV = rng() & 2;
    const int32_t rotation = static_cast<int32_t>(rng() % 4);
    const int32_t wr = resultSize(rng), hr = resultSize(rng);
    const double s = c.round == 0 ? (rng() & 1 ? 1.0 : 0.0) : shear(rng);
    const double degrees = c.round == 0 ? 90.0 * (rng() % 4) : angle(rng);
    const uint32_t frame = static_cast<uint32_t>(rng());

    for (Obj pic : {plain, masked}) {
      const std::string which = c.name + (pic == masked ? " masked" : " plain");
      expectSamePaths([&] { return flipRotate(pic, flipH, flipV, rotation); }, which + " flip/rotate");
      expectSamePaths([&] { return shearHF(pic, wr, hr, s, frame); }, which + " shear h framed");
      expectSamePaths([&] { return shearVF(pic, wr, hr, s, frame); }, which + " shear v framed");
      expectSamePaths([&] { return byShearF(pic, degrees, frame); }, which + " by shear framed");
      expectSamePaths([&] { return direct(pic, degrees, frame); }, which + " direct");
    }
    // The overloads without a frame colour give the plain picture a mask
    // of its own; the masked one keeps its random mask.
    for (Obj pic : {masked, plain}) {
      const std::string which = c.name + (pic == masked ? " masked" : " plain");
      expectSamePaths([&] { return shearH(pic, wr, hr, s); }, which + " shear h");
      expectSamePaths([&] { return shearV(pic, wr, hr, s); }, which + " shear v");
      expectSamePaths([&] { return byShear(pic, degrees); }, which + " by shear");
    }
    for (Obj o : {plain, masked, noise}) host().release(o);
  }
}

}  // namespace
}  // namespace kvt::test
