// The overlay composite: an overlay picture blended over a copy of a picture
// at a position, weighed by its own mask on 32 and 24-bit pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

using CompositeFn = Obj(Obj, Obj, double, int32_t, int32_t);

class Composite : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    composite = host().member<CompositeFn>("", decl::kComposite);
  }
  std::optional<standin::Member<CompositeFn>> composite;
};

// The three picture composites stand in the global table in their order,
// before the downsample; the client-picture composite comes after every
// global method on pictures.
TEST(CompositeRegistration, Order) {
  Host host;
  host.load();
  auto index = [&](const std::string &declaration) {
    const auto &all = host.globalMethods();
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i].declaration == declaration) return static_cast<int64_t>(i);
    return int64_t{-1};
  };
  const int64_t composite = index(decl::kComposite), colour = index(decl::kCompositeColour),
                masked = index(decl::kCompositeWithMask), downsample = index(decl::kDownsample),
                client = index(decl::kCompositeClient);
  ASSERT_GE(composite, 0);
  EXPECT_LT(composite, colour);
  EXPECT_LT(colour, masked);
  EXPECT_LT(masked, downsample);
  for (const auto &m : host.globalMethods()) {
    if (m.declaration.find("(extends p as picture") != std::string::npos) {
      EXPECT_LT(index(m.declaration), client) << m.declaration;
    }
  }
}

// One covered pixel: source channel s under overlay channel o at a fraction.
TEST_F(Composite, FractionBecomesAWeightOf256) {
  struct Case {
    double fraction;
    uint32_t source, overlay, blended;
  } cases[] = {
      {0.0, 0x000000, 0xFFFFFF, 0x000000},
      {0.5, 0x000000, 0xFFFFFF, 0x7F7F7F},    // f = 128: 255 × 128 >> 8 = 127
      {0.999, 0x000000, 0xFFFFFF, 0xFEFEFE},  // f = 255, not 256
      {1.0, 0x000000, 0xFFFFFF, 0xFFFFFF},    // f = 256: the overlay itself
      {0.3, 0xC8C8C8, 0x646464, 0xAAAAAA},    // f = 76: (100 × 76 + 200 × 180) >> 8 = 170
      {0.5, 0x102030, 0x302010, 0x202020},    // channels blended separately
      {-0.0, 0x123456, 0xFFFFFF, 0x123456},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "fraction " << c.fraction);
    for (int32_t depth : {24, 32}) {
      Obj src = pictureOf(host(), 1, 1, depth, {c.source});
      Obj over = pictureOf(host(), 1, 1, depth, {c.overlay});
      Obj out = (*composite)(src, over, c.fraction, 0, 0);
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(lastError(), 0);
      EXPECT_EQ(host().info(out).depth, depth);
      EXPECT_EQ(host().pixel(out, 0, 0), c.blended) << "depth " << depth;
    }
  }
}

// Result column x, row y shows overlay pixel (x - left, y - top); the rest of
// the picture is copied. Source pixels carry a top byte, which copies keep
// and blended pixels lose.
TEST_F(Composite, Placement) {
  const std::vector<uint32_t> source = {0xEE000000, 0xEE000001, 0xEE000002, 0xEE000003,  //
                                        0xEE000010, 0xEE000011, 0xEE000012, 0xEE000013,  //
                                        0xEE000020, 0xEE000021, 0xEE000022, 0xEE000023};
  const std::vector<uint32_t> overlay = {0x99AA0000, 0x99AA0001, 0x99AA0002,  //
                                         0x99AA0010, 0x99AA0011, 0x99AA0012};
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    const char *what;
    int32_t left, top;
    std::vector<uint32_t> expected;
  } cases[] = {
      {"inside", 1, 1,
       {0xEE000000, 0xEE000001, 0xEE000002, 0xEE000003,  //
        0xEE000010, 0x00AA0000, 0x00AA0001, 0x00AA0002,  //
        0xEE000020, 0x00AA0010, 0x00AA0011, 0x00AA0012}},
      {"left of the picture: overlay columns 0 and 1 unused", -2, 0,
       {0x00AA0002, 0xEE000001, 0xEE000002, 0xEE000003,  //
        0x00AA0012, 0xEE000011, 0xEE000012, 0xEE000013,  //
        0xEE000020, 0xEE000021, 0xEE000022, 0xEE000023}},
      {"cut at the right and bottom edges", 3, 2,
       {0xEE000000, 0xEE000001, 0xEE000002, 0xEE000003,  //
        0xEE000010, 0xEE000011, 0xEE000012, 0xEE000013,  //
        0xEE000020, 0xEE000021, 0xEE000022, 0x00AA0000}},
      {"above the picture", 0, -1,
       {0x00AA0010, 0x00AA0011, 0x00AA0012, 0xEE000003,  //
        0xEE000010, 0xEE000011, 0xEE000012, 0xEE000013,  //
        0xEE000020, 0xEE000021, 0xEE000022, 0xEE000023}},
      {"left = W", 4, 0, source},
      {"top = H", 0, 3, source},
      {"left = -OW", -3, 0, source},
      {"top = -OH", 0, -2, source},
      {"far right and below", kMax, kMax, source},
      {"far left and above", kMin, kMin, source},
      {"far left, rows covered", kMin, 0, source},
  };
  Obj src = pictureOf(host(), 4, 3, 32, source);
  Obj over = pictureOf(host(), 3, 2, 32, overlay);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Obj out = (*composite)(src, over, 1.0, c.left, c.top);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(storedPixels(host(), out), c.expected);
  }
  EXPECT_EQ(storedPixels(host(), src), source) << "the source is never changed";

  // An overlay larger than the picture on every side.
  Obj big = host().picture(6, 5, 32);
  host().fill(big, 0x00123456);
  Obj out = (*composite)(src, big, 1.0, -1, -1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), std::vector<uint32_t>(12, 0x00123456));
}

// 16-bit pictures blend their 5-bit fields directly; a blended pixel has bit
// 15 clear, a copied one keeps it. With an overlay of another depth the
// pixels go through the codec, and copies still keep bit 15.
TEST_F(Composite, SixteenBits) {
  Obj src = pictureOf(host(), 2, 1, 16, {0x8000, 0x8000 | (31u << 10) | (10u << 5) | 3u});
  Obj over = pictureOf(host(), 1, 1, 16, {0x8000 | (31u << 10) | (31u << 5) | 31u});
  Obj out = (*composite)(src, over, 0.5, 0, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  // 31 × 128 >> 8 = 15 in each field.
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{(15u << 10) | (15u << 5) | 15u, 0xFD43u}));

  // Blended through the codec: the same arithmetic on 8-bit channels, cut to
  // 5 bits: (248 × 96 + 0 × 160) >> 8 = 93, stored as 11.
  Obj over24 = pictureOf(host(), 1, 1, 24, {0xF8F8F8});
  out = (*composite)(src, over24, 0.375, 0, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{(11u << 10) | (11u << 5) | 11u, 0xFD43u}));
}

// An 8-bit source gives a 16-bit result in which every pixel, covered or
// not, is its colour cut to 5-bit channels; sub-byte sources read black.
TEST_F(Composite, ResultDepths) {
  Obj pal = host().picture(2, 1, 8);
  host().setPalette(pal, {0x0F1F2F, 0xFFFFFF});
  host().setPixel(pal, 1, 0, 1);
  Obj over = pictureOf(host(), 1, 1, 32, {0x00FF0000});
  Obj out = (*composite)(pal, over, 1.0, 1, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{(1u << 10) | (3u << 5) | 5u, 31u << 10}));

  Obj bits = host().picture(2, 1, 4);
  host().fill(bits, 15);
  out = (*composite)(bits, over, 0.5, 0, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{15u << 10, 0}));

  // An 8-bit overlay is read through its colour table.
  Obj src = pictureOf(host(), 1, 1, 24, {0x000000});
  Obj palOver = host().picture(1, 1, 8);
  host().setPalette(palOver, {0x10FF80});
  out = (*composite)(src, palOver, 1.0, 0, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 24);
  EXPECT_EQ(host().pixel(out, 0, 0), 0x10FF80u);
}

// The overlay's own mask weighs it where source and overlay are both 32 or
// both 24 bits: w = (255 - m) × f / 255, m the mask colour's red channel.
TEST_F(Composite, OverlayMask) {
  for (int32_t depth : {32, 24}) {
    for (int32_t maskDepth : {32, 8}) {
      SCOPED_TRACE("depth " + std::to_string(depth) + " mask depth " + std::to_string(maskDepth));
      Obj src = pictureOf(host(), 3, 2, depth, std::vector<uint32_t>(6, 0x000000));
      Obj over = pictureOf(host(), 3, 2, depth, std::vector<uint32_t>(6, 0xFFFFFF));
      Obj mask = host().addMask(over, maskDepth);
      const uint32_t white = maskDepth == 32 ? 0xFFFFFF : 255, grey = maskDepth == 32 ? 0x808080 : 128;
      host().fill(mask, white);
      host().setPixel(mask, 1, 0, 0);     // opaque
      host().setPixel(mask, 2, 1, grey);  // w = 127 × 256 / 255 = 127: 255 × 127 >> 8 = 126
      Obj out = (*composite)(src, over, 1.0, 0, 0);
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(storedPixels(host(), out),
                (std::vector<uint32_t>{0x000000, 0xFFFFFF, 0x000000, 0x000000, 0x000000, 0x7E7E7E}));
      // At fraction 0.5 the opaque pixel gets f = 128, the grey one 63.
      out = (*composite)(src, over, 0.5, 0, 0);
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(host().pixel(out, 1, 0), 0x7F7F7Fu);
      EXPECT_EQ(host().pixel(out, 2, 1), 0x3E3E3Eu);
      // The mask is read at overlay coordinates.
      out = (*composite)(src, over, 1.0, -1, 1);
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(storedPixels(host(), out),
                (std::vector<uint32_t>{0x000000, 0x000000, 0x000000, 0xFFFFFF, 0x000000, 0x000000}));
    }
  }

  // Only the red channel counts: a red mask pixel is transparent.
  Obj src = pictureOf(host(), 2, 1, 32, {0, 0});
  Obj over = pictureOf(host(), 2, 1, 32, {0xFFFFFF, 0xFFFFFF});
  Obj mask = host().addMask(over, 32);
  host().setPixel(mask, 0, 0, 0xFF0000);
  host().setPixel(mask, 1, 0, 0x00FFFF);
  Obj out = (*composite)(src, over, 1.0, 0, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x000000, 0xFFFFFF}));
}

// Any other pair of depths ignores the mask and blends the whole overlay.
TEST_F(Composite, MaskIgnoredOnOtherPaths) {
  struct Case {
    int32_t source, overlay;
    uint32_t white;
  } cases[] = {{16, 16, 0x7FFF}, {32, 24, 0xFFFFFF}, {24, 32, 0xFFFFFF}, {16, 32, 0x7FFF}};
  for (const Case &c : cases) {
    SCOPED_TRACE("source " + std::to_string(c.source) + " overlay " + std::to_string(c.overlay));
    Obj src = host().picture(2, 2, c.source);
    host().fill(src, 0);
    Obj over = host().picture(2, 2, c.overlay);
    host().fill(over, c.overlay == 16 ? 0x7FFF : 0xFFFFFF);
    host().fill(host().addMask(over, 8), 255);  // wholly transparent
    Obj out = (*composite)(src, over, 1.0, 0, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(storedPixels(host(), out), std::vector<uint32_t>(4, c.white));
  }
}

// Asking whether the overlay has a mask never makes one.
TEST_F(Composite, NeverMakesAMask) {
  Obj src = host().picture(2, 2, 32);
  Obj over = host().picture(2, 2, 32);
  ASSERT_NE((*composite)(src, over, 0.5, 0, 0), nullptr);
  EXPECT_EQ(host().mask(over), nullptr);
  EXPECT_EQ(host().mask(src), nullptr);
}

TEST_F(Composite, Failures) {
  Obj src = host().picture(3, 3, 24);
  Obj over = host().picture(2, 2, 24);
  Obj lockedSrc = host().picture(3, 3, 24);
  host().setLockBehaviour(lockedSrc, LockBehaviour::CannotLock);
  Obj brokenOver = host().picture(2, 2, 32, {Kind::Packed, false});
  host().setLockBehaviour(brokenOver, LockBehaviour::BrokenHandle);
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();

  struct Case {
    const char *what;
    Obj pic, overlay;
    double fraction;
    int32_t code;
  } cases[] = {
      {"nil picture", nullptr, over, 0.5, 2},
      {"nil picture and a bad fraction", nullptr, nullptr, 2.0, 2},
      {"nil overlay", src, nullptr, 0.5, 13},
      {"nil overlay and a bad fraction", src, nullptr, -1.0, 13},
      {"fraction below 0", src, over, -0.0001, 15},
      {"fraction above 1", src, over, 1.0001, 15},
      {"fraction NaN", src, over, nan, 15},
      {"fraction infinite", src, over, inf, 15},
      {"fraction minus infinity", src, over, -inf, 15},
      {"bad fraction before locking", lockedSrc, over, 1.5, 15},
      {"source cannot be locked", lockedSrc, over, 0.5, 4},
      {"source before overlay", lockedSrc, brokenOver, 0.5, 4},
      {"overlay cannot be locked", src, brokenOver, 0.5, 14},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ((*composite)(c.pic, c.overlay, c.fraction, 0, 0), nullptr);
    EXPECT_EQ(lastError(), c.code);
  }

  host().failCallOf("newPicture", 1);
  EXPECT_EQ((*composite)(src, over, 0.5, 0, 0), nullptr);
  EXPECT_EQ(lastError(), 6);
  host().clearFaults();
  EXPECT_NE((*composite)(src, over, 0.5, 0, 0), nullptr);
  EXPECT_EQ(lastError(), 0) << "success clears an earlier code";
}

// An overlay that reports a mask which then cannot be had fails the call:
// blending it whole would paint its transparent parts.
TEST_F(Composite, MaskThatCannotBeHad) {
  Obj src = host().picture(2, 2, 32);
  Obj over = host().picture(2, 2, 32);
  host().addMask(over, 8);
  host().failCallOf("REALGetPictureMask", 2);  // the first call only asks
  EXPECT_EQ((*composite)(src, over, 0.5, 0, 0), nullptr);
  EXPECT_EQ(lastError(), 14);
  host().clearFaults();

  host().setLockBehaviour(host().mask(over), LockBehaviour::CannotLock);
  EXPECT_EQ((*composite)(src, over, 0.5, 0, 0), nullptr);
  EXPECT_EQ(lastError(), 14);
}

TEST_F(Composite, FaultSweep) {
  Obj src = nullptr, over = nullptr;
  auto setup = [&] {
    src = pictureOf(host(), 3, 2, 32, {1, 2, 3, 4, 5, 6});
    over = pictureOf(host(), 2, 2, 32, {7, 8, 9, 10});
    host().fill(host().addMask(over, 8), 100);
  };
  Obj out = nullptr;
  auto check = [&](int64_t, bool) {
    if (out != nullptr) {
      EXPECT_EQ(lastError(), 0);
    } else {
      int32_t code = lastError();
      EXPECT_TRUE(code == 4 || code == 14 || code == 6) << "code " << code;
    }
  };
  int64_t calls = faultSweep(host(), setup, [&] { out = (*composite)(src, over, 0.7, 1, 0); }, check);
  EXPECT_GE(calls, 5);
}

}  // namespace
}  // namespace kvt::test
