// Gamma tone curves in a selection and through a mask, called through their
// registered declarations.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

constexpr uint32_t grey(uint32_t v) { return v * 0x010101u; }
const double kNaN = std::numeric_limits<double>::quiet_NaN();

class Gamma : public PluginTest {
 protected:
  using Adjust = Obj(Obj, Obj, uint32_t, double, double, double);
  standin::Member<Adjust> adjust() { return host().member<Adjust>("picture", decl::kAdjustGamma); }
  standin::Member<Adjust> masked() { return host().member<Adjust>("picture", decl::kAdjustGammaWithMask); }
};

TEST_F(Gamma, ToneCurves) {
  // Every channel value 0 to 255 in one row, the curve applied to all three
  // channels around a grey centre.
  struct Case {
    uint32_t centre;
    double factor;
    std::vector<std::pair<uint32_t, uint32_t>> points;
  } cases[] = {
      // m = 385, b = -32897: the truncations leave full intensity one short.
      {128, 0.5, {{0, 0}, {100, 50}, {128, 64}, {129, 65}, {200, 172}, {254, 253}, {255, 254}}},
      // m = 421, b = -42116.
      {100, 0.0, {{0, 0}, {50, 0}, {100, 0}, {101, 1}, {128, 45}, {200, 164}, {255, 254}}},
      {128, 2.0, {{1, 2}, {64, 128}, {127, 254}, {128, 255}, {200, 255}, {255, 255}}},
      // Centre 0: the upper segment is the identity line.
      {0, 0.3, {{0, 0}, {1, 1}, {99, 99}, {255, 255}}},
      {254, 0.5, {{253, 126}, {254, 127}, {255, 255}}},
      // 65280 × 200 × -256 passes 32 bits; m = 1186, b = -237381.
      {200, 0.0, {{199, 0}, {200, 0}, {201, 3}, {220, 91}, {255, 254}}},
      // A white centre has no upper segment: every value is on the lower one.
      {255, 0.5, {{0, 0}, {100, 50}, {255, 127}}},
      {255, 2.0, {{100, 200}, {200, 255}, {255, 255}}},
      {255, 1.0, {{7, 7}, {255, 255}}},
      {77, 255.0, {{0, 0}, {1, 255}, {77, 255}, {78, 255}, {255, 255}}},
  };
  std::vector<uint32_t> ramp(256);
  for (uint32_t v = 0; v < 256; ++v) ramp[v] = grey(v);
  Obj src = pictureOf(host(), 256, 1, 24, ramp);
  for (const Case &c : cases) {
    Obj out = adjust()(src, nullptr, grey(c.centre), c.factor, c.factor, c.factor);
    ASSERT_NE(out, nullptr);
    for (auto [in, expected] : c.points)
      EXPECT_EQ(host().pixel(out, static_cast<int32_t>(in), 0), grey(expected))
          << "centre " << c.centre << " factor " << c.factor << " channel " << in;
  }
}

TEST_F(Gamma, EachChannelHasItsOwnCurve) {
  // Centre (128, 100, 0), top byte ignored; factors 0.5, 0 and 3.0. Red and
  // green follow the curves above; blue around 0 is the identity.
  Obj src = pictureOf(host(), 1, 1, 32, {0x99C8804D});
  Obj out = adjust()(src, nullptr, 0xEE806400, 0.5, 0.0, 3.0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().pixel(out, 0, 0), 0x00AC2D4Du);  // (172, 45, 77), top byte 0
  EXPECT_EQ(lastError(), 0);
}

TEST_F(Gamma, SelectionAndDepths) {
  // Factor 0.5 around 128 on the selected pixel (1, 0) only: 200 becomes 172.
  // Unselected pixels go through the codec: a 32-bit one keeps its whole
  // word, a 16-bit one loses bit 15.
  struct Case {
    int32_t depth;
    uint32_t stored, copied, changed;
  } cases[] = {
      {32, 0x5AC8C8C8, 0x5AC8C8C8, 0x00ACACAC},
      {24, 0xC8C8C8, 0xC8C8C8, 0xACACAC},
      {16, 0xE739, 0x6739, 0x56B5},  // 25 << 3 = 200 → 172 → 21
  };
  for (const Case &c : cases) {
    for (const PictureOptions &form : allPictureForms()) {
      SCOPED_TRACE(std::to_string(c.depth) + " bits, " + formName(form));
      Obj src = pictureOf(host(), 3, 2, c.depth, std::vector<uint32_t>(6, c.stored), form);
      Obj out = adjust()(src, rect(1, -1, 1, 2), 0x808080, 0.5, 0.5, 0.5);
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(host().info(out).depth, c.depth);
      EXPECT_EQ(storedPixels(host(), out),
                (std::vector<uint32_t>{c.copied, c.changed, c.copied, c.copied, c.copied, c.copied}));
    }
  }
  // An 8-bit source gives a 16-bit result from its colour table.
  Obj pal = pictureOf(host(), 2, 1, 8, {1, 0});
  host().setPalette(pal, {0x000000, 0xC8C8C8});
  Obj out = adjust()(pal, nullptr, 0x808080, 0.5, 0.5, 0.5);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x56B5, 0x0000}));
}

TEST_F(Gamma, FactorsOfOneLeaveColoursAlone) {
  Obj src = pictureOf(host(), 3, 1, 24, {0x000000, 0x123456, 0xFFFFFF});
  Obj out = adjust()(src, nullptr, 0x4080C0, 1.0, 1.0, 1.0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(pixelDifferences(host(), out, src), "");
}

TEST_F(Gamma, ArgumentChecksInOrder) {
  Obj src = pictureOf(host(), 2, 2, 24, {1, 2, 3, 4});
  struct Case {
    bool nilSource;
    double r, g, b;
    int32_t code;
  } cases[] = {
      {false, 255.0, 0.0, 1.0, 0},   {false, 255.01, 1.0, 1.0, 40}, {false, -1.0, 1.0, 1.0, 40},
      {false, 1.0, 256.0, 1.0, 41},  {false, 1.0, 1.0, -0.5, 42},   {false, kNaN, kNaN, 1.0, 40},
      {false, 1.0, kNaN, 1.0, 41},   {false, 1.0, 1.0, kNaN, 42},   {true, -1.0, 1.0, 1.0, 2},
  };
  for (const Case &c : cases) {
    Obj out = adjust()(c.nilSource ? nullptr : src, nullptr, 0x808080, c.r, c.g, c.b);
    EXPECT_EQ(out == nullptr, c.code != 0) << c.r << " " << c.g << " " << c.b;
    EXPECT_EQ(lastError(), c.code) << c.r << " " << c.g << " " << c.b;
  }
  EXPECT_EQ(adjust()(src, rect(-3, 0, 3, 2), 0, 1.0, 1.0, 1.0), nullptr);
  EXPECT_EQ(lastError(), 38);

  Obj locked = pictureOf(host(), 2, 2, 24, {1, 2, 3, 4});
  host().setLockBehaviour(locked, LockBehaviour::BrokenHandle);
  EXPECT_EQ(adjust()(locked, rect(-3, 0, 3, 2), 0, 1.0, 1.0, 1.0), nullptr);
  EXPECT_EQ(lastError(), 4);

  host().failCallOf("newPicture", 1);
  EXPECT_EQ(adjust()(src, nullptr, 0, 1.0, 1.0, 1.0), nullptr);
  EXPECT_EQ(lastError(), 6);
}

TEST_F(Gamma, MaskWeights) {
  // Centre 128, factor 0.5: T = 64 over c = 128.
  Obj src = pictureOf(host(), 4, 1, 24, std::vector<uint32_t>(4, grey(128)));
  Obj mask = pictureOf(host(), 4, 1, 24, {grey(255), grey(128), grey(0), 0x0000FF});
  Obj out = masked()(src, mask, 0x808080, 0.5, 0.5, 0.5);
  ASSERT_NE(out, nullptr);
  // (64 × 128 + 128 × 127) / 255 = 95; only the blue byte weighs.
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{grey(64), grey(95), grey(128), grey(64)}));

  Obj bits = pictureOf(host(), 4, 1, 4, {15, 15, 15, 15});
  Obj same = masked()(src, bits, 0x808080, 0.5, 0.5, 0.5);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(pixelDifferences(host(), same, src), "");
}

TEST_F(Gamma, MaskChecksInOrder) {
  Obj src = pictureOf(host(), 2, 2, 24, {1, 2, 3, 4});
  Obj mask = host().picture(2, 2, 8);
  Obj small = host().picture(1, 2, 32);
  Obj odd = host().picture(2, 2, 15, {Kind::Packed, false});
  Obj oddSmall = host().picture(2, 3, 15, {Kind::Packed, false});
  Obj unlockable = host().picture(2, 2, 8);
  host().setLockBehaviour(unlockable, LockBehaviour::OtherKind);
  struct Case {
    Obj pic, mask;
    double blue;
    int32_t code;
  } cases[] = {
      {nullptr, mask, 1.0, 2}, {nullptr, nullptr, -1.0, 2}, {src, nullptr, -1.0, 8}, {src, mask, -1.0, 42},
      {src, unlockable, 1.0, 9}, {src, small, 1.0, 10},    {src, oddSmall, 1.0, 11}, {src, odd, 1.0, 11},
      {src, mask, 1.0, 0},
  };
  for (const Case &c : cases) {
    Obj out = masked()(c.pic, c.mask, 0, 1.0, 1.0, c.blue);
    EXPECT_EQ(out == nullptr, c.code != 0) << "expected " << c.code;
    EXPECT_EQ(lastError(), c.code);
  }
}

TEST_F(Gamma, FaultSweeps) {
  const std::vector<uint32_t> pixels = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0xFFFFFF};
  Obj src = nullptr, mask = nullptr, result = nullptr;
  auto setup = [&] {
    src = pictureOf(host(), 3, 2, 16, pixels, {Kind::Packed, true});
    mask = pictureOf(host(), 3, 2, 24, pixels);
  };
  auto expectCodes = [&](std::vector<int32_t> codes) {
    return [&, codes](int64_t n, bool) {
      int32_t code = lastError();
      if (result == nullptr) {
        EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << "code " << code << " at call " << n;
      } else {
        EXPECT_EQ(code, 0) << "at call " << n;
      }
    };
  };
  faultSweep(host(), setup, [&] { result = adjust()(src, rect(0, 1, 2, 1), 0x808080, 2.0, 0.5, 0.0); },
             expectCodes({4, 6}));
  faultSweep(host(), setup, [&] { result = masked()(src, mask, 0xC8C8C8, 2.0, 0.5, 0.0); }, expectCodes({4, 6, 9}));
}

}  // namespace
}  // namespace kvt::test
