// Holds the fast paths of the flips and quarter turns, the shears and the
// free rotations to the general codec path: every source depth, both picture
// kinds and both row orders for sources, masks and results, random pixels,
// masks, sizes and angles.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "pixels/dispatch.h"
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

// Pictures larger than one tile of the direct rotation's fast path (bands of
// 64 rows by strips of 64 columns), odd and even sides, each angle class
// (small, near 45°, near 90°, each quarter), every stored depth and both row
// orders: the footprints inside the picture, along its sides and at the
// tiles' seams all match the general path, at each instruction set level
// the processor has.
TEST_F(GeometryFastPaths, DirectRotationOfLargePicturesMatchesGeneralPath) {
  std::mt19937 rng(20271225);
  auto direct = host().member<Obj(Obj, double, uint32_t)>("picture", decl::kFreeRotateDirect);
  struct Case {
    int32_t w, h;
    double degrees;
  };
  const Case cases[] = {{301, 170, 30.0},  {170, 301, 0.7},    {257, 131, 44.99}, {131, 257, 45.0},
                        {200, 200, 89.95}, {129, 67, 123.4},   {67, 129, 200.25}, {150, 97, 333.3},
                        {5, 300, 10.0},    {300, 3, 80.0},     {64, 64, 359.999}};
  const Isa widest = g_kernelIsa;
  struct RestoreIsa {
    Isa isa;
    ~RestoreIsa() { g_kernelIsa = isa; }
  } restore{widest};
  for (Isa isa : {Isa::kAvx2, Isa::kSse2, Isa::kScalar}) {
    if (isa > widest) continue;
    g_kernelIsa = isa;
    for (int32_t depth : {16, 24, 32}) {
      for (const Case &c : cases) {
        for (bool topDown : {false, true}) {
          PictureOptions form;
          form.topDown = topDown;
          host().setNewPictureKind(form.kind, !topDown);
          Obj pic = randomPicture(host(), c.w, c.h, depth, form, rng);
          const std::string what = "isa " + std::to_string(static_cast<int>(isa)) + " depth " +
                                   std::to_string(depth) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                                   " at " + std::to_string(c.degrees) + (topDown ? " top-down" : "");
          const uint32_t frame = static_cast<uint32_t>(rng());
          expectSamePaths([&] { return direct(pic, c.degrees, frame); }, what);
          host().release(pic);
        }
      }
    }
  }
}

// Narrow and short pictures, whose footprints meet the last column and row
// (where the boxes' whole-row reads must stay inside the picture and the
// runs of four pixels taken at once break off), at angles near each quarter
// turn and between them, every stored depth, both row orders and each
// instruction set level the processor has.
TEST_F(GeometryFastPaths, DirectRotationOfNarrowPicturesMatchesGeneralPath) {
  std::mt19937 rng(20271227);
  auto direct = host().member<Obj(Obj, double, uint32_t)>("picture", decl::kFreeRotateDirect);
  const Isa widest = g_kernelIsa;
  struct RestoreIsa {
    Isa isa;
    ~RestoreIsa() { g_kernelIsa = isa; }
  } restore{widest};
  const int32_t sides[] = {1, 2, 3, 5, 7, 15, 17, 33};
  const double angles[] = {0.01, 0.7, 30.0, 45.0, 89.99, 90.01, 135.5, 179.99, 180.02, 269.9, 300.0, 359.99};
  for (Isa isa : {Isa::kAvx2, Isa::kSse2, Isa::kScalar}) {
    if (isa > widest) continue;
    g_kernelIsa = isa;
    for (int32_t depth : {16, 24, 32}) {
      for (int32_t w : sides) {
        const int32_t h = sides[rng() % std::size(sides)];
        for (bool topDown : {false, true}) {
          PictureOptions form;
          form.topDown = topDown;
          host().setNewPictureKind(form.kind, !topDown);
          Obj pic = randomPicture(host(), w, h, depth, form, rng);
          for (double degrees : angles) {
            const std::string what = "isa " + std::to_string(static_cast<int>(isa)) + " depth " +
                                     std::to_string(depth) + " " + std::to_string(w) + "x" + std::to_string(h) +
                                     " at " + std::to_string(degrees) + (topDown ? " top-down" : "");
            const uint32_t frame = static_cast<uint32_t>(rng());
            expectSamePaths([&] { return direct(pic, degrees, frame); }, what);
          }
          host().release(pic);
        }
      }
    }
  }
}

// Shears and flips/turns on pictures wider and taller than the strips of 64
// columns the vertical shears walk and the tiles of 32 the turns move, so
// that the seams, the groups of four and eight pixels the SSE2 paths blend
// and their tails all meet the general path; masks of 8 bits and of the
// picture's own depth.
TEST_F(GeometryFastPaths, LargeShearsAndTurnsMatchGeneralPath) {
  std::mt19937 rng(20271226);
  auto flipRotate = host().member<Obj(Obj, bool, bool, int32_t)>("", decl::kFlipRotate);
  auto shearH = host().member<Obj(Obj, int32_t, int32_t, double)>("picture", decl::kShearHorizontal);
  auto shearHF = host().member<Obj(Obj, int32_t, int32_t, double, uint32_t)>("picture", decl::kShearHorizontalFramed);
  auto shearV = host().member<Obj(Obj, int32_t, int32_t, double)>("picture", decl::kShearVertical);
  auto shearVF = host().member<Obj(Obj, int32_t, int32_t, double, uint32_t)>("picture", decl::kShearVerticalFramed);
  auto byShear = host().member<Obj(Obj, double)>("picture", decl::kFreeRotateByShear);
  struct Case {
    int32_t w, h, wr, hr;
    double s;
  };
  const Case cases[] = {{150, 97, 203, 181, 0.5},  {131, 140, 100, 90, -0.3}, {97, 150, 250, 260, 1.0},
                        {203, 67, 211, 150, -1.0}, {77, 77, 77, 77, 0.0},     {190, 35, 160, 140, 0.123}};
  for (int32_t depth : {16, 24, 32}) {
    for (int32_t maskDepth : {8, depth}) {
      for (const Case &c : cases) {
        PictureOptions form;
        form.topDown = (rng() & 1) != 0;
        host().setNewPictureKind(form.kind, (rng() & 1) != 0);
        host().setMaskDepth(maskDepth);
        Obj pic = randomPicture(host(), c.w, c.h, depth, form, rng);
        Obj masked = randomPicture(host(), c.w, c.h, depth, form, rng);
        Obj mask = host().addMask(masked, maskDepth);
        Obj noise = randomPicture(host(), c.w, c.h, maskDepth, form, rng);
        host().setBytes(mask, host().bytes(noise));
        const uint32_t frame = static_cast<uint32_t>(rng());
        const std::string what = "depth " + std::to_string(depth) + " mask " + std::to_string(maskDepth) + " " +
                                 std::to_string(c.w) + "x" + std::to_string(c.h) + " s " + std::to_string(c.s);
        expectSamePaths([&] { return shearHF(pic, c.wr, c.hr, c.s, frame); }, what + " h framed");
        expectSamePaths([&] { return shearVF(pic, c.wr, c.hr, c.s, frame); }, what + " v framed");
        expectSamePaths([&] { return shearH(masked, c.wr, c.hr, c.s); }, what + " h");
        expectSamePaths([&] { return shearV(masked, c.wr, c.hr, c.s); }, what + " v");
        for (int32_t t = 0; t < 8; ++t) {
          expectSamePaths([&] { return flipRotate(masked, (t & 1) != 0, (t & 2) != 0, t / 2); },
                          what + " flip/rotate " + std::to_string(t));
        }
        // Each quarter turn of the mask into its companion, beyond the
        // turns' tiles, then the three shears.
        const double degrees = 90.0 * static_cast<double>(rng() % 4) + 30.0 * c.s;
        expectSamePaths([&] { return byShear(masked, degrees < 0 ? degrees + 360.0 : degrees); },
                        what + " by shear " + std::to_string(degrees));
        for (Obj o : {pic, masked, noise}) host().release(o);
      }
    }
  }
}

// The shears and the rotation by shears at every instruction-set level the
// processor has: odd widths around the groups of four and eight the SSE2
// paths blend, pictures wide enough for several strips of the vertical
// shear, and pictures tall enough that the rotation's first two shears run
// in several narrow strips (their strip buffer holds whole columns of
// intermediate 2); masks of 8 bits and of the picture's depth.
TEST_F(GeometryFastPaths, ShearsAndRotationMatchGeneralPathAtEveryLevel) {
  struct RestoreLevel {
    Isa loaded = g_kernelIsa;
    ~RestoreLevel() { g_kernelIsa = loaded; }
  } restore;
  std::mt19937 rng(20271227);
  auto shearH = host().member<Obj(Obj, int32_t, int32_t, double)>("picture", decl::kShearHorizontal);
  auto shearHF = host().member<Obj(Obj, int32_t, int32_t, double, uint32_t)>("picture", decl::kShearHorizontalFramed);
  auto shearV = host().member<Obj(Obj, int32_t, int32_t, double)>("picture", decl::kShearVertical);
  auto shearVF = host().member<Obj(Obj, int32_t, int32_t, double, uint32_t)>("picture", decl::kShearVerticalFramed);
  auto byShear = host().member<Obj(Obj, double)>("picture", decl::kFreeRotateByShear);
  auto byShearF = host().member<Obj(Obj, double, uint32_t)>("picture", decl::kFreeRotateByShearFramed);
  struct Case {
    int32_t w, h;
    double s, degrees;  // degrees below 45 or from 315: no quarter turn
  };
  const Case cases[] = {{1, 9, 0.7, 30.0},       {2, 5, -0.4, 340.0},    {3, 17, 0.25, 12.5},   {5, 3, -1.0, 44.9},
                        {7, 33, 0.5, 315.0},     {15, 2, 1.0, 0.5},      {17, 7, -0.13, 359.5}, {33, 15, 0.31, 21.0},
                        {700, 23, 0.05, 3.0},    {600, 19, -0.9, 330.0}, {120, 520, 0.5, 30.0}, {40, 800, -0.21, 350.0},
                        {101, 600, 0.999, 44.0}};
  // These families have SSE2 and plain rows only.
  for (Isa isa : {Isa::kSse2, Isa::kScalar}) {
    if (isa > restore.loaded) continue;
    g_kernelIsa = isa;
    for (int32_t depth : {16, 24, 32}) {
      for (const Case &c : cases) {
        const int32_t maskDepth = rng() & 1 ? 8 : depth;
        PictureOptions form;
        form.topDown = (rng() & 1) != 0;
        host().setNewPictureKind(form.kind, (rng() & 1) != 0);
        host().setMaskDepth(maskDepth);
        Obj pic = randomPicture(host(), c.w, c.h, depth, form, rng);
        Obj masked = randomPicture(host(), c.w, c.h, depth, form, rng);
        Obj mask = host().addMask(masked, maskDepth);
        Obj noise = randomPicture(host(), c.w, c.h, maskDepth, form, rng);
        host().setBytes(mask, host().bytes(noise));
        const uint32_t frame = static_cast<uint32_t>(rng());
        const std::string what = std::string(isa == Isa::kSse2 ? "SSE2" : "plain") +
                                 " depth " + std::to_string(depth) + " mask " + std::to_string(maskDepth) + " " +
                                 std::to_string(c.w) + "x" + std::to_string(c.h);
        const int32_t wideH = c.w + static_cast<int32_t>(c.h * std::fabs(c.s)) + 3;
        const int32_t tallV = c.h + static_cast<int32_t>(c.w * std::fabs(c.s)) + 2;
        expectSamePaths([&] { return shearHF(pic, wideH, c.h, c.s, frame); }, what + " h framed");
        expectSamePaths([&] { return shearH(masked, wideH - 4, c.h + 1, c.s); }, what + " h");
        expectSamePaths([&] { return shearVF(pic, c.w, tallV, c.s, frame); }, what + " v framed");
        expectSamePaths([&] { return shearV(masked, c.w + 1, tallV - 3, c.s); }, what + " v");
        expectSamePaths([&] { return byShearF(pic, c.degrees, frame); }, what + " by shear framed");
        expectSamePaths([&] { return byShear(masked, c.degrees); }, what + " by shear");
        for (Obj o : {pic, masked, noise}) host().release(o);
      }
    }
  }
}

}  // namespace
}  // namespace kvt::test
