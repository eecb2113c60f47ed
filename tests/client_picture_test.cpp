// KVT_ClientPicture through its registered members: wrapping a host picture,
// the properties, and conversion back to a picture.
#include <gtest/gtest.h>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

// Assigns host pictures to client picture records and checks what the records report, what they
// convert back to and how many references they hold. Most tests make an empty record, fill it with
// assign, then read it through props, pic or toPicture. A record keeps one reference to its
// picture until it is reassigned, emptied with nil or destroyed. The final test repeats an
// assignment under failing host calls to check that this count still holds.
constexpr const char *kClass = "KVT_ClientPicture";

struct Props {
  int32_t width, height, depth, rowBytes;
  bool hasMask;
  int32_t maskDepth, maskRowBytes;
  // Comparing whole records lets a test also catch a property that should have stayed zero, such
  // as rowBytes in picture form.
  bool operator==(const Props &o) const {
    return width == o.width && height == o.height && depth == o.depth && rowBytes == o.rowBytes &&
           hasMask == o.hasMask && maskDepth == o.maskDepth && maskRowBytes == o.maskRowBytes;
  }
};

// The test framework uses this to print both sides of a failed comparison in readable form.
std::ostream &operator<<(std::ostream &s, const Props &p) {
  return s << p.width << "x" << p.height << "x" << p.depth << " rowBytes " << p.rowBytes << " mask " << p.hasMask
           << "/" << p.maskDepth << "/" << p.maskRowBytes;
}

class ClientPictureTest : public PluginTest {
 protected:
  void assign(Obj cp, Obj pic) { host().member<void(Obj, Obj)>(kClass, decl::kConvertFromPicture)(cp, pic); }
  Obj toPicture(Obj cp) { return host().member<Obj(Obj)>(kClass, decl::kConvertToPicture)(cp); }
  Props props(Obj cp) {
    auto i = [&](const char *name) { return host().get<int32_t>(cp, kClass, name); };
    return Props{i("width"), i("height"), i("depth"), i("rowBytes"),
                 host().get<bool>(cp, kClass, "hasMask"), i("maskDepth"), i("maskRowBytes")};
  }
  // A non-nil result is a reference the test must release; it comes on top of the one the record
  // holds.
  Obj pic(Obj cp) { return host().get<Obj>(cp, kClass, "pic"); }
};

TEST_F(ClientPictureTest, NewRecordIsEmpty) {
  Obj cp = host().instance(kClass);
  EXPECT_EQ(props(cp), (Props{0, 0, 0, 0, false, 0, 0}));
  EXPECT_EQ(pic(cp), nullptr);
}

TEST_F(ClientPictureTest, WrapsAPictureHoldingOneReference) {
  for (int32_t depth : {1, 8, 16, 24, 32}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    Obj p = host().picture(7, 3, depth);
    Obj cp = host().instance(kClass);
    assign(cp, p);
    // A wrapped picture keeps its own depth, while rowBytes stays 0 because the record has no
    // pixel buffer.
    EXPECT_EQ(props(cp), (Props{7, 3, depth, 0, false, 0, 0}));
    // One reference is the test's own and the other is the record's.
    EXPECT_EQ(host().refs(p), 2);
    EXPECT_TRUE(balanced(host(), 1));

    Obj got = pic(cp);  // a reference of the caller's own
    EXPECT_EQ(got, p);
    EXPECT_EQ(host().refs(p), 3);
    host().release(got);
    EXPECT_TRUE(balanced(host(), 1));

    host().release(cp);  // the destructor gives the record's reference back
    EXPECT_EQ(host().refs(p), 1);
    EXPECT_TRUE(balanced(host()));
  }
}

TEST_F(ClientPictureTest, ReadsTheMaskDepthWithoutMakingAMask) {
  for (int32_t maskDepth : {1, 8, 16, 32}) {
    Obj p = host().picture(4, 4, 24, {Kind::Packed, true});
    host().addMask(p, maskDepth);
    Obj cp = host().instance(kClass);
    assign(cp, p);
    // The mask depth is known from the assignment alone; maskRowBytes stays 0, as rowBytes does.
    EXPECT_EQ(props(cp), (Props{4, 4, 24, 0, true, maskDepth, 0}));
  }
  Obj bare = host().picture(2, 2, 32);
  Obj cp = host().instance(kClass);
  assign(cp, bare);
  EXPECT_FALSE(props(cp).hasMask);
  // Asking for hasMask must not give the picture a mask as a side effect.
  EXPECT_EQ(host().mask(bare), nullptr);
}

TEST_F(ClientPictureTest, AssigningAgainReleasesTheOldPicture) {
  Obj a = host().picture(3, 3, 32), b = host().picture(5, 2, 16);
  host().addMask(a, 8);
  Obj cp = host().instance(kClass);
  assign(cp, a);
  assign(cp, b);
  EXPECT_EQ(host().refs(a), 1);
  EXPECT_EQ(host().refs(b), 2);
  // The mask properties of a must be cleared as well, since b has no mask.
  EXPECT_EQ(props(cp), (Props{5, 2, 16, 0, false, 0, 0}));
  assign(cp, b);  // the same picture again
  // Reassigning the same picture must balance out: a leaked reference would give 3, a lost one 1.
  EXPECT_EQ(host().refs(b), 2);
  assign(cp, nullptr);  // nil empties the record
  EXPECT_EQ(host().refs(b), 1);
  EXPECT_EQ(props(cp), (Props{0, 0, 0, 0, false, 0, 0}));
  EXPECT_EQ(pic(cp), nullptr);
}

TEST_F(ClientPictureTest, PictureFormConvertsToTheWrappedPictureItself) {
  Obj p = pictureOf(host(), 2, 2, 32, {0xFF010203, 0x00040506, 0x12345678, 0});
  Obj cp = host().instance(kClass);
  assign(cp, p);
  Obj back = toPicture(cp);
  EXPECT_EQ(back, p);
  EXPECT_EQ(host().refs(p), 3);  // the test's, the record's and the returned one
  // The converted picture is p itself, so this drops the extra reference and leaves p alive for
  // the pixel check.
  host().release(back);
  EXPECT_EQ(storedPixels(host(), p), (std::vector<uint32_t>{0xFF010203, 0x00040506, 0x12345678, 0}));
}

// The conversion to a picture clears the last error; nothing else sets it.
TEST_F(ClientPictureTest, EmptyRecordConvertsToNilWithCodeZero) {
  auto adjust = host().member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGB);
  Obj cp = host().instance(kClass);
  // A nil picture sets code 2, which then serves as a marker to show which later calls touch the
  // last error.
  EXPECT_EQ(adjust(nullptr, nullptr, 0, 0, 0), nullptr);
  ASSERT_EQ(lastError(), 2);
  assign(cp, nullptr);
  props(cp);
  EXPECT_EQ(lastError(), 2);
  // An empty record gives nil without it being an error, so the marker is replaced by 0.
  EXPECT_EQ(toPicture(cp), nullptr);
  EXPECT_EQ(lastError(), 0);
}

TEST_F(ClientPictureTest, PropertiesOfNilReadEmpty) {
  EXPECT_EQ(props(nullptr), (Props{0, 0, 0, 0, false, 0, 0}));
  EXPECT_EQ(pic(nullptr), nullptr);
  EXPECT_EQ(toPicture(nullptr), nullptr);
  // Nothing can be read back from a nil record; the test passes if the call simply returns.
  assign(nullptr, host().picture(1, 1, 32));
}

// Every failing host call on the way still leaves the record holding
// exactly one reference to the picture and nothing locked.
TEST_F(ClientPictureTest, FaultSweepOverAssignment) {
  Obj p = host().picture(6, 5, 24);
  host().addMask(p, 8);
  Obj cp = host().instance(kClass);
  int32_t held = 0;
  int64_t calls = faultSweep(
      host(), nullptr,
      [&] {
        assign(cp, p);
        // The count is taken while the record is filled, less the test's own reference, and is
        // judged later in the check.
        held = host().refs(p) - 1;
        assign(cp, nullptr);
      },
      [&](int64_t, bool) {
        EXPECT_EQ(held, 1);
        EXPECT_EQ(host().refs(p), 1);
      });
  // This guards against a sweep that passes because it met no host calls that could fail.
  EXPECT_GE(calls, 2);
}

}  // namespace
}  // namespace kvt::test
