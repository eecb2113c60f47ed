// KVT_Rectangle through its registered properties and methods.
#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "support/plugin_test.h"

namespace kvt::test {
namespace {

constexpr const char *kClass = "KVT_Rectangle";

// Members are reached by their declaration text, and the template argument gives the native
// signature. Nothing ties the two together at compile time, so a changed declaration needs its
// signature changed here by hand.
class Rectangle : public PluginTest {
 protected:
  using Fields = std::array<int32_t, 4>;
  // The order is left, top, width, height, the same as the arguments of rect(). Right and bottom
  // are left out because they follow from these four.
  Fields fields(Obj r) {
    return {get(r, "left"), get(r, "top"), get(r, "width"), get(r, "height")};
  }
  int32_t get(Obj r, const char *name) { return host().get<int32_t>(r, kClass, name); }
  void set(Obj r, const char *name, int32_t v) { host().set<int32_t>(r, kClass, name, v); }
  // The first object is the receiver and the second is the rectangle passed as its argument. The
  // same holds for modify().
  bool predicate(const char *decl, Obj a, Obj b) { return host().member<bool(Obj, Obj)>(kClass, decl)(a, b); }
  void modify(const char *decl, Obj a, Obj b) { host().member<void(Obj, Obj)>(kClass, decl)(a, b); }
  void twoInts(const char *decl, Obj a, int32_t x, int32_t y) {
    host().member<void(Obj, int32_t, int32_t)>(kClass, decl)(a, x, y);
  }
};

TEST_F(Rectangle, NewRectangleIsEmptyAndInvalid) {
  Obj r = host().instance(kClass);
  EXPECT_EQ(fields(r), (Fields{0, 0, 0, 0}));
  // The right edge is the last column inside, left + width - 1, so an empty rectangle at 0 gives 0
  // + 0 - 1 = -1.
  EXPECT_EQ(get(r, "right"), -1);
  EXPECT_EQ(get(r, "bottom"), -1);
  EXPECT_FALSE(host().member<bool(Obj)>(kClass, "IsValid() as Boolean")(r));
}

TEST_F(Rectangle, RightAndBottomAreDerived) {
  Obj r = rect(10, 20, 5, 6);
  // 10 + 5 - 1 = 14, and for the bottom 20 + 6 - 1 = 25.
  EXPECT_EQ(get(r, "right"), 14);
  EXPECT_EQ(get(r, "bottom"), 25);
  set(r, "right", 9);  // left 10: width becomes 0
  EXPECT_EQ(get(r, "width"), 0);
  set(r, "bottom", 29);
  // Setting an edge keeps the origin and changes the size: 29 - 20 + 1 = 10.
  EXPECT_EQ(get(r, "height"), 10);
  EXPECT_EQ(fields(r), (Fields{10, 20, 0, 10}));
}

TEST_F(Rectangle, NilInstanceReadsZeroAndIgnoresWrites) {
  EXPECT_EQ(get(nullptr, "left"), 0);
  // A nil instance gives a plain 0 here, not the -1 that deriving the bottom from zero fields
  // would give.
  EXPECT_EQ(get(nullptr, "bottom"), 0);
  set(nullptr, "left", 5);
  EXPECT_FALSE(host().member<bool(Obj)>(kClass, "IsValid() as Boolean")(nullptr));
  EXPECT_EQ(host().member<int32_t(Obj)>(kClass, "Area() as integer")(nullptr), 0);
}

TEST_F(Rectangle, ArithmeticMethods) {
  struct Case {
    const char *decl;
    Fields before;
    int32_t a, b;
    Fields after;
  };
  // InsetBy moves the origin by the delta and takes twice the delta off the size. Insetting a
  // width of 4 by 3 leaves 4 - 6 = -2, which is not clamped to 0. A delta of -2 grows 20 to 24 and
  // moves left from 10 to 8.
  const Case cases[] = {
      {"OffsetBy(h as integer, v as integer)", {1, 2, 3, 4}, 10, -20, {11, -18, 3, 4}},
      {"MoveTo(left as integer, top as integer)", {1, 2, 3, 4}, -7, 8, {-7, 8, 3, 4}},
      {"Resize(width as integer, height as integer)", {1, 2, 3, 4}, 30, 0, {1, 2, 30, 0}},
      {"InsetBy(h as integer, v as integer)", {0, 0, 4, 4}, 3, 3, {3, 3, -2, -2}},
      {"InsetBy(h as integer, v as integer)", {10, 10, 20, 20}, -2, 1, {8, 11, 24, 18}},
      // Wraps as 32-bit arithmetic does.
      {"OffsetBy(h as integer, v as integer)", {INT32_MAX, 0, 1, 1}, 1, 0, {INT32_MIN, 0, 1, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.decl);
    Obj r = rect(c.before[0], c.before[1], c.before[2], c.before[3]);
    twoInts(c.decl, r, c.a, c.b);
    EXPECT_EQ(fields(r), c.after);
    host().release(r);
  }
}

TEST_F(Rectangle, ScaleByTruncatesTowardZero) {
  struct Case {
    int32_t width, height;
    double factor;
    int32_t newWidth, newHeight;
  };
  // 5 × 0.5 = 2.5 becomes 2 and -2.5 becomes -2, where rounding down would give -3. 3 × 1.25 =
  // 3.75 becomes 3, which rules out rounding to nearest.
  const Case cases[] = {
      {5, -5, 0.5, 2, -2},
      {10, 3, 1.25, 12, 3},
      {7, 7, -1.0, -7, -7},
      // Products beyond 32 bits saturate instead of being undefined; NaN gives 0.
      {1000000, -1000000, 1e10, INT32_MAX, INT32_MIN},
      {5, 5, std::numeric_limits<double>::quiet_NaN(), 0, 0},
  };
  auto scale = host().member<void(Obj, double)>(kClass, "ScaleBy(factor as double)");
  for (const Case &c : cases) {
    Obj r = rect(3, 4, c.width, c.height);
    scale(r, c.factor);
    // Only the size is scaled; the origin stays at 3, 4.
    EXPECT_EQ(fields(r), (Fields{3, 4, c.newWidth, c.newHeight})) << c.factor;
    host().release(r);
  }
}

TEST_F(Rectangle, AreaIsA32BitProduct) {
  auto area = host().member<int32_t(Obj)>(kClass, "Area() as integer");
  Obj r = rect(0, 0, 6, 7);
  EXPECT_EQ(area(r), 42);
  set(r, "width", -6);
  // The sign is kept, so a rectangle with one negative side has a negative area.
  EXPECT_EQ(area(r), -42);
  set(r, "width", 65536);
  set(r, "height", 65537);
  // 65536 × 65537 is 2^32 + 65536, and the low 32 bits of that are 65536.
  EXPECT_EQ(area(r), 65536);  // wrapped
}

TEST_F(Rectangle, UnionAndIntersection) {
  struct Case {
    const char *decl;
    Fields a, b, after;
  };
  // The first union reaches from 0 to 5 + 2 = 7 across and 6 + 2 = 8 down. An intersection takes
  // the larger origin and the smaller end: columns 5 to 10 give width 5, rows 3 to 7 give height
  // 4. For the disjoint pair the smaller end is 2 and the larger origin 5, so the width is 2 - 5 =
  // -3.
  const Case cases[] = {
      {"UnionWith(rect as KVT_Rectangle)", {0, 0, 2, 2}, {5, 6, 2, 2}, {0, 0, 7, 8}},
      {"UnionWith(rect as KVT_Rectangle)", {5, 5, 10, 10}, {6, 6, 2, 2}, {5, 5, 10, 10}},
      {"IntersectWith(rect as KVT_Rectangle)", {0, 0, 10, 10}, {5, 3, 10, 4}, {5, 3, 5, 4}},
      // Disjoint: the result is left invalid, as it is.
      {"IntersectWith(rect as KVT_Rectangle)", {0, 0, 2, 2}, {5, 0, 2, 2}, {5, 0, -3, 2}},
      {"IntersectWith(rect as KVT_Rectangle)", {0, 0, 2, 2}, {2, 2, 2, 2}, {2, 2, 0, 0}},
      {"CopyFrom(rect as KVT_Rectangle)", {1, 1, 1, 1}, {-4, 9, 0, 3}, {-4, 9, 0, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.decl);
    Obj a = rect(c.a[0], c.a[1], c.a[2], c.a[3]);
    Obj b = rect(c.b[0], c.b[1], c.b[2], c.b[3]);
    modify(c.decl, a, b);
    EXPECT_EQ(fields(a), c.after);
    // Only the receiver changes; the argument must come out as it went in.
    EXPECT_EQ(fields(b), c.b);
    // A nil argument changes nothing.
    modify(c.decl, a, nullptr);
    EXPECT_EQ(fields(a), c.after);
    host().release(a);
    host().release(b);
  }
}

TEST_F(Rectangle, Predicates) {
  struct Case {
    const char *decl;
    Fields a, b;
    bool expected;
  };
  // The box at 5 with width 6 ends at 11, past 10, so it is not contained. In the last row the
  // first box covers columns 0 and 1 and the second starts at column 2, so they touch without
  // sharing a pixel.
  const Case cases[] = {
      {"Equals(rect as KVT_Rectangle) as Boolean", {1, 2, 3, 4}, {1, 2, 3, 4}, true},
      {"Equals(rect as KVT_Rectangle) as Boolean", {1, 2, 3, 4}, {1, 2, 3, 5}, false},
      {"Contains(rect as KVT_Rectangle) as Boolean", {0, 0, 10, 10}, {0, 0, 10, 10}, true},
      {"Contains(rect as KVT_Rectangle) as Boolean", {0, 0, 10, 10}, {2, 2, 3, 3}, true},
      {"Contains(rect as KVT_Rectangle) as Boolean", {0, 0, 10, 10}, {5, 5, 6, 1}, false},
      // Sharing only the corner pixel (1, 1) is intersecting.
      {"Intersects(rect as KVT_Rectangle) as Boolean", {0, 0, 2, 2}, {1, 1, 2, 2}, true},
      {"Intersects(rect as KVT_Rectangle) as Boolean", {0, 0, 2, 2}, {2, 0, 2, 2}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.decl);
    Obj a = rect(c.a[0], c.a[1], c.a[2], c.a[3]);
    Obj b = rect(c.b[0], c.b[1], c.b[2], c.b[3]);
    EXPECT_EQ(predicate(c.decl, a, b), c.expected);
    // A nil argument answers false for each of these predicates, including in rows where the real
    // argument gives true.
    EXPECT_FALSE(predicate(c.decl, a, nullptr));
    host().release(a);
    host().release(b);
  }
  Obj valid = rect(0, 0, 1, 1);
  EXPECT_TRUE(host().member<bool(Obj)>(kClass, "IsValid() as Boolean")(valid));
}

TEST_F(Rectangle, MessageBoxShowsTheRectangle) {
  auto show = host().member<void(Obj)>(kClass, "MessageBox()");
  Obj r = rect(1, 2, 3, 4);
  show(r);
  // The derived edges wrap: INT32_MIN + 0 - 1 becomes 2147483647 and INT32_MIN - 5 - 1 becomes
  // 2147483642. Both lie above the origin, so the text says valid although the width is 0 and the
  // height negative.
  Obj bad = rect(INT32_MIN, INT32_MIN, 0, -5);
  show(bad);
  // This has to stop the test on failure, because the next lines index into the list.
  ASSERT_EQ(host().messages().size(), 2u);
  EXPECT_EQ(host().messages()[0], "left: 1 top: 2 right: 3 bottom: 5\nwidth: 3 height: 4\nvalid");
  EXPECT_EQ(host().messages()[1],
            "left: -2147483648 top: -2147483648 right: 2147483647 bottom: 2147483642\nwidth: 0 height: -5\nvalid");
  Obj invalid = rect(5, 5, 0, 1);
  show(invalid);
  EXPECT_EQ(host().messages()[2], "left: 5 top: 5 right: 4 bottom: 5\nwidth: 0 height: 1\ninvalid");
}

TEST_F(Rectangle, MembersLeaveTheLastErrorAlone) {
  auto adjust = host().member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>(
      "picture",
      "KVT_AdjustRGB(rect as KVT_Rectangle, red_delta as integer, green_delta as integer, blue_delta as integer) as "
      "picture");
  // The nil picture leaves code 2 behind, a non-zero value that a rectangle member would visibly
  // disturb if it set or cleared the last error.
  adjust(nullptr, nullptr, 0, 0, 0);
  Obj r = rect(0, 0, 1, 1);
  host().member<void(Obj)>(kClass, "MessageBox()")(r);
  host().member<void(Obj, double)>(kClass, "ScaleBy(factor as double)")(r, 2.0);
  EXPECT_EQ(lastError(), 2);
}

}  // namespace
}  // namespace kvt::test
