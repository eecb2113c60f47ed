// KVT_Convolute: a horizontal pass into an intermediate, then a vertical
// pass into the result, each filtering the selected pixels with a kernel,
// repeating edge pixels, dividing by the sum of the coefficients toward zero
// and clamping; the codes and the failure paths.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <random>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

using Pixels = std::vector<uint32_t>;
using ConvoluteFn = Obj(Obj, Obj, Obj, Obj);

uint32_t grey(uint32_t g) { return g * 0x010101u; }
Pixels greys(const std::vector<uint32_t> &levels) {
  Pixels out;
  for (uint32_t g : levels) out.push_back(grey(g));
  return out;
}

class Convolute : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    convolute.emplace(host().member<ConvoluteFn>("", decl::kConvolute));
  }
  Obj kernel(const std::vector<int32_t> &coefficients) {
    Obj k = host().instance("KVT_Convolution");
    host().member<void(Obj, Obj)>("KVT_Convolution", decl::kSetCoefficients)(k, host().intArray(coefficients));
    return k;
  }
  std::optional<standin::Member<ConvoluteFn>> convolute;
};

// A white pixel in black, kernels 1, 2, 1: 127 and 63 after the horizontal
// pass, 63, 31 and 15 after both.
TEST_F(Convolute, ImpulseThroughBothPasses) {
  Obj src = host().picture(7, 7, 24);
  host().setPixel(src, 3, 3, 0xFFFFFF);
  Obj k = kernel({1, 2, 1});
  Obj out = (*convolute)(src, nullptr, k, k);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(lastError(), 0);
  Pixels expected(49, 0);
  auto at = [&](int32_t x, int32_t y) -> uint32_t & { return expected[static_cast<size_t>(y * 7 + x)]; };
  at(3, 3) = grey(63);
  at(2, 3) = at(4, 3) = at(3, 2) = at(3, 4) = grey(31);
  at(2, 2) = at(4, 2) = at(2, 4) = at(4, 4) = grey(15);
  EXPECT_EQ(storedPixels(host(), out), expected);

  out = (*convolute)(src, nullptr, k, nullptr);
  ASSERT_NE(out, nullptr);
  std::fill(expected.begin(), expected.end(), 0);
  at(3, 3) = grey(127);
  at(2, 3) = at(4, 3) = grey(63);
  EXPECT_EQ(storedPixels(host(), out), expected);

  out = (*convolute)(src, nullptr, nullptr, k);
  ASSERT_NE(out, nullptr);
  std::fill(expected.begin(), expected.end(), 0);
  at(3, 3) = grey(127);
  at(3, 2) = at(3, 4) = grey(63);
  EXPECT_EQ(storedPixels(host(), out), expected) << "the vertical pass alone";
}

// One row filtered by the horizontal kernel alone.
TEST_F(Convolute, KernelsOnARow) {
  struct Case {
    const char *what;
    std::vector<int32_t> kernel;
    std::vector<uint32_t> in, out;
  };
  const Case cases[] = {
      // column 0: (p0 × 1 + p0 × 2 + p1 × 1) / 4, the edge pixel repeating
      {"edges repeat", {1, 2, 1}, {100, 20, 50, 40}, {80, 47, 40, 42}},
      {"width 1", {5}, {0, 7, 200, 255}, {0, 7, 200, 255}},
      {"width 1, negative", {-3}, {0, 7, 200, 255}, {0, 7, 200, 255}},
      // -1, 3, -1 sums to 1; below 0 becomes 0, above 255 becomes 255
      {"sharpening clamps", {-1, 3, -1}, {0, 100, 255, 255, 0}, {0, 45, 255, 255, 0}},
      // the sum is negative: the quotient is taken toward zero all the same
      {"negative sum", {1, -2, 0}, {10, 30, 50}, {10, 50, 70}},
      // coefficients summing to 0 divide by 1: the plain edge response
      {"zero sum", {-1, 0, 1}, {10, 20, 50, 40}, {10, 40, 20, 0}},
      {"wide kernel", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 210, 0}, {10, 10, 10}},
      // 255 × the coefficients' magnitudes passes 2^31: still exact
      {"huge coefficients", {INT32_MAX, INT32_MAX, INT32_MAX}, {30, 60, 90}, {40, 60, 80}},
      {"huge and mixed", {INT32_MIN, INT32_MAX, INT32_MIN}, {30, 60, 90}, {59, 60, 60}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t n = static_cast<int32_t>(c.in.size());
    Obj src = pictureOf(host(), n, 1, 24, greys(c.in));
    Obj out = (*convolute)(src, nullptr, kernel(c.kernel), nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(storedPixels(host(), out), greys(c.out));
    // The same line as a column, through the vertical pass.
    Obj column = pictureOf(host(), 1, n, 24, greys(c.in));
    out = (*convolute)(column, nullptr, nullptr, kernel(c.kernel));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(storedPixels(host(), out), greys(c.out));
  }
}

// Only the selection is filtered, but its neighbours outside it count.
TEST_F(Convolute, SelectionLimitsTheFilter) {
  Obj src = pictureOf(host(), 5, 1, 24, greys({30, 60, 90, 120, 150}));
  Obj box = kernel({1, 1, 1});
  Obj out = (*convolute)(src, rect(2, 0, 1, 1), box, box);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), greys({30, 60, 90, 120, 150})) << "(60 + 90 + 120) / 3 = 90";
  out = (*convolute)(src, rect(3, -4, 9, 9), box, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), greys({30, 60, 90, 120, 140}));

  // The vertical pass reads intermediate rows outside the selection, which
  // hold unfiltered pixels.
  Obj square = pictureOf(host(), 3, 3, 24, greys({0, 90, 0, 0, 90, 0, 0, 90, 0}));
  out = (*convolute)(square, rect(1, 1, 1, 1), box, box);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), greys({0, 90, 0, 0, 70, 0, 0, 90, 0})) << "(90 + 30 + 90) / 3";
}

// Without kernels (or with one never loaded) the result is the source at
// the result depth: 16, 24 and 32 bits stay (words whole outside the
// filtered pixels), other depths become 16-bit.
TEST_F(Convolute, ResultDepthsAndUnfilteredPixels) {
  Obj px32 = pictureOf(host(), 3, 1, 32, {0xAA102030, 0xBB405060, 0xCC708090});
  Obj out = (*convolute)(px32, nullptr, nullptr, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 32);
  EXPECT_EQ(storedPixels(host(), out), (Pixels{0xAA102030, 0xBB405060, 0xCC708090}));
  out = (*convolute)(px32, rect(1, 0, 1, 1), kernel({1}), host().instance("KVT_Convolution"));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), (Pixels{0xAA102030, 0x405060, 0xCC708090})) << "computed: top byte 0";

  Obj px16 = pictureOf(host(), 2, 1, 16, {0xFFFF, 0x8421});
  out = (*convolute)(px16, nullptr, nullptr, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (Pixels{0x7FFF, 0x0421}));

  Obj pal = host().picture(2, 1, 8);
  host().setPalette(pal, {0x000000, 0xFFFFFF});
  host().setPixel(pal, 0, 0, 1);
  out = (*convolute)(pal, nullptr, kernel({1, 1, 1}), nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  // (255 + 255 + 0) / 3 = 170 and (255 + 0 + 0) / 3 = 85, cut to 5 bits
  EXPECT_EQ(storedPixels(host(), out), (Pixels{(21u << 10) | (21u << 5) | 21u, (10u << 10) | (10u << 5) | 10u}));

  Obj bits = host().picture(2, 2, 1);
  host().fill(bits, 1);
  out = (*convolute)(bits, nullptr, nullptr, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (Pixels{0, 0, 0, 0}));
}

TEST_F(Convolute, EveryFormGivesTheSamePixels) {
  std::mt19937 rng(7);
  Obj k = kernel({1, 4, 6, 4, 1});
  std::optional<Pixels> reference;
  Obj first = randomPicture(host(), 9, 6, 24, {}, rng);
  for (const PictureOptions &form : allPictureForms()) {
    SCOPED_TRACE(formName(form));
    host().setNewPictureKind(form.kind, form.topDown);
    Obj src = host().picture(9, 6, 24, form);
    host().setBytes(src, host().bytes(first));
    Obj out = (*convolute)(src, rect(1, 2, 6, 3), k, k);
    ASSERT_NE(out, nullptr);
    if (!reference) reference = storedPixels(host(), out);
    EXPECT_EQ(storedPixels(host(), out), *reference);
  }
}

TEST_F(Convolute, Failures) {
  Obj src = host().picture(4, 4, 24);
  Obj locked = host().picture(4, 4, 24);
  host().setLockBehaviour(locked, LockBehaviour::OtherKind);
  Obj k = kernel({1, 2, 1});
  struct Case {
    const char *what;
    Obj pic, r;
    int32_t code;
  };
  const Case cases[] = {
      {"nil picture", nullptr, nullptr, 2},
      {"nil picture, empty selection", nullptr, rect(9, 9, 1, 1), 2},
      {"cannot lock", locked, nullptr, 4},
      {"selection outside", src, rect(4, 0, 2, 2), 38},
      {"selection of no height", src, rect(0, 0, 2, 0), 38},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ((*convolute)(c.pic, c.r, k, k), nullptr);
    EXPECT_EQ(lastError(), c.code);
  }
  host().failCallOf("newPicture", 1);
  EXPECT_EQ((*convolute)(src, nullptr, k, k), nullptr);
  EXPECT_EQ(lastError(), 5);
  host().failCallOf("newPicture", 2);
  EXPECT_EQ((*convolute)(src, nullptr, k, k), nullptr);
  EXPECT_EQ(lastError(), 6);
  host().clearFaults();
  EXPECT_NE((*convolute)(src, nullptr, k, k), nullptr);
  EXPECT_EQ(lastError(), 0);
}

TEST_F(Convolute, FaultSweep) {
  Obj src = nullptr, k = kernel({1, 3, 1}), out = nullptr;
  faultSweep(
      host(), [&] { src = pictureOf(host(), 3, 3, 32, {1, 2, 3, 4, 5, 6, 7, 8, 9}); },
      [&] { out = (*convolute)(src, rect(0, 1, 3, 1), k, k); },
      [&](int64_t, bool) {
        if (out == nullptr) {
          EXPECT_TRUE(lastError() == 4 || lastError() == 5 || lastError() == 6) << "code " << lastError();
        } else {
          EXPECT_EQ(lastError(), 0);
          EXPECT_EQ(storedPixels(host(), out), (Pixels{1, 2, 3, 4, 5, 5, 7, 8, 9}));
        }
      });
}

}  // namespace
}  // namespace kvt::test
