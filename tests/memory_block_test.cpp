// KVT_MakeMemoryBlock: the selected pixels as packed rows of 32-bit
// 0x00RRGGBB or 16-bit 5-5-5 little-endian words, with their row stride.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

using Bytes = std::vector<uint8_t>;
using MakeBlock = standin::Member<Obj(Obj, Obj, bool, int32_t *)>;

// The little-endian bytes of 32-bit or 16-bit words.
Bytes words32(std::initializer_list<uint32_t> words) {
  Bytes b;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return b;
}
Bytes words16(std::initializer_list<uint32_t> words) {
  Bytes b;
  for (uint32_t w : words) {
    b.push_back(static_cast<uint8_t>(w));
    b.push_back(static_cast<uint8_t>(w >> 8));
  }
  return b;
}

class MemoryBlock : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    make.emplace(host().member<Obj(Obj, Obj, bool, int32_t *)>("", decl::kMakeMemoryBlock));
  }
  // The block's bytes, or nothing for a nil block; row_bytes into *rowBytes.
  std::optional<Bytes> block(Obj pic, Obj r, int32_t *rowBytes, bool maskToAlpha = false) {
    Obj b = (*make)(pic, r, maskToAlpha, rowBytes);
    if (b == nullptr) return std::nullopt;
    Bytes bytes = host().memoryBytes(b);
    host().release(b);
    return bytes;
  }
  std::optional<MakeBlock> make;
};

TEST_F(MemoryBlock, RegisteredRightAfterDownsample) {
  const auto &globals = host().globalMethods();
  auto at = [&](const char *declaration) {
    return std::find_if(globals.begin(), globals.end(), [&](const auto &m) { return m.declaration == declaration; });
  };
  ASSERT_NE(at(decl::kMakeMemoryBlock), globals.end());
  EXPECT_EQ(at(decl::kMakeMemoryBlock) - at(decl::kDownsample), 1);
}

// Literal stored pixels in, literal block bytes out, in every picture form:
// rows are memory rows, the selection's top row first, nothing between rows.
TEST_F(MemoryBlock, LayoutByDepth) {
  struct Case {
    const char *what;
    int32_t depth;
    std::vector<uint32_t> stored;  // 4 × 3, memory row by memory row
    int32_t rowBytes;
    Bytes expected;  // of the selection (1, 1) to (3, 2)
  };
  const std::vector<Case> cases = {
      {"24 bits: 32-bit words",
       24,
       {0x000000, 0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF,
        0xFFFFFF, 0x123456},
       12,
       words32({0x112233, 0x445566, 0x778899, 0xDDEEFF, 0xFFFFFF, 0x123456})},
      {"32 bits: the top byte is 0",
       32,
       {0, 0, 0, 0, 0, 0xFF112233, 0x80445566, 0x00778899, 0, 0x01DDEEFF, 0xFFFFFFFF, 0x7F123456},
       12,
       words32({0x112233, 0x445566, 0x778899, 0xDDEEFF, 0xFFFFFF, 0x123456})},
      {"16 bits: 5-5-5 kept, bit 15 cleared",
       16,
       {0, 0, 0, 0, 0, 0x8421, 0x7FFF, 0x1234, 0, 0xFFFF, 0x0001, 0x8000},
       6,
       words16({0x0421, 0x7FFF, 0x1234, 0x7FFF, 0x0001, 0x0000})},
      {"1 bit: black 16-bit words", 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 6, words16({0, 0, 0, 0, 0, 0})},
      {"4 bits: black 16-bit words", 4, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, 6, words16({0, 0, 0, 0, 0, 0})},
  };
  for (const PictureOptions &form : allPictureForms()) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + formName(form));
      Obj pic = pictureOf(host(), 4, 3, c.depth, c.stored, form);
      int32_t rowBytes = -1;
      std::optional<Bytes> b = block(pic, rect(1, 1, 3, 2), &rowBytes);
      ASSERT_TRUE(b.has_value());
      EXPECT_EQ(rowBytes, c.rowBytes);
      EXPECT_EQ(*b, c.expected);
      EXPECT_EQ(lastError(), 0);
    }
  }
}

// An 8-bit picture gives 16-bit words of its colour-table colours.
TEST_F(MemoryBlock, EightBitsThroughTheColourTable) {
  Obj pic = pictureOf(host(), 3, 1, 8, {0, 1, 2});
  host().setPalette(pic, {0xFFFFFF, 0xF80000, 0x0F8F4F});
  int32_t rowBytes = 0;
  std::optional<Bytes> b = block(pic, nullptr, &rowBytes);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(rowBytes, 6);
  EXPECT_EQ(*b, words16({0x7FFF, 0x7C00, (1u << 10) | (17u << 5) | 9u}));
}

// A 3 × 2 selection of a 24-bit picture is 24 bytes with a stride of 12; a
// nil rectangle is the whole picture; a rectangle is clipped to the picture.
TEST_F(MemoryBlock, Selections) {
  Obj pic = pictureOf(host(), 4, 3, 24,
                      {0x000001, 0x000002, 0x000003, 0x000004, 0x000005, 0x000006, 0x000007, 0x000008, 0x000009,
                       0x00000A, 0x00000B, 0x00000C});
  int32_t rowBytes = 0;
  std::optional<Bytes> b = block(pic, rect(0, 1, 3, 2), &rowBytes);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->size(), 24u);
  EXPECT_EQ(rowBytes, 12);

  b = block(pic, nullptr, &rowBytes);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(rowBytes, 16);
  EXPECT_EQ(*b, words32({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

  b = block(pic, rect(-5, -5, 7, 7), &rowBytes);  // (0, 0) to (1, 1)
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(rowBytes, 8);
  EXPECT_EQ(*b, words32({1, 2, 5, 6}));

  b = block(pic, rect(3, 2, 100, 100), &rowBytes);  // the last pixel
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(rowBytes, 4);
  EXPECT_EQ(*b, words32({12}));
}

// The alpha words of a 3 × 2 picture's selection (1, 0) to (2, 1): colours
// 0x102030, 0x405060, 0x708090, 0xA0B0C0 with these top bytes.
Bytes alphaWords(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return words32({a << 24 | 0x102030, b << 24 | 0x405060, c << 24 | 0x708090, d << 24 | 0xA0B0C0});
}

// mask_to_alpha with a mask and 32-bit words: each word's top byte is 255
// minus the mask's grey at that pixel (black opaque, white transparent), the
// colour bytes are those of the block without it, and the mask is read at
// the selected pixels, in every picture form.
TEST_F(MemoryBlock, MaskToAlphaFromTheMask) {
  struct Case {
    const char *what;
    int32_t depth;
    std::vector<uint32_t> stored;
    int32_t maskDepth;
    std::vector<uint32_t> mask;
    Bytes expected;
  };
  const std::vector<uint32_t> rgb = {0x000001, 0x102030, 0x405060, 0x000004, 0x708090, 0xA0B0C0};
  const std::vector<uint32_t> argb = {0xFF000001, 0x80102030, 0x00405060, 0x12000004, 0x7F708090, 0x01A0B0C0};
  const std::vector<Case> cases = {
      {"24 bits, 8-bit mask", 24, rgb, 8, {0x55, 0x00, 0xFF, 0x66, 0x80, 0x01}, alphaWords(0xFF, 0x00, 0x7F, 0xFE)},
      {"32 bits: the stored top byte is replaced", 32, argb, 8, {0x55, 0x00, 0xFF, 0x66, 0x80, 0x01},
       alphaWords(0xFF, 0x00, 0x7F, 0xFE)},
      {"32 bits, 1-bit mask (an old host's)", 32, argb, 1, {1, 0, 1, 0, 1, 0}, alphaWords(0xFF, 0x00, 0x00, 0xFF)},
      {"24 bits, black mask: all opaque", 24, rgb, 8, {0, 0, 0, 0, 0, 0}, alphaWords(0xFF, 0xFF, 0xFF, 0xFF)},
  };
  for (const PictureOptions &form : allPictureForms()) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + formName(form));
      Obj pic = pictureOf(host(), 3, 2, c.depth, c.stored, form);
      Obj mask = host().addMask(pic, c.maskDepth);
      for (int32_t i = 0; i < 6; ++i) host().setPixel(mask, i % 3, i / 3, c.mask[static_cast<size_t>(i)]);
      int32_t rowBytes = -1;
      std::optional<Bytes> b = block(pic, rect(1, 0, 2, 2), &rowBytes, true);
      ASSERT_TRUE(b.has_value());
      EXPECT_EQ(rowBytes, 8);
      EXPECT_EQ(*b, c.expected);
      EXPECT_EQ(lastError(), 0);
    }
  }
}

// Where mask_to_alpha has nothing to do the block is the same as without it:
// no mask (and none is made), 16-bit words, or the flag false.
TEST_F(MemoryBlock, MaskToAlphaLeavesOtherBlocksAlone) {
  struct Case {
    const char *what;
    int32_t depth;
    std::vector<uint32_t> stored;
    bool withMask;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {"32 bits without a mask: top byte 0", 32, {0xFF102030, 0x80405060}, false, words32({0x102030, 0x405060})},
      {"24 bits without a mask", 24, {0x102030, 0x405060}, false, words32({0x102030, 0x405060})},
      {"16 bits with a mask: 16-bit words", 16, {0x7FFF, 0x8421}, true, words16({0x7FFF, 0x0421})},
      {"8 bits with a mask: 16-bit words", 8, {255, 0}, true, words16({0x7FFF, 0x0000})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Obj pic = pictureOf(host(), 2, 1, c.depth, c.stored);
    if (c.withMask) host().setPixel(host().addMask(pic, 8), 0, 0, 0x80);
    int32_t a = 0, b = 0;
    std::optional<Bytes> off = block(pic, nullptr, &a, false), on = block(pic, nullptr, &b, true);
    ASSERT_TRUE(off.has_value() && on.has_value());
    EXPECT_EQ(*on, c.expected);
    EXPECT_EQ(*off, *on);
    EXPECT_EQ(a, b);
    EXPECT_EQ(host().mask(pic) != nullptr, c.withMask) << "asking for alpha made a mask";
  }
  // With the flag false the mask of a masked 32-bit picture is not read.
  Obj pic = pictureOf(host(), 2, 1, 32, {0xFF102030, 0x80405060});
  host().setPixel(host().addMask(pic, 8), 0, 0, 0xFF);
  int32_t rowBytes = 0;
  std::optional<Bytes> off = block(pic, nullptr, &rowBytes, false);
  ASSERT_TRUE(off.has_value());
  EXPECT_EQ(*off, words32({0x102030, 0x405060}));
}

// A mask the picture reports but that cannot be read, or that does not cover
// the picture pixel for pixel, fails a call that asked for alpha: nil, code
// 4, row_bytes 0. Without the flag, or with 16-bit words, the same picture
// gives its block.
TEST_F(MemoryBlock, MaskThatCannotGiveAlpha) {
  struct Case {
    const char *what;
    int32_t maskWidth, maskHeight;
    LockBehaviour lock;
    int64_t failMaskCall;  // which REALGetPictureMask call fails, 0 for none
  } cases[] = {
      {"mask cannot be locked", 3, 2, LockBehaviour::CannotLock, 0},
      {"mask handle refused", 3, 2, LockBehaviour::BrokenHandle, 0},
      {"mask of another kind", 3, 2, LockBehaviour::OtherKind, 0},
      {"mask reported, then not given", 3, 2, LockBehaviour::Normal, 2},
      {"mask wider than the picture", 4, 2, LockBehaviour::Normal, 0},
      {"mask narrower than the picture", 2, 2, LockBehaviour::Normal, 0},
      {"mask shorter than the picture", 3, 1, LockBehaviour::Normal, 0},
      {"mask taller than the picture", 3, 3, LockBehaviour::Normal, 0},
  };
  for (const auto &c : cases) {
    for (int32_t depth : {24, 32, 16}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(depth) + " bits");
      Obj pic = host().picture(3, 2, depth);
      Obj mask = host().addMask(pic, 8, c.maskWidth, c.maskHeight);
      host().setLockBehaviour(mask, c.lock);
      for (bool maskToAlpha : {true, false}) {
        if (c.failMaskCall != 0) host().failCallOf("REALGetPictureMask", c.failMaskCall);
        int32_t rowBytes = 99;
        Obj b = (*make)(pic, nullptr, maskToAlpha, &rowBytes);
        host().clearFaults();
        if (maskToAlpha && depth != 16) {
          EXPECT_EQ(b, nullptr);
          EXPECT_EQ(lastError(), 4);
          EXPECT_EQ(rowBytes, 0);
        } else {
          ASSERT_NE(b, nullptr) << "mask_to_alpha " << maskToAlpha;
          EXPECT_EQ(lastError(), 0);
          EXPECT_EQ(rowBytes, depth == 16 ? 6 : 12);
          host().release(b);
        }
      }
    }
  }
}

TEST_F(MemoryBlock, Failures) {
  Obj pic = host().picture(4, 3, 24);
  Obj locked = host().picture(4, 3, 24);
  host().setLockBehaviour(locked, LockBehaviour::CannotLock);
  struct Case {
    const char *what;
    Obj pic;
    Obj rect;
    int32_t code;
  } cases[] = {
      {"nil picture", nullptr, nullptr, 2},
      {"nil picture with an empty selection", nullptr, rect(9, 9, 1, 1), 2},
      {"cannot lock", locked, nullptr, 4},
      {"cannot lock, empty selection", locked, rect(9, 9, 1, 1), 4},
      {"selection outside the picture", pic, rect(4, 0, 2, 2), 38},
      {"empty rectangle", pic, rect(0, 0, 0, 3), 38},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int32_t rowBytes = 99;
    EXPECT_EQ((*make)(c.pic, c.rect, false, &rowBytes), nullptr);
    EXPECT_EQ(lastError(), c.code);
    EXPECT_EQ(rowBytes, 0) << "row_bytes is 0 after every failure";
  }

  // A block the host cannot make, or whose bytes it cannot give: nil, no code.
  for (const char *function : {"newMemoryBlock", "memoryBlockGetPtr"}) {
    SCOPED_TRACE(function);
    int32_t rowBytes = 99;
    host().failCallOf(function, 1);
    EXPECT_EQ((*make)(pic, nullptr, false, &rowBytes), nullptr);
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(rowBytes, 0);
    host().clearFaults();
  }

  // A success clears an earlier code.
  int32_t rowBytes = 0;
  (*make)(nullptr, nullptr, false, &rowBytes);
  ASSERT_EQ(lastError(), 2);
  EXPECT_NE((*make)(pic, nullptr, false, &rowBytes), nullptr);
  EXPECT_EQ(lastError(), 0);
}

// A block of more bytes than a host block can have is refused before the
// size reaches the host: 2^30 pixels of 16-bit words are 2^31 bytes.
TEST_F(MemoryBlock, SizeBeyondAHostBlockIsRefused) {
  Obj huge = host().picture(32768, 32768, 1, {Kind::Packed, false});
  ASSERT_NE(huge, nullptr);
  int32_t rowBytes = 99;
  host().failCallOf("newMemoryBlock", 1);  // a call that reaches the host would show here
  EXPECT_EQ((*make)(huge, nullptr, false, &rowBytes), nullptr);
  EXPECT_FALSE(host().faultFired()) << "the size was handed to the host";
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ(rowBytes, 0);
  host().clearFaults();
}

// With alpha asked for, every host failure on the way to the mask gives nil
// and code 4 (or, for the block, nil and no code); a block that is made has
// its alpha, except where the failing call was the question whether there is
// a mask: a host that answers nil says the picture has none.
TEST_F(MemoryBlock, FaultSweepWithMaskToAlpha) {
  Obj pic = nullptr, out = nullptr;
  int32_t rowBytes = 0;
  faultSweep(
      host(),
      [&] {
        pic = pictureOf(host(), 2, 2, 24, {1, 2, 3, 4});
        Obj mask = host().addMask(pic, 8);
        host().setPixel(mask, 1, 0, 0xFF);
      },
      [&] {
        rowBytes = 99;
        out = (*make)(pic, rect(0, 0, 2, 1), true, &rowBytes);
      },
      [&](int64_t, bool fired) {
        if (out != nullptr) {
          EXPECT_EQ(lastError(), 0);
          EXPECT_EQ(rowBytes, 8);
          const Bytes bytes = host().memoryBytes(out);
          if (!fired || bytes != words32({1, 2})) {
            EXPECT_EQ(bytes, words32({0xFF000001, 0x00000002}));
          }
        } else {
          EXPECT_TRUE(lastError() == 4 || lastError() == 0) << "code " << lastError();
          EXPECT_EQ(rowBytes, 0);
        }
      });
}

TEST_F(MemoryBlock, FaultSweep) {
  Obj pic = nullptr, out = nullptr;
  int32_t rowBytes = 0;
  faultSweep(
      host(), [&] { pic = pictureOf(host(), 2, 2, 32, {1, 2, 3, 4}, {Kind::Packed, true}); },
      [&] {
        rowBytes = 99;
        out = (*make)(pic, rect(0, 0, 2, 1), false, &rowBytes);
      },
      [&](int64_t, bool) {
        if (out != nullptr) {
          EXPECT_EQ(lastError(), 0);
          EXPECT_EQ(rowBytes, 8);
          EXPECT_EQ(host().memoryBytes(out), words32({1, 2}));
        } else {
          EXPECT_TRUE(lastError() == 4 || lastError() == 0) << "code " << lastError();
          EXPECT_EQ(rowBytes, 0);
        }
      });
}

}  // namespace
}  // namespace kvt::test
