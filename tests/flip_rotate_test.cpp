// KVT_FlipRotate: flips and quarter turns, with the mask moved along.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

using FlipRotateFn = Obj(Obj, bool, bool, int32_t);

class FlipRotate : public PluginTest {
 protected:
  Obj flip(Obj pic, bool h, bool v, int32_t rotation) {
    return host().member<FlipRotateFn>("", decl::kFlipRotate)(pic, h, v, rotation);
  }
};

// A 3 × 2 picture A B C / D E F (memory rows), each pixel with its own top byte.
const uint32_t A = 0xAA000001, B = 0xBB000002, C = 0xCC000003, D = 0xDD000004, E = 0xEE000005, F = 0xFF000006;

struct Arrangement {
  int32_t width, height;
  std::vector<uint32_t> pixels;
};
const Arrangement kIdentity{3, 2, {A, B, C, D, E, F}};
const Arrangement kColumnMirror{3, 2, {C, B, A, F, E, D}};
const Arrangement kRowMirror{3, 2, {D, E, F, A, B, C}};
const Arrangement kHalfTurn{3, 2, {F, E, D, C, B, A}};
const Arrangement kQuarterTurn{2, 3, {D, A, E, B, F, C}};  // clockwise with row 0 on top
const Arrangement kQuarterTurnColumnMirror{2, 3, {F, C, E, B, D, A}};
const Arrangement kTranspose{2, 3, {A, D, B, E, C, F}};
const Arrangement kThreeQuarterTurn{2, 3, {C, F, B, E, A, D}};

TEST_F(FlipRotate, EveryFlipAndRotationOf32Bits) {
  struct Case {
    bool h, v;
    int32_t rotation;
    const Arrangement *expected;
  };
  const Case cases[] = {
      {false, false, 0, &kIdentity},          {true, false, 0, &kColumnMirror},
      {false, true, 0, &kRowMirror},          {true, true, 0, &kHalfTurn},
      {false, false, 1, &kQuarterTurn},       {true, false, 1, &kQuarterTurnColumnMirror},
      {false, true, 1, &kTranspose},          {true, true, 1, &kThreeQuarterTurn},
      {false, false, 2, &kHalfTurn},          {true, false, 2, &kRowMirror},
      {false, true, 2, &kColumnMirror},       {true, true, 2, &kIdentity},
      {false, false, 3, &kThreeQuarterTurn},  {true, false, 3, &kTranspose},
      {false, true, 3, &kQuarterTurnColumnMirror}, {true, true, 3, &kQuarterTurn},
  };
  for (const PictureOptions &form : allPictureForms()) {
    Obj pic = pictureOf(host(), 3, 2, 32, kIdentity.pixels, form);
    for (const Case &c : cases) {
      SCOPED_TRACE(::testing::Message() << formName(form) << " h " << c.h << " v " << c.v << " rot " << c.rotation);
      Obj out = flip(pic, c.h, c.v, c.rotation);
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(lastError(), 0);
      EXPECT_EQ(host().info(out).width, c.expected->width);
      EXPECT_EQ(host().info(out).height, c.expected->height);
      EXPECT_EQ(host().info(out).depth, 32);
      EXPECT_EQ(storedPixels(host(), out), c.expected->pixels);  // top bytes kept
      EXPECT_EQ(host().mask(out), nullptr);
      host().release(out);
    }
    EXPECT_EQ(storedPixels(host(), pic), kIdentity.pixels);
    EXPECT_EQ(host().mask(pic), nullptr);  // asking for a mask made none
    host().release(pic);
  }
}

TEST_F(FlipRotate, ArgumentChecksKeepTheLastFailure) {
  Obj pic = host().picture(2, 2, 24);
  struct Case {
    bool nilPicture;
    int32_t rotation;
    int32_t code;
  };
  const Case cases[] = {
      {true, 0, 2}, {true, 7, 31}, {true, -1, 31}, {false, -1, 31}, {false, 4, 31},
      {false, INT32_MIN, 31}, {false, INT32_MAX, 31}, {false, 3, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.nilPicture << " " << c.rotation);
    Obj out = flip(c.nilPicture ? nullptr : pic, true, false, c.rotation);
    EXPECT_EQ(lastError(), c.code);
    EXPECT_EQ(out != nullptr, c.code == 0);
    if (out) host().release(out);
  }
}

TEST_F(FlipRotate, DepthsAndCodecs) {
  // A 2 × 1 picture turned once becomes 1 × 2: result (0, r) is source (r, 0).
  struct Case {
    int32_t depth;
    std::vector<uint32_t> stored;
    int32_t resultDepth;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {16, {0x8000 | 0x1234, 0xFFFF}, 16, {0x1234, 0x7FFF}},  // bit 15 is dropped
      {24, {0x102030, 0xA0B0C0}, 24, {0x102030, 0xA0B0C0}},
      {32, {0x80102030, 0x01A0B0C0}, 32, {0x80102030, 0x01A0B0C0}},
      {2, {3, 1}, 16, {0, 0}},  // 2 and 4-bit pixels read as black
      {4, {15, 7}, 16, {0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.depth);
    Obj pic = pictureOf(host(), 2, 1, c.depth, c.stored, PictureOptions{Kind::Packed, false});
    Obj out = flip(pic, false, false, 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(host().info(out).width, 1);
    EXPECT_EQ(host().info(out).height, 2);
    EXPECT_EQ(host().info(out).depth, c.resultDepth);
    EXPECT_EQ(storedPixels(host(), out), c.expected);
    host().release(out);
  }
}

TEST_F(FlipRotate, EightBitsReadThroughTheColourTable) {
  Obj pic = pictureOf(host(), 2, 1, 8, {0, 1});
  host().setPalette(pic, {0x123456, 0xF0E0D0});
  Obj out = flip(pic, false, false, 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  // Each channel cut to 5 bits: (0x12, 0x34, 0x56) → (2, 6, 10), (0xF0, 0xE0, 0xD0) → (30, 28, 26).
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{(2 << 10) | (6 << 5) | 10, (30 << 10) | (28 << 5) | 26}));
}

// 1-bit pictures are moved bit by bit by every transform; a set bit is black.
TEST_F(FlipRotate, OneBitPicturesStayOneBit) {
  // 9 × 2, so a row spans two bytes: row 0 = 1 0 0 1 1 0 0 0 1, row 1 = 0 1 0 0 0 0 0 1 1.
  const std::vector<uint32_t> bits = {1, 0, 0, 1, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 1};
  auto at = [&](int32_t x, int32_t y) { return bits[static_cast<size_t>(y * 9 + x)]; };
  struct Case {
    bool h, v;
    int32_t rotation;
  };
  const Case cases[] = {{false, false, 0}, {true, false, 0}, {false, true, 0}, {true, true, 0},
                        {false, false, 1}, {true, false, 1}, {false, true, 1}, {true, true, 1}};
  for (const PictureOptions &form : allPictureForms()) {
    Obj pic = pictureOf(host(), 9, 2, 1, bits, form);
    for (const Case &c : cases) {
      SCOPED_TRACE(::testing::Message() << formName(form) << " h " << c.h << " v " << c.v << " rot " << c.rotation);
      Obj out = flip(pic, c.h, c.v, c.rotation);
      ASSERT_NE(out, nullptr);
      ASSERT_EQ(host().info(out).depth, 1);
      // Mirror first, then turn clockwise.
      std::vector<uint32_t> expected;
      const int32_t w = c.rotation == 1 ? 2 : 9, h = c.rotation == 1 ? 9 : 2;
      for (int32_t r = 0; r < h; ++r)
        for (int32_t col = 0; col < w; ++col) {
          int32_t x = c.rotation == 1 ? r : col, y = c.rotation == 1 ? 1 - col : r;
          if (c.h) x = 8 - x;
          if (c.v) y = 1 - y;
          expected.push_back(at(x, y));
        }
      EXPECT_EQ(host().info(out).width, w);
      EXPECT_EQ(storedPixels(host(), out), expected);
      host().release(out);
    }
  }
}

TEST_F(FlipRotate, OneBitPictureWithAMaskBecomesSixteenBitBlackAndWhite) {
  Obj pic = pictureOf(host(), 3, 1, 1, {1, 1, 0});
  Obj mask = host().addMask(pic, 8);
  host().setPixel(mask, 0, 0, 10);
  host().setPixel(mask, 1, 0, 20);
  host().setPixel(mask, 2, 0, 30);
  Obj out = flip(pic, true, false, 0);  // a column mirror
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x7FFF, 0, 0}));
  ASSERT_NE(host().mask(out), nullptr);
  EXPECT_EQ(storedPixels(host(), host().mask(out)), (std::vector<uint32_t>{30, 20, 10}));
  host().release(out);
}

TEST_F(FlipRotate, TheMaskIsMovedTheSameWay) {
  struct Case {
    int32_t sourceMaskDepth, resultMaskDepth;
    std::vector<uint32_t> maskPixels;    // 3 × 2 in the source mask's format
    std::vector<uint32_t> quarterTurned; // 2 × 3 in the result mask's format
  };
  const Case cases[] = {
      {8, 8, {1, 2, 3, 4, 5, 6}, {4, 1, 5, 2, 6, 3}},
      {32, 8, {0xFF000001, 2, 3, 4, 5, 0x00FFFF06}, {4, 1, 5, 2, 6, 3}},  // a grey of the blue byte
      {8, 32, {1, 2, 3, 4, 5, 6}, {0x040404, 0x010101, 0x050505, 0x020202, 0x060606, 0x030303}},
      {1, 1, {1, 0, 0, 0, 1, 1}, {0, 1, 1, 0, 1, 0}},  // 1-bit masks bit by bit
      {8, 1, {0, 255, 200, 255, 0, 127}, {1, 0, 0, 1, 0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sourceMaskDepth << " -> " << c.resultMaskDepth);
    host().setMaskDepth(c.resultMaskDepth);
    Obj pic = pictureOf(host(), 3, 2, 24, {1, 2, 3, 4, 5, 6});
    Obj mask = host().addMask(pic, c.sourceMaskDepth);
    for (int32_t i = 0; i < 6; ++i) host().setPixel(mask, i % 3, i / 3, c.maskPixels[static_cast<size_t>(i)]);
    Obj out = flip(pic, false, false, 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(host().info(out).depth, 24);
    EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{4, 1, 5, 2, 6, 3}));
    Obj outMask = host().mask(out);
    ASSERT_NE(outMask, nullptr);
    EXPECT_EQ(host().info(outMask).depth, c.resultMaskDepth);
    EXPECT_EQ(storedPixels(host(), outMask), c.quarterTurned);
    host().release(out);
    host().release(pic);
  }
}

TEST_F(FlipRotate, PicturesThatCannotBeLockedOrMade) {
  for (LockBehaviour b : {LockBehaviour::CannotLock, LockBehaviour::BrokenHandle, LockBehaviour::OtherKind}) {
    SCOPED_TRACE(static_cast<int>(b));
    Obj bad = host().picture(2, 2, 24);
    host().setLockBehaviour(bad, b);
    EXPECT_EQ(flip(bad, false, false, 1), nullptr);
    EXPECT_EQ(lastError(), 4);

    Obj pic = host().picture(2, 2, 24);
    host().setLockBehaviour(host().addMask(pic, 8), b);
    EXPECT_EQ(flip(pic, false, false, 1), nullptr);
    EXPECT_EQ(lastError(), 9);
  }

  Obj plain = host().picture(2, 3, 32);
  Obj masked = host().picture(2, 3, 32);
  host().addMask(masked, 8);
  for (Obj pic : {plain, masked}) {
    host().failCallOf("newPicture", 1);
    EXPECT_EQ(flip(pic, false, false, 1), nullptr);
    EXPECT_EQ(lastError(), 6);
  }
  // A 48-bit picture cannot have a result of its depth.
  Obj deep = host().picture(2, 2, 48, PictureOptions{Kind::Packed, false});
  EXPECT_EQ(flip(deep, false, false, 0), nullptr);
  EXPECT_EQ(lastError(), 6);
  // On the masked path the host is asked for masks three times: whether
  // there is one, the source's, the result's.
  host().failCallOf("REALGetPictureMask", 2);
  EXPECT_EQ(flip(masked, false, false, 0), nullptr);
  EXPECT_EQ(lastError(), 9);
  host().failCallOf("REALGetPictureMask", 3);
  EXPECT_EQ(flip(masked, false, false, 0), nullptr);
  EXPECT_EQ(lastError(), 6);
}

TEST_F(FlipRotate, FaultSweep) {
  for (bool withMask : {false, true}) {
    SCOPED_TRACE(withMask ? "masked" : "plain");
    Obj pic = nullptr;
    auto setup = [&] {
      if (pic) host().release(pic);
      pic = pictureOf(host(), 2, 3, 16, {1, 2, 3, 4, 5, 6}, PictureOptions{Kind::Packed, true});
      if (withMask) host().addMask(pic, 8);
    };
    Obj out = nullptr;
    int64_t calls = faultSweep(host(), setup, [&] { out = flip(pic, true, false, 3); }, [&](int64_t n, bool fired) {
      if (!fired) {
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(lastError(), 0);
      } else if (out == nullptr) {
        const int32_t e = lastError();
        EXPECT_TRUE(e == 4 || e == 6 || e == 9) << "failing call " << n << " left " << e;
      }
      if (out) host().release(out);
      out = nullptr;
    });
    EXPECT_GE(calls, withMask ? 5 : 2);
  }
}

TEST_F(FlipRotate, RegisteredAmongTheGlobalMethodsBeforeDownsample) {
  std::vector<std::string> names;
  for (const standin::MemberInfo &m : host().globalMethods()) names.push_back(m.declaration);
  auto at = [&](const char *d) { return std::find(names.begin(), names.end(), d) - names.begin(); };
  ASSERT_LT(at(decl::kFlipRotate), static_cast<long>(names.size()));
  EXPECT_LT(at(decl::kFlipRotate), at(decl::kDownsample));
  // The error methods come first.
  EXPECT_GE(at(decl::kFlipRotate), 2);
}

}  // namespace
}  // namespace kvt::test
