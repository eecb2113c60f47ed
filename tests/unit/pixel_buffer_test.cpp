// PixelBuffer opened directly on stand-in host pictures: geometry, the codec
// and what each open and close takes and gives back.
#include <gtest/gtest.h>

#include "classes/rectangle.h"
#include "pixels/pixel_buffer.h"
#include "pixels/selection.h"
#include "platform/platform.h"
#include "support/pictures.h"
#include "unit/in_process.h"

namespace kvt::test {
namespace {

class PixelBufferTest : public InProcessTest {};

TEST_F(PixelBufferTest, GeometryByDepth) {
  struct Case {
    int32_t depth, bytesPerPixel, bitsPerPixel, rowBytes;  // width 10
  };
  // Rows are padded to a multiple of 4 bytes: ten 24-bit pixels need 30 bytes and get 32, ten
  // 4-bit pixels need 5 and get 8. bytesPerPixel and bitsPerPixel are never both set. Depth 15
  // still opens, but with all three values zero.
  const Case cases[] = {{1, 0, 1, 4},  {2, 0, 2, 4},   {4, 0, 4, 8},   {8, 1, 0, 12},
                        {16, 2, 0, 20}, {24, 3, 0, 32}, {32, 4, 0, 40}, {15, 0, 0, 0}};
  for (const PictureOptions &form : allPictureForms()) {
    for (const Case &c : cases) {
      if (c.depth == 15 && form.kind == Kind::Section) continue;  // only packed DIBs take odd depths
      SCOPED_TRACE(formName(form) + " depth " + std::to_string(c.depth));
      Obj pic = host().picture(10, 3, c.depth, form);
      PixelBuffer b;
      ASSERT_TRUE(b.openPicture(pic));
      EXPECT_EQ(b.width(), 10);
      EXPECT_EQ(b.height(), 3);  // positive whatever the row order
      EXPECT_EQ(b.depth(), c.depth);
      EXPECT_EQ(b.bytesPerPixel(), c.bytesPerPixel);
      EXPECT_EQ(b.bitsPerPixel(), c.bitsPerPixel);
      EXPECT_EQ(b.rowBytes(), c.rowBytes);
      // Opening holds exactly one lock, which close() must end before the picture is released.
      EXPECT_EQ(host().lockCount(pic), 1);
      b.close();
      EXPECT_EQ(host().lockCount(pic), 0);
      host().release(pic);
    }
  }
}

TEST_F(PixelBufferTest, RowZeroIsTheFirstRowInMemory) {
  for (const PictureOptions &form : allPictureForms()) {
    SCOPED_TRACE(formName(form));
    // One pixel per row, with the row number in its lowest byte. A buffer that turned the rows
    // round for one of the forms would read 3 at y 0 instead of 1.
    Obj pic = pictureOf(host(), 1, 3, 24, {0x000001, 0x000002, 0x000003}, form);
    PixelBuffer b;
    ASSERT_TRUE(b.openPicture(pic));
    EXPECT_EQ(b.readColour(0, 0), 0x000001u);
    EXPECT_EQ(b.readColour(0, 2), 0x000003u);
    // The picture's own bytes: memory row 0 first.
    EXPECT_EQ(host().bytes(pic)[0], 1);
  }
}

TEST_F(PixelBufferTest, CodecReadsAndWrites) {
  struct Case {
    int32_t depth;
    uint32_t stored;
    Colour read;
    Colour written;
    uint32_t storedAfter;  // after writing `written`
  };
  // A 16-bit word has five bits per channel, read by shifting left three: 31 becomes 0xF8 and 1
  // becomes 0x08. Writing drops the low three bits again, so 0xFF is stored as 31 and 0x07 as 0.
  const Case cases[] = {
      {32, 0xAB123456, 0xAB123456, 0xAB123456, 0xAB123456},  // the top byte comes along
      {16, 0x7FFF, 0x00F8F8F8, 0x00FFFFFF, 0x7FFF},
      {16, 0xFFFF, 0x00F8F8F8, 0x00F8F8F8, 0x7FFF},  // bit 15 is ignored and then lost
      {16, 0x0421, 0x00080808, 0x00070707, 0x0000},  // no low-bit replication
      {24, 0x123456, 0x123456, 0xFFEEDD, 0xFFEEDD},
      {1, 1, 0, 0xFFFFFF, 1},  // small depths read black and are never written
      {4, 9, 0, 0xFFFFFF, 9},
  };
  for (const PictureOptions &form : allPictureForms()) {
    for (const Case &c : cases) {
      SCOPED_TRACE(formName(form) + " depth " + std::to_string(c.depth));
      Obj pic = pictureOf(host(), 2, 1, c.depth, {c.stored, c.stored}, form);
      PixelBuffer b;
      ASSERT_TRUE(b.openPicture(pic));
      EXPECT_EQ(b.readColour(1, 0), c.read);
      b.writeColour(1, 0, c.written);
      b.close();
      EXPECT_EQ(host().pixel(pic, 1, 0), c.storedAfter);
      // Pixel 0 began with the same value as pixel 1, and the write must leave it alone.
      EXPECT_EQ(host().pixel(pic, 0, 0), c.stored);
      host().release(pic);
    }
  }
}

TEST_F(PixelBufferTest, EightBitsReadThroughTheColourTableAndAreNeverWritten) {
  for (const PictureOptions &form : allPictureForms()) {
    SCOPED_TRACE(formName(form));
    // The stored values are indices into the table: both ends of its range and one entry near the
    // start.
    Obj pic = pictureOf(host(), 3, 1, 8, {0, 1, 255}, form);
    std::vector<uint32_t> table(256, 0);
    table[1] = 0x102030;
    table[255] = 0xFFEEDD;
    host().setPalette(pic, table);
    PixelBuffer b;
    ASSERT_TRUE(b.openPicture(pic));
    EXPECT_EQ(b.readColour(0, 0), 0u);
    EXPECT_EQ(b.readColour(1, 0), 0x102030u);
    EXPECT_EQ(b.readColour(2, 0), 0xFFEEDDu);
    // The write is silently ignored. The index is still 1 after close, although entry 1 does not
    // hold the colour asked for.
    b.writeColour(1, 0, 0xFFFFFF);
    b.close();
    EXPECT_EQ(host().pixel(pic, 1, 0), 1u);
  }
}

// The colour tables of 8-bit sections are read through one DC the plugin
// keeps: every open reads its own section's table, gives the section back
// (a DC of someone else's can select it at once), and, past the first read,
// makes no further GDI object.
TEST_F(PixelBufferTest, ColourTablesOfSectionsAreReadThroughOneKeptDC) {
  std::vector<Obj> pics;
  for (uint32_t i = 0; i < 3; ++i) {
    Obj pic = pictureOf(host(), 2, 1, 8, {1, 0}, {Kind::Section, false});
    // Each picture gets its own table, so reading another section's table shows up as a wrong
    // colour. For i = 1, entry 0 is 1 and entry 1 is 0x204060. The stored indices are {1, 0}, so
    // pixel 0 shows entry 1.
    host().setPalette(pic, {0x000000u + i, 0x102030u * (i + 1)});
    pics.push_back(pic);
  }
#ifndef _WIN32
  int afterFirst = -1;
#endif
  // The second round comes back to sections that have been opened before, with other tables read
  // in between.
  for (int round = 0; round < 2; ++round) {
    for (uint32_t i = 0; i < pics.size(); ++i) {
      SCOPED_TRACE("round " + std::to_string(round) + " picture " + std::to_string(i));
      {
        PixelBuffer b;
        ASSERT_TRUE(b.openPicture(pics[i]));
        EXPECT_EQ(b.readColour(0, 0), 0x102030u * (i + 1));
        EXPECT_EQ(b.readColour(1, 0), i);
      }
#ifndef _WIN32
      // The baseline is taken after the first read and not before it, because that read may create
      // the DC that is then kept. From there on the count has to stay level.
      if (afterFirst < 0) afterFirst = kvt_emu_live_gdi_objects();
      EXPECT_EQ(kvt_emu_live_gdi_objects(), afterFirst);
#endif
      // Not left selected into the plugin's DC.
      HDC mine = CreateCompatibleDC(nullptr);
      ASSERT_NE(mine, nullptr);
      // A bitmap can be selected into only one DC at a time, so this fails if the closed buffer
      // has left the section selected elsewhere.
      HGDIOBJ old = SelectObject(mine, static_cast<HGDIOBJ>(host().sectionHandle(pics[i])));
      EXPECT_TRUE(old != nullptr && old != HGDI_ERROR);
      // The section is taken out again before the DC is deleted, so the test does not hold it
      // itself when the next round opens it.
      if (old != nullptr && old != HGDI_ERROR) SelectObject(mine, old);
      DeleteDC(mine);
    }
  }
  for (Obj pic : pics) host().release(pic);
}

TEST_F(PixelBufferTest, MasksReadTheirBytesAsGreys) {
  Obj pic = host().picture(2, 1, 24);
  Obj mask = host().addMask(pic, 8);
  host().setPixel(mask, 0, 0, 7);
  // Read through this table, the mask would give 0x0000FF for every pixel instead of a grey made
  // from the stored byte.
  std::vector<uint32_t> table(256, 0x0000FF);  // a colour table that a mask read ignores
  host().setPalette(mask, table);
  PixelBuffer b;
  ASSERT_TRUE(b.openPictureMask(pic));
  EXPECT_TRUE(b.isMask());
  EXPECT_EQ(b.readColour(0, 0), 0x070707u);
  b.writeColour(1, 0, 0x0000C8);  // the blue byte is stored
  b.close();
  EXPECT_EQ(host().pixel(mask, 1, 0), 200u);
  EXPECT_EQ(host().refs(mask), 1);  // the mask's reference was given back
}

TEST_F(PixelBufferTest, SmallMasksAreReadBitByBit) {
  struct Case {
    int32_t depth;
    std::vector<uint32_t> stored;
    std::vector<Colour> greys;
  };
  // A value is scaled so that the largest one gives 255: steps of 255 at depth 1, 85 at depth 2
  // and 17 at depth 4, so 8 at depth 4 reads as 136. The nine pixels at depth 1 run into a second
  // byte.
  const Case cases[] = {
      {1, {1, 0, 1, 1, 0, 0, 0, 0, 1}, {255, 0, 255, 255, 0, 0, 0, 0, 255}},
      {2, {0, 1, 2, 3}, {0, 85, 170, 255}},
      {4, {0, 15, 1, 8}, {0, 255, 17, 136}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.depth);
    int32_t w = static_cast<int32_t>(c.stored.size());
    Obj pic = host().picture(w, 1, 24);
    Obj mask = host().addMask(pic, c.depth);
    for (int32_t x = 0; x < w; ++x) host().setPixel(mask, x, 0, c.stored[static_cast<size_t>(x)]);
    PixelBuffer b;
    ASSERT_TRUE(b.openPictureMask(pic));
    for (int32_t x = 0; x < w; ++x) EXPECT_EQ(b.readColour(x, 0), c.greys[static_cast<size_t>(x)] * 0x010101u) << x;
    // Writing a grey stores its top bits.
    b.writeColour(0, 0, 0xFF);
    b.writeColour(1, 0, 0x00);
    b.close();
    // 0xFF shifted down to the mask's depth is all ones: 1, 3 or 15.
    EXPECT_EQ(host().pixel(mask, 0, 0), (1u << c.depth) - 1);
    EXPECT_EQ(host().pixel(mask, 1, 0), 0u);
  }
}

// Runs of small-mask pixels from any column, across byte boundaries: each
// read gives its own pixel's grey, each write changes its own pixel only.
TEST_F(PixelBufferTest, SmallMaskRunsFromAnyColumn) {
  for (int32_t depth : {1, 2, 4}) {
    SCOPED_TRACE(depth);
    // 37 pixels end inside a byte at all three depths: 37, 74 and 148 bits.
    const int32_t w = 37;
    const uint32_t top = (1u << depth) - 1;
    Obj pic = host().picture(w, 2, 24);
    Obj mask = host().addMask(pic, depth);
    // The two rows get different patterns, so a span taken from the wrong row does not match.
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < w; ++x) host().setPixel(mask, x, y, static_cast<uint32_t>(x * 7 + y * 3 + 1) & top);
    // The starts fall on byte boundaries and inside bytes, in the first byte and beyond it.
    for (int32_t x0 : {0, 1, 3, 5, 7, 8, 13}) {
      SCOPED_TRACE(x0);
      const int32_t n = w - x0;
      {
        PixelBuffer b;
        ASSERT_TRUE(b.openPictureMask(pic));
        std::vector<Colour> got(static_cast<size_t>(n));
        b.readSpan(x0, 1, n, got.data());
        for (int32_t i = 0; i < n; ++i)
          EXPECT_EQ(got[static_cast<size_t>(i)], host().pixel(mask, x0 + i, 1) * (255u / top) * 0x010101u) << i;
        // The complement of every pixel from x0 on, in row 1 only.
        std::vector<Colour> flipped(static_cast<size_t>(n));
        // The complement is placed in the top bits of the grey, which are the ones a write keeps.
        // At depth 4 a stored 5 becomes 10, is written as 0xA0 and is stored as 10. The whole run
        // is worked out before writeSpan changes the pixels it is read from.
        for (int32_t i = 0; i < n; ++i)
          flipped[static_cast<size_t>(i)] = ((top - host().pixel(mask, x0 + i, 1)) << (8 - depth)) * 0x010101u;
        b.writeSpan(x0, 1, n, flipped.data());
      }
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t original = static_cast<uint32_t>(x * 7 + 3 + 1) & top;
        // Pixels left of x0 can share a byte with the first one written and must keep their value.
        const uint32_t expected = x < x0 ? original : top - original;
        EXPECT_EQ(host().pixel(mask, x, 1), expected) << x;
        EXPECT_EQ(host().pixel(mask, x, 0), static_cast<uint32_t>(x * 7 + 1) & top) << x;
        // Puts row 1 back, so that the next start column begins with the same pattern.
        host().setPixel(mask, x, 1, original);
      }
    }
    host().release(pic);
  }
}

TEST_F(PixelBufferTest, OpeningAMaskMakesOneAndAskingNeverDoes) {
  Obj pic = host().picture(3, 2, 32, PictureOptions{Kind::Packed, true});
  // The null mask on the next line shows that the question itself did not create one.
  EXPECT_FALSE(PixelBuffer::hasMask(pic));
  EXPECT_EQ(host().mask(pic), nullptr);
  {
    PixelBuffer b;
    ASSERT_TRUE(b.openPictureMask(pic));
    EXPECT_EQ(b.width(), 3);
    EXPECT_EQ(b.readColour(2, 1), 0u);  // a new mask is black
  }
  ASSERT_NE(host().mask(pic), nullptr);
  // The new mask takes its kind and row order from the picture, but is 8 bits deep although the
  // picture has 32.
  standin::PictureInfo m = host().info(host().mask(pic));
  EXPECT_EQ(m.depth, 8);
  EXPECT_EQ(m.kind, Kind::Packed);
  EXPECT_TRUE(m.topDown);
  EXPECT_TRUE(PixelBuffer::hasMask(pic));
}

TEST_F(PixelBufferTest, FailedOpensGiveBackWhatTheyTook) {
  struct Case {
    LockBehaviour behaviour;
    Kind kind;
  };
  const Case cases[] = {{LockBehaviour::CannotLock, Kind::Section},  {LockBehaviour::CannotLock, Kind::Packed},
                        {LockBehaviour::BrokenHandle, Kind::Section}, {LockBehaviour::BrokenHandle, Kind::Packed},
                        {LockBehaviour::OtherKind, Kind::Section},    {LockBehaviour::OtherKind, Kind::Packed}};
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.behaviour));
    Obj pic = host().picture(2, 2, 24, PictureOptions{c.kind, false});
    host().setLockBehaviour(pic, c.behaviour);
    PixelBuffer b;
    // A failed open does not detach by itself: the buffer reports that it is not locked, yet the
    // host still counts one lock until close() is called.
    EXPECT_FALSE(b.openPicture(pic));
    EXPECT_FALSE(b.locked());
    EXPECT_EQ(host().lockCount(pic), 1);  // still attached: close ends the lock
    b.close();
    EXPECT_EQ(host().lockCount(pic), 0);

    Obj owner = host().picture(2, 2, 24);
    Obj mask = host().addMask(owner, 8);
    host().setLockBehaviour(mask, c.behaviour);
    PixelBuffer m;
    EXPECT_FALSE(m.openPictureMask(owner));
    m.close();
    // A mask open takes a reference as well as a lock, and after a failure close() has to return
    // both.
    EXPECT_EQ(host().refs(mask), 1);
    EXPECT_EQ(host().lockCount(mask), 0);
  }
  EXPECT_TRUE(balanced(host()));
}

TEST_F(PixelBufferTest, CreateTakesOnlyDepthsItCanWrite) {
  struct Case {
    int32_t w, h, depth;
    bool ok;
  };
  // Depths 2, 4 and 8 are refused while 1 is accepted. The last size has rows of 262144 bytes, and
  // 8193 of them make 2147745792 bytes, more than a signed 32-bit size can hold.
  const Case cases[] = {{2, 2, 1, true},  {2, 2, 16, true}, {2, 2, 24, true}, {2, 2, 32, true},
                        {2, 2, 8, false}, {2, 2, 2, false}, {2, 2, 4, false}, {2, 2, 0, false},
                        {0, 2, 32, false}, {2, -1, 32, false}, {65536, 8193, 32, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << "x" << c.depth);
    // Accepted cases come before refused ones, so the call count read below has to belong to this
    // case alone.
    host().clearFaults();
    PixelBuffer b;
    EXPECT_EQ(b.create(c.w, c.h, c.depth), c.ok);
    // Refused sizes and depths never reach the host.
    if (!c.ok) {
      EXPECT_EQ(host().fallibleCalls(), 0);
    }
    // The handle is fetched while the buffer still owns the picture, and after close() it serves
    // only to ask whether the picture is alive.
    Obj made = b.picture();
    b.close();  // not handed over: released
    if (made) {
      EXPECT_FALSE(host().alive(made));
    }
  }
  PixelBuffer b;
  ASSERT_TRUE(b.create(3, 2, 24));
  // After handOver() the buffer no longer owns the picture, so the close() that follows must leave
  // its one reference in place.
  Obj result = b.handOver();
  b.close();
  EXPECT_EQ(host().refs(result), 1);
  host().addPluginRefs(-1);  // the test takes the reference the buffer handed over
  host().release(result);
}

TEST_F(PixelBufferTest, SelectionFromRectangles) {
  struct Case {
    bool nil;
    int32_t left, top, width, height;
    bool ok;
    Selection expected;
  };
  // Right and bottom are inclusive. Left -5 with width 10 covers -5 to 4 and is clipped to 0 to 4,
  // while top -10 with height 10 ends at row -1 and selects nothing. In the last case left plus
  // width would overflow 32 bits, and it must be refused. A null rectangle selects the whole
  // picture.
  const Case cases[] = {
      {true, 0, 0, 0, 0, true, {0, 0, 99, 99}},
      {false, -5, -5, 10, 10, true, {0, 0, 4, 4}},
      {false, 10, 20, 1000, 1000, true, {10, 20, 99, 99}},
      {false, 0, 0, 0, 10, false, {}},
      {false, 100, 0, 5, 5, false, {}},
      {false, 0, -10, 5, 10, false, {}},
      {false, INT32_MIN, INT32_MIN, -1, -1, false, {}},
  };
  for (const Case &c : cases) {
    Obj r = c.nil ? nullptr : rect(c.left, c.top, c.width, c.height);
    Selection s{};
    EXPECT_EQ(selectionFromRect(r, 100, 100, &s), c.ok) << c.left << "," << c.top;
    if (c.ok) {
      EXPECT_EQ(s.left, c.expected.left);
      EXPECT_EQ(s.top, c.expected.top);
      EXPECT_EQ(s.right, c.expected.right);
      EXPECT_EQ(s.bottom, c.expected.bottom);
    }
    if (r) host().release(r);
  }
}

}  // namespace
}  // namespace kvt::test
