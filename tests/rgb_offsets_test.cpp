// KVT_AdjustRGB, KVT_AdjustRGB_InPlace and KVT_AdjustRGBWithMask.
#include <gtest/gtest.h>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

using Adjust = Obj(Obj, Obj, int32_t, int32_t, int32_t);
using AdjustInPlace = void(Obj, Obj, int32_t, int32_t, int32_t);

// adjust() and masked() return a new picture that the test must release, or nil on failure.
// inPlace() returns nothing, so its outcome can only be read from lastError().
class RgbOffsets : public PluginTest {
 protected:
  // A nil rectangle selects the whole picture.
  Obj adjust(Obj pic, Obj r, int32_t dr, int32_t dg, int32_t db) {
    return host().member<Adjust>("picture", decl::kAdjustRGB)(pic, r, dr, dg, db);
  }
  void inPlace(Obj pic, Obj r, int32_t dr, int32_t dg, int32_t db) {
    host().member<AdjustInPlace>("picture", decl::kAdjustRGBInPlace)(pic, r, dr, dg, db);
  }
  // This shares the signature of adjust(), but the second object is a mask picture and nil is an
  // error there, code 8.
  Obj masked(Obj pic, Obj mask, int32_t dr, int32_t dg, int32_t db) {
    return host().member<Adjust>("picture", decl::kAdjustRGBWithMask)(pic, mask, dr, dg, db);
  }
};

TEST_F(RgbOffsets, ArgumentChecksInOrder) {
  Obj pic = host().picture(2, 2, 32);
  Obj mask = host().picture(2, 2, 8);
  struct Case {
    bool nilPicture, nilMask;
    int32_t dr, dg, db;
    int32_t code;  // 0: succeeds
  };
  // Deltas from -255 to 255 are accepted, both ends included. Codes 40, 41 and 42 stand for red,
  // green and blue, and the first bad one is reported. INT32_MIN has no positive counterpart, so a
  // range test that negates the delta would miss it.
  const Case cases[] = {
      {false, false, -255, 255, 0, 0},
      {false, false, 256, 0, 0, 40},
      {false, false, -256, 300, 300, 40},  // red is tested first
      {false, false, 0, 256, -256, 41},
      {false, false, 0, 0, -256, 42},
      {false, false, INT32_MIN, 0, 0, 40},
      {true, false, 999, 0, 0, 2},  // a nil picture is reported before the deltas
      {true, true, 0, 0, 0, 2},
      {false, true, 999, 0, 0, 8},  // mask: only the masked member
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.nilPicture << c.nilMask << " " << c.dr << "," << c.dg << "," << c.db);
    Obj p = c.nilPicture ? nullptr : pic;
    // Rows with a nil mask concern the masked member alone. For the other two, nil in that place
    // is a valid selection and would not give code 8.
    if (!c.nilMask) {
      Obj out = adjust(p, nullptr, c.dr, c.dg, c.db);
      EXPECT_EQ(lastError(), c.code);
      EXPECT_EQ(out != nullptr, c.code == 0);
      if (out) host().release(out);
      inPlace(p, nullptr, c.dr, c.dg, c.db);
      EXPECT_EQ(lastError(), c.code);
    }
    // The order checked here is picture, mask, then deltas: nil mask with delta 999 leaves 8, not
    // 40.
    Obj out = masked(p, c.nilMask ? nullptr : mask, c.dr, c.dg, c.db);
    EXPECT_EQ(lastError(), c.code);
    EXPECT_EQ(out != nullptr, c.code == 0);
    if (out) host().release(out);
  }
}

TEST_F(RgbOffsets, SelectionIsOffsetAndTheRestCopied32) {
  // 3 × 2, top bytes set everywhere; the selection is column 1 of both rows.
  Obj pic = pictureOf(host(), 3, 2, 32, {0xAA102030, 0xBB102030, 0xCCFFFF00, 0x11000000, 0x22F0F0F0, 0x33808080});
  // The height of 5 runs past the two rows and is clipped, so only column 1 of rows 0 and 1 is
  // selected.
  Obj r = rect(1, 0, 1, 5);
  // For 0xBB102030 red is 16 + 20 = 36 (0x24), green 32 - 40 clamps to 0 and blue 48 + 250 clamps
  // to 255. For 0x22F0F0F0 red clamps to 255, green is 240 - 40 = 200 (0xC8) and blue clamps to
  // 255.
  Obj out = adjust(pic, r, 20, -40, 250);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ(host().info(out).depth, 32);
  // Selected pixels have top byte 0 and clamped channels; the rest keep their whole word.
  EXPECT_EQ(storedPixels(host(), out),
            (std::vector<uint32_t>{0xAA102030, 0x002400FF, 0xCCFFFF00, 0x11000000, 0x00FFC8FF, 0x33808080}));
  // The source is unchanged.
  EXPECT_EQ(host().pixel(pic, 1, 0), 0xBB102030u);
  host().release(out);
}

TEST_F(RgbOffsets, ResultDepthAndCodecByDepth) {
  struct Case {
    int32_t depth;
    uint32_t stored;  // the one pixel
    int32_t resultDepth;
    uint32_t unselected;  // stored result of the pixel outside the selection
    uint32_t selected;    // stored result with deltas (+8, +16, -8)
  };
  // In the first row each channel reads as 31 << 3 = 248. Red and green clamp to 255 and store 31,
  // while blue 240 stores 30, giving 0x7FFE. In the second row red 32 + 8 = 40 stores 5, green 64
  // + 16 = 80 stores 10 and blue 16 - 8 = 8 stores 1.
  const Case cases[] = {
      // 16 bits: bit 15 is dropped on the copy; channels are (v & 31) << 3.
      {16, 0xFFFF, 16, 0x7FFF, 0x7FFE},
      {16, 0x8000 | (4 << 10) | (8 << 5) | 2, 16, (4 << 10) | (8 << 5) | 2, (5 << 10) | (10 << 5) | 1},
      {24, 0x102030, 24, 0x102030, 0x183028},
      // 1, 2 and 4 bits read as black: the result is 16 bits.
      {1, 1, 16, 0, (1 << 10) | (2 << 5) | 0},
      {2, 3, 16, 0, (1 << 10) | (2 << 5) | 0},
      {4, 15, 16, 0, (1 << 10) | (2 << 5) | 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.depth);
    // Both pixels start equal and only the second is selected, so any difference between them
    // beyond the copy comes from the offset.
    Obj pic = pictureOf(host(), 2, 1, c.depth, {c.stored, c.stored});
    Obj r = rect(1, 0, 1, 1);
    Obj out = adjust(pic, r, 8, 16, -8);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(host().info(out).depth, c.resultDepth);
    EXPECT_EQ(host().pixel(out, 0, 0), c.unselected);
    EXPECT_EQ(host().pixel(out, 1, 0), c.selected);
    host().release(out);
    host().release(r);
    host().release(pic);
  }
}

TEST_F(RgbOffsets, EightBitSourceReadsThroughItsColourTable) {
  for (const PictureOptions &form : allPictureForms()) {
    SCOPED_TRACE(formName(form));
    Obj pic = pictureOf(host(), 2, 1, 8, {0, 1}, form);
    host().setPalette(pic, {0x123456, 0xF0E0D0});
    // The offset applies to the table colours, not the indexes: 0x12 + 16 = 0x22, and 0xF0 + 16
    // clamps to 0xFF.
    Obj out = adjust(pic, nullptr, 16, 16, 16);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(host().info(out).depth, 16);
    // The 16-bit result keeps the top five bits of each channel, so 0x22 is stored as 4.
    auto rgb16 = [](uint32_t r, uint32_t g, uint32_t b) { return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3); };
    EXPECT_EQ(host().pixel(out, 0, 0), rgb16(0x22, 0x44, 0x66));
    EXPECT_EQ(host().pixel(out, 1, 0), rgb16(0xFF, 0xF0, 0xE0));
    host().release(out);
  }
}

TEST_F(RgbOffsets, SelectionsAreClippedToMemoryRows) {
  struct Case {
    int32_t left, top, width, height;
    int32_t code;
    std::vector<uint32_t> expected;  // 3 × 3, 1 where offset
  };
  // Left -5 with width 7 ends at column 2, so columns 0 and 1 remain. Code 38 means nothing is
  // left after clipping: zero width, starting at column 3 of 3, or covering only rows -2 and -1.
  // In the last row left + width does not fit in 32 bits, and that must still end as an empty
  // selection.
  const Case cases[] = {
      {-5, -5, 7, 7, 0, {1, 1, 0, 1, 1, 0, 0, 0, 0}},
      {1, 2, 100, 100, 0, {0, 0, 0, 0, 0, 0, 0, 1, 1}},
      {-100, -100, 1000, 1000, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {0, 0, 0, 3, 38, {}},
      {3, 0, 1, 1, 38, {}},
      {0, -2, 3, 2, 38, {}},
      {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 38, {}},
  };
  // The expected lists are the same for each form, so the row orientation of a picture must not
  // change which stored rows a rectangle selects.
  for (const PictureOptions &form : allPictureForms()) {
    for (const Case &c : cases) {
      SCOPED_TRACE(formName(form) + " rect " + std::to_string(c.left) + "," + std::to_string(c.top));
      Obj pic = host().picture(3, 3, 24, form);
      Obj r = rect(c.left, c.top, c.width, c.height);
      Obj out = adjust(pic, r, 1, 1, 1);
      EXPECT_EQ(lastError(), c.code);
      if (c.code != 0) {
        EXPECT_EQ(out, nullptr);
        inPlace(pic, r, 1, 1, 1);
        EXPECT_EQ(lastError(), c.code);
      } else {
        ASSERT_NE(out, nullptr);
        std::vector<uint32_t> got;
        // 99 marks a pixel that is neither untouched nor offset exactly once, so a pixel offset
        // twice fails the comparison.
        for (uint32_t v : storedPixels(host(), out)) got.push_back(v == 0x010101 ? 1 : (v == 0 ? 0 : 99));
        EXPECT_EQ(got, c.expected);
        host().release(out);
      }
      host().release(r);
      host().release(pic);
    }
  }
}

TEST_F(RgbOffsets, InPlaceChangesOnlyTheSelection) {
  // 16 bits, bit 15 set everywhere: selected rows are written back through the
  // codec (bit 15 dropped), rows outside the selection are not touched.
  const uint32_t v = 0x8000 | (1 << 10) | (2 << 5) | 3;
  Obj pic = pictureOf(host(), 3, 3, 16, std::vector<uint32_t>(9, v));
  Obj r = rect(1, 1, 1, 1);
  inPlace(pic, r, 8, 0, -255);
  EXPECT_EQ(lastError(), 0);
  // Red is 8 + 8 = 16, stored as 2, green stays 2, and blue 24 - 255 clamps to 0. The unselected
  // neighbours in the middle row lose bit 15 as well, because the whole row is written back.
  const uint32_t copied = v & 0x7FFF, changed = (2 << 10) | (2 << 5) | 0;
  EXPECT_EQ(storedPixels(host(), pic), (std::vector<uint32_t>{v, v, v, copied, changed, copied, v, v, v}));

  Obj pic32 = pictureOf(host(), 2, 1, 32, {0xFF000000, 0xFF0000FF});
  Obj all = rect(0, 0, 2, 1);
  // The top byte is cleared here too, and blue 255 + 1 stays at 255.
  inPlace(pic32, all, 1, 1, 1);
  EXPECT_EQ(storedPixels(host(), pic32), (std::vector<uint32_t>{0x00010101, 0x000101FF}));
}

TEST_F(RgbOffsets, InPlaceOnEightBitsChangesNothing) {
  Obj pic = pictureOf(host(), 2, 2, 8, {1, 2, 3, 4});
  host().setPalette(pic, {0, 0x111111, 0x222222, 0x333333, 0x444444});
  inPlace(pic, nullptr, 50, 50, 50);
  // The call reports success although nothing changes, so the code alone does not tell a caller
  // that 8-bit pictures are left as they are.
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ(storedPixels(host(), pic), (std::vector<uint32_t>{1, 2, 3, 4}));
  // The colour table is checked as well, since recolouring could also be done by editing its
  // entries.
  EXPECT_EQ(host().palette(pic)[1], 0x111111u);
}

TEST_F(RgbOffsets, MaskWeightsBlendTheOffset) {
  // s = 100, d = 50, w = 128 gives (150 × 128 + 100 × 127) / 255 = 125.
  struct Case {
    int32_t maskDepth;
    uint32_t maskStored;
    int32_t delta;
    int32_t expected;  // each channel of a grey 100 source
  };
  // The blend is ((s + d) × w + s × (255 - w)) / 255, clamped only at the end. For d = -255 and w
  // = 128 it is (-155 × 128 + 100 × 127) / 255 = -28, which becomes 0. In the last row, clamping s
  // + d to 255 first would give (255 × 200 + 100 × 55) / 255 = 221 instead of 255.
  const Case cases[] = {
      {8, 128, 50, 125},   {8, 0, 50, 100},     {8, 255, 50, 150},    {8, 255, -255, 0},
      {8, 128, -255, 0},   {32, 0xFFFFFF80, 50, 125},  // only the low byte weighs
      {24, 0x000080, 50, 125}, {24, 0xFFFF00, 50, 100},  // blue byte alone
      {16, 0x7FFF, 50, 148},   // 31 << 3 = 248: (150 × 248 + 100 × 7) / 255 = 148
      {1, 1, 50, 100},  {2, 3, 50, 100},  {4, 15, 50, 100},  // weight 0 everywhere
      {8, 200, 255, 255},  // s + d = 355 is not clamped before the blend: (355 × 200 + 100 × 55) / 255 = 300 → 255
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.maskDepth << " " << c.maskStored << " " << c.delta);
    Obj pic = pictureOf(host(), 1, 1, 24, {0x646464});
    // The 8-bit rows set no colour table of their own. They count on the one the mask starts with,
    // where the blue of the entries used equals the index.
    Obj mask = pictureOf(host(), 1, 1, c.maskDepth, {c.maskStored});
    Obj out = masked(pic, mask, c.delta, c.delta, c.delta);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(lastError(), 0);
    // The multiplication puts the value into all three channels: 125 is 0x7D and gives 0x7D7D7D.
    EXPECT_EQ(host().pixel(out, 0, 0), static_cast<uint32_t>(c.expected * 0x010101));
    host().release(out);
  }
}

TEST_F(RgbOffsets, MaskWeightOfAnEightBitMaskIsItsPaletteBlue) {
  Obj pic = pictureOf(host(), 1, 1, 24, {0x646464});
  Obj mask = pictureOf(host(), 1, 1, 8, {7});
  std::vector<uint32_t> table(256, 0);
  table[7] = 0x0000FF;  // blue 255: full weight although the index is 7
  host().setPalette(mask, table);
  Obj out = masked(pic, mask, 10, 10, 10);
  ASSERT_NE(out, nullptr);
  // Full weight gives 100 + 10 = 110, 0x6E. If the index 7 were taken as the weight, (110 × 7 +
  // 100 × 248) / 255 would leave 100, 0x64.
  EXPECT_EQ(host().pixel(out, 0, 0), 0x6E6E6Eu);
  host().release(out);
}

TEST_F(RgbOffsets, MaskedResultHasTopByteZero) {
  Obj pic = pictureOf(host(), 2, 1, 32, {0xFF102030, 0xFF102030});
  Obj mask = pictureOf(host(), 2, 1, 8, {0, 255});
  Obj out = masked(pic, mask, 1, 1, 1);
  ASSERT_NE(out, nullptr);
  // The first pixel has weight 0 and keeps its colour, yet it loses its top byte. This differs
  // from adjust(), which copies an unselected 32-bit pixel as a whole word.
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x00102030, 0x00112131}));
  host().release(out);
}

TEST_F(RgbOffsets, MaskOfTheWrongSizeOrDepth) {
  struct Case {
    int32_t w, h, depth;
    int32_t code;
  };
  // Code 10 is for the size and 11 for the depth. The first two rows get width and height wrong
  // one at a time, so both comparisons are tested.
  const Case cases[] = {
      {3, 2, 8, 10}, {2, 3, 8, 10}, {2, 2, 15, 11}, {3, 3, 15, 11},  // both fail: 11 is left
      {2, 2, 0, 11},
  };
  Obj pic = host().picture(2, 2, 32);
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << "x" << c.depth);
    // Odd depths are only possible in packed DIBs.
    Obj mask = host().picture(c.w, c.h, c.depth, PictureOptions{Kind::Packed, false});
    EXPECT_EQ(masked(pic, mask, 1, 1, 1), nullptr);
    EXPECT_EQ(lastError(), c.code);
    host().release(mask);
  }
}

TEST_F(RgbOffsets, PicturesThatCannotBeLocked) {
  struct Case {
    LockBehaviour behaviour;
    Kind kind;
  };
  const Case cases[] = {
      {LockBehaviour::CannotLock, Kind::Section}, {LockBehaviour::CannotLock, Kind::Packed},
      {LockBehaviour::BrokenHandle, Kind::Section}, {LockBehaviour::BrokenHandle, Kind::Packed},
      {LockBehaviour::OtherKind, Kind::Section},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.behaviour));
    Obj bad = host().picture(2, 2, 24, PictureOptions{c.kind, false});
    host().setLockBehaviour(bad, c.behaviour);
    // The mask is a usable one of the right size, so the 4 from masked() below can only come from
    // the source.
    Obj good = host().picture(2, 2, 8);
    EXPECT_EQ(adjust(bad, nullptr, 1, 1, 1), nullptr);
    EXPECT_EQ(lastError(), 4);
    inPlace(bad, nullptr, 1, 1, 1);
    EXPECT_EQ(lastError(), 4);
    EXPECT_EQ(masked(bad, good, 1, 1, 1), nullptr);
    EXPECT_EQ(lastError(), 4);
    Obj goodSource = host().picture(2, 2, 24);
    // The same picture passed as the mask leaves 9 instead of 4, which tells a caller which of the
    // two could not be locked.
    EXPECT_EQ(masked(goodSource, bad, 1, 1, 1), nullptr);
    EXPECT_EQ(lastError(), 9);
    // Failed calls must leave no lock held on the picture.
    EXPECT_EQ(host().lockCount(bad), 0);
  }
}

TEST_F(RgbOffsets, ResultThatCannotBeMade) {
  Obj pic = host().picture(2, 2, 24);
  Obj mask = host().picture(2, 2, 8);
  host().failCallOf("newPicture", 1);
  EXPECT_EQ(adjust(pic, nullptr, 1, 1, 1), nullptr);
  EXPECT_EQ(lastError(), 6);
  // The fault is armed again for the second member, which has to meet a failing newPicture call of
  // its own.
  host().failCallOf("newPicture", 1);
  EXPECT_EQ(masked(pic, mask, 1, 1, 1), nullptr);
  EXPECT_EQ(lastError(), 6);
  // A result made but not lockable is released, not leaked.
  host().setNewPictureKind(Kind::Packed, false);
  host().failCallOf("lockPictureDescription", 1);
  EXPECT_EQ(adjust(pic, nullptr, 1, 1, 1), nullptr);
  // Code 6 shows that the failing lock was the one on the result; a source that cannot be locked
  // would leave 4.
  EXPECT_EQ(lastError(), 6);
}

TEST_F(RgbOffsets, EveryPictureFormRoundTrips) {
  for (const PictureOptions &form : allPictureForms()) {
    for (const PictureOptions &resultForm : allPictureForms()) {
      SCOPED_TRACE(formName(form) + " -> " + formName(resultForm));
      host().setNewPictureKind(resultForm.kind, resultForm.topDown);
      Obj pic = pictureOf(host(), 2, 2, 32, {1, 2, 3, 4}, form);
      // Zero deltas over the whole picture must give the pixels back. The four values differ, so
      // swapped rows or columns are noticed for any pairing of source and result form.
      Obj out = adjust(pic, nullptr, 0, 0, 0);
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{1, 2, 3, 4}));
      host().release(out);
      host().release(pic);
    }
  }
}

TEST_F(RgbOffsets, FaultSweep) {
  // The rectangle is made once, outside setup, because the members only read it.
  Obj r = rect(0, 0, 2, 1);
  struct Member {
    const char *name;
    std::function<bool()> call;  // true on success
  };
  Obj pic = nullptr, mask = nullptr;
  // Setup runs repeatedly, so it releases the pictures of the run before. The nil tests cover the
  // first run, when there are none yet.
  auto setup = [&] {
    if (pic) host().release(pic);
    if (mask) host().release(mask);
    pic = pictureOf(host(), 2, 2, 32, {1, 2, 3, 4}, PictureOptions{Kind::Section, false});
    mask = pictureOf(host(), 2, 2, 8, {255, 255, 255, 255}, PictureOptions{Kind::Packed, true});
  };
  for (Kind kind : {Kind::Section, Kind::Packed}) {
    // The kind of the result changes with the outer loop, so the sweep also meets the host calls
    // needed for each kind of new picture.
    host().setNewPictureKind(kind, false);
    const Member members[] = {
        {"AdjustRGB",
         [&] {
           Obj out = adjust(pic, r, 1, 1, 1);
           if (out) host().release(out);
           return out != nullptr;
         }},
        {"AdjustRGB_InPlace",
         [&] {
           inPlace(pic, r, 1, 1, 1);
           // There is no return value to go by, so success is read from the code, which relies on
           // a successful call resetting it to 0.
           return lastError() == 0;
         }},
        {"AdjustRGBWithMask",
         [&] {
           Obj out = masked(pic, mask, 1, 1, 1);
           if (out) host().release(out);
           return out != nullptr;
         }},
    };
    for (const Member &m : members) {
      SCOPED_TRACE(m.name);
      bool ok = false;
      int64_t calls = faultSweep(host(), setup, [&] { ok = m.call(); }, [&](int64_t n, bool fired) {
        if (!fired) {
          EXPECT_TRUE(ok) << "clean run";
          EXPECT_EQ(lastError(), 0);
        } else if (!ok) {
          // Each failure reports one of the member's codes.
          int32_t e = lastError();
          // These are the codes for a source that cannot be locked, a result that cannot be made
          // and a mask that cannot be locked. The check is shared, so it would also accept 9 from
          // the two members that take no mask.
          EXPECT_TRUE(e == 4 || e == 6 || e == 9) << "failing call " << n << " left " << e;
        }
        // Failing the preferred lock falls back and still succeeds; every other failure is reported.
      });
      // A sweep that counted no host call would have tested nothing.
      EXPECT_GE(calls, 1);
    }
  }
}

}  // namespace
}  // namespace kvt::test
