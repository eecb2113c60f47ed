// Holds the stored-format kernels of the mask forms of the colour matrix
// and of AdjustHSV to the general codec path at every instruction-set level the processor offers:
// 32, 24 and 16-bit sources of every form, masks of every kind (8-bit
// pictures with a colour table, a picture's own 8-bit mask, 32, 24 and
// 16-bit pictures, and the 1 and 4-bit ones the codec reads), widths
// around every vector and span length, and matrices whose unclamped
// targets reach both ends of what 16-bit coefficients give, and hue,
// saturation and brightness at their ends.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "pixels/dispatch.h"
#include "support/declarations.h"
#include "support/fast_path_cases.h"
#include "support/pictures.h"
#include "unit/in_process.h"

namespace kvt::test {
namespace {

class MaskedMatrixHsvKernels : public FastPathTest {
 protected:
  // At each level and depth: a 256 × 256 picture whose columns are channel
  // values (red, green and blue apart; a 32-bit pixel's top byte, which the
  // result clears, its row) and a mask whose rows are weights, handed to
  // check(src, mask).
  template <class Check>
  void eachWeightByChannel(Check check) {
    for (Isa level : levels()) {
      g_kernelIsa = level;
      for (int32_t depth : {32, 24, 16}) {
        SCOPED_TRACE(isaName(level) + " depth " + std::to_string(depth));
        Obj src = channelGrid(
            depth, [](uint32_t x, uint32_t y) { return (x << 16) | (((x * 7 + y) & 0xFF) << 8) | (255 - x); },
            [](uint32_t, uint32_t y) { return y; });
        Obj owner = nullptr;
        Obj m = weightRows(&owner);
        check(src, m);
        host().release(owner);
        host().release(src);
      }
    }
  }
};

// Coefficients within 16 bits (|element| < 32): the largest either sign,
// small negatives whose sums divide toward zero, and random ones.
constexpr double kMatrices[][9] = {
    {31.99, 31.99, 31.99, 31.99, 31.99, 31.99, 31.99, 31.99, 31.99},
    {-31.99, -31.99, -31.99, -31.99, -31.99, -31.99, -31.99, -31.99, -31.99},
    {-0.3, 0.001, -0.002, 0.0, -0.7, 0.0005, -0.0009, 0.002, -1.0},
    {0.393, 0.349, 0.272, 0.769, 0.686, 0.534, 0.189, 0.168, 0.131},
    {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0},
    {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    {31.99, -31.99, 2.5, -31.99, 31.99, -2.5, 0.5, -0.5, 31.99},
};

TEST_F(MaskedMatrixHsvKernels, MatchGeneralPathAtEveryLevel) {
  std::mt19937 rng(20261227);
  auto masked = host().member<Obj(Obj, Obj, Obj)>("picture", decl::kAdjustRGBMatrixWithMask);
  // Around 8 and 16 pixels (the steps), the two extra pixels a 24-bit
  // step reads, and the 256-pixel span.
  const int32_t widths[] = {1, 2, 3, 5, 7, 8, 9, 10, 11, 15, 16, 17, 18, 19, 31, 33, 47, 255, 256, 257, 300};
  std::uniform_real_distribution<double> element(-4.0, 4.0);

  std::vector<Obj> matrices;
  for (const auto &m : kMatrices) matrices.push_back(matrix(m));
  for (int32_t i = 0; i < 3; ++i) {
    double m[9];
    for (double &e : m) e = element(rng);
    matrices.push_back(matrix(m));
  }

  eachMaskedCase(widths, rng, [&](Obj src, Obj m) {
    const size_t which = rng() % matrices.size();
    expectSame([&] { return masked(src, m, matrices[which]); },
               "KVT_AdjustRGBWithMask matrix " + std::to_string(which));
  });
  for (Obj cm : matrices) host().release(cm);
}

// Every weight with every channel value (a 256 × 256 picture whose rows
// are weights and whose columns are channel values, red, green and blue
// apart), through every fixed matrix, at each level: the unclamped targets
// at both ends, the toward-zero division of small negative sums, and the
// exact quotient by 255.
TEST_F(MaskedMatrixHsvKernels, EveryWeightWithEveryChannelValue) {
  auto masked = host().member<Obj(Obj, Obj, Obj)>("picture", decl::kAdjustRGBMatrixWithMask);
  std::vector<Obj> matrices;
  for (const auto &m : kMatrices) matrices.push_back(matrix(m));

  eachWeightByChannel([&](Obj src, Obj m) {
    for (size_t i = 0; i < matrices.size(); ++i) {
      expectSame([&] { return masked(src, m, matrices[i]); }, "matrix " + std::to_string(i));
    }
  });
  for (Obj cm : matrices) host().release(cm);
}

// Hue turns of either sign up to their ends, saturation and brightness
// factors from 0 to the largest allowed (beyond their clamps).
constexpr double kHsvParameters[][3] = {
    {0.0, 1.0, 1.0},     {-71.5, 1.7, 0.8},   {200.0, 0.0, 2.5},
    {-359.9, 9.99, 0.0}, {59.99, 0.5, 9.99},  {359.9, 3.0, 0.3},
};

TEST_F(MaskedMatrixHsvKernels, HsvMatchesGeneralPathAtEveryLevel) {
  std::mt19937 rng(20261228);
  auto masked = host().member<Obj(Obj, Obj, double, double, double)>("picture", decl::kAdjustHSVWithMask);
  // Around 8, 16 and 32 pixels (the row kernels' steps, and the blends'
  // 32 bytes and 16 pixels) and the 256-pixel span.
  const int32_t widths[] = {1, 2, 3, 5, 7, 8, 9, 10, 11, 15, 16, 17, 18, 31, 33, 47, 255, 256, 257, 300};
  eachMaskedCase(widths, rng, [&](Obj src, Obj m) {
    const auto &q = kHsvParameters[rng() % std::size(kHsvParameters)];
    expectSame([&] { return masked(src, m, q[0], q[1], q[2]); },
               "KVT_AdjustHSVWithMask hue " + std::to_string(q[0]));
  });
}

TEST_F(MaskedMatrixHsvKernels, HsvEveryWeightWithEveryChannelValue) {
  auto masked = host().member<Obj(Obj, Obj, double, double, double)>("picture", decl::kAdjustHSVWithMask);
  eachWeightByChannel([&](Obj src, Obj m) {
    for (const auto &q : kHsvParameters) {
      expectSame([&] { return masked(src, m, q[0], q[1], q[2]); }, "hue " + std::to_string(q[0]));
    }
  });
}

}  // namespace
}  // namespace kvt::test
