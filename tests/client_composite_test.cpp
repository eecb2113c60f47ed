// The overlay composite of client pictures: the same pixels as the composite
// of host pictures, in a new KVT_ClientPicture of either form.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

// Composites one client picture over another and checks the pixels, the form of the result, the
// error codes and the reference counts. SetUp looks up two plugin functions for each test: the
// client composite under test, and the host picture composite whose output serves as the expected
// answer. Inputs start as host pictures and go through wrap, so a mask has to be attached before
// that step. Results come back through pixelsOf, which lets both forms be compared as host
// pictures. The later tests make host calls fail and check the code that comes with a nil result.
constexpr const char *kClass = "KVT_ClientPicture";

using ClientFn = Obj(Obj, Obj, double, int32_t, int32_t, bool);
using CompositeFn = Obj(Obj, Obj, double, int32_t, int32_t);

class ClientComposite : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    composite = host().member<ClientFn>("", decl::kCompositeClient);
    pictureComposite = host().member<CompositeFn>("", decl::kComposite);
  }
  // A client picture wrapping pic; the record holds one reference to it.
  Obj wrap(Obj pic) {
    // The new record starts empty and takes its own reference to pic during the conversion; the
    // caller's reference stays with the caller.
    Obj cp = host().instance(kClass);
    host().member<void(Obj, Obj)>(kClass, decl::kConvertFromPicture)(cp, pic);
    return cp;
  }
  Obj toPicture(Obj cp) { return host().member<Obj(Obj)>(kClass, decl::kConvertToPicture)(cp); }
  // The getter hands out a new reference, so a non-nil result has to be released before references
  // are counted.
  Obj pic(Obj cp) { return host().get<Obj>(cp, kClass, "pic"); }
  int32_t property(Obj cp, const char *name) { return host().get<int32_t>(cp, kClass, name); }
  // The result's pixels as a host picture, whatever its form.
  Obj pixelsOf(Obj cp) { return toPicture(cp); }

  // Both stay empty until SetUp fills them, which is why the tests call through (*composite) and
  // (*pictureComposite).
  std::optional<standin::Member<ClientFn>> composite;
  std::optional<standin::Member<CompositeFn>> pictureComposite;
};

// as_picture false gives the buffer form, true a wrapped host picture of
// the result depth; both hold the same pixels.
TEST_F(ClientComposite, BothForms) {
  Obj src = pictureOf(host(), 2, 2, 24, {0x000000, 0x102030, 0x405060, 0xFFFFFF});
  Obj over = pictureOf(host(), 1, 1, 24, {0xFFFFFF});
  Obj cp = wrap(src), ov = wrap(over);
  const std::vector<uint32_t> expected = {0x000000, 0x102030, 0x405060, 0xFFFFFF};

  Obj buffer = (*composite)(cp, ov, 0.5, 0, 0, false);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(lastError(), 0);
  // The buffer form has no host picture behind it, so pic reads nil and the pixels below come from
  // a picture built by the conversion.
  EXPECT_EQ(pic(buffer), nullptr);
  EXPECT_EQ(property(buffer, "width"), 2);
  EXPECT_EQ(property(buffer, "height"), 2);
  EXPECT_EQ(property(buffer, "depth"), 24);
  EXPECT_EQ(property(buffer, "rowBytes"), 48);
  EXPECT_FALSE(host().get<bool>(buffer, kClass, "hasMask"));
  Obj bufferPixels = pixelsOf(buffer);
  // White over black at 0.5 is 127.5 per channel, cut to 127 (0x7F). The 1x1 overlay at (0, 0)
  // leaves the other three pixels as they were.
  EXPECT_EQ(storedPixels(host(), bufferPixels), (std::vector<uint32_t>{0x7F7F7F, 0x102030, 0x405060, 0xFFFFFF}));
  EXPECT_TRUE(balanced(host(), 2)) << "the two wrappers hold their pictures";

  Obj wrapped = (*composite)(cp, ov, 0.5, 1, 0, true);
  ASSERT_NE(wrapped, nullptr);
  Obj p = pic(wrapped);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(host().info(p).depth, 24);
  EXPECT_EQ(property(wrapped, "rowBytes"), 0);
  // With left 1 the overlay covers the second pixel, 0x102030: (16 + 255) / 2, (32 + 255) / 2 and
  // (48 + 255) / 2, cut to whole numbers, are 0x87, 0x8F and 0x97.
  EXPECT_EQ(storedPixels(host(), p), (std::vector<uint32_t>{0x000000, 0x878F97, 0x405060, 0xFFFFFF}));
  // This gives back the reference that pic took for the test, leaving the two wrappers and the
  // result as the three holders counted next.
  host().release(p);
  EXPECT_TRUE(balanced(host(), 3)) << "the result holds its picture";
  host().release(wrapped);
  EXPECT_TRUE(balanced(host(), 2));
  EXPECT_EQ(storedPixels(host(), src), expected) << "the inputs are never changed";
}

TEST_F(ClientComposite, EightBitSourceGivesSixteenBits) {
  Obj pal = host().picture(2, 1, 8);
  host().setPalette(pal, {0x0F1F2F, 0xFFFFFF});
  Obj cp = wrap(pal), ov = wrap(pictureOf(host(), 1, 1, 32, {0x00FF0000}));
  for (bool asPicture : {false, true}) {
    SCOPED_TRACE(asPicture ? "picture form" : "buffer form");
    Obj out = (*composite)(cp, ov, 1.0, 1, 0, asPicture);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(property(out, "depth"), 16);
    // The left pixel is palette entry 0 with the low three bits of each channel dropped: 0x0F,
    // 0x1F and 0x2F become 1, 3 and 5. The right pixel is the overlay's pure red at full strength,
    // 31 in the top channel.
    EXPECT_EQ(storedPixels(host(), pixelsOf(out)), (std::vector<uint32_t>{(1u << 10) | (3u << 5) | 5u, 31u << 10}));
  }
}

// The same inputs as a composite of host pictures give the same pixels,
// masks included, on every path; and buffer-form results composite again.
TEST_F(ClientComposite, SameAsHostPictures) {
  // A fixed seed repeats the same generator output on each run, so a failing round can be
  // reproduced.
  std::mt19937 rng(5401);
  struct Pair {
    int32_t source, overlay, maskDepth;  // 0: no mask
  } pairs[] = {{32, 32, 8}, {32, 32, 32}, {24, 24, 8}, {24, 24, 1}, {16, 16, 8}, {32, 24, 8},
               {24, 32, 0}, {8, 32, 8},   {16, 24, 0}, {4, 16, 0},  {32, 8, 8}};
  // Positions from -6 to 9 against sizes from 1 to 9 let the overlay hang over an edge or miss the
  // source altogether; a result is expected even then.
  std::uniform_int_distribution<int32_t> size(1, 9), pos(-6, 9);
  for (const Pair &pr : pairs) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE("source " + std::to_string(pr.source) + " overlay " + std::to_string(pr.overlay) + " mask " +
                   std::to_string(pr.maskDepth) + " round " + std::to_string(round));
      Obj src = randomPicture(host(), size(rng), size(rng), pr.source, {}, rng);
      Obj over = randomPicture(host(), size(rng), size(rng), pr.overlay, {Kind::Packed, true}, rng);
      if (pr.maskDepth != 0) {
        // The mask is added before over is wrapped below, because the record reads its mask
        // properties when the picture is assigned.
        Obj mask = host().addMask(over, pr.maskDepth);
        std::vector<uint8_t> bytes = host().bytes(mask);
        for (uint8_t &b : bytes) b = static_cast<uint8_t>(rng());
        host().setBytes(mask, bytes);
      }
      // Steps of 1/256 are exact in a double, and the range includes both 0 and 1.
      const double fraction = (rng() % 257) / 256.0;
      const int32_t left = pos(rng), top = pos(rng);
      Obj expected = (*pictureComposite)(src, over, fraction, left, top);
      ASSERT_NE(expected, nullptr);
      Obj cp = wrap(src), ov = wrap(over);
      for (bool asPicture : {false, true}) {
        Obj out = (*composite)(cp, ov, fraction, left, top, asPicture);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(pixelDifferences(host(), pixelsOf(out), expected), "") << (asPicture ? "picture" : "buffer");
        // Only the buffer form is fed back in; inputs that wrap a host picture are already covered
        // by cp and ov.
        if (asPicture) continue;
        // The buffer-form result as source and as overlay of another call.
        Obj again = (*composite)(out, out, 0.25, 1, 0, false);
        ASSERT_NE(again, nullptr);
        // The reference answer for the second pass starts from the buffer result turned into a
        // picture, used on both sides just as out was.
        Obj flat = pixelsOf(out);
        Obj twice = (*pictureComposite)(flat, flat, 0.25, 1, 0);
        EXPECT_EQ(pixelDifferences(host(), pixelsOf(again), twice), "") << "buffer-form inputs";
      }
    }
  }
}

TEST_F(ClientComposite, Failures) {
  Obj cp = wrap(host().picture(3, 3, 24)), ov = wrap(host().picture(2, 2, 24));
  // A record that was never assigned a picture has no pixels to composite.
  Obj empty = host().instance(kClass);
  Obj lockedPic = host().picture(3, 3, 24);
  host().setLockBehaviour(lockedPic, LockBehaviour::CannotLock);
  // Wrapping still works for a picture that cannot be locked; the failure appears when the
  // composite needs its pixels.
  Obj locked = wrap(lockedPic);
  // Rows with two faults at once pin the order of the checks: nil source (2), nil overlay (13),
  // fraction (15), source pixels (4), overlay pixels (14). For example, an empty source with
  // fraction -1.0 gives 15, not 4.
  struct Case {
    const char *what;
    Obj cp, overlay;
    double fraction;
    int32_t code;
  } cases[] = {
      {"nil source", nullptr, ov, 0.5, 2},
      {"nil source and overlay", nullptr, nullptr, 0.5, 2},
      {"nil overlay", cp, nullptr, 0.5, 13},
      {"nil overlay and a bad fraction", cp, nullptr, 7.0, 13},
      {"fraction above 1", cp, ov, 1.5, 15},
      {"fraction NaN", cp, ov, std::nan(""), 15},
      {"bad fraction before locking", empty, ov, -1.0, 15},
      {"source without pixels", empty, ov, 0.5, 4},
      {"source without pixels before overlay", empty, empty, 0.5, 4},
      {"source that cannot be locked", locked, ov, 0.5, 4},
      {"overlay without pixels", cp, empty, 0.5, 14},
      {"overlay that cannot be locked", cp, locked, 0.5, 14},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (bool asPicture : {false, true}) {
      EXPECT_EQ((*composite)(c.cp, c.overlay, c.fraction, 0, 0, asPicture), nullptr);
      EXPECT_EQ(lastError(), c.code);
    }
  }

  // The two forms depend on different host calls for their result, a new picture here and a new
  // instance below, yet both report code 6.
  host().failCallOf("newPicture", 1);
  EXPECT_EQ((*composite)(cp, ov, 0.5, 0, 0, true), nullptr);
  EXPECT_EQ(lastError(), 6);
  host().failCallOf("CreateInstance", 1);
  EXPECT_EQ((*composite)(cp, ov, 0.5, 0, 0, false), nullptr);
  EXPECT_EQ(lastError(), 6);
  host().clearFaults();

  // An overlay whose reported mask cannot be had fails as with pictures.
  Obj maskedPic = host().picture(2, 2, 24);
  host().addMask(maskedPic, 8);
  Obj masked = wrap(maskedPic);
  // The lock fails only after wrapping, so the record already reports a mask that then cannot be
  // read. The overlay's code 14 covers its mask too.
  host().setLockBehaviour(host().mask(maskedPic), LockBehaviour::CannotLock);
  EXPECT_EQ((*composite)(cp, masked, 0.5, 0, 0, false), nullptr);
  EXPECT_EQ(lastError(), 14);
  // The four holders are cp, ov, locked and masked; the empty record holds no picture.
  EXPECT_TRUE(balanced(host(), 4));
}

// Every failing host call leaves nothing locked and no reference astray; the
// wrappers and the result are released within each run.
TEST_F(ClientComposite, FaultSweep) {
  for (bool asPicture : {false, true}) {
    SCOPED_TRACE(asPicture ? "picture form" : "buffer form");
    Obj cp = nullptr, ov = nullptr;
    // The call below releases both wrappers, so they have to be built anew for another run.
    auto setup = [&] {
      Obj over = pictureOf(host(), 2, 2, 32, {7, 8, 9, 10});
      host().fill(host().addMask(over, 8), 100);
      cp = wrap(pictureOf(host(), 3, 2, 32, {1, 2, 3, 4, 5, 6}));
      ov = wrap(over);
    };
    int32_t code = -1;
    bool made = false;
    auto call = [&] {
      Obj out = (*composite)(cp, ov, 0.7, 1, 0, asPicture);
      made = out != nullptr;
      // The code is read straight after the composite, before the releases, so that it belongs to
      // that call.
      code = lastError();
      if (out != nullptr) host().release(out);
      host().release(cp);
      host().release(ov);
    };
    auto check = [&](int64_t, bool) {
      if (made) {
        EXPECT_EQ(code, 0);
      } else {
        // The arguments are valid, so a failure can come from the source (4), the overlay or its
        // mask (14), or making the result (6).
        EXPECT_TRUE(code == 4 || code == 14 || code == 6) << "code " << code;
      }
    };
    faultSweep(host(), setup, call, check);
  }
}

}  // namespace
}  // namespace kvt::test
