// KVT_AdjustRGB and KVT_AdjustRGBWithMask with a KVT_ColorMatrix: the
// fixed-point transform, the result depth, selections, masks, the order of
// the checks and every host failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <limits>
#include <vector>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

using Nine = std::vector<double>;
using Pixels = std::vector<uint32_t>;
const Nine kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

class MatrixTransformTest : public PluginTest {
 protected:
  Obj matrix(const Nine &e) {
    Obj m = host().instance("KVT_ColorMatrix");
    auto set = host().memberSetter<void(Obj, int32_t, int32_t, double)>("KVT_ColorMatrix", decl::kMatrixValue);
    for (int32_t k = 0; k < 9; ++k) set(m, k / 3, k % 3, e[static_cast<size_t>(k)]);
    return m;
  }
  Nine elements(Obj m) {
    auto get = host().member<double(Obj, int32_t, int32_t)>("KVT_ColorMatrix", decl::kMatrixValue);
    Nine e;
    for (int32_t k = 0; k < 9; ++k) e.push_back(get(m, k / 3, k % 3));
    return e;
  }
  Obj adjust(Obj p, Obj r, Obj cm) {
    return host().member<Obj(Obj, Obj, Obj)>("picture", decl::kAdjustRGBMatrix)(p, r, cm);
  }
  Obj adjustWithMask(Obj p, Obj mask, Obj cm) {
    return host().member<Obj(Obj, Obj, Obj)>("picture", decl::kAdjustRGBMatrixWithMask)(p, mask, cm);
  }
  // The stored pixels of a result, which is released.
  Pixels take(Obj result) {
    if (result == nullptr) return {};
    Pixels p = storedPixels(host(), result);
    host().release(result);
    return p;
  }
  Obj grey(int32_t w, int32_t h, uint32_t level, int32_t depth = 24) {
    Obj m = host().picture(w, h, depth, {Kind::Packed, false});
    host().fill(m, depth == 24 ? level * 0x010101u : level);
    return m;
  }
};

// 24-bit stored values are the colours themselves.
const Pixels kSource = {0x0A141E, 0xFF0000, 0x0180FF, 0xC86432};

struct MatrixCase {
  const char *name;
  Nine m;
  Pixels expected;
};

TEST_F(MatrixTransformTest, TransformsEveryPixelByTheFixedPointMatrix) {
  const MatrixCase cases[] = {
      {"identity", kIdentity, kSource},
      {"half", {0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5}, {0x050A0F, 0x7F0000, 0x00407F, 0x643219}},
      {"negative", {-1, 0, 0, 0, -1, 0, 0, 0, -1}, {0, 0, 0, 0}},
      {"double", {2, 0, 0, 0, 2, 0, 0, 0, 2}, {0x14283C, 0xFF0000, 0x02FFFF, 0xFFC864}},
      {"all ones", {1, 1, 1, 1, 1, 1, 1, 1, 1}, {0x3C3C3C, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
      {"swap red and blue", {0, 0, 1, 0, 1, 0, 1, 0, 0}, {0x1E140A, 0x0000FF, 0xFF8001, 0x3264C8}},
      {"below one step", {0.0009, 0.0009, 0.0009, -0.0009, -0.0009, -0.0009, 0.0009, 0, 0}, {0, 0, 0, 0}},
      // red' = (R·1024 − G·512) / 1024: 1 − 64 = −63 clamps to 0.
      {"green takes from red", {1, 0, 0, -0.5, 1, 0, 0, 0, 1}, {0x00141E, 0xFF0000, 0x0080FF, 0x966432}},
      // 0.3 is 307/1024: 10 → 2, 255 → 76, 200 → 59, where exact thirds would round up.
      {"truncated coefficient", {0.3, 0, 0, 0, 1, 0, 0, 0, 1}, {0x02141E, 0x4C0000, 0x0080FF, 0x3B6432}},
  };
  for (const MatrixCase &c : cases) {
    SCOPED_TRACE(c.name);
    Obj p = pictureOf(host(), 2, 2, 24, kSource);
    Obj cm = matrix(c.m);
    EXPECT_EQ(take(adjust(p, nullptr, cm)), c.expected);
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(storedPixels(host(), p), kSource);  // the source never changes
    EXPECT_EQ(elements(cm), c.m);
  }
}

// The result keeps 16, 24 and 32 bits and makes 16 of anything else;
// pixels outside the selection are copied through the codec (a 32-bit one
// keeps its top byte, a 16-bit one loses bit 15).
TEST_F(MatrixTransformTest, ResultDepthAndCopiedPixels) {
  struct Case {
    int32_t depth;
    Pixels stored;
    int32_t resultDepth;
    Pixels expected;  // left pixel selected and swapped red/blue; right one copied
  };
  const Case cases[] = {
      {32, {0xFF0A141E, 0x7F0A141E}, 32, {0x001E140A, 0x7F0A141E}},
      {24, {0x0A141E, 0x0A141E}, 24, {0x1E140A, 0x0A141E}},
      {16, {0xFC00, 0x801F}, 16, {0x001F, 0x001F}},
      {8, {0, 1}, 16, {0x1882, 0x7FFF}},  // palette 0x102030 (swapped 0x302010) and white
      {4, {3, 15}, 16, {0, 0}},
      {2, {1, 3}, 16, {0, 0}},
      {1, {1, 0}, 16, {0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("depth " + std::to_string(c.depth));
    Obj p = pictureOf(host(), 2, 1, c.depth, c.stored, {Kind::Packed, false});
    if (c.depth == 8) host().setPalette(p, {0x102030, 0xFFFFFF});
    Obj result = adjust(p, rect(0, 0, 1, 1), matrix({0, 0, 1, 0, 1, 0, 1, 0, 0}));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(host().info(result).depth, c.resultDepth);
    EXPECT_EQ(take(result), c.expected);
  }
}

TEST_F(MatrixTransformTest, SelectionIsClippedToThePicture) {
  Obj p = pictureOf(host(), 3, 3, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  Obj cm = matrix({0, 0, 1, 0, 1, 0, 1, 0, 0});  // blue byte to red
  EXPECT_EQ(take(adjust(p, rect(1, 1, 1, 1), cm)), (Pixels{1, 2, 3, 4, 0x050000, 6, 7, 8, 9}));
  EXPECT_EQ(take(adjust(p, rect(-3, 1, 5, 100), cm)), (Pixels{1, 2, 3, 0x040000, 0x050000, 6, 0x070000, 0x080000, 9}));
  Pixels all;
  for (uint32_t v = 1; v <= 9; ++v) all.push_back(v << 16);
  EXPECT_EQ(take(adjust(p, rect(-10, -10, 100, 100), cm)), all);

  const int32_t empty[][4] = {{3, 0, 1, 1}, {0, 3, 2, 2}, {-5, 0, 5, 3}, {0, 0, 0, 3}, {1, 1, 3, -1}};
  for (const auto &r : empty) {
    EXPECT_EQ(adjust(p, rect(r[0], r[1], r[2], r[3]), cm), nullptr);
    EXPECT_EQ(lastError(), 38);
  }
}

struct CodeCase {
  const char *name;
  bool pic, mask, cm;
  int32_t code;
};

// A nil matrix replaces the code of a nil picture or mask.
TEST_F(MatrixTransformTest, NilArguments) {
  Obj p = host().picture(2, 2, 24);
  Obj mask = host().picture(2, 2, 8);
  Obj cm = matrix(kIdentity);
  const CodeCase plain[] = {
      {"nil picture", false, true, true, 2},
      {"nil matrix", true, true, false, 24},
      {"both nil", false, true, false, 24},
  };
  for (const CodeCase &c : plain) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(adjust(c.pic ? p : nullptr, nullptr, c.cm ? cm : nullptr), nullptr);
    EXPECT_EQ(lastError(), c.code);
  }
  const CodeCase masked[] = {
      {"nil picture", false, true, true, 2},       {"nil picture and mask", false, false, true, 2},
      {"nil mask", true, false, true, 8},          {"nil matrix", true, true, false, 24},
      {"nil mask and matrix", true, false, false, 24}, {"nil picture and matrix", false, true, false, 24},
      {"all nil", false, false, false, 24},
  };
  for (const CodeCase &c : masked) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(adjustWithMask(c.pic ? p : nullptr, c.mask ? mask : nullptr, c.cm ? cm : nullptr), nullptr);
    EXPECT_EQ(lastError(), c.code);
  }
}

TEST_F(MatrixTransformTest, PicturesThatCannotBeLockedOrMade) {
  Obj cm = matrix(kIdentity);
  for (LockBehaviour b : {LockBehaviour::CannotLock, LockBehaviour::BrokenHandle, LockBehaviour::OtherKind}) {
    for (Kind kind : {Kind::Section, Kind::Packed}) {
      Obj p = host().picture(2, 2, 24, {kind, false});
      host().setLockBehaviour(p, b);
      // The source is locked before the selection is worked out.
      EXPECT_EQ(adjust(p, rect(5, 5, 1, 1), cm), nullptr);
      EXPECT_EQ(lastError(), 4);
      EXPECT_EQ(adjustWithMask(p, host().picture(2, 2, 8), cm), nullptr);
      EXPECT_EQ(lastError(), 4);

      Obj good = host().picture(2, 2, 24, {kind, false});
      Obj mask = host().picture(2, 2, 8, {kind, false});
      host().setLockBehaviour(mask, b);
      EXPECT_EQ(adjustWithMask(good, mask, cm), nullptr);
      EXPECT_EQ(lastError(), 9);
    }
  }
  Obj p = host().picture(2, 2, 32);
  host().failCallOf("newPicture", 1);
  EXPECT_EQ(adjust(p, nullptr, cm), nullptr);
  EXPECT_EQ(lastError(), 6);
  host().failCallOf("newPicture", 1);
  EXPECT_EQ(adjustWithMask(p, grey(2, 2, 255), cm), nullptr);
  EXPECT_EQ(lastError(), 6);
  host().clearFaults();
  EXPECT_NE(take(adjust(p, nullptr, cm)), Pixels{});
  EXPECT_EQ(lastError(), 0);
}

// Size and depth are both tested; a depth that is not accepted wins.
TEST_F(MatrixTransformTest, MasksOfTheWrongSizeOrDepth) {
  Obj p = host().picture(3, 2, 24);
  Obj cm = matrix(kIdentity);
  struct Case {
    int32_t w, h, depth;
    int32_t code;
  };
  const Case cases[] = {{3, 3, 16, 10}, {2, 2, 8, 10}, {3, 2, 15, 11}, {4, 4, 15, 11}, {3, 2, 12, 11}};
  for (const Case &c : cases) {
    Obj mask = host().picture(c.w, c.h, c.depth, {Kind::Packed, false});
    EXPECT_EQ(adjustWithMask(p, mask, cm), nullptr);
    EXPECT_EQ(lastError(), c.code) << c.w << "x" << c.h << "x" << c.depth;
  }
}

TEST_F(MatrixTransformTest, MaskWeightsBlendTheTransformedColour) {
  Obj p = pictureOf(host(), 2, 2, 24, kSource);
  Obj swap = matrix({0, 0, 1, 0, 1, 0, 1, 0, 0});
  // Black masks, and masks of 1, 2 or 4 bits, leave the source colours.
  for (Obj mask : {grey(2, 2, 0), grey(2, 2, 1, 1), grey(2, 2, 3, 2), grey(2, 2, 15, 4), grey(2, 2, 0, 8)})
    EXPECT_EQ(take(adjustWithMask(p, mask, swap)), kSource);
  // A white mask gives the plain transform.
  EXPECT_EQ(take(adjustWithMask(p, grey(2, 2, 255), swap)), take(adjust(p, nullptr, swap)));

  // (T × w + c × (255 − w)) / 255: (255, 0, 0) swapped at weight 128 gives
  // red (0 + 255 × 127) / 255 = 127 and blue (255 × 128) / 255 = 128.
  Obj red = pictureOf(host(), 1, 1, 24, {0xFF0000});
  EXPECT_EQ(take(adjustWithMask(red, grey(1, 1, 128), swap)), (Pixels{0x7F0080}));
  // T enters the blend unclamped: 150 doubled is 300, (300 × 128 + 150 × 127) / 255 = 225.
  Obj mid = pictureOf(host(), 1, 1, 24, {0x969696});
  EXPECT_EQ(take(adjustWithMask(mid, grey(1, 1, 128), matrix({2, 0, 0, 0, 2, 0, 0, 0, 2}))), (Pixels{0xE1E1E1}));
  // T truncates toward zero: −512 / 1024 is 0, not −1, so red is
  // (0 + 255 × 254) / 255 = 254 at weight 1.
  Obj px = pictureOf(host(), 1, 1, 24, {0xFF0100});
  EXPECT_EQ(take(adjustWithMask(px, grey(1, 1, 1), matrix({0, 0, 0, -0.5, 1, 0, 0, 0, 1}))), (Pixels{0xFE0100}));
}

// The weight is the blue byte of the mask's colour at every mask depth.
TEST_F(MatrixTransformTest, WeightsFromEveryMaskDepth) {
  Obj p = pictureOf(host(), 1, 1, 24, {0xFF0000});
  Obj swap = matrix({0, 0, 1, 0, 1, 0, 1, 0, 0});
  struct Case {
    int32_t depth;
    uint32_t stored;
    uint32_t expected;
  };
  const Case cases[] = {
      {32, 0xFFFFFF80, 0x7F0080},  // the low byte
      {24, 0x000080, 0x7F0080},
      {16, 0x7FFF, 0x0700F8},  // weight 248: red (255 × 7) / 255, blue 248
      {8, 128, 0x7F0080},      // through the grey colour table
  };
  for (const Case &c : cases) {
    Obj mask = host().picture(1, 1, c.depth);
    host().setPixel(mask, 0, 0, c.stored);
    EXPECT_EQ(take(adjustWithMask(p, mask, swap)), (Pixels{c.expected})) << c.depth;
  }
}

// Elements whose value × 1024 does not fit 32 bits saturate, NaN counts as
// 0, and channel sums never overflow.
TEST_F(MatrixTransformTest, ExtremeElementsSaturate) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  Obj p = pictureOf(host(), 2, 1, 24, {0x010000, 0xFFFFFF});
  struct Case {
    const char *name;
    Nine m;
    Pixels plain;
  };
  const Case cases[] = {
      // 2^31 saturates to 2^31 − 1: red 1 gives 2097151, clamped to 255.
      {"just beyond", {2097152.0, 0, 0, 0, 0, 0, 0, 0, 0}, {0xFF0000, 0xFF0000}},
      {"huge", {1e300, 0, 0, 0, 0, 0, 0, 0, 0}, {0xFF0000, 0xFF0000}},
      {"infinite", {inf, 0, 0, 0, 0, 0, 0, 0, 0}, {0xFF0000, 0xFF0000}},
      {"negative huge", {-1e300, 0, 0, 0, 1, 0, 0, 0, 1}, {0x000000, 0x00FFFF}},
      {"NaN", {nan, 0, 0, 0, 1, 0, 0, 0, nan}, {0x000000, 0x00FF00}},
      // 3 × 255 × 3072000 overflows 32 bits; the sum is taken wide.
      {"large sums", {3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000}, {0xFFFFFF, 0xFFFFFF}},
      {"cancelling sums", {3000, 0, 0, -3000, 1, 0, 0, 0, 1}, {0xFF0000, 0x00FFFF}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Obj cm = matrix(c.m);
    EXPECT_EQ(take(adjust(p, nullptr, cm)), c.plain);
    EXPECT_EQ(take(adjustWithMask(p, grey(2, 1, 255), cm)), c.plain);
  }
  // A saturated coefficient at weight 1: (2097151 + 1 × 254) / 255 clamps to 255.
  Obj one = pictureOf(host(), 1, 1, 24, {0x010000});
  EXPECT_EQ(take(adjustWithMask(one, grey(1, 1, 1), matrix({2097152.0, 0, 0, 0, 0, 0, 0, 0, 0}))),
            (Pixels{0xFF0000}));
}

// The formula, computed here in 64 bits, on random colours and weights for
// coefficients up to and beyond the point where 32-bit sums would overflow.
TEST_F(MatrixTransformTest, MatchesTheFormulaOnRandomColours) {
  std::mt19937 rng(7);
  const int32_t w = 64, h = 4;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A column of magnitude sum 8421504 is the largest whose sums fit 32 bits.
    const int64_t limits[] = {2048, 4096, 8421504 / 3, 8421504 / 3 + 2, 20000000};
    int64_t limit = limits[round % 5];
    std::uniform_int_distribution<int64_t> kd(-limit, limit);
    int64_t k[9];
    Nine e;
    for (int64_t &v : k) {
      v = kd(rng);
      e.push_back(static_cast<double>(v) / 1024.0);  // exact: k is what the plugin will use
    }
    Pixels colours, weights;
    for (int32_t i = 0; i < w * h; ++i) {
      colours.push_back(static_cast<uint32_t>(rng()) & 0xFFFFFF);
      weights.push_back(static_cast<uint32_t>(rng()) & 0xFF);
    }
    Obj p = pictureOf(host(), w, h, 24, colours);
    Obj mask = pictureOf(host(), w, h, 8, weights);
    Obj cm = matrix(e);
    Pixels plain, blended;
    for (int32_t i = 0; i < w * h; ++i) {
      int64_t c[3] = {colours[i] >> 16 & 0xFF, colours[i] >> 8 & 0xFF, colours[i] & 0xFF};
      int64_t wt = weights[i];
      uint32_t a = 0, b = 0;
      for (int j = 0; j < 3; ++j) {
        int64_t t = (c[0] * k[j] + c[1] * k[3 + j] + c[2] * k[6 + j]) / 1024;
        int64_t m = (t * wt + c[j] * (255 - wt)) / 255;
        a = a << 8 | static_cast<uint32_t>(std::clamp<int64_t>(t, 0, 255));
        b = b << 8 | static_cast<uint32_t>(std::clamp<int64_t>(m, 0, 255));
      }
      plain.push_back(a);
      blended.push_back(b);
    }
    EXPECT_EQ(take(adjust(p, nullptr, cm)), plain);
    EXPECT_EQ(take(adjustWithMask(p, mask, cm)), blended);
  }
}

// Every fallible host call fails in turn: nil with the code of the open or
// create that failed, or the whole result.
TEST_F(MatrixTransformTest, FaultSweepOverBothMembers) {
  Obj cm = matrix({0, 0, 1, 0, 1, 0, 1, 0, 0});
  for (const PictureOptions &form : allPictureForms()) {
    SCOPED_TRACE(formName(form));
    host().setNewPictureKind(form.kind, form.topDown);
    Obj p = pictureOf(host(), 2, 2, 32, {0xFF0A141E, 1, 2, 3}, form);
    Obj mask = pictureOf(host(), 2, 2, 8, {255, 255, 255, 255}, form);
    Pixels plain = take(adjust(p, nullptr, cm));
    Pixels masked = take(adjustWithMask(p, mask, cm));
    ASSERT_EQ(plain, (Pixels{0x1E140A, 0x010000, 0x020000, 0x030000}));
    ASSERT_EQ(masked, plain);
    auto check = [&](const Pixels &expected, std::vector<int32_t> codes) {
      return [&, expected, codes](Obj result) {
        if (result == nullptr) {
          int32_t code = lastError();
          EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << "code " << code;
        } else {
          EXPECT_EQ(take(result), expected);
        }
      };
    };
    auto plainCheck = check(plain, {4, 6});
    auto maskCheck = check(masked, {4, 9, 6});
    int64_t n1 = faultSweep(host(), nullptr, [&] { plainCheck(adjust(p, rect(0, 0, 2, 2), cm)); }, nullptr);
    int64_t n2 = faultSweep(host(), nullptr, [&] { maskCheck(adjustWithMask(p, mask, cm)); }, nullptr);
    EXPECT_GE(n1, 2);
    EXPECT_GE(n2, 3);
  }
}

}  // namespace
}  // namespace kvt::test
