// KVT_Stretch on pictures and on client pictures: area averaging in 32768
// units per result pixel, rows first into an intermediate, then columns;
// 1-bit pictures read and written bit by bit; masks scaled beside the
// pictures; the argument codes and every failure path.
#include <gtest/gtest.h>

#include <optional>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

using Pixels = std::vector<uint32_t>;
using StretchFn = Obj(Obj, int32_t, int32_t);
using StretchClientFn = Obj(Obj, int32_t, int32_t, bool);
constexpr const char *kClient = "KVT_ClientPicture";

class Stretch : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    stretch.emplace(host().member<StretchFn>("", decl::kStretch));
    stretchClient.emplace(host().member<StretchClientFn>("", decl::kStretchClient));
  }
  // A client picture wrapping pic (the record holds a reference).
  Obj wrap(Obj pic) {
    Obj cp = host().instance(kClient);
    host().member<void(Obj, Obj)>(kClient, decl::kConvertFromPicture)(cp, pic);
    return cp;
  }
  Obj toPicture(Obj cp) { return host().member<Obj(Obj)>(kClient, decl::kConvertToPicture)(cp); }
  int32_t prop(Obj cp, const char *name) { return host().get<int32_t>(cp, kClient, name); }

  std::optional<standin::Member<StretchFn>> stretch;
  std::optional<standin::Member<StretchClientFn>> stretchClient;
};

// One row or one column of 24-bit pixels resampled, both ways round.
TEST_F(Stretch, LineResamplingCases) {
  const uint32_t A = 0xFF0064, B = 0x00FF32, C = 0x1E3C5A, D = 0x102030;
  struct Case {
    const char *what;
    Pixels in;
    Pixels out;
  };
  const Case cases[] = {
      {"same length", {A, B, C}, {A, B, C}},
      {"doubled", {A, B}, {A, A, B, B}},
      // floor((A + B) / 2) and floor((C + D) / 2) per channel
      {"halved", {A, B, C, D}, {0x7F7F4B, 0x172E45}},
      // unit 21845, share 32767: (21845 A + 10922 B) / 32767 and
      // (10923 B + 21844 C) / 32767, each channel truncated
      {"three to two", {A, B, C}, {0xAA5453, 0x137D4C}},
      {"one to three", {C}, {C, C, C}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t n = static_cast<int32_t>(c.in.size()), m = static_cast<int32_t>(c.out.size());
    Obj row = pictureOf(host(), n, 1, 24, c.in);
    Obj wide = (*stretch)(row, m, 1);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(storedPixels(host(), wide), c.out);
    Obj column = pictureOf(host(), 1, n, 24, c.in);
    Obj tall = (*stretch)(column, 1, m);
    ASSERT_NE(tall, nullptr);
    EXPECT_EQ(storedPixels(host(), tall), c.out);
  }
}

// Rows are averaged first and truncated, then the row means: red 1, 2 over
// 2, 3 gives floor((floor(1.5) + floor(2.5)) / 2) = 1, not the mean 2.
TEST_F(Stretch, ToOnePixelAveragesTheRowMeans) {
  Obj src = pictureOf(host(), 2, 2, 24, {0x010000, 0x020000, 0x020000, 0x030000});
  Obj out = (*stretch)(src, 1, 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), (Pixels{0x010000}));
}

// The result keeps the source's depth; a 32-bit top byte is dropped and a
// 16-bit picture (and its intermediate) holds 5 bits per channel.
TEST_F(Stretch, DepthsAndStoredValues) {
  Obj px32 = pictureOf(host(), 2, 1, 32, {0xAB102030, 0xCD405060});
  Obj out = (*stretch)(px32, 2, 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 32);
  EXPECT_EQ(storedPixels(host(), out), (Pixels{0x102030, 0x405060}));

  Obj px16 = pictureOf(host(), 2, 1, 16, {0xFFFF, 0x0000});
  out = (*stretch)(px16, 1, 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (Pixels{(15u << 10) | (15u << 5) | 15u})) << "248 / 2 = 124, stored as 15";

  out = (*stretch)(px16, 2, 2);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), (Pixels{0x7FFF, 0, 0x7FFF, 0})) << "bit 15 is not kept";
}

// 1-bit pictures: a set bit is black, a clear bit white; the result is 1
// bit, black wherever the mean is black, white (clear) elsewhere.
TEST_F(Stretch, OneBitPictures) {
  Obj bits = pictureOf(host(), 4, 1, 1, {1, 1, 0, 0});
  Obj out = (*stretch)(bits, 2, 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 1);
  EXPECT_EQ(storedPixels(host(), out), (Pixels{1, 0}));

  out = (*stretch)(bits, 9, 2);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), (Pixels{1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0}))
      << "the result sample across the edge mixes black and white: not black";

  Obj mixed = pictureOf(host(), 2, 1, 1, {1, 0});
  out = (*stretch)(mixed, 1, 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), (Pixels{0}));

  // The 16-bit intermediate holds 5 bits: one white pixel in 32 averages to
  // 7, which it stores as black; one in 16 averages to 15, stored as 8.
  for (int32_t n : {32, 16}) {
    Pixels row(static_cast<size_t>(n), 1);
    row.back() = 0;
    out = (*stretch)(pictureOf(host(), n, 1, 1, row), 1, 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(storedPixels(host(), out), (Pixels{n == 32 ? 1u : 0u})) << n << " pixels";
  }
}

TEST_F(Stretch, PicturesOfEveryFormGiveTheSamePixels) {
  const Pixels in = {0x000000, 0x102030, 0xFFFFFF, 0x808080, 0x0000FF, 0x00FF00};
  Obj reference = nullptr;
  for (const PictureOptions &form : allPictureForms()) {
    SCOPED_TRACE(formName(form));
    host().setNewPictureKind(form.kind, form.topDown);
    Obj src = pictureOf(host(), 3, 2, 24, in, form);
    Obj out = (*stretch)(src, 5, 3);
    ASSERT_NE(out, nullptr);
    if (reference == nullptr) {
      reference = out;
    } else {
      EXPECT_EQ(storedPixels(host(), out), storedPixels(host(), reference));
    }
  }
}

// A mask is scaled beside the picture, through a 16-bit intermediate for an
// 8-bit mask: 255 becomes 248.
TEST_F(Stretch, MasksAreScaledToo) {
  Obj src = pictureOf(host(), 2, 1, 24, {0x112233, 0x445566});
  Obj mask = host().addMask(src, 8);
  host().setPixel(mask, 0, 0, 255);
  host().setPixel(mask, 1, 0, 0);
  Obj out = (*stretch)(src, 4, 2);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), (Pixels{0x112233, 0x112233, 0x445566, 0x445566, 0x112233, 0x112233,
                                               0x445566, 0x445566}));
  ASSERT_NE(host().mask(out), nullptr);
  EXPECT_EQ(host().info(host().mask(out)).depth, 8);
  EXPECT_EQ(storedPixels(host(), host().mask(out)), (Pixels{248, 248, 0, 0, 248, 248, 0, 0}));

  // A 32-bit mask keeps 8 bits per channel through its 32-bit intermediate.
  Obj deep = pictureOf(host(), 2, 1, 24, {0, 0});
  Obj deepMask = host().addMask(deep, 32);
  host().setPixel(deepMask, 0, 0, 0xFFFFFF);
  host().setPixel(deepMask, 1, 0, 0x010101);
  out = (*stretch)(deep, 1, 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), host().mask(out)), (Pixels{128}));

  Obj plain = pictureOf(host(), 2, 1, 24, {0, 0});
  out = (*stretch)(plain, 3, 3);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().mask(out), nullptr) << "no mask is made for a source without one";
  EXPECT_EQ(host().mask(plain), nullptr);
}

TEST_F(Stretch, ArgumentCodesKeepTheLastFailingTest) {
  Obj src = host().picture(2, 2, 24);
  struct Case {
    Obj pic;
    int32_t width, height, code;
  };
  const Case cases[] = {
      {nullptr, 3, 3, 2},        {nullptr, 0, 3, 34},     {nullptr, 0, 0, 35},      {nullptr, 3, -1, 35},
      {src, 0, 3, 34},           {src, 3, 0, 35},         {src, -5, -5, 35},        {src, 65536, 3, 34},
      {src, 3, 65536, 35},       {src, INT32_MAX, 1, 34}, {src, INT32_MIN, 1, 34},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_EQ((*stretch)(c.pic, c.width, c.height), nullptr);
    EXPECT_EQ(lastError(), c.code);
    EXPECT_EQ((*stretchClient)(c.pic == nullptr ? nullptr : wrap(c.pic), c.width, c.height, false), nullptr);
    EXPECT_EQ(lastError(), c.code);
  }
  Obj out = (*stretch)(src, 65535, 1);
  ASSERT_NE(out, nullptr) << "the longest line the fixed point carries";
  EXPECT_EQ(lastError(), 0);
}

// A source more than 32768 times the asked length would give each source
// pixel no weight at all; it is refused with the length's code.
TEST_F(Stretch, ShrinkingBeyondTheFixedPointIsRefused) {
  Obj wide = host().picture(32769, 1, 24);
  EXPECT_EQ((*stretch)(wide, 1, 1), nullptr);
  EXPECT_EQ(lastError(), 34);
  Obj tall = host().picture(1, 32769, 24);
  EXPECT_EQ((*stretch)(tall, 1, 1), nullptr);
  EXPECT_EQ(lastError(), 35);
  Obj out = (*stretch)(wide, 2, 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(lastError(), 0);
}

TEST_F(Stretch, Failures) {
  Obj src = host().picture(3, 3, 24);
  Obj masked = host().picture(3, 3, 24);
  host().addMask(masked, 8);
  Obj locked = host().picture(3, 3, 24);
  host().setLockBehaviour(locked, LockBehaviour::CannotLock);
  Obj lockedMask = host().picture(3, 3, 24);
  host().setLockBehaviour(host().addMask(lockedMask, 8), LockBehaviour::BrokenHandle);

  EXPECT_EQ((*stretch)(locked, 2, 2), nullptr);
  EXPECT_EQ(lastError(), 4);
  EXPECT_EQ((*stretch)(lockedMask, 2, 2), nullptr);
  EXPECT_EQ(lastError(), 4) << "a mask that cannot be opened";
  for (int32_t depth : {2, 4, 8}) {
    EXPECT_EQ((*stretch)(host().picture(3, 3, depth, {Kind::Packed, false}), 2, 2), nullptr);
    EXPECT_EQ(lastError(), 6) << depth << "-bit results cannot be made";
  }

  struct Case {
    Obj pic;
    int64_t failingPicture;  // the nth newPicture of the call fails
    int32_t code;
  };
  const Case cases[] = {{src, 1, 6}, {src, 2, 5}, {masked, 1, 6}, {masked, 2, 5}, {masked, 3, 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE("newPicture " + std::to_string(c.failingPicture));
    host().failCallOf("newPicture", c.failingPicture);
    EXPECT_EQ((*stretch)(c.pic, 2, 2), nullptr) << "an unfilled result is never returned";
    EXPECT_EQ(lastError(), c.code);
    host().clearFaults();
  }
  EXPECT_NE((*stretch)(masked, 2, 2), nullptr);
  EXPECT_EQ(lastError(), 0);
}

// --- client pictures ---

TEST_F(Stretch, ClientPicturesInBothForms) {
  Obj src = pictureOf(host(), 3, 2, 24, {0x000000, 0x102030, 0xFFFFFF, 0x808080, 0x0000FF, 0x00FF00});
  Obj expected = (*stretch)(src, 4, 3);
  Obj cp = wrap(src);
  for (bool asPicture : {false, true}) {
    SCOPED_TRACE(asPicture ? "as picture" : "as buffer");
    Obj out = (*stretchClient)(cp, 4, 3, asPicture);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(prop(out, "width"), 4);
    EXPECT_EQ(prop(out, "height"), 3);
    EXPECT_EQ(prop(out, "depth"), 24);
    EXPECT_EQ(prop(out, "rowBytes"), asPicture ? 0 : 48);
    EXPECT_FALSE(host().get<bool>(out, kClient, "hasMask"));
    Obj wrapped = host().get<Obj>(out, kClient, "pic");
    EXPECT_EQ(wrapped != nullptr, asPicture);
    if (wrapped != nullptr) host().release(wrapped);
    Obj back = toPicture(out);
    EXPECT_EQ(pixelDifferences(host(), back, expected), "");

    // A buffer-form client picture is stretched as well.
    Obj again = (*stretchClient)(out, 3, 2, false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(pixelDifferences(host(), toPicture(again), (*stretch)(expected, 3, 2)), "");
  }
}

// The result carries a mask when the source has one, in either form; a
// wrapped result's record reports the mask the host made for it.
TEST_F(Stretch, ClientPictureMasks) {
  Obj src = pictureOf(host(), 2, 1, 32, {0x00112233, 0x00445566});
  Obj mask = host().addMask(src, 8);
  host().setPixel(mask, 0, 0, 200);
  host().setPixel(mask, 1, 0, 40);
  Obj expected = (*stretch)(src, 3, 1);
  ASSERT_NE(expected, nullptr);
  const Pixels expectedMask = storedPixels(host(), host().mask(expected));
  Obj cp = wrap(src);
  for (bool asPicture : {false, true}) {
    SCOPED_TRACE(asPicture ? "as picture" : "as buffer");
    Obj out = (*stretchClient)(cp, 3, 1, asPicture);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(host().get<bool>(out, kClient, "hasMask"));
    EXPECT_EQ(prop(out, "maskDepth"), 8);
    EXPECT_EQ(prop(out, "maskRowBytes"), asPicture ? 0 : 3);
    Obj back = toPicture(out);
    ASSERT_NE(host().mask(back), nullptr);
    EXPECT_EQ(pixelDifferences(host(), back, expected), "");
    EXPECT_EQ(storedPixels(host(), host().mask(back)), expectedMask);
    // From the buffer form, the mask bytes are read back as they were.
    Obj again = (*stretchClient)(out, 3, 1, false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(storedPixels(host(), host().mask(toPicture(again))), expectedMask);
  }
}

TEST_F(Stretch, ClientPictureFailures) {
  EXPECT_EQ((*stretchClient)(host().instance(kClient), 2, 2, false), nullptr);
  EXPECT_EQ(lastError(), 4) << "an empty client picture";

  Obj locked = host().picture(3, 3, 24);
  host().setLockBehaviour(locked, LockBehaviour::CannotLock);
  EXPECT_EQ((*stretchClient)(wrap(locked), 2, 2, true), nullptr);
  EXPECT_EQ(lastError(), 4);

  Obj palette = host().picture(3, 3, 8);
  EXPECT_EQ((*stretchClient)(wrap(palette), 2, 2, true), nullptr);
  EXPECT_EQ(lastError(), 6) << "8-bit pixels cannot be written";
  Obj bits = host().picture(3, 3, 1);
  EXPECT_EQ((*stretchClient)(wrap(bits), 2, 2, false), nullptr);
  EXPECT_EQ(lastError(), 6) << "a buffer holds 16, 24 or 32 bits";
  Obj out = (*stretchClient)(wrap(bits), 2, 2, true);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(prop(out, "depth"), 1);

  Obj src = host().picture(3, 3, 24);
  Obj cp = wrap(src);
  for (const char *function : {"CreateInstance", "newPicture"}) {
    SCOPED_TRACE(function);
    host().failCallOf(function, 1);
    EXPECT_EQ((*stretchClient)(cp, 2, 2, true), nullptr);
    EXPECT_EQ(lastError(), 6);
    host().clearFaults();
  }
  host().failCallOf("newPicture", 2);
  EXPECT_EQ((*stretchClient)(cp, 2, 2, true), nullptr);
  EXPECT_EQ(lastError(), 5);
  host().clearFaults();
  host().failCallOf("newPicture", 1);
  EXPECT_EQ((*stretchClient)(cp, 2, 2, false), nullptr);
  EXPECT_EQ(lastError(), 5) << "the buffer form makes only the intermediate";
  host().clearFaults();
}

TEST_F(Stretch, FaultSweeps) {
  Obj src = nullptr, cp = nullptr, out = nullptr;
  auto setup = [&] {
    src = pictureOf(host(), 3, 2, 24, {1, 2, 3, 4, 5, 6});
    host().addMask(src, 8);
  };
  auto check = [&](int64_t, bool fired) {
    if (out != nullptr) {
      EXPECT_EQ(lastError(), 0);
      // A failed question whether the source has a mask reads as "none".
      if (!fired) {
        EXPECT_NE(host().mask(out), nullptr);
      }
    } else {
      const int32_t code = lastError();
      EXPECT_TRUE(code == 4 || code == 5 || code == 6) << "code " << code;
    }
  };
  int64_t calls = faultSweep(host(), setup, [&] { out = (*stretch)(src, 5, 4); }, check);
  EXPECT_GE(calls, 8);

  // The client picture is made and both are released within the run, so
  // that every run ends holding nothing.
  int32_t code = 0;
  for (bool asPicture : {false, true}) {
    SCOPED_TRACE(asPicture ? "as picture" : "as buffer");
    faultSweep(
        host(), setup,
        [&] {
          cp = wrap(src);
          out = (*stretchClient)(cp, 5, 4, asPicture);
          code = lastError();
          if (out != nullptr) host().release(out);
          host().release(cp);
        },
        [&](int64_t, bool) {
          if (out != nullptr) {
            EXPECT_EQ(code, 0);
          } else {
            EXPECT_TRUE(code == 4 || code == 5 || code == 6) << "code " << code;
          }
        });
  }
}

}  // namespace
}  // namespace kvt::test
