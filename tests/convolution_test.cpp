// KVT_Convolution: loading a kernel from a host integer array, its two
// properties and its message box.
#include <gtest/gtest.h>

#include <vector>

#include "classes/convolution.h"
#include "support/declarations.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

// Loads kernels into a host object and compares three views of it: the property getters, the text
// of the message box and the record in the object's memory. A kernel is empty until a load
// succeeds, and a refused load must leave all three views unchanged. The last fixture repeats the
// load on a host that lacks an array entry point.
constexpr const char *kClass = "KVT_Convolution";
using Ints = std::vector<int32_t>;

// Counts from 1 to n, so the values are distinct and none is 0: a shifted, missing or cut element
// shows in a comparison.
Ints range(int32_t n) {
  Ints v;
  for (int32_t i = 1; i <= n; ++i) v.push_back(i);
  return v;
}

class ConvolutionTest : public PluginTest {
 protected:
  void set(Obj k, Obj array) { host().member<void(Obj, Obj)>(kClass, decl::kSetCoefficients)(k, array); }
  void set(Obj k, const Ints &values) { set(k, host().intArray(values)); }
  int32_t width(Obj k) { return host().get<int32_t>(k, kClass, "width"); }
  int32_t sum(Obj k) { return host().get<int32_t>(k, kClass, "sum"); }
  std::string shown(Obj k) {
    // Drops earlier messages so that the count below belongs to this call alone.
    host().clearMessages();
    host().member<void(Obj)>(kClass, decl::kMessageBox)(k);
    // Anything but exactly one message comes back as its count, such as "<0>", which matches no
    // expected text and shows up in the failure output.
    return host().messages().size() == 1 ? host().messages()[0] : "<" + std::to_string(host().messages().size()) + ">";
  }
  // The kernel as stored: all 21 positions.
  Ints stored(Obj k) {
    // Reads the record directly because the message box lists only the first width coefficients,
    // which would hide leftovers behind them.
    const auto *r = static_cast<const ConvolutionRecord *>(host().data(k));
    return Ints(r->coefficients, r->coefficients + kMaxKernelWidth);
  }
};

TEST_F(ConvolutionTest, NewKernelIsEmpty) {
  Obj k = host().instance(kClass);
  EXPECT_EQ(width(k), 0);
  EXPECT_EQ(sum(k), 0);
  EXPECT_EQ(shown(k), "width: 0; sum: 0\n");
  EXPECT_EQ(stored(k), Ints(21, 0));
}

TEST_F(ConvolutionTest, AcceptsOddLengthsUpTo21) {
  struct Case {
    Ints values;
    const char *text;
  };
  // The sum reads 0 after every load, although 1 + 2 + 1 is 4: it is not a total of the
  // coefficients.
  const Case cases[] = {
      {{1, 2, 1}, "width: 3; sum: 0\n1,2,1"},
      {{7}, "width: 1; sum: 0\n7"},
      {{-1, 5, -1}, "width: 3; sum: 0\n-1,5,-1"},
      {range(21), "width: 21; sum: 0\n1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21"},
  };
  for (const Case &c : cases) {
    Obj k = host().instance(kClass);
    set(k, c.values);
    EXPECT_EQ(width(k), static_cast<int32_t>(c.values.size()));
    EXPECT_EQ(sum(k), 0);
    EXPECT_EQ(shown(k), c.text);
    Ints expected = c.values;
    expected.resize(21, 0);
    EXPECT_EQ(stored(k), expected);
  }
}

// A refused array leaves the previous kernel exactly as it was.
TEST_F(ConvolutionTest, RefusesNilEmptyEvenAndLongArrays) {
  Obj k = host().instance(kClass);
  set(k, Ints{3, -4, 3});
  // Length 23 is odd, so only the limit of 21 can refuse it; 20 is within the limit, so only its
  // evenness can.
  const Ints refused[] = {{}, {1, 2}, {1, 2, 3, 4}, range(20), range(22), range(23), range(40)};
  for (const Ints &values : refused) {
    set(k, values);
    EXPECT_EQ(width(k), 3) << values.size() << " elements";
    // Comparing all 21 positions also catches a refused array that was copied in part before being
    // turned down.
    EXPECT_EQ(stored(k), (Ints{3, -4, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  }
  set(k, static_cast<Obj>(nullptr));
  EXPECT_EQ(width(k), 3);
  EXPECT_EQ(shown(k), "width: 3; sum: 0\n3,-4,3");
}

TEST_F(ConvolutionTest, ALoadReplacesTheWholeKernel) {
  Obj k = host().instance(kClass);
  set(k, Ints{1, 2, 1});
  set(k, Ints{5});
  EXPECT_EQ(width(k), 1);
  // The 2 and 1 of the first kernel must be gone from positions 1 and 2, not merely hidden by the
  // smaller width.
  EXPECT_EQ(stored(k), (Ints{5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(shown(k), "width: 1; sum: 0\n5");
}

// 21 coefficients of the greatest magnitude: the whole text, uncut.
TEST_F(ConvolutionTest, MessageBoxHoldsTheLongestKernel) {
  Obj k = host().instance(kClass);
  set(k, Ints(21, INT32_MIN));
  // Each coefficient takes 11 characters, so with 20 commas and the 18-character first line the
  // text is 269 characters long.
  std::string expected = "width: 21; sum: 0\n-2147483648";
  for (int i = 1; i < 21; ++i) expected += ",-2147483648";
  EXPECT_EQ(shown(k), expected);
}

// Without the array entry points a kernel cannot be loaded: the old one stays.
class ConvolutionWithoutArrays : public ConvolutionTest {
 protected:
  Host::Options hostOptions() override {
    Host::Options o;
    // Takes the entry point away through the host's options, so the plugin under this fixture
    // never has it.
    o.removedEntryPoints = {"RuntimeUBound"};
    return o;
  }
};

TEST_F(ConvolutionWithoutArrays, LoadIsRefused) {
  Obj k = host().instance(kClass);
  set(k, Ints{});
  set(k, Ints{1, 2, 3});
  EXPECT_EQ(width(k), 0);
  EXPECT_EQ(stored(k), Ints(21, 0));
}

// Each getter answers its own property number only.
TEST_F(ConvolutionTest, GettersAnswerTheirOwnParamOnly) {
  Obj k = host().instance(kClass);
  set(k, Ints{1, 2, 1});
  auto *r = static_cast<ConvolutionRecord *>(host().data(k));
  // Left at 0, the sum would look the same as the 0 a getter returns for a foreign number.
  r->sum = 17;  // a value only the sum field holds, to tell the getters apart
  const standin::PropertyInfo *s = host().findProperty(kClass, "sum");
  const standin::PropertyInfo *w = host().findProperty(kClass, "width");
  ASSERT_NE(s, nullptr);
  ASSERT_NE(w, nullptr);
  // Calls the registered getter directly, so the test can choose the property number: 2 belongs to
  // sum and 3 to width. A nil object gives 0 even with the right number.
  auto *getSum = reinterpret_cast<int32_t (*)(Obj, int32_t)>(s->getter);
  auto *getWidth = reinterpret_cast<int32_t (*)(Obj, int32_t)>(w->getter);
  EXPECT_EQ(getSum(k, 2), 17);
  EXPECT_EQ(getSum(k, 3), 0);
  EXPECT_EQ(getWidth(k, 3), 3);
  EXPECT_EQ(getWidth(k, 2), 0);
  EXPECT_EQ(getSum(nullptr, 2), 0);
  EXPECT_EQ(getWidth(nullptr, 3), 0);
}

TEST_F(ConvolutionTest, MembersLeaveTheLastErrorAlone) {
  // A nil picture leaves code 2 behind. Starting from a nonzero code reveals a member that clears
  // it as well as one that sets its own, in both an accepted and a refused load.
  auto adjust = host().member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGB);
  EXPECT_EQ(adjust(nullptr, nullptr, 0, 0, 0), nullptr);
  ASSERT_EQ(lastError(), 2);
  Obj k = host().instance(kClass);
  set(k, Ints{1, 2, 1});
  set(k, Ints{1, 2});
  shown(k);
  width(k);
  sum(k);
  EXPECT_EQ(lastError(), 2);
}

}  // namespace
}  // namespace kvt::test
