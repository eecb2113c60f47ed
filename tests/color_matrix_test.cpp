// KVT_ColorMatrix: elements, copying, both products, the inverse and the
// message box.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/declarations.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

// Exercises a 3x3 matrix object through its registered members and compares its elements with
// plain lists of nine numbers. The helpers matrix and elements convert between the two, one
// element at a time, so the other tests rely on the getter and setter that the first two tests
// check. Members that produce a matrix return a new object, or nil when there is no result, and
// leave their operands unchanged. The tests also cover the text shown in the message box and check
// that none of these members alters the plugin's last error.
constexpr const char *kClass = "KVT_ColorMatrix";
using Nine = std::vector<double>;
// Elements are listed row by row: position k is row k / 3 and column k % 3, so position 5 is (1,
// 2).
const Nine kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

class ColorMatrixTest : public PluginTest {
 protected:
  double value(Obj m, int32_t i, int32_t j) {
    return host().member<double(Obj, int32_t, int32_t)>(kClass, decl::kMatrixValue)(m, i, j);
  }
  void setValue(Obj m, int32_t i, int32_t j, double v) {
    // The setter is found under the same declaration as the getter, through memberSetter instead
    // of member.
    host().memberSetter<void(Obj, int32_t, int32_t, double)>(kClass, decl::kMatrixValue)(m, i, j, v);
  }
  // Stores through the checked setter, replacing the identity that a new instance starts with.
  Obj matrix(const Nine &e) {
    Obj m = host().instance(kClass);
    for (int32_t k = 0; k < 9; ++k) setValue(m, k / 3, k % 3, e[static_cast<size_t>(k)]);
    return m;
  }
  Nine elements(Obj m) {
    Nine e;
    for (int32_t k = 0; k < 9; ++k) e.push_back(value(m, k / 3, k % 3));
    return e;
  }
  Obj multiply(Obj m, double f) {
    return host().member<Obj(Obj, double)>(kClass, decl::kMatrixMultiplyFactor)(m, f);
  }
  Obj multiply(Obj m, Obj source) {
    return host().member<Obj(Obj, Obj)>(kClass, decl::kMatrixMultiplyMatrix)(m, source);
  }
  Obj invert(Obj m) { return host().member<Obj(Obj)>(kClass, decl::kMatrixInvert)(m); }
  void messageBox(Obj m) { host().member<void(Obj)>(kClass, decl::kMessageBox)(m); }
};

TEST_F(ColorMatrixTest, NewMatrixIsTheIdentityAndOutsideIndicesReadZero) {
  Obj m = host().instance(kClass);
  EXPECT_EQ(elements(m), kIdentity);
  // The extreme values matter because computing 3 * i + j from them before the range check would
  // overflow.
  const int32_t outside[][2] = {{3, 0}, {0, -1}, {-1, 1}, {0, 3}, {INT32_MIN, 0}, {2, INT32_MAX}};
  for (const auto &ij : outside) EXPECT_EQ(value(m, ij[0], ij[1]), 0.0) << ij[0] << "," << ij[1];
}

TEST_F(ColorMatrixTest, SetterStoresInsideAndIgnoresOutside) {
  Obj m = host().instance(kClass);
  setValue(m, 1, 2, 0.25);
  setValue(m, 2, 0, -7.5);
  // (1, 2) is position 5 and (2, 0) is position 6 in row order.
  Nine expected = {1, 0, 0, 0, 1, 0.25, -7.5, 0, 1};
  EXPECT_EQ(elements(m), expected);
  // Row and column need separate checks: (0, 3) would land on position 3, which is (1, 0), if only
  // the combined index were tested.
  const int32_t outside[][2] = {{-1, 1}, {3, 3}, {0, 3}, {3, 0}, {INT32_MIN, INT32_MIN}};
  for (const auto &ij : outside) setValue(m, ij[0], ij[1], 99.0);
  EXPECT_EQ(elements(m), expected);
}

TEST_F(ColorMatrixTest, CopyFromCopiesEveryElementAndIgnoresNil) {
  Nine e = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  Obj source = matrix(e);
  Obj m = host().instance(kClass);
  auto copyFrom = host().member<void(Obj, Obj)>(kClass, decl::kMatrixCopyFrom);
  copyFrom(m, source);
  EXPECT_EQ(elements(m), e);
  EXPECT_EQ(elements(source), e);
  // A nil source leaves the earlier copy in place; it does not reset the matrix.
  copyFrom(m, nullptr);
  EXPECT_EQ(elements(m), e);
}

TEST_F(ColorMatrixTest, MultiplyByFactorMakesANewMatrix) {
  Obj m = host().instance(kClass);
  Obj doubled = multiply(m, 2.0);
  ASSERT_NE(doubled, nullptr);
  EXPECT_NE(doubled, m);
  EXPECT_EQ(elements(doubled), (Nine{2, 0, 0, 0, 2, 0, 0, 0, 2}));
  EXPECT_EQ(elements(m), kIdentity);

  Obj a = matrix({1, -2, 3, 0.5, 0, -4, 8, 1, 2});
  Obj halved = multiply(a, -0.5);
  ASSERT_NE(halved, nullptr);
  // The factor and elements are exact in binary, so exact comparison works. The zero element
  // becomes -0.0, which compares equal to 0.
  EXPECT_EQ(elements(halved), (Nine{-0.5, 1, -1.5, -0.25, 0, 2, -4, -0.5, -1}));
  host().release(doubled);
  host().release(halved);
}

// The result is the transpose of this × source; callers rely on it.
TEST_F(ColorMatrixTest, MultiplyByMatrixReturnsTheTransposedProduct) {
  Obj a = matrix({1, 2, 0, 0, 1, 0, 0, 0, 1});  // 2.0 at (0, 1)
  Obj b = host().instance(kClass);
  // With the identity on either side the plain product is a itself, so finding the 2.0 at (1, 0)
  // shows that the transposition happens in both orders.
  Obj ab = multiply(a, b), ba = multiply(b, a);
  ASSERT_NE(ab, nullptr);
  ASSERT_NE(ba, nullptr);
  EXPECT_EQ(value(ab, 1, 0), 2.0);
  EXPECT_EQ(value(ab, 0, 1), 0.0);
  EXPECT_EQ(value(ba, 1, 0), 2.0);
  EXPECT_EQ(value(ba, 0, 1), 0.0);

  // Neither matrix is symmetric, so a missing transposition shows. Element (0, 1) of the result is
  // row 1 of p times column 0 of q: 4 × 2 + 5 × 1 + 6 × 0 = 13.
  Nine ea = {1, 2, 3, 4, 5, 6, 7, 8, 10}, eb = {2, 0, 1, 1, 3, 0, 0, 1, 4};
  Obj p = matrix(ea), q = matrix(eb);
  Obj pq = multiply(p, q);
  ASSERT_NE(pq, nullptr);
  // p × q is {4, 9, 13; 13, 21, 28; 22, 34, 47}, stored transposed.
  EXPECT_EQ(elements(pq), (Nine{4, 13, 22, 9, 21, 34, 13, 28, 47}));
  EXPECT_EQ(elements(p), ea);
  EXPECT_EQ(elements(q), eb);
  // Both operands are the same object, so the product must not overwrite elements that it still
  // has to read.
  Obj pp = multiply(p, p);  // a matrix times itself
  ASSERT_NE(pp, nullptr);
  EXPECT_EQ(elements(pp), (Nine{30, 66, 109, 36, 81, 134, 45, 102, 169}));

  // A nil source gives nil, unlike copying, where it is ignored.
  EXPECT_EQ(multiply(p, static_cast<Obj>(nullptr)), nullptr);
  for (Obj o : {ab, ba, pq, pp}) host().release(o);
}

struct InverseCase {
  const char *name;
  Nine m;
  bool invertible;
  // An empty list on an invertible case means that the test multiplies the matrix by its inverse
  // instead.
  Nine inverse;  // expected exactly, when given
};

TEST_F(ColorMatrixTest, InvertReturnsANewInverseOrNil) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // The huge, tiny and spread rows are invertible although products of their elements leave the
  // range of a double: 1e200 cubed overflows and 2^-400 cubed underflows to 0. A plain determinant
  // test would misjudge the first two. In the "inverse not finite" row, 1 / 1e-310 is beyond the
  // largest double, so the result is nil.
  const InverseCase cases[] = {
      {"identity", kIdentity, true, kIdentity},
      {"diagonal", {2, 0, 0, 0, 4, 0, 0, 0, 0.5}, true, {0.5, 0, 0, 0, 0.25, 0, 0, 0, 2}},
      {"shear", {2, 0, 0, 0, 4, 0, 1, 0, 1}, true, {0.5, 0, 0, 0, 0.25, 0, -0.5, 0, 1}},
      {"swap red and blue", {0, 0, 1, 0, 1, 0, 1, 0, 0}, true, {0, 0, 1, 0, 1, 0, 1, 0, 0}},
      {"huge", {1e200, 0, 0, 0, 1e200, 0, 0, 0, 1e200}, true, {1e-200, 0, 0, 0, 1e-200, 0, 0, 0, 1e-200}},
      {"tiny", {0x1p-400, 0, 0, 0, 0x1p-400, 0, 0, 0, 0x1p-400}, true, {0x1p400, 0, 0, 0, 0x1p400, 0, 0, 0, 0x1p400}},
      {"spread", {0x1p900, 0, 0, 0, 0x1p-900, 0, 0, 0, 1}, true, {0x1p-900, 0, 0, 0, 0x1p900, 0, 0, 0, 1}},
      {"general", {1, 2, 3, 4, 5, 6, 7, 8, 10}, true, {}},
      {"singular", {1, 2, 3, 4, 5, 6, 7, 8, 9}, false, {}},
      {"zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}, false, {}},
      {"rank one", {1, 2, 3, 2, 4, 6, 3, 6, 9}, false, {}},
      {"NaN element", {1, 0, 0, 0, nan, 0, 0, 0, 1}, false, {}},
      {"infinite element", {inf, 0, 0, 0, 1, 0, 0, 0, 1}, false, {}},
      {"inverse not finite", {1e-310, 0, 0, 0, 1, 0, 0, 0, 1}, false, {}},
  };
  for (const InverseCase &c : cases) {
    SCOPED_TRACE(c.name);
    Obj m = matrix(c.m);
    Obj inv = invert(m);
    // The receiver never changes (NaN compares unequal, so compare bits).
    Nine after = elements(m);
    for (size_t k = 0; k < 9; ++k) EXPECT_TRUE(after[k] == c.m[k] || (std::isnan(after[k]) && std::isnan(c.m[k])));
    if (!c.invertible) {
      EXPECT_EQ(inv, nullptr);
      // There is no inverse to compare or release in this case.
      continue;
    }
    ASSERT_NE(inv, nullptr);
    EXPECT_NE(inv, m);
    Nine e = elements(inv);
    if (!c.inverse.empty()) {
      // This allows a few units in the last place, since values such as 1e-200 have no exact
      // binary form.
      for (size_t k = 0; k < 9; ++k) EXPECT_DOUBLE_EQ(e[k], c.inverse[k]) << "element " << k;
    } else {
      // m × inverse is the identity.
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          double s = 0;
          for (int k = 0; k < 3; ++k) s += c.m[static_cast<size_t>(3 * i + k)] * e[static_cast<size_t>(3 * k + j)];
          // The general case has determinant -3, so its inverse contains thirds that are rounded;
          // a small tolerance absorbs that.
          EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
        }
    }
    host().release(inv);
  }
}

// Every member that makes a matrix gives nil when the host cannot make one,
// and leaves nothing behind.
TEST_F(ColorMatrixTest, NoNewInstanceGivesNil) {
  Obj m = matrix({2, 0, 0, 0, 2, 0, 0, 0, 2});
  Obj other = host().instance(kClass);
  // The fault is armed again before each member, since one failure is used up by each call. Both
  // operands exist before the first one.
  host().failCallOf("PluginNewInstance", 1);
  EXPECT_EQ(multiply(m, 3.0), nullptr);
  host().failCallOf("PluginNewInstance", 1);
  EXPECT_EQ(multiply(m, other), nullptr);
  host().failCallOf("PluginNewInstance", 1);
  EXPECT_EQ(invert(m), nullptr);
  host().clearFaults();
  EXPECT_EQ(elements(m), (Nine{2, 0, 0, 0, 2, 0, 0, 0, 2}));
}

TEST_F(ColorMatrixTest, MessageBoxShowsNineValues) {
  Obj m = host().instance(kClass);
  messageBox(m);
  // The changed values sit in different rows and columns, so a transposed or shifted layout would
  // show in the text.
  setValue(m, 0, 0, -1.5);
  setValue(m, 2, 1, 0.5);
  setValue(m, 1, 2, 123.456);
  messageBox(m);
  ASSERT_EQ(host().messages().size(), 2u);
  EXPECT_EQ(host().messages()[0], "1.00  0.00  0.00\n0.00  1.00  0.00\n0.00  0.00  1.00");
  // Values are rounded to two decimals, so 123.456 appears as 123.46; columns are parted by two
  // spaces and rows by a line break.
  EXPECT_EQ(host().messages()[1], "-1.50  0.00  0.00\n0.00  1.00  123.46\n0.00  0.50  1.00");
}

// Nine values of 301 digits need far more than the 1024-byte area: the text
// is cut at the area's end.
TEST_F(ColorMatrixTest, MessageBoxCutsHugeValues) {
  Obj m = matrix({1e300, -1e300, 1e300, 1e300, 1e300, 1e300, 1e300, 1e300, -1e300});
  messageBox(m);
  ASSERT_EQ(host().messages().size(), 1u);
  const std::string &text = host().messages()[0];
  // The 1024-byte area keeps one byte for the terminating zero, which leaves 1023 characters.
  EXPECT_EQ(text.size(), 1023u);
  EXPECT_EQ(text.substr(0, 2), "10");
  // The terminator must not be counted as part of the message.
  EXPECT_EQ(text.find('\0'), std::string::npos);
}

TEST_F(ColorMatrixTest, MessageBoxWithoutAStringShowsNothing) {
  Obj m = host().instance(kClass);
  // Without a host string there is no text to pass on, so the box is skipped and not shown empty.
  host().failCallOf("REALBuildString", 1);
  messageBox(m);
  host().clearFaults();
  EXPECT_TRUE(host().messages().empty());
}

TEST_F(ColorMatrixTest, MembersLeaveTheLastErrorAlone) {
  auto adjust = host().member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGB);
  // This failing call plants code 2, which should survive everything below.
  EXPECT_EQ(adjust(nullptr, nullptr, 0, 0, 0), nullptr);
  ASSERT_EQ(lastError(), 2);
  Obj m = matrix({1, 2, 3, 4, 5, 6, 7, 8, 10});
  Obj s = host().instance(kClass);
  setValue(m, 0, 0, 1.0);
  value(m, 5, 5);
  host().member<void(Obj, Obj)>(kClass, decl::kMatrixCopyFrom)(s, m);
  // The list is complete before the loop starts, so the four matrices exist together and are then
  // released in turn.
  for (Obj made : {multiply(m, 2.0), multiply(m, s), invert(m), invert(host().instance(kClass))}) {
    if (made != nullptr) host().release(made);
  }
  // Even a failed inversion reports itself through nil alone and sets no code.
  EXPECT_EQ(invert(matrix({0, 0, 0, 0, 0, 0, 0, 0, 0})), nullptr);
  messageBox(m);
  EXPECT_EQ(lastError(), 2);
}

}  // namespace
}  // namespace kvt::test
