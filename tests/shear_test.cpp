// KVT_ShearHorizontal and KVT_ShearVertical, with and without a frame colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

using ShearFn = Obj(Obj, int32_t, int32_t, double);
using ShearFramedFn = Obj(Obj, int32_t, int32_t, double, uint32_t);

// The colour the overloads without a frame colour put round the sheared picture. A 16-bit result
// stores it as 0x4631: 0x88 shifted down by 3 is 17, and 17·1024 + 17·32 + 17 = 0x4631.
constexpr uint32_t kGrey = 0x888888;

// The helpers below fetch the plugin member by its declaration and call it; the fifth argument
// alone chooses between two different plugin members. Without it the member works with masks,
// giving the source one if it has none, and fills with grey and a white mask. With it the member
// fills with the given colour and leaves masks alone. A test that expects a source to have no mask
// must therefore make its framed calls first.
class Shear : public PluginTest {
 protected:
  Obj horizontal(Obj pic, int32_t w, int32_t h, double s) {
    return host().member<ShearFn>("picture", decl::kShearHorizontal)(pic, w, h, s);
  }
  // A literal 0 as the last argument still selects this overload and means a black frame, not the
  // absence of one.
  Obj horizontal(Obj pic, int32_t w, int32_t h, double s, uint32_t frame) {
    return host().member<ShearFramedFn>("picture", decl::kShearHorizontalFramed)(pic, w, h, s, frame);
  }
  Obj vertical(Obj pic, int32_t w, int32_t h, double s) {
    return host().member<ShearFn>("picture", decl::kShearVertical)(pic, w, h, s);
  }
  Obj vertical(Obj pic, int32_t w, int32_t h, double s, uint32_t frame) {
    return host().member<ShearFramedFn>("picture", decl::kShearVerticalFramed)(pic, w, h, s, frame);
  }
  // A picture of stored values with an 8-bit mask of the given values.
  Obj masked(int32_t w, int32_t h, int32_t depth, const std::vector<uint32_t> &pixels,
             const std::vector<uint32_t> &maskValues) {
    Obj pic = pictureOf(host(), w, h, depth, pixels);
    Obj mask = host().addMask(pic, 8);
    // The values run row by row: with w = 3, index 4 is column 1 of row 1. The vector is indexed
    // without a bounds check, so it must hold at least w · h values.
    for (int32_t i = 0; i < w * h; ++i) host().setPixel(mask, i % w, i / w, maskValues[static_cast<size_t>(i)]);
    return pic;
  }
  // A picture without a mask gives an empty list, so a comparison with expected values fails in
  // the test instead of reading through a null object.
  std::vector<uint32_t> maskOf(Obj pic) {
    Obj m = host().mask(pic);
    return m ? storedPixels(host(), m) : std::vector<uint32_t>{};
  }
};

TEST_F(Shear, ArgumentChecksKeepTheLastFailure) {
  Obj pic = host().picture(2, 2, 24);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    bool nilPicture;
    double s;
    int32_t code;
  };
  // The second case breaks both rules, a nil picture (2) and a shear beyond ±1 (33), and expects
  // 33: the range check runs even after the picture check has failed, and its code replaces the
  // first. The limits themselves are accepted, and 1.0000001 lies just outside. NaN compares false
  // with both limits, so a check that only asks whether s is below −1 or above 1 would let it
  // through.
  const Case cases[] = {
      {true, 0.0, 2},     {true, 1.5, 33},     {false, 1.0000001, 33}, {false, -1.0000001, 33},
      {false, nan, 33},   {false, inf, 33},    {false, -inf, 33},      {false, 1.0, 0},
      {false, -1.0, 0},   {false, 0.0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.nilPicture << " " << c.s);
    Obj p = c.nilPicture ? nullptr : pic;
    Obj outs[] = {horizontal(p, 4, 4, c.s), horizontal(p, 4, 4, c.s, 0), vertical(p, 4, 4, c.s),
                  vertical(p, 4, 4, c.s, 0)};
    for (Obj out : outs) {
      // A result is expected exactly when the code is 0, so a failed check may not hand back a
      // picture along with its code.
      EXPECT_EQ(out != nullptr, c.code == 0);
      if (out) host().release(out);
    }
    EXPECT_EQ(lastError(), c.code);
  }
}

TEST_F(Shear, ZeroShearCopies) {
  // 32 bits: the result's top bytes are 0.
  Obj pic = pictureOf(host(), 3, 2, 32, {0xFF010203, 0x80040506, 7, 8, 9, 0x010A0B0C});
  // The low three bytes of the source pixels: 0x80040506 becomes 0x040506 and 0x010A0B0C becomes
  // 0x0A0B0C.
  const std::vector<uint32_t> copied = {0x010203, 0x040506, 7, 8, 9, 0x0A0B0C};
  for (bool rows : {true, false}) {
    SCOPED_TRACE(rows ? "horizontal" : "vertical");
    // The framed calls come before the one without a frame, because that one adds a mask to the
    // source and the check below that the source has none would then fail. The result has the
    // source's size, so none of the magenta frame may show.
    Obj framed = rows ? horizontal(pic, 3, 2, 0.0, 0xFF00FF) : vertical(pic, 3, 2, 0.0, 0xFF00FF);
    ASSERT_NE(framed, nullptr);
    EXPECT_EQ(storedPixels(host(), framed), copied);
    EXPECT_EQ(host().mask(framed), nullptr);
    EXPECT_EQ(host().mask(pic), nullptr);  // the framed overloads never make a mask
    host().release(framed);
  }
  // Without a frame colour the source is given a mask (black: opaque),
  // which is copied into the result's.
  Obj out = horizontal(pic, 3, 2, 0.0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), copied);
  ASSERT_NE(host().mask(pic), nullptr);
  EXPECT_EQ(maskOf(out), std::vector<uint32_t>(6, 0));
  host().release(out);
}

// A mask value is cut to its low byte, which is then repeated in all three colour bytes:
// 0xFF123456 gives 0x56 and so 0x565656, with the top byte 0. The 16-bit picture loses its unused
// top bit in the same copy, so 0xFFFF becomes 0x7FFF and 0x8000 becomes 0.
TEST_F(Shear, MaskComesOutAsItsLowByteInGrey) {
  // The host's mask depth is set first because the mask made for the result takes it; a 32-bit
  // mask is needed to see what happens to the upper bytes.
  host().setMaskDepth(32);
  Obj pic = pictureOf(host(), 2, 1, 16, {0xFFFF, 0x8000});
  Obj mask = host().addMask(pic, 32);
  host().setPixel(mask, 0, 0, 0xFF123456);
  host().setPixel(mask, 1, 0, 0x000000FF);
  Obj out = vertical(pic, 2, 1, 0.0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x7FFF, 0}));
  EXPECT_EQ(maskOf(out), (std::vector<uint32_t>{0x565656, 0xFFFFFF}));
  host().release(out);
}

// s = 1: whole-pixel steps; column x starts W − x rows below the top.
TEST_F(Shear, VerticalByOne) {
  const uint32_t G = 0x123456;
  // With W = 3 and two rows, column 2 starts at row 1, column 1 at row 2 and column 0 at row 3, so
  // the band is 2 + 3 = 5 rows high. Pixel 3 therefore lands in row 1 and pixel 4, the lower one
  // of column 0, in row 4.
  Obj pic = masked(3, 2, 24, {1, 2, 3, 4, 5, 6}, {10, 20, 30, 40, 50, 60});
  Obj framed = vertical(pic, 3, 5, 1.0, 0xAA000000 | G);  // the frame's top byte is ignored
  ASSERT_NE(framed, nullptr);
  EXPECT_EQ(storedPixels(host(), framed),
            (std::vector<uint32_t>{G, G, G, G, G, 3, G, 2, 6, 1, 5, G, 4, G, G}));
  EXPECT_EQ(host().mask(framed), nullptr);

  Obj out = vertical(pic, 3, 5, 1.0);
  ASSERT_NE(out, nullptr);
  const uint32_t g = kGrey;
  // The same geometry as the framed result, with grey in the uncovered places. The mask moves with
  // the pixels and is 255 wherever they are grey.
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{g, g, g, g, g, 3, g, 2, 6, 1, 5, g, 4, g, g}));
  EXPECT_EQ(maskOf(out), (std::vector<uint32_t>{255, 255, 255, 255, 255, 30, 255, 20, 60, 10, 50, 255, 40, 255, 255}));
  host().release(framed);
  host().release(out);
}

TEST_F(Shear, ResultsSmallerOrLargerThanTheBand) {
  const uint32_t G = 0x0000FF;
  Obj pic = pictureOf(host(), 3, 2, 24, {1, 2, 3, 4, 5, 6});
  // The band is 3 × 5; three rows keep its middle.
  Obj small = vertical(pic, 3, 3, 1.0, G);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(storedPixels(host(), small), (std::vector<uint32_t>{G, G, 3, G, 2, 6, 1, 5, G}));
  // Two columns keep source columns 0 and 1: the cut (3 − 2) / 2 rounds down to 0.
  Obj narrow = vertical(pic, 2, 5, 1.0, G);
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(storedPixels(host(), narrow), (std::vector<uint32_t>{G, G, G, G, G, 2, 1, 5, 4, G}));
  // 5 × 7 centres it: one column and one row before it.
  Obj large = vertical(pic, 5, 7, 1.0, G);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(storedPixels(host(), large), (std::vector<uint32_t>{
                                             G, G, G, G, G,  //
                                             G, G, G, G, G,  //
                                             G, G, G, 3, G,  //
                                             G, G, 2, 6, G,  //
                                             G, 1, 5, G, G,  //
                                             G, 4, G, G, G,  //
                                             G, G, G, G, G,  //
                                         }));
  host().release(small);
  host().release(narrow);
  host().release(large);
}

// s = 0.5: step 32768; row 1 starts half a pixel in, so its pixels mix each
// source pixel (weight 32767) with the one before it (weight 32768).
TEST_F(Shear, HorizontalByAHalfBlendsNeighbours) {
  const uint32_t A = 0x111111, B = 0x222222, C = 0x102030, D = 0xF0E0D0, F = 0x0000FF;
  // Row 0 starts (2 − 0) · 0.5 = 1 whole pixel in and is copied unblended after one frame pixel.
  // Row 1 starts half a pixel in and spreads its two pixels over three, so the band is 3 wide.
  Obj pic = masked(2, 2, 24, {A, B, C, D}, {90, 80, 40, 200});
  Obj framed = horizontal(pic, 3, 2, 0.5, F);
  ASSERT_NE(framed, nullptr);
  // (16·32767 + 0·32768) / 65535 = 7, (32·32767) / 65535 = 15, (48·32767 + 255·32768) / 65535 = 151 ...
  EXPECT_EQ(storedPixels(host(), framed), (std::vector<uint32_t>{F, A, B, 0x070F97, 0x7F7F7F, 0x7870E7}));

  Obj out = horizontal(pic, 3, 2, 0.5);
  ASSERT_NE(out, nullptr);
  // Without a frame the picture's own end pixels stand beyond its ends, and white beyond the mask's.
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{kGrey, A, B, C, 0x7F7F7F, D}));
  // (40·32767 + 255·32768) / 65535 = 147, (200·32767 + 40·32768) / 65535 = 119, (255·32767 + 200·32768) / 65535 = 227.
  EXPECT_EQ(maskOf(out), (std::vector<uint32_t>{255, 90, 80, 147, 119, 227}));
  host().release(framed);
  host().release(out);
}

// s = −0.3: step −19661 (the floor of −19660.8); the left column is highest.
TEST_F(Shear, NegativeShearFloorsItsStep) {
  const uint32_t P = 0x010203, Q = 0x040506, S0 = 0x204060, S1 = 0x80A0C0;
  // The values go in row by row, so column 0 is P over Q and column 1 is S0 over S1. Column 0 does
  // not move and must come out exact.
  Obj pic = pictureOf(host(), 2, 2, 24, {P, S0, Q, S1});
  Obj out = vertical(pic, 2, 2, -0.3, 0xFFFFFF);
  ASSERT_NE(out, nullptr);
  // Column 1 starts 19661/65536 of a row down: (32·45874 + 255·19661) / 65535 = 98 ...
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{P, 0x62798F, Q, 0x6383A3}));
  host().release(out);
}

TEST_F(Shear, BackgroundAndWhiteMaskAtEveryDepth) {
  struct Case {
    int32_t depth, maskDepth;
    uint32_t grey, white;
  };
  // The grey is given as stored at the result's depth and the white as stored at the mask's. An
  // 8-bit source gets a 16-bit result, hence 0x4631 again in the last case. White is 0x7FFF in a
  // 16-bit mask, and a 32-bit mask keeps its top byte 0.
  const Case cases[] = {
      {16, 8, 0x4631, 0xFF}, {24, 16, 0x888888, 0x7FFF}, {32, 24, 0x00888888, 0xFFFFFF}, {8, 32, 0x4631, 0xFFFFFF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.depth << " " << c.maskDepth);
    host().setMaskDepth(c.maskDepth);
    Obj pic = host().picture(1, 1, c.depth);
    // A 1-pixel source in a 3-pixel result has (3 − 1) / 2 = 1 column before it, so columns 0 and
    // 2 are background and column 1 is the source.
    Obj out = horizontal(pic, 3, 1, 0.0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(host().info(out).depth, std::max(c.depth, 16));
    EXPECT_EQ(host().pixel(out, 0, 0), c.grey);
    EXPECT_EQ(host().pixel(out, 2, 0), c.grey);
    Obj m = host().mask(out);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(host().info(m).depth, c.maskDepth);
    EXPECT_EQ(host().pixel(m, 0, 0), c.white);
    EXPECT_EQ(host().pixel(m, 1, 0), 0u);  // the source's new mask is black
    EXPECT_EQ(host().pixel(m, 2, 0), c.white);
    host().release(out);
  }
}

TEST_F(Shear, SourcesOfEightBitsAndFewer) {
  Obj palette = pictureOf(host(), 2, 1, 8, {1, 0});
  // Pixel values 1 and 0 pick the entries in reverse: the first pixel is 0xF8F8F8, five set bits
  // per colour and so 0x7FFF, and the second is black.
  host().setPalette(palette, {0x000000, 0xF8F8F8});
  Obj out = horizontal(palette, 2, 1, 0.0, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x7FFF, 0}));
  host().release(out);
  // 1-bit pixels read as black, as the common codec reads them.
  Obj bits = pictureOf(host(), 2, 1, 1, {1, 0});
  out = horizontal(bits, 2, 1, 0.0, 0xFFFFFF);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0, 0}));
  host().release(out);
}

TEST_F(Shear, FailuresAfterTheChecksLeaveNoCode) {
  Obj pic = host().picture(2, 2, 24);
  // Sizes below 1 and sizes whose bytes do not fit 32 bits make no picture.
  const int32_t sizes[][2] = {{0, 2}, {2, 0}, {-1, -1}, {INT32_MAX, 2}, {65536, 65536}};
  for (const auto &s : sizes) {
    SCOPED_TRACE(::testing::Message() << s[0] << "x" << s[1]);
    EXPECT_EQ(horizontal(pic, s[0], s[1], 0.5, 0), nullptr);
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(vertical(pic, s[0], s[1], 0.5), nullptr);
    EXPECT_EQ(lastError(), 0);
  }
  // The failing lock is tried on the picture and then on its mask. Both give nil, yet the code
  // stays 0, since these members set a code only for their argument checks.
  for (LockBehaviour b : {LockBehaviour::CannotLock, LockBehaviour::BrokenHandle, LockBehaviour::OtherKind}) {
    Obj bad = host().picture(2, 2, 24);
    host().setLockBehaviour(bad, b);
    EXPECT_EQ(vertical(bad, 2, 2, 0.5, 0), nullptr);
    EXPECT_EQ(lastError(), 0);
    Obj badMask = host().picture(2, 2, 24);
    host().setLockBehaviour(host().addMask(badMask, 8), b);
    EXPECT_EQ(horizontal(badMask, 2, 2, 0.5), nullptr);
    EXPECT_EQ(lastError(), 0);
    EXPECT_NE(horizontal(badMask, 2, 2, 0.5, 0), nullptr) << "the framed overload does not read the mask";
  }
  host().failCallOf("newPicture", 1);
  EXPECT_EQ(horizontal(pic, 2, 2, 0.5), nullptr);
  EXPECT_EQ(lastError(), 0);
}

TEST_F(Shear, EveryPictureFormGivesTheSameStoredPixels) {
  const std::vector<uint32_t> pixels = {0x101010, 0x202020, 0x303030, 0x404040, 0x505050, 0x606060};
  Obj reference = nullptr;
  for (const PictureOptions &form : allPictureForms()) {
    for (const PictureOptions &resultForm : allPictureForms()) {
      SCOPED_TRACE(formName(form) + " -> " + formName(resultForm));
      // This sets the form of the result the plugin is about to ask for, while the form passed to
      // pictureOf below is the source's; the two loops pair them in all combinations.
      host().setNewPictureKind(resultForm.kind, resultForm.topDown);
      Obj pic = pictureOf(host(), 3, 2, 24, pixels, form);
      Obj out = vertical(pic, 4, 5, 0.37, 0x00FF00);
      ASSERT_NE(out, nullptr);
      // The first result becomes the reference and stays alive until after the loops; later ones
      // are compared with it and released at once. The shear of 0.37 gives fractional offsets, so
      // blended pixels are compared as well as copied ones.
      if (reference == nullptr) {
        reference = out;
      } else {
        EXPECT_EQ(pixelDifferences(host(), reference, out), "");
        host().release(out);
      }
      host().release(pic);
    }
  }
  host().release(reference);
}

TEST_F(Shear, FaultSweep) {
  struct Case {
    const char *name;
    std::function<Obj(Obj)> call;
  };
  const Case cases[] = {
      {"horizontal", [&](Obj p) { return horizontal(p, 4, 3, 0.25); }},
      {"horizontal framed", [&](Obj p) { return horizontal(p, 4, 3, 0.25, 7); }},
      {"vertical", [&](Obj p) { return vertical(p, 3, 4, -0.25); }},
      {"vertical framed", [&](Obj p) { return vertical(p, 3, 4, -0.25, 7); }},
  };
  for (const Case &c : cases) {
    for (bool withMask : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (withMask ? " masked" : ""));
      Obj pic = nullptr, out = nullptr;
      // The source is rebuilt on each setup because the overloads without a frame add a mask to
      // it, and a run on a used picture would no longer start from the same state. The previous
      // picture is released here, before it is replaced.
      auto setup = [&] {
        if (pic) host().release(pic);
        pic = pictureOf(host(), 3, 2, 32, {1, 2, 3, 4, 5, 6}, PictureOptions{Kind::Packed, false});
        if (withMask) host().addMask(pic, 8);
      };
      faultSweep(host(), setup, [&] { out = c.call(pic); }, [&](int64_t, bool fired) {
        // A result is required only when no fault was injected; after a fault either outcome is
        // accepted. The code must be 0 in both cases, and a result is released so that the next
        // run starts with out empty.
        if (!fired) {
          EXPECT_NE(out, nullptr);
        }
        EXPECT_EQ(lastError(), 0);
        if (out) host().release(out);
        out = nullptr;
      });
    }
  }
}

TEST_F(Shear, GeometryMembersOpenThePictureExtension) {
  const standin::ClassInfo *ext = nullptr;
  for (const standin::ClassInfo &c : host().classes())
    if (c.extension && c.name == "picture") ext = &c;
  ASSERT_NE(ext, nullptr);
  const char *expected[] = {decl::kShearHorizontal,    decl::kShearHorizontalFramed,   decl::kShearVertical,
                            decl::kShearVerticalFramed, decl::kFreeRotateByShear,      decl::kFreeRotateByShearFramed,
                            decl::kFreeRotateDirect};
  // The size is asserted first because the loop indexes seven entries. Their order matters as well
  // as their presence: four shears, then three free rotations, ahead of the rest of the extension.
  ASSERT_GE(ext->methods.size(), 7u);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(ext->methods[i].declaration, expected[i]);
}

}  // namespace
}  // namespace kvt::test
