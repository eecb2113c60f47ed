// KVT_Add and KVT_Subtract: channels combined modulo 256 with a second
// picture of the same size.
#include <gtest/gtest.h>

#include <optional>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

using Combine = Obj(Obj, Obj);

// Two global methods are checked here: one adds, one subtracts the red, green and blue of two
// pictures and returns a new picture. Before each test the fixture looks both methods up through
// the host. The tests then build source pictures, call the methods, and read the result's depth
// and pixels back through the host. An error code belongs to the latest call, so it is read before
// the next one is made. The later tests cover the order of the argument checks, the methods'
// places in the registration table, and calls made while host faults are injected.
class AddSubtract : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    add = host().member<Combine>("", decl::kAdd);
    subtract = host().member<Combine>("", decl::kSubtract);
  }
  // Optional because the lookups need the host and so happen in SetUp, after the fixture is
  // constructed; this is why calls read (*add)(a, b).
  std::optional<standin::Member<Combine>> add, subtract;
};

// Each argument must be 0 to 31, since nothing is masked and a larger one would spill into the
// next field. Bit 15 stays clear: rgb16(31, 0, 5) is 0x7C05.
uint32_t rgb16(uint32_t r5, uint32_t g5, uint32_t b5) { return (r5 << 10) | (g5 << 5) | b5; }

TEST_F(AddSubtract, ChannelsWrapAround) {
  struct Case {
    uint32_t a, b, sum, difference;
  };
  const Case cases[] = {
      {0x6464C8, 0x6464C8, 0xC8C890, 0x000000},  // 100 + 100 = 200, 200 + 200 = 144
      {0x000000, 0xFFFFFF, 0xFFFFFF, 0x010101},  // 0 − 255 = 1
      {0x0A0A0A, 0x141414, 0x1E1E1E, 0xF6F6F6},  // 10 − 20 = 246
      {0xFF0080, 0x01FF80, 0x00FF00, 0xFE0100},  // each channel on its own: no carry or borrow between them
      {0x123456, 0x000000, 0x123456, 0x123456},
  };
  // Each case is one column of a 5 × 1 picture, so x below is also the case index. A new case
  // needs the width, both lists and the loop bound changed together.
  Obj a = pictureOf(host(), 5, 1, 24, {cases[0].a, cases[1].a, cases[2].a, cases[3].a, cases[4].a});
  Obj b = pictureOf(host(), 5, 1, 24, {cases[0].b, cases[1].b, cases[2].b, cases[3].b, cases[4].b});
  Obj sum = (*add)(a, b);
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(lastError(), 0);
  Obj difference = (*subtract)(a, b);
  ASSERT_NE(difference, nullptr);
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ(host().info(sum).depth, 24);
  for (int32_t x = 0; x < 5; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(host().pixel(sum, x, 0), cases[x].sum);
    EXPECT_EQ(host().pixel(difference, x, 0), cases[x].difference);
  }
  // Read only after both methods have run, so a write into a source by either of them would show.
  EXPECT_EQ(host().pixel(a, 0, 0), 0x6464C8u) << "the source is never changed";
  EXPECT_EQ(host().pixel(b, 1, 0), 0xFFFFFFu) << "the second picture is never changed";
}

TEST_F(AddSubtract, SixteenBitFieldsWrapAndLoseBit15) {
  // Field 31 (channel 248) + field 1 (8) = 256 → 0; 0 − 8 → 248 (field 31).
  Obj a = pictureOf(host(), 3, 1, 16, {0x8000 | rgb16(31, 0, 5), rgb16(0, 0, 0), 0xFFFF});
  // The third pixel is white with bit 15 set in both pictures: 248 + 248 = 496, less 256 is 240,
  // which is field 30, and 248 − 248 is 0.
  Obj b = pictureOf(host(), 3, 1, 16, {rgb16(1, 0, 6), 0x8000 | rgb16(1, 1, 1), 0xFFFF});
  Obj sum = (*add)(a, b);
  Obj difference = (*subtract)(a, b);
  ASSERT_NE(sum, nullptr);
  ASSERT_NE(difference, nullptr);
  EXPECT_EQ(host().info(sum).depth, 16);
  // Bit 15 was set in one or both sources of each pixel, yet no expected value has it.
  EXPECT_EQ(storedPixels(host(), sum), (std::vector<uint32_t>{rgb16(0, 0, 11), rgb16(1, 1, 1), rgb16(30, 30, 30)}));
  EXPECT_EQ(storedPixels(host(), difference),
            (std::vector<uint32_t>{rgb16(30, 0, 31), rgb16(31, 31, 31), rgb16(0, 0, 0)}));
}

TEST_F(AddSubtract, ThirtyTwoBitTopBytesAreIgnored) {
  Obj a = pictureOf(host(), 2, 1, 32, {0xAA010203, 0xFF000000});
  // Adding the first pixels' top bytes would give 0xAA + 0x55 = 0xFF, so a zero there shows they
  // are left out. In the second pixel 0 − 1 wraps to 0xFF in blue without borrowing from green.
  Obj b = pictureOf(host(), 2, 1, 32, {0x55010101, 0x01000001});
  Obj sum = (*add)(a, b);
  Obj difference = (*subtract)(a, b);
  ASSERT_NE(sum, nullptr);
  ASSERT_NE(difference, nullptr);
  EXPECT_EQ(storedPixels(host(), sum), (std::vector<uint32_t>{0x00020304, 0x00000001}));
  EXPECT_EQ(storedPixels(host(), difference), (std::vector<uint32_t>{0x00000102, 0x000000FF}));
}

TEST_F(AddSubtract, DepthsNeedNotAgree) {
  // A 24-bit source with a 32-bit addend gives 24 bits.
  Obj src24 = pictureOf(host(), 2, 1, 24, {0x102030, 0xF0F0F0});
  // In the second pixel 0xF0 + 0x20 = 0x110 wraps to 0x10, and the first pixel's 0x7F top byte has
  // no place in a 24-bit result.
  Obj add32 = pictureOf(host(), 2, 1, 32, {0x7F010203, 0x00202020});
  Obj out = (*add)(src24, add32);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 24);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x112233, 0x101010}));

  // An 8-bit source reads through its colour table and gives 16 bits.
  Obj pal = pictureOf(host(), 2, 1, 8, {1, 0});
  host().setPalette(pal, {0x000000, 0x808080});
  // The stored indices 1 and 0 read as grey 128 and black. So 128 + 128 = 256 wraps to 0, and 0 +
  // 8 = 8 becomes field 1 once the low three bits are dropped.
  Obj add24 = pictureOf(host(), 2, 1, 24, {0x808080, 0x080808});
  out = (*add)(pal, add24);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{rgb16(0, 0, 0), rgb16(1, 1, 1)}));

  // A 4-bit source reads black: the result is the second picture's
  // colours, negated for the subtraction.
  Obj bits = host().picture(2, 1, 4);
  // Every index is 15, not 0, so a black reading cannot come from empty pixel data. Then 0 − 128
  // wraps to 128, field 16, and 0 − 8 wraps to 248, field 31.
  host().fill(bits, 0xFF);
  out = (*subtract)(bits, add24);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{rgb16(16, 16, 16), rgb16(31, 31, 31)}));
}

// Pixels pair up by memory row, whatever each picture's kind and row order.
TEST_F(AddSubtract, MemoryRowsPairUp) {
  // Red comes only from a and green only from b, so each sum shows which rows met: 0x010100 is
  // first with first, while a crossed pairing would give 0x010200.
  Obj a = pictureOf(host(), 1, 2, 24, {0x010000, 0x020000}, {Kind::Packed, false});
  Obj b = pictureOf(host(), 1, 2, 24, {0x000100, 0x000200}, {Kind::Section, true});
  Obj out = (*add)(a, b);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x010100, 0x020200}));
}

TEST_F(AddSubtract, Failures) {
  Obj src = host().picture(3, 2, 24);
  Obj same = host().picture(3, 2, 16);
  Obj lockedSrc = host().picture(3, 2, 24);
  host().setLockBehaviour(lockedSrc, LockBehaviour::CannotLock);
  Obj lockedOther = host().picture(3, 2, 24, {Kind::Packed, false});
  host().setLockBehaviour(lockedOther, LockBehaviour::BrokenHandle);
  Obj otherKind = host().picture(3, 2, 24);
  host().setLockBehaviour(otherKind, LockBehaviour::OtherKind);
  // Codes about the source and the new picture are shared, while those about the second picture
  // differ by 3 between the methods. Rows with two faults fix the order: a nil source wins over a
  // nil second, and an unlockable source over a size mismatch.
  struct Case {
    const char *what;
    Obj p, second;
    int32_t addCode, subtractCode;
  } cases[] = {
      {"nil source, nil second", nullptr, nullptr, 2, 2},
      {"nil source", nullptr, same, 2, 2},
      {"nil second", src, nullptr, 18, 21},
      {"source cannot be locked", lockedSrc, same, 4, 4},
      {"source cannot be locked, second of another size", lockedSrc, host().picture(2, 2, 24), 4, 4},
      {"second cannot be locked", src, lockedOther, 19, 22},
      {"second of another kind", src, otherKind, 19, 22},
      {"second one pixel narrower", src, host().picture(2, 2, 24), 20, 23},
      {"second one pixel shorter", src, host().picture(3, 1, 24), 20, 23},
      {"second larger", src, host().picture(3, 3, 24), 20, 23},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ((*add)(c.p, c.second), nullptr);
    EXPECT_EQ(lastError(), c.addCode);
    EXPECT_EQ((*subtract)(c.p, c.second), nullptr);
    EXPECT_EQ(lastError(), c.subtractCode);
  }
  // Both pictures are valid here, so code 6 can only come from creating the result. The fault is
  // set again before the second method so that it meets one too.
  host().failCallOf("newPicture", 1);
  EXPECT_EQ((*add)(src, same), nullptr);
  EXPECT_EQ(lastError(), 6);
  host().failCallOf("newPicture", 1);
  EXPECT_EQ((*subtract)(src, same), nullptr);
  EXPECT_EQ(lastError(), 6);
  host().clearFaults();
  EXPECT_NE((*add)(src, same), nullptr);
  EXPECT_EQ(lastError(), 0) << "a success clears the earlier code";
}

// The global methods keep the registration table's order, whatever else
// the table holds between them.
TEST_F(AddSubtract, GlobalMethodsInTableOrder) {
  const char *order[] = {decl::kAdd,     decl::kSubtract,  decl::kCrawlingAnts,       decl::kDownsample,
                         decl::kPixelate, decl::kThreshold, decl::kThresholdWithMask, decl::kTransition};
  std::vector<size_t> positions;
  const auto &globals = host().globalMethods();
  // The position of each declaration is recorded, and a missing one stops the test before its
  // index is used.
  for (const char *d : order) {
    size_t i = 0;
    while (i < globals.size() && globals[i].declaration != d) ++i;
    ASSERT_LT(i, globals.size()) << d;
    positions.push_back(i);
  }
  // Only the relative order counts, so positions such as 2, 3, 7 pass while 2, 7, 3 fail.
  for (size_t k = 1; k < positions.size(); ++k) EXPECT_LT(positions[k - 1], positions[k]) << order[k];
  EXPECT_EQ(positions[0], 2u) << "KVT_Add follows the two error methods";
}

TEST_F(AddSubtract, FaultSweeps) {
  Obj a = nullptr, b = nullptr, out = nullptr;
  // The lambdas capture by reference, so the call under test uses the pictures that setup made
  // last.
  auto setup = [&] {
    a = pictureOf(host(), 2, 2, 32, {1, 2, 3, 4});
    b = pictureOf(host(), 2, 2, 16, {5, 6, 7, 8});
  };
  for (bool adding : {true, false}) {
    SCOPED_TRACE(adding ? "add" : "subtract");
    const int32_t lockCode = adding ? 19 : 22;
    faultSweep(
        host(), setup, [&] { out = adding ? (*add)(a, b) : (*subtract)(a, b); },
        [&](int64_t, bool) {
          if (out != nullptr) {
            EXPECT_EQ(lastError(), 0);
          } else {
            const int32_t code = lastError();
            // The nil and size codes are not accepted, because both pictures exist and are 2 × 2;
            // what may fail is locking either one or creating the result.
            EXPECT_TRUE(code == 4 || code == lockCode || code == 6) << "code " << code;
          }
        });
  }
}

}  // namespace
}  // namespace kvt::test
