// KVT_Trim on pictures and on client pictures: a rectangle cut out, result
// pixels outside the picture in the frame colour, the mask cut the same way
// with white outside; the codes and the failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <optional>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

using Pixels = std::vector<uint32_t>;
using TrimFn = Obj(Obj, Obj, uint32_t);
constexpr const char *kClient = "KVT_ClientPicture";
// The three bytes differ, so a swapped channel order would show. At 16 bits they shrink to the
// fields 2, 6 and 10.
constexpr uint32_t F = 0x123456;  // the frame colour of most cases

// Both functions share one signature: the source, a rectangle or nil, and the frame colour. The
// fixture binds them side by side so that a test can put the same case to a picture and to a
// client picture.
class Trim : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    trim.emplace(host().member<TrimFn>("", decl::kTrim));
    trimClient.emplace(host().member<TrimFn>("", decl::kTrimClient));
  }
  // Makes a client picture that holds pic. The client tests rely on this form being kept: a trim
  // of a wrapped picture has to return a wrapped one, unlike a buffer.
  Obj wrap(Obj pic) {
    Obj cp = host().instance(kClient);
    host().member<void(Obj, Obj)>(kClient, decl::kConvertFromPicture)(cp, pic);
    return cp;
  }
  Obj toPicture(Obj cp) { return host().member<Obj(Obj)>(kClient, decl::kConvertToPicture)(cp); }

  std::optional<standin::Member<TrimFn>> trim, trimClient;
};

// A 3 × 2 source, pixels a..f:   a b c
//                                d e f
TEST_F(Trim, AreasInsideAndAroundThePicture) {
  // All six colours differ in every byte, so a pixel taken from a wrong row or column, or shifted
  // by a byte, cannot pass by chance.
  const uint32_t a = 0x010203, b = 0x040506, c = 0x070809, d = 0x0A0B0C, e = 0x0D0E0F, f = 0x101112;
  Obj src = pictureOf(host(), 3, 2, 24, {a, b, c, d, e, f});
  struct Case {
    const char *what;
    int32_t left, top, width, height;
    Pixels out;
  };
  // Expected pixels are listed row by row from the top. For the area 2, 1, 2, 2 the first pixel is
  // column 2 of row 1, which is f; the other three lie right of or below the picture and take the
  // frame colour. The INT32_MAX rows are there because left + width no longer fits 32 bits: a
  // wrapped sum would turn negative and could make the area seem to meet the picture.
  const Case cases[] = {
      {"inside", 1, 0, 2, 2, {b, c, e, f}},
      {"two frame columns on each side", -2, 0, 7, 2, {F, F, a, b, c, F, F, F, F, d, e, f, F, F}},
      {"above and below", 0, -1, 3, 4, {F, F, F, a, b, c, d, e, f, F, F, F}},
      {"over a corner", 2, 1, 2, 2, {f, F, F, F}},
      {"wholly outside", 5, 5, 2, 1, {F, F}},
      {"left of the picture", -3, 0, 3, 1, {F, F, F}},
      {"far beyond the 32-bit range", INT32_MAX, INT32_MAX, 2, 2, {F, F, F, F}},
      {"far below it", INT32_MIN, INT32_MIN, 1, 1, {F}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    // The top byte 0xAA is added to the frame colour on purpose, while the expected pixels use
    // plain F.
    Obj out = (*trim)(src, rect(k.left, k.top, k.width, k.height), 0xAA000000 | F);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(host().info(out).width, k.width);
    EXPECT_EQ(host().info(out).height, k.height);
    EXPECT_EQ(storedPixels(host(), out), k.out) << "the frame colour's top byte is ignored";
  }
}

// A nil rectangle copies the whole picture at the larger of its depth and
// 16 bits: 32-bit words whole, 16-bit pixels without bit 15, 8-bit pixels
// through the colour table, 1-bit pixels as black.
TEST_F(Trim, NilRectangleCopiesTheWholePicture) {
  // The top bytes 0xAB and 0xCD must survive: a copy at 32 bits moves whole words, where the
  // transition and the stretch clear that byte.
  Obj px32 = pictureOf(host(), 2, 1, 32, {0xAB102030, 0xCD405060});
  Obj out = (*trim)(px32, nullptr, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 32);
  EXPECT_EQ(storedPixels(host(), out), (Pixels{0xAB102030, 0xCD405060}));

  Obj px16 = pictureOf(host(), 2, 1, 16, {0xFFFF, 0x8001});
  out = (*trim)(px16, nullptr, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), (Pixels{0x7FFF, 0x0001}));

  Obj pal = host().picture(2, 1, 8);
  // 0xF8F8F8 keeps its upper five bits in each channel, 31, so index 1 becomes 0x7FFF in the
  // 16-bit result.
  host().setPalette(pal, {0x000000, 0xF8F8F8});
  host().setPixel(pal, 1, 0, 1);
  out = (*trim)(pal, nullptr, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (Pixels{0, 0x7FFF}));

  Obj bits = pictureOf(host(), 2, 1, 1, {1, 0});
  // The area is one column wider than the picture, so one row shows both rules: the set and the
  // clear bit both come out black, while the white frame colour becomes 0x7FFF.
  out = (*trim)(bits, rect(0, 0, 3, 1), 0xFFFFFF);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (Pixels{0, 0, 0x7FFF}));
}

TEST_F(Trim, EveryFormGivesTheSamePixels) {
  const Pixels in = {0x000000, 0x102030, 0xFFFFFF, 0x808080, 0x0000FF, 0x00FF00};
  std::optional<Pixels> reference;
  for (const PictureOptions &form : allPictureForms()) {
    SCOPED_TRACE(formName(form));
    // The form is applied to the result as well as to the source, so reading and writing are both
    // tried in each storage kind and row order.
    host().setNewPictureKind(form.kind, form.topDown);
    Obj out = (*trim)(pictureOf(host(), 3, 2, 24, in, form), rect(-1, 1, 3, 2), F);
    ASSERT_NE(out, nullptr);
    // The first form sets the reference and later forms must match it. The literal below also ties
    // it to the right answer, since all forms could agree on a wrong one.
    if (!reference) reference = storedPixels(host(), out);
    EXPECT_EQ(storedPixels(host(), out), *reference);
    EXPECT_EQ(*reference, (Pixels{F, 0x808080, 0x0000FF, F, F, F}));
  }
}

// The mask is cut the same way, white where the area leaves the picture,
// at whatever depth the host gives the result's mask.
TEST_F(Trim, MasksAreCutWithWhiteOutside) {
  struct Case {
    int32_t hostMaskDepth;
    uint32_t white;
  };
  for (const Case &c : {Case{8, 0xFF}, Case{16, 0x7FFF}, Case{24, 0xFFFFFF}, Case{32, 0x00FFFFFF}}) {
    SCOPED_TRACE("result mask of " + std::to_string(c.hostMaskDepth) + " bits");
    // The setting concerns the mask that the host makes for the result; the source mask below is
    // asked for at 8 bits in every round.
    host().setMaskDepth(c.hostMaskDepth);
    Obj src = pictureOf(host(), 2, 2, 24, {1, 2, 3, 4});
    Obj mask = host().addMask(src, 8);
    host().setPixel(mask, 0, 0, 0x10);
    host().setPixel(mask, 1, 0, 0x20);
    host().setPixel(mask, 0, 1, 0x30);
    host().setPixel(mask, 1, 1, 0x40);
    // The area starts in column 1 and is one column and one row larger than what is left of the
    // picture. Pixels 2 and 4 remain, and their mask values 0x20 and 0x40 have to land in the same
    // places.
    Obj out = (*trim)(src, rect(1, 0, 2, 3), F);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(storedPixels(host(), out), (Pixels{2, F, 4, F, F, F}));
    Obj outMask = host().mask(out);
    ASSERT_NE(outMask, nullptr);
    // A grey of 0x20 is field 4 at 16 bits, as 0x20 >> 3 = 4. At the other depths c.white also
    // serves as a bit mask: 0x202020 & 0xFF leaves 0x20 for 8 bits, while 24 and 32 bits keep all
    // three bytes.
    const uint32_t g20 = c.hostMaskDepth == 16 ? (4u << 10) | (4u << 5) | 4u : 0x202020u & c.white;
    const uint32_t g40 = c.hostMaskDepth == 16 ? (8u << 10) | (8u << 5) | 8u : 0x404040u & c.white;
    EXPECT_EQ(storedPixels(host(), outMask), (Pixels{g20, c.white, g40, c.white, c.white, c.white}));

    out = (*trim)(src, rect(4, 4, 1, 1), F);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(storedPixels(host(), host().mask(out)), (Pixels{c.white})) << "wholly outside: white";
  }
  // Without a source mask the result must have none, and asking must not have added one to the
  // source either.
  Obj plain = host().picture(2, 2, 24);
  Obj out = (*trim)(plain, nullptr, F);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().mask(out), nullptr);
  EXPECT_EQ(host().mask(plain), nullptr);
}

TEST_F(Trim, Codes) {
  Obj src = host().picture(3, 3, 24);
  Obj locked = host().picture(3, 3, 24);
  host().setLockBehaviour(locked, LockBehaviour::CannotLock);
  struct Case {
    const char *what;
    Obj pic, r;
    int32_t code;
  };
  // The rows with two mistakes settle the order: a nil picture comes before everything, and the
  // lock before the rectangle, so a locked picture with an empty area gives 4 and not 39. A size
  // of zero or less is refused wherever the area lies.
  const Case cases[] = {
      {"nil picture", nullptr, nullptr, 2},
      {"nil picture returns at once", nullptr, rect(0, 0, 0, 0), 2},
      {"cannot lock", locked, rect(0, 0, 0, 0), 4},
      {"no width", src, rect(1, 1, 0, 2), 39},
      {"no width, far away", src, rect(100, -100, 0, 2), 39},
      {"negative height", src, rect(0, 0, 2, -1), 39},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ((*trim)(c.pic, c.r, F), nullptr);
    EXPECT_EQ(lastError(), c.code);
    // The client function must give the same code for the same mistake. Nil is passed on as nil,
    // because wrapping it would give a client picture that exists but is empty, which is a valid
    // source.
    EXPECT_EQ((*trimClient)(c.pic == nullptr ? nullptr : wrap(c.pic), c.r, F), nullptr);
    EXPECT_EQ(lastError(), c.code);
  }
  host().failCallOf("newPicture", 1);
  EXPECT_EQ((*trim)(src, nullptr, F), nullptr);
  EXPECT_EQ(lastError(), 6);
  host().clearFaults();
  EXPECT_NE((*trim)(src, nullptr, F), nullptr);
  EXPECT_EQ(lastError(), 0);
}

// A source mask that cannot be opened leaves the result without its mask
// and without a code.
TEST_F(Trim, MaskThatCannotBeOpenedIsLeftOut) {
  Obj src = pictureOf(host(), 2, 1, 24, {1, 2});
  // Only the mask refuses its lock; the picture itself can still be opened, so the pixels have to
  // arrive unharmed.
  host().setLockBehaviour(host().addMask(src, 8), LockBehaviour::CannotLock);
  Obj out = (*trim)(src, nullptr, F);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ(storedPixels(host(), out), (Pixels{1, 2}));
  EXPECT_EQ(host().mask(out), nullptr);
}

// --- client pictures: the result takes the source's form, without a mask ---

TEST_F(Trim, ClientPictures) {
  Obj src = pictureOf(host(), 3, 2, 32, {0xAA000001, 2, 3, 4, 5, 6});
  host().addMask(src, 8);
  // The picture version serves as the model for the client version, so both must cut the same
  // pixels. The source has a mask on purpose: the client result has to drop it.
  Obj expected = (*trim)(src, rect(-1, 1, 3, 2), F);
  Obj cp = wrap(src);
  Obj out = (*trimClient)(cp, rect(-1, 1, 3, 2), F);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(lastError(), 0);
  Obj wrapped = host().get<Obj>(out, kClient, "pic");
  ASSERT_NE(wrapped, nullptr) << "a wrapped picture gives a wrapped picture";
  host().release(wrapped);
  EXPECT_FALSE(host().get<bool>(out, kClient, "hasMask"));
  EXPECT_EQ(pixelDifferences(host(), toPicture(out), expected), "");
  EXPECT_EQ(host().mask(toPicture(out)), nullptr);

  // A buffer (made here by a stretch to the same size) gives a buffer.
  Obj buffer = host().member<Obj(Obj, int32_t, int32_t, bool)>("", decl::kStretchClient)(cp, 3, 2, false);
  ASSERT_NE(buffer, nullptr);
  out = (*trimClient)(buffer, rect(1, -1, 3, 2), F);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().get<Obj>(out, kClient, "pic"), nullptr);
  // Three pixels at 24 or 32 bits need 9 or 12 bytes, so the 64 shows that rows of a buffer are
  // padded well beyond their pixels. Code that walks a buffer must step by rowBytes and not by
  // width.
  EXPECT_EQ(host().get<int32_t>(out, kClient, "rowBytes"), 64);
  // Row -1 lies above the buffer and is all frame. Row 0 starts at column 1, giving 2 and 3, and
  // column 3 is already outside.
  EXPECT_EQ(storedPixels(host(), toPicture(out)), (Pixels{F, F, F, 2, 3, F}));

  out = (*trimClient)(buffer, nullptr, F);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), toPicture(out)), (Pixels{1, 2, 3, 4, 5, 6})) << "stretched: top byte dropped";

  out = (*trimClient)(host().instance(kClient), rect(0, 0, 2, 1), F);
  ASSERT_NE(out, nullptr) << "an empty client picture lies wholly outside any area";
  EXPECT_EQ(host().get<int32_t>(out, kClient, "depth"), 16);
  // Cuts each channel of F to its upper five bits: 0x12, 0x34 and 0x56 become 2, 6 and 10, which
  // pack to 0x08CA.
  const uint32_t f16 = ((F >> 19 & 31) << 10) | ((F >> 11 & 31) << 5) | (F >> 3 & 31);
  EXPECT_EQ(storedPixels(host(), toPicture(out)), (Pixels{f16, f16}));

  // The result needs both a new instance and a new picture inside it. Whichever of the two cannot
  // be made, the caller gets nil and code 6.
  for (const char *function : {"CreateInstance", "newPicture"}) {
    SCOPED_TRACE(function);
    host().failCallOf(function, 1);
    EXPECT_EQ((*trimClient)(cp, nullptr, F), nullptr);
    EXPECT_EQ(lastError(), 6);
    host().clearFaults();
  }
}

TEST_F(Trim, FaultSweeps) {
  Obj src = nullptr, out = nullptr;
  auto setup = [&] {
    src = pictureOf(host(), 3, 2, 16, {1, 2, 3, 4, 5, 6});
    host().addMask(src, 8);
  };
  faultSweep(host(), setup, [&] { out = (*trim)(src, rect(-1, 1, 4, 3), F); },
             [&](int64_t, bool) {
               if (out == nullptr) {
                 EXPECT_TRUE(lastError() == 4 || lastError() == 6) << "code " << lastError();
               } else {
                 EXPECT_EQ(lastError(), 0);
                 const uint32_t f16 = ((F >> 19 & 31) << 10) | ((F >> 11 & 31) << 5) | (F >> 3 & 31);
                 // Row 1 of the source follows one frame column, then two full rows of frame. The
                 // result's mask is not checked, since a mask that cannot be opened is left out
                 // without a code.
                 EXPECT_EQ(storedPixels(host(), out),
                           (Pixels{f16, 4, 5, 6, f16, f16, f16, f16, f16, f16, f16, f16}));
               }
             });
  int32_t code = 0;
  faultSweep(
      host(), setup,
      [&] {
        // The wrapping takes place inside the swept action, so faults can strike it as well as the
        // trim. For that reason the check below looks at the code alone and not at the pixels.
        Obj cp = wrap(src);
        out = (*trimClient)(cp, rect(-1, 1, 4, 3), F);
        // The code is read straight after the call, before the releases, so that it belongs to the
        // trim. After its release, out is only compared with nil and never used as an object.
        code = lastError();
        if (out != nullptr) host().release(out);
        host().release(cp);
      },
      [&](int64_t, bool) {
        if (out == nullptr) EXPECT_TRUE(code == 4 || code == 6) << "code " << code;
        else EXPECT_EQ(code, 0);
      });
}

TEST_F(Trim, RegisteredInTableOrder) {
  // Trim comes after the other picture methods of the table, and the
  // client-picture methods after all of them: stretch, then trim.
  std::vector<std::string> names;
  for (const auto &m : host().globalMethods()) names.push_back(m.declaration);
  // A declaration that is not registered gets the position names.size(), one past the last valid
  // one.
  auto position = [&](const char *declaration) {
    return std::find(names.begin(), names.end(), declaration) - names.begin();
  };
  const char *order[] = {decl::kConvolute, decl::kDownsample, decl::kStretch, decl::kThreshold,
                         decl::kThresholdWithMask, decl::kTrim, decl::kStretchClient, decl::kTrimClient};
  for (size_t i = 0; i + 1 < std::size(order); ++i) {
    EXPECT_LT(position(order[i]), position(order[i + 1])) << order[i] << " before " << order[i + 1];
    // Without this check a missing later name would still pass as "after" the earlier one. A
    // missing first name fails the comparison above, because no position lies beyond names.size().
    EXPECT_LT(position(order[i + 1]), static_cast<ptrdiff_t>(names.size())) << order[i + 1];
  }
}

}  // namespace
}  // namespace kvt::test
