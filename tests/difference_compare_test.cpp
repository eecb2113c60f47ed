// KVT_Difference and KVT_Compare, the comparing methods of the picture
// class extension.
#include <gtest/gtest.h>

#include <optional>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

using DifferenceFn = Obj(Obj, Obj);
using CompareFn = bool(Obj, Obj, Obj);

// The expected maps are compared as whole stored words, so each map pixel must also have a top
// byte of 0.
constexpr uint32_t W = 0xFFFFFF;  // equal
constexpr uint32_t R = 0xFF0000;  // different
constexpr uint32_t B = 0xDDDDFF;  // outside p
constexpr uint32_t G = 0xDDFFDD;  // inside p, outside compare

// Looks up both methods again for every test. They differ in how they treat the last error:
// KVT_Difference leaves it as it was, while KVT_Compare sets it on every call, to 0 when it could
// give an answer.
class DifferenceCompare : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // The members are optional because they can only be looked up once the fixture exists and
    // host() is ready, which is after construction.
    difference = host().member<DifferenceFn>("picture", decl::kDifference);
    compare = host().member<CompareFn>("picture", decl::kCompare);
  }
  // Leaves a known code in the last error: a nil source for KVT_Add.
  void leaveCode2() {
    host().member<Obj(Obj, Obj)>("", decl::kAdd)(nullptr, nullptr);
    // A failed ASSERT in a helper leaves the helper only; the calling test carries on.
    ASSERT_EQ(lastError(), 2);
  }
  std::optional<standin::Member<DifferenceFn>> difference;
  std::optional<standin::Member<CompareFn>> compare;
};

TEST_F(DifferenceCompare, MapCoversBothPictures) {
  // p is 4 × 3, compare 3 × 4; they differ at (1, 1) only.
  Obj p = pictureOf(host(), 4, 3, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  // Pixel (1, 1) is 6 in p and 0 here. The last row, 13 to 15, lies below p, and p's fourth
  // column, 4, 8 and 12, has no partner here.
  Obj c = pictureOf(host(), 3, 4, 24, {1, 2, 3, 5, 0, 7, 9, 10, 11, 13, 14, 15});
  Obj map = (*difference)(p, c);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(host().info(map).width, 4);
  EXPECT_EQ(host().info(map).height, 4);
  EXPECT_EQ(host().info(map).depth, 32);
  // The map takes the larger width and the larger height, here 4 × 4. Corner (3, 3) lies in
  // neither picture and is blue, so being outside p is decided before being outside compare.
  EXPECT_EQ(storedPixels(host(), map), (std::vector<uint32_t>{W, W, W, G,  //
                                                              W, R, W, G,  //
                                                              W, W, W, G,  //
                                                              B, B, B, B}));
  // The other way round, p's uncovered parts are green and compare's blue.
  map = (*difference)(c, p);
  ASSERT_NE(map, nullptr);
  // Now p is 3 × 4 and compare is 4 × 3. Column 3 is outside p and turns blue, row 3 is inside p
  // alone and turns green, and the corner in neither picture stays blue.
  EXPECT_EQ(storedPixels(host(), map), (std::vector<uint32_t>{W, W, W, B,  //
                                                              W, R, W, B,  //
                                                              W, W, W, B,  //
                                                              G, G, G, B}));
}

TEST_F(DifferenceCompare, DifferenceComparesWholeDecodedValues) {
  // A 32-bit picture with itself: all white, top bytes and all.
  Obj p32 = pictureOf(host(), 3, 1, 32, {0xAB000000, 0x00123456, 0xFF123456});
  Obj map = (*difference)(p32, p32);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(storedPixels(host(), map), (std::vector<uint32_t>{W, W, W}));

  // The same image at 24 bits: red where the 32-bit top byte is not 0.
  Obj p24 = pictureOf(host(), 3, 1, 24, {0x000000, 0x123456, 0x123456});
  map = (*difference)(p32, p24);
  ASSERT_NE(map, nullptr);
  // The 24-bit pixels decode with top byte 0, so 0xAB000000 against 0x000000 is red, 0x00123456
  // against 0x123456 is white, and 0xFF123456 against 0x123456 is red.
  EXPECT_EQ(storedPixels(host(), map), (std::vector<uint32_t>{R, W, R}));

  // Two 32-bit pictures differing only in a top byte differ.
  Obj other32 = pictureOf(host(), 3, 1, 32, {0xAB000000, 0x01123456, 0xFF123456});
  map = (*difference)(p32, other32);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(storedPixels(host(), map), (std::vector<uint32_t>{W, R, W}));

  // 16-bit pixels decode without bit 15; the map is 32 bits all the same.
  Obj a16 = pictureOf(host(), 3, 1, 16, {0x8001, 0x0001, 0x0002});
  Obj b16 = pictureOf(host(), 3, 1, 16, {0x0001, 0x0001, 0x0003});
  map = (*difference)(a16, b16);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(host().info(map).depth, 32);
  EXPECT_EQ(storedPixels(host(), map), (std::vector<uint32_t>{W, W, R}));

  // 8-bit pictures are compared by colour, not by index.
  Obj pal1 = pictureOf(host(), 2, 1, 8, {0, 1});
  host().setPalette(pal1, {0x111111, 0x222222});
  Obj pal2 = pictureOf(host(), 2, 1, 8, {1, 1});
  // Pixel 0 is index 0 in one picture and index 1 in the other, yet both give 0x111111, so it is
  // white. Pixel 1 is index 1 in both but gives 0x222222 against 0x111111, so it is red.
  host().setPalette(pal2, {0x222222, 0x111111});
  map = (*difference)(pal1, pal2);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(storedPixels(host(), map), (std::vector<uint32_t>{W, R}));
}

TEST_F(DifferenceCompare, DifferenceFailsWithNilAloneAndKeepsTheLastError) {
  Obj p = host().picture(2, 2, 24);
  Obj locked = host().picture(2, 2, 24);
  host().setLockBehaviour(locked, LockBehaviour::BrokenHandle);
  struct Case {
    const char *what;
    Obj p, c;
  } cases[] = {
      {"nil compare", p, nullptr},
      {"nil p", nullptr, p},
      {"both nil", nullptr, nullptr},
      {"p cannot be locked", locked, p},
      {"compare cannot be locked", p, locked},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Puts a nonzero code in place before each call, so a method that cleared or replaced it would
    // be noticed.
    leaveCode2();
    EXPECT_EQ((*difference)(c.p, c.c), nullptr);
    EXPECT_EQ(lastError(), 2);
  }
  // A wide picture against a tall one asks for a map of 70000 × 70000
  // pixels, whose bytes do not fit a 32-bit size: refused, not attempted.
  leaveCode2();
  // At 4 bytes a pixel the map would need 70000 × 70000 × 4 = 19,600,000,000 bytes, far above the
  // 4,294,967,295 that 32 bits can hold. One bit per pixel keeps the two sources themselves small.
  Obj wide = host().picture(70000, 1, 1, {Kind::Packed, false});
  Obj tall = host().picture(1, 70000, 1, {Kind::Packed, false});
  EXPECT_EQ((*difference)(wide, tall), nullptr);
  EXPECT_EQ(lastError(), 2);

  leaveCode2();
  // Makes creating the result picture fail. The same call is repeated after clearFaults() to show
  // that the fault alone caused the nil.
  host().failCallOf("newPicture", 1);
  EXPECT_EQ((*difference)(p, p), nullptr);
  EXPECT_EQ(lastError(), 2);
  host().clearFaults();
  EXPECT_NE((*difference)(p, p), nullptr);
  EXPECT_EQ(lastError(), 2) << "a success leaves the code too";
}

TEST_F(DifferenceCompare, CompareLooksAtRedGreenBlueInTheSelection) {
  // 3 × 3 pictures that differ only at (2, 2), the last row's last pixel.
  const std::vector<uint32_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<uint32_t> changed = pixels;
  // Index 8 is y × width + x = 2 × 3 + 2. Going from 9 to 0x0A changes the blue byte only.
  changed[8] = 0x0A;
  Obj a = pictureOf(host(), 3, 3, 24, pixels);
  Obj b = pictureOf(host(), 3, 3, 24, changed);
  struct Case {
    const char *what;
    Obj rect;
    bool same;
  } cases[] = {
      {"whole picture", nullptr, false},
      {"selection without the last row", rect(0, 0, 3, 2), true},
      {"selection without the last column", rect(-5, -5, 7, 10), true},
      {"selection of the differing pixel", rect(2, 2, 1, 1), false},
      {"selection reaching beyond the picture", rect(1, 1, 100, 100), false},
      {"selection wholly outside", rect(3, 0, 5, 5), true},
      {"selection of no height", rect(0, 0, 3, 0), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ((*compare)(a, b, c.rect), c.same);
    // Finding a difference is an answer, not a failure, so the code is 0 for false as well as for
    // true.
    EXPECT_EQ(lastError(), 0);
  }

  // Top bytes and bit 15 do not count; colour-table entries do.
  Obj top1 = pictureOf(host(), 2, 1, 32, {0xFF123456, 0x00000000});
  Obj top2 = pictureOf(host(), 2, 1, 32, {0x00123456, 0x7F000000});
  EXPECT_TRUE((*compare)(top1, top2, nullptr));
  Obj bit1 = pictureOf(host(), 2, 1, 16, {0x8123, 0x7FFF});
  Obj bit2 = pictureOf(host(), 2, 1, 16, {0x0123, 0xFFFF});
  EXPECT_TRUE((*compare)(bit1, bit2, nullptr));
  Obj pal1 = pictureOf(host(), 2, 1, 8, {0, 1});
  host().setPalette(pal1, {0x111111, 0x222222});
  Obj pal2 = pictureOf(host(), 2, 1, 8, {1, 0});
  host().setPalette(pal2, {0x111111, 0x222222});
  // With equal tables, the swapped indices give swapped colours. Swapping the second table's
  // entries as well, below, makes the colours match again although the indices still differ.
  EXPECT_FALSE((*compare)(pal1, pal2, nullptr));
  host().setPalette(pal2, {0x222222, 0x111111});
  EXPECT_TRUE((*compare)(pal1, pal2, nullptr));
  EXPECT_EQ(lastError(), 0);
}

TEST_F(DifferenceCompare, CompareFailures) {
  Obj p = host().picture(2, 2, 24);
  Obj twin = host().picture(2, 2, 24);
  Obj locked = host().picture(2, 2, 24);
  host().setLockBehaviour(locked, LockBehaviour::CannotLock);
  Obj same32 = host().picture(2, 2, 32);
  // A false answer has two meanings that only the code tells apart: 0 means the pictures were
  // compared and differ, anything else means the comparison failed. A nil compare is reported
  // before a nil p, so two nils give 49 and not true. The same object on both sides is equal
  // without being locked, which is why the unlockable picture passes there. A different depth or
  // size is a plain false with code 0.
  struct Case {
    const char *what;
    Obj p, c;
    bool answer;
    int32_t code;
  } cases[] = {
      {"both nil", nullptr, nullptr, false, 49},
      {"nil p", nullptr, p, false, 2},
      {"nil compare", p, nullptr, false, 49},
      {"the same picture, never locked", locked, locked, true, 0},
      {"p cannot be locked", locked, p, false, 4},
      {"compare cannot be locked", p, locked, false, 50},
      {"another depth, same colours", p, same32, false, 0},
      {"another width", p, host().picture(3, 2, 24), false, 0},
      {"another height", p, host().picture(2, 1, 24), false, 0},
      {"equal twins", p, twin, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from code 2 shows that the cases expecting 0 really clear the last error.
    leaveCode2();
    EXPECT_EQ((*compare)(c.p, c.c, nullptr), c.answer);
    EXPECT_EQ(lastError(), c.code);
  }
}

TEST_F(DifferenceCompare, ExtensionMethodsInTableOrder) {
  ASSERT_FALSE(host().classes().empty());
  // The class extension is expected to be the last class registered, so a class registered after
  // it would break this lookup.
  const standin::ClassInfo *extension = &host().classes().back();
  ASSERT_TRUE(extension->extension);
  const char *order[] = {decl::kCompare, decl::kDifference, decl::kAdjustRGB};
  std::vector<size_t> positions;
  for (const char *d : order) {
    // A declaration that is not found leaves i at the table's size, which the ASSERT_LT below
    // turns into a failure.
    size_t i = 0;
    while (i < extension->methods.size() && extension->methods[i].declaration != d) ++i;
    ASSERT_LT(i, extension->methods.size()) << d;
    positions.push_back(i);
  }
  // KVT_Difference must come directly after KVT_Compare, while the kAdjustRGB method may stand
  // anywhere later.
  EXPECT_EQ(positions[1], positions[0] + 1);
  EXPECT_LT(positions[1], positions[2]);
}

TEST_F(DifferenceCompare, FaultSweeps) {
  Obj a = nullptr, b = nullptr, map = nullptr;
  // Stores into the captured variables, so the operation and the check below work on the pictures
  // made by the latest setup.
  auto setup = [&] {
    a = pictureOf(host(), 3, 2, 16, {1, 2, 3, 4, 5, 6});
    b = pictureOf(host(), 2, 3, 16, {1, 2, 3, 4, 5, 6}, {Kind::Packed, false});
  };
  faultSweep(host(), setup, [&] { map = (*difference)(a, b); },
             [&](int64_t, bool fired) {
               // Without a fault the map must exist. With one, either outcome is accepted, but the
               // code must still be 0 because KVT_Difference does not report its failures there.
               if (!fired) {
                 ASSERT_NE(map, nullptr);
               }
               EXPECT_EQ(lastError(), 0);
             });
  bool answer = false;
  auto twins = [&] {
    a = pictureOf(host(), 3, 2, 24, {1, 2, 3, 4, 5, 6});
    b = pictureOf(host(), 3, 2, 24, {1, 2, 3, 4, 5, 6}, {Kind::Packed, true});
  };
  faultSweep(host(), twins, [&] { answer = (*compare)(a, b, nullptr); },
             [&](int64_t, bool fired) {
               const int32_t code = lastError();
               if (!fired) {
                 EXPECT_TRUE(answer);
               }
               // The twins are equal, so false can only come from a failure: 4 when p could not be
               // locked, 50 when compare could not. A fault that fired may still leave a true
               // answer, and then the code must be 0.
               if (answer) {
                 EXPECT_EQ(code, 0);
               } else {
                 EXPECT_TRUE(code == 4 || code == 50) << "code " << code;
               }
             });
}

}  // namespace
}  // namespace kvt::test
