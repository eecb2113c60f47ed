// The stretch's line resampler and the exact divider the fast paths use,
// as internal units.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "classes/client_picture.h"
#include "ops/exact_divider.h"
#include "ops/geometry/resampler.h"
#include "support/declarations.h"
#include "support/pictures.h"
#include "unit/in_process.h"

namespace kvt::geometry {
namespace {

// Lines of colours held in arrays are run through resampleLine and compared with literal results
// or with a plain 64-bit model of the same sums. planLine turns the two lengths into a unit per
// source sample and a share per result sample; Lanes then joins the inputs, the outputs and a
// divider, and resampleLine drives them all from one plan. The divider is also checked by itself
// against ordinary division. The last test goes through the host's members instead, to see what a
// stretch does when an allocation fails.
struct ArrayIn {
  const Colour *p;
  // There is no end check, so the array must hold every sample the plan asks for.
  Colour next() { return *p++; }
};
struct ArrayOut {
  Colour *p;
  void put(Colour c) { *p++ = c; }
};

std::vector<Colour> resample(const std::vector<Colour> &in, int32_t m) {
  LinePlan plan{};
  EXPECT_TRUE(planLine(static_cast<int32_t>(in.size()), m, &plan));
  // The filler has its top byte set, which results never have, so a sample that was not written
  // cannot pass for a correct one.
  std::vector<Colour> out(static_cast<size_t>(m), 0xDEADBEEF);
  Lanes<ArrayIn, ArrayOut, 1, DivideByShare> lane(DivideByShare{static_cast<uint32_t>(plan.share)});
  lane.in[0] = ArrayIn{in.data()};
  lane.out[0] = ArrayOut{out.data()};
  resampleLine(plan, lane);
  return out;
}

// An independent statement of the same sums: source sample i holds the
// units [i × unit, (i + 1) × unit), result sample j collects
// [j × share, (j + 1) × share), and each channel is the overlap-weighted
// sum divided by share.
std::vector<Colour> model(const std::vector<Colour> &in, int32_t m) {
  const int64_t n = static_cast<int64_t>(in.size());
  // Both divisions round down, and share is derived from the rounded unit, so m shares never
  // exceed n units. For 3 to 2, unit is 65536 / 3 = 21845 and share is 65535 / 2 = 32767.
  const int64_t unit = int64_t{m} * 32768 / n, share = unit * n / m;
  std::vector<Colour> out;
  for (int64_t j = 0; j < m; ++j) {
    int64_t sums[3] = {0, 0, 0};
    for (int64_t i = 0; i < n; ++i) {
      // For 3 to 2, source sample 1 holds [21845, 43690) and result 0 collects [0, 32767), an
      // overlap of 10922. Ranges that do not meet give zero or less and are skipped.
      const int64_t overlap = std::min((i + 1) * unit, (j + 1) * share) - std::max(i * unit, j * share);
      if (overlap <= 0) continue;
      for (int c = 0; c < 3; ++c) sums[c] += ((in[static_cast<size_t>(i)] >> (8 * c)) & 0xFF) * overlap;
    }
    out.push_back(static_cast<Colour>((sums[2] / share) << 16 | (sums[1] / share) << 8 | (sums[0] / share)));
  }
  return out;
}

TEST(LinePlan, UnitsAndShares) {
  struct Case {
    int32_t n, m;
    bool ok;
    int32_t unit, share;
  };
  // The limits come from unit, which must be at least 1 and fit a signed 32-bit integer. 32768 to
  // 1 gives exactly 1 and 32769 to 1 would give 0; 1 to 65535 gives 2147450880 and 1 to 65536
  // would give 2^31.
  const Case cases[] = {
      {1, 1, true, 32768, 32768},        {3, 2, true, 21845, 32767},      {2, 4, true, 65536, 32768},
      {4, 2, true, 16384, 32768},        {1, 65535, true, 2147450880, 32768}, {32768, 1, true, 1, 32768},
      {32769, 1, false, 0, 0},           {1, 65536, false, 0, 0},         {0, 3, false, 0, 0},
      {3, 0, false, 0, 0},               {65535, 2, true, 1, 32767},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " to " + std::to_string(c.m));
    LinePlan plan{};
    ASSERT_EQ(planLine(c.n, c.m, &plan), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(plan.unit, c.unit);
    EXPECT_EQ(plan.share, c.share);
    EXPECT_GE(int64_t{plan.n} * plan.unit, int64_t{plan.m} * plan.share) << "the source never runs out";
  }
}

TEST(LineResampler, LiteralCases) {
  const Colour A = 0xFF0064, B = 0x00FF32, C = 0x1E3C5A;
  // Here unit is 65536, two shares exactly, so each source sample fills two results without
  // mixing.
  EXPECT_EQ(resample({A, B}, 4), (std::vector<Colour>{A, A, B, B}));
  // Red of the first result is 255 × 21845 / 32767 = 170 (0xAA). Its green is 255 × 10922 / 32767,
  // just under 85, and is cut to 84 (0x54) rather than rounded.
  EXPECT_EQ(resample({A, B, C}, 2), (std::vector<Colour>{0xAA5453, 0x137D4C}));
  EXPECT_EQ(resample({0xAB102030}, 1), (std::vector<Colour>{0x102030})) << "the top byte is dropped";
  // 65535 source samples to 2: share 32767 leaves 65535 - 2 × 32767 = 1
  // unit of the last sample unused.
  std::vector<Colour> many(65535, 0x010101);
  many.back() = 0xFFFFFF;
  EXPECT_EQ(resample(many, 2), (std::vector<Colour>{0x010101, 0x010101}));
}

TEST(LineResampler, MatchesTheOverlapModel) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<int32_t> length(1, 200);
  for (int round = 0; round < 400; ++round) {
    // Every fifth round gathers the whole line into one sample, which random lengths would seldom
    // do.
    const int32_t n = length(rng), m = round % 5 == 0 ? 1 : length(rng);
    std::vector<Colour> in(static_cast<size_t>(n));
    // The random top bytes are kept, so dropping them is tested here too.
    for (Colour &c : in) c = static_cast<Colour>(rng());
    ASSERT_EQ(resample(in, m), model(in, m)) << n << " to " << m;
  }
}

// Two lanes share the cursor and give what each line gives alone.
TEST(LineResampler, LanesShareTheCursor) {
  std::mt19937 rng(43);
  for (int round = 0; round < 50; ++round) {
    const int32_t n = 1 + static_cast<int32_t>(rng() % 90), m = 1 + static_cast<int32_t>(rng() % 90);
    std::vector<Colour> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
    for (Colour &c : a) c = static_cast<Colour>(rng());
    for (Colour &c : b) c = static_cast<Colour>(rng());
    LinePlan plan;
    ASSERT_TRUE(planLine(n, m, &plan));
    std::vector<Colour> outA(static_cast<size_t>(m)), outB(static_cast<size_t>(m));
    // The divider is valid only for sums below the bound it is built with, so the bound comes from
    // the same plan as the share. resample() divides with DivideByShare, so the comparisons below
    // also hold the two dividers to each other.
    const ops::ExactDivider divide(static_cast<uint32_t>(plan.share), channelSumLimit(plan));
    ASSERT_TRUE(divide.usable());
    Lanes<ArrayIn, ArrayOut, 2, ops::ExactDivider> lanes(divide);
    lanes.in[0] = ArrayIn{a.data()};
    lanes.in[1] = ArrayIn{b.data()};
    lanes.out[0] = ArrayOut{outA.data()};
    lanes.out[1] = ArrayOut{outB.data()};
    resampleLine(plan, lanes);
    EXPECT_EQ(outA, resample(a, m));
    EXPECT_EQ(outB, resample(b, m));
  }
}

// Every dividend below the bound, for divisors where the bound is tight,
// and the dividends around every multiple for larger ones.
TEST(ExactDivider, EqualsDivision) {
  for (uint32_t d : {1u, 2u, 3u, 7u, 255u, 256u, 21845u, 32767u, 32768u}) {
    // A channel's weighted sum is at most 255 × share, so this bound takes in every dividend such
    // a sum can produce.
    const uint32_t limit = 255 * d + 1;
    const ops::ExactDivider divide(d, limit);
    ASSERT_TRUE(divide.usable()) << d;
    for (uint32_t n = 0; n < limit; ++n) ASSERT_EQ(divide(n), n / d) << n << " / " << d;
  }
  std::mt19937 rng(44);
  for (int round = 0; round < 2000; ++round) {
    const uint32_t d = 1 + static_cast<uint32_t>(rng() % 8421504);  // up to 2^31 / 255
    // The cap at 2^31 takes effect once d is above 8388608, where 256 × d would pass it.
    const uint64_t limit = std::min<uint64_t>(uint64_t{256} * d, uint64_t{1} << 31);
    const ops::ExactDivider divide(d, limit);
    ASSERT_TRUE(divide.usable()) << d;
    // The step grows with q, giving 0, 1, 2, 3, 4, 6, 8, 11 and so on: close together at first,
    // yet few enough for 2000 divisors.
    for (uint64_t q = 0; q * d < limit; q += 1 + q / 4) {
      // The quotient changes between q × d - 1 and q × d, which is where an inexact reciprocal
      // would show first.
      for (int64_t delta : {-1, 0, 1}) {
        const int64_t n = static_cast<int64_t>(q * d) + delta;
        if (n < 0 || static_cast<uint64_t>(n) >= limit) continue;
        ASSERT_EQ(divide(static_cast<uint32_t>(n)), static_cast<uint32_t>(n) / d) << n << " / " << d;
      }
    }
    // The growing steps can jump past the end of the range, so the largest permitted dividend is
    // tried separately.
    const uint32_t last = static_cast<uint32_t>(limit - 1);
    ASSERT_EQ(divide(last), last / d);
  }
  // A zero divisor or a bound above 2^31 can still be constructed; usable() is what reports it, so
  // callers must ask before dividing.
  EXPECT_FALSE(ops::ExactDivider(0, 10).usable());
  EXPECT_FALSE(ops::ExactDivider(3, (uint64_t{1} << 31) + 1).usable());
}

// A client buffer that finds no room for its mask is made without one; one
// that finds no room for its pixels is not made.
class StretchClientAllocation : public test::InProcessTest {
 protected:
  void TearDown() override {
    // The setting is global and would carry over into later tests, even when an assertion ends
    // this one early.
    g_failClientAllocationAt = 0;
    InProcessTest::TearDown();
  }
};

TEST_F(StretchClientAllocation, MaskOrPixelsCannotBeAllocated) {
  using test::Obj;
  Obj src = test::pictureOf(host(), 3, 2, 24, {1, 2, 3, 4, 5, 6});
  // The source needs a mask, or the missing mask in the result would prove nothing.
  host().addMask(src, 8);
  Obj cp = host().instance("KVT_ClientPicture");
  host().member<void(Obj, Obj)>("KVT_ClientPicture", test::decl::kConvertFromPicture)(cp, src);
  auto stretch = host().member<Obj(Obj, int32_t, int32_t, bool)>("", test::decl::kStretchClient);
  auto toPicture = host().member<Obj(Obj)>("KVT_ClientPicture", test::decl::kConvertToPicture);

  // Set only after the conversion, so the count applies to the stretch: its first allocation is
  // for the pixels and its second for the mask. Losing the mask is not an error, and lastError()
  // stays 0.
  g_failClientAllocationAt = 2;
  Obj out = stretch(cp, 3, 2, false);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(lastError(), 0);
  EXPECT_FALSE(host().get<bool>(out, "KVT_ClientPicture", "hasMask"));
  Obj back = toPicture(out);
  // The size is unchanged, so the pixels must come back exactly as they went in.
  EXPECT_EQ(test::storedPixels(host(), back), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(host().mask(back), nullptr);

  // Now the pixels themselves find no room: the result is null and the error is 6.
  g_failClientAllocationAt = 1;
  EXPECT_EQ(stretch(cp, 3, 2, false), nullptr);
  EXPECT_EQ(lastError(), 6);
}

}  // namespace
}  // namespace kvt::geometry
