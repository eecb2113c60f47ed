// The picture properties KVT_BitDepth, KVT_RowBytes and KVT_HasMask.
#include <gtest/gtest.h>

#include "support/faults.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

// The readers fetch each property by name through the host, as a script would see it. Each read
// sets the last error anew, so a test has to check lastError() directly after the read it belongs
// to.
class PictureProperties : public PluginTest {
 protected:
  int32_t bitDepth(Obj pic) { return host().get<int32_t>(pic, "picture", "KVT_BitDepth"); }
  int32_t rowBytes(Obj pic) { return host().get<int32_t>(pic, "picture", "KVT_RowBytes"); }
  bool hasMask(Obj pic) { return host().get<bool>(pic, "picture", "KVT_HasMask"); }
};

TEST_F(PictureProperties, Registered) {
  for (const char *name : {"KVT_BitDepth", "KVT_RowBytes", "KVT_HasMask"}) {
    const standin::PropertyInfo *p = host().findProperty("picture", name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->group, "KVT");
    EXPECT_EQ(p->flags, 2u);
    EXPECT_EQ(p->param, 0);
    EXPECT_EQ(p->setter, nullptr);
  }
}

// Row bytes are the 4-byte-aligned DIB row the plugin computes; a depth the
// codec does not know has none.
TEST_F(PictureProperties, DepthAndRowBytesOfATenPixelRow) {
  // Ten pixels at depth 1 need 10 bits, so 2 bytes padded to 4. Depth 4 needs 5 bytes, padded to
  // 8, and depth 24 needs 30, padded to 32.
  const struct {
    int32_t depth, rowBytes;
  } cases[] = {{1, 4}, {2, 4}, {4, 8}, {8, 12}, {16, 20}, {24, 32}, {32, 40}};
  for (const PictureOptions &form : allPictureForms()) {
    for (const auto &c : cases) {
      SCOPED_TRACE(formName(form) + " depth " + std::to_string(c.depth));
      Obj pic = host().picture(10, 3, c.depth, form);
      EXPECT_EQ(bitDepth(pic), c.depth);
      EXPECT_EQ(rowBytes(pic), c.rowBytes);
      EXPECT_EQ(lastError(), 0);
    }
  }
  Obj odd = host().picture(10, 3, 15, {Kind::Packed, false});
  EXPECT_EQ(bitDepth(odd), 15);
  EXPECT_EQ(rowBytes(odd), 0);
}

TEST_F(PictureProperties, HasMaskNeverMakesOne) {
  // The host is asked for the mask after the property was read, so a mask made as a side effect of
  // reading would show up here.
  Obj pic = host().picture(4, 4, 24);
  EXPECT_FALSE(hasMask(pic));
  EXPECT_EQ(host().mask(pic), nullptr);
  host().addMask(pic, 8);
  EXPECT_TRUE(hasMask(pic));
  EXPECT_EQ(lastError(), 0);
}

TEST_F(PictureProperties, Failures) {
  Obj locked = host().picture(4, 4, 32);
  // The mask is really there before locking is refused, so the false below comes from the failed
  // lock and not from a missing mask.
  host().addMask(locked, 8);
  host().setLockBehaviour(locked, LockBehaviour::CannotLock);
  EXPECT_FALSE(hasMask(locked)) << "a picture that cannot be locked reports no mask";
  EXPECT_EQ(lastError(), 4);
  EXPECT_EQ(bitDepth(locked), 0);
  EXPECT_EQ(lastError(), 4);
  EXPECT_EQ(rowBytes(locked), 0);
  EXPECT_EQ(lastError(), 4);

  // A nil picture leaves code 2, which keeps it apart from the 4 of a picture that cannot be
  // locked.
  EXPECT_EQ(bitDepth(nullptr), 0);
  EXPECT_EQ(lastError(), 2);
  EXPECT_EQ(rowBytes(nullptr), 0);
  EXPECT_EQ(lastError(), 2);
  EXPECT_FALSE(hasMask(nullptr));
  EXPECT_EQ(lastError(), 2);

  // A successful read clears the code.
  EXPECT_EQ(bitDepth(host().picture(1, 1, 16)), 16);
  EXPECT_EQ(lastError(), 0);
}

TEST_F(PictureProperties, FaultSweeps) {
  Obj pic = nullptr;
  // The picture is captured by reference, so the reads below see whichever picture setup made
  // last.
  auto setup = [&] {
    pic = host().picture(5, 2, 24, {Kind::Packed, true});
    host().addMask(pic, 8);
  };
  int32_t value = 0;
  // A failing host call may cost the value but must not yield a wrong one: the result is 24, or 0
  // together with code 4.
  faultSweep(host(), setup, [&] { value = bitDepth(pic); },
             [&](int64_t, bool) { EXPECT_TRUE(value == 24 || (value == 0 && lastError() == 4)) << value; });
  // Five 24-bit pixels take 15 bytes, padded to 16.
  faultSweep(host(), setup, [&] { value = rowBytes(pic); },
             [&](int64_t, bool) { EXPECT_TRUE(value == 16 || (value == 0 && lastError() == 4)) << value; });
  bool mask = false;
  faultSweep(host(), setup, [&] { mask = hasMask(pic); },
             [&](int64_t, bool fired) {
               // The host answers a failed mask request like a missing mask.
               if (!fired) {
                 EXPECT_TRUE(mask);
               }
               if (!mask) {
                 EXPECT_TRUE(lastError() == 4 || lastError() == 0);
               }
             });
}

}  // namespace
}  // namespace kvt::test
