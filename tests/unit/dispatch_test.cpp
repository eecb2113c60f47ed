// The dispatcher's rules: rows tried in order, kAny matching every format,
// rows that need a wider instruction set than the processor's skipped, the
// general path when nothing matches or the fast paths are off.
#include <gtest/gtest.h>

#include "pixels/dispatch.h"

namespace kvt {
namespace {

int general() { return 0; }
int scalar32() { return 1; }
int sse2Pair() { return 2; }
int avx2Pair() { return 3; }
int any16() { return 4; }

using Kernel = int (*)();
using K = FormatKey;

constexpr FastPathTable<Kernel, 2, 2> kWide{{
    {{K::kRgb32, K::kRgb32}, avx2Pair, Isa::kAvx2},
    {{K::kRgb32, K::kRgb32}, sse2Pair, Isa::kSse2},
}};
constexpr FastPathTable<Kernel, 2, 2> kScalar{{
    {{K::kRgb32, K::kRgb32}, scalar32},
    {{K::kAny, K::kRgb16}, any16},
}};

class Dispatch : public ::testing::Test {
 protected:
  void TearDown() override {
    g_fastPathsEnabled = true;
    g_kernelIsa = loaded_;
  }
  int pick(K a, K b) { return choosePath<Kernel>(general, std::array<K, 2>{a, b}, kWide, kScalar)(); }
  const Isa loaded_ = g_kernelIsa;
};

TEST_F(Dispatch, RowsAreTriedInOrderWithinTheInstructionSet) {
  struct Case {
    Isa isa;
    K a, b;
    int kernel;
  } cases[] = {
      {Isa::kAvx2, K::kRgb32, K::kRgb32, 3}, {Isa::kSse2, K::kRgb32, K::kRgb32, 2},
      {Isa::kScalar, K::kRgb32, K::kRgb32, 1}, {Isa::kAvx2, K::kGrey8, K::kRgb16, 4},
      {Isa::kAvx2, K::kRgb16, K::kRgb16, 4},  {Isa::kAvx2, K::kRgb24, K::kRgb24, 0},
      {Isa::kAvx2, K::kRgb32, K::kRgb24, 0},  {Isa::kAvx512, K::kRgb32, K::kRgb32, 3},
  };
  for (const Case &c : cases) {
    g_kernelIsa = c.isa;
    EXPECT_EQ(pick(c.a, c.b), c.kernel) << static_cast<int>(c.isa) << " " << static_cast<int>(c.a);
  }
}

TEST_F(Dispatch, TheSwitchOffGivesTheGeneralPath) {
  g_fastPathsEnabled = false;
  EXPECT_EQ(pick(K::kRgb32, K::kRgb32), 0);
  EXPECT_EQ(pick(K::kRgb16, K::kRgb16), 0);
}

TEST_F(Dispatch, SseTwoIsTheBaselineOfAnX86Build) {
#if defined(__i386__) || defined(__x86_64__)
  EXPECT_GE(loaded_, Isa::kSse2);
#else
  GTEST_SKIP() << "not an x86 build";
#endif
}

}  // namespace
}  // namespace kvt
