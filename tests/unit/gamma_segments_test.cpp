// AdjustGamma's upper segment fits 32-bit arithmetic for every centre and
// every factor the member accepts (0 to 255, so 0 to 65280 in 1/256 units),
// which is why its AVX2 kernel needs no table fallback.
#include <gtest/gtest.h>

#include <cstdint>

#include "ops/colour/gamma_kernels.h"

namespace kvt::test {
namespace {

TEST(GammaSegments, UpperSegmentFitsForEveryCentreAndFactor) {
  int64_t unfit = 0;
  for (int32_t centre = 0; centre <= 255; ++centre) {
    for (int32_t k = 0; k <= 65280; ++k) {
      if (!colour::gammaSegments(centre, k).fits) ++unfit;
    }
  }
  EXPECT_EQ(unfit, 0);
}

// A few segments against their values worked by hand: wrapping 32-bit m × c + b
// gives the 64-bit line, the largest offsets included.
TEST(GammaSegments, WrappedSegmentGivesTheLine) {
  struct Case {
    int32_t centre, k;
  };
  const Case cases[] = {{0, 0}, {1, 65280}, {128, 0}, {254, 65280}, {254, 0}, {200, 300}, {255, 65280}};
  for (const Case &c : cases) {
    const colour::GammaSegments s = colour::gammaSegments(c.centre, c.k);
    int64_t m, b;
    colour::gammaUpperSegment(c.centre, c.k, &m, &b);
    for (int32_t v = c.centre + 1; v <= 255; ++v) {
      const int32_t wrapped = static_cast<int32_t>(static_cast<uint32_t>(s.m) * static_cast<uint32_t>(v) +
                                                   static_cast<uint32_t>(s.b));
      EXPECT_EQ(wrapped, m * v + b) << c.centre << " " << c.k << " " << v;
    }
  }
}

}  // namespace
}  // namespace kvt::test
