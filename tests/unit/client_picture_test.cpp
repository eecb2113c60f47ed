// The client-picture factory, the PixelBuffer forms over a client picture,
// and conversions between client pictures and host pictures in both forms.
#include <gtest/gtest.h>

#include <cstring>

#include "classes/client_picture.h"
#include "pixels/pixel_buffer.h"
#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "unit/in_process.h"

namespace kvt::test {
namespace {

constexpr const char *kClass = "KVT_ClientPicture";

class ClientPictureFactory : public InProcessTest {
 protected:
  void TearDown() override {
    g_failClientAllocationAt = 0;
    InProcessTest::TearDown();
  }
  // Calls the factory as an operation would, handing the result to the test.
  Obj make(int32_t w, int32_t h, int32_t d, bool withMask, bool asPicture) {
    host().beginCall();
    Obj made = newClientPicture(w, h, d, withMask, asPicture);
    host().endCall(made);
    return made;
  }
  ClientPictureRecord &record(Obj cp) { return *clientPictureData(cp); }
  Obj toPicture(Obj cp) { return host().member<Obj(Obj)>(kClass, decl::kConvertToPicture)(cp); }
  void assign(Obj cp, Obj pic) { host().member<void(Obj, Obj)>(kClass, decl::kConvertFromPicture)(cp, pic); }
};

bool allZero(const uint8_t *p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

TEST_F(ClientPictureFactory, BufferFormRowsAreAlignedAndPaddedWithZeros) {
  struct Case {
    int32_t width, height, depth, rowBytes;
  };
  const Case cases[] = {{1, 1, 24, 48}, {10, 3, 24, 64}, {100, 2, 32, 448}, {640, 2, 24, 1952},
                        {1, 5, 16, 32},  {3, 3, 32, 64},  {17, 2, 16, 64}};
  for (const Case &c : cases) {
    for (bool withMask : {false, true}) {
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.depth) +
                   (withMask ? " with mask" : ""));
      Obj cp = make(c.width, c.height, c.depth, withMask, false);
      ASSERT_NE(cp, nullptr);
      const ClientPictureRecord &r = record(cp);
      EXPECT_EQ(r.width, c.width);
      EXPECT_EQ(r.height, c.height);
      EXPECT_EQ(r.depth, c.depth);
      EXPECT_EQ(r.rowBytes, c.rowBytes);
      EXPECT_EQ(host().get<int32_t>(cp, kClass, "rowBytes"), c.rowBytes);
      EXPECT_EQ(r.pic, nullptr);
      ASSERT_NE(r.block, nullptr);
      auto block = reinterpret_cast<uintptr_t>(r.block), data = reinterpret_cast<uintptr_t>(r.data);
      EXPECT_EQ(data % 16, 0u);
      EXPECT_LT(data - block, 16u);
      // Pixels are the operation's to write; the bytes past each row's
      // pixels hold no stale heap bytes.
      const size_t pixelBytes = static_cast<size_t>(c.width) * static_cast<size_t>(c.depth / 8);
      for (int32_t y = 0; y < r.height; ++y) {
        EXPECT_TRUE(allZero(r.data + static_cast<size_t>(y) * r.rowBytes + pixelBytes, r.rowBytes - pixelBytes)) << y;
      }
      EXPECT_EQ(r.hasMask, withMask);
      EXPECT_EQ(host().get<bool>(cp, kClass, "hasMask"), withMask);
      if (withMask) {
        EXPECT_EQ(r.maskDepth, 8);
        EXPECT_EQ(r.maskRowBytes, c.width);
        ASSERT_NE(r.maskData, nullptr);
      } else {
        EXPECT_EQ(r.maskData, nullptr);
        EXPECT_EQ(r.maskDepth, 0);
      }
      host().release(cp);
    }
  }
}

// A large buffer a released client picture gave back is taken by the next
// one of the same size: its pixels are whatever they were, its row padding
// is zero again, and a client picture of another size gets its own block.
TEST_F(ClientPictureFactory, LargeBuffersAreReusedWithTheirPaddingCleared) {
  // Past the size from which buffers are kept: 24 bits, 1840 bytes a row
  // (1803 of them pixels), and a mask of 270450 bytes.
  const int32_t w = 601, h = 450;
  Obj first = make(w, h, 24, true, false);
  ASSERT_NE(first, nullptr);
  ClientPictureRecord &a = record(first);
  const size_t rows = static_cast<size_t>(a.rowBytes) * h;
  std::memset(a.data, 0xA5, rows);
  std::memset(a.maskData, 0x5A, static_cast<size_t>(w) * h);
  uint8_t *const data = a.data;
  uint8_t *const maskData = a.maskData;
  host().release(first);

  Obj second = make(w, h, 24, true, false);
  ASSERT_NE(second, nullptr);
  const ClientPictureRecord &b = record(second);
  EXPECT_EQ(b.data, data);
  EXPECT_EQ(b.maskData, maskData);
  for (int32_t y = 0; y < h; ++y) {
    EXPECT_TRUE(allZero(b.data + static_cast<size_t>(y) * b.rowBytes + 3 * w, b.rowBytes - 3 * size_t{w})) << y;
  }
  Obj other = make(w + 1, h, 24, false, false);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(record(other).data, b.data);
  host().release(second);
  host().release(other);
  EXPECT_TRUE(balanced(host()));
}

// A refused request leaves no instance behind: the accounting at the end
// of the test would see one.
TEST_F(ClientPictureFactory, RefusesSizesBelowOneAndOtherDepths) {
  const int32_t sizes[][2] = {{0, 1}, {1, 0}, {-5, 3}, {3, INT32_MIN}};
  for (const auto &s : sizes) {
    EXPECT_EQ(make(s[0], s[1], 32, true, false), nullptr);
    EXPECT_EQ(make(s[0], s[1], 32, true, true), nullptr);
  }
  for (int32_t depth : {0, 1, 8, 15, 48, -32}) EXPECT_EQ(make(4, 4, depth, true, false), nullptr) << depth;
  EXPECT_TRUE(balanced(host()));
}

TEST_F(ClientPictureFactory, RefusesByteCountsBeyondItsRange) {
  EXPECT_EQ(make(1 << 30, 1, 32, false, false), nullptr);      // a row of more than 2^31 bytes
  EXPECT_EQ(make(INT32_MAX, 1, 16, false, false), nullptr);    // (w + 15) × 2 beyond 32 bits
  EXPECT_EQ(make(100000, 100000, 32, true, false), nullptr);  // 40 GB of rows
  EXPECT_EQ(make(46341, 46341, 16, false, false), nullptr);   // just beyond 2^31 bytes of rows
  EXPECT_TRUE(balanced(host()));
}

TEST_F(ClientPictureFactory, FailedAllocations) {
  g_failClientAllocationAt = 1;  // the rows
  EXPECT_EQ(make(8, 8, 24, true, false), nullptr);
  EXPECT_TRUE(balanced(host()));

  g_failClientAllocationAt = 2;  // the mask: the result simply has none
  Obj cp = make(8, 8, 24, true, false);
  ASSERT_NE(cp, nullptr);
  const ClientPictureRecord &r = record(cp);
  EXPECT_NE(r.data, nullptr);
  EXPECT_FALSE(r.hasMask);
  EXPECT_EQ(r.maskData, nullptr);
  EXPECT_EQ(r.maskDepth, 0);
  EXPECT_EQ(r.maskRowBytes, 0);
}

TEST_F(ClientPictureFactory, PictureFormWrapsANewPictureOfAnyHostDepth) {
  for (int32_t depth : {1, 8, 16, 24, 32}) {
    Obj cp = make(5, 3, depth, true, true);
    ASSERT_NE(cp, nullptr) << depth;
    const ClientPictureRecord &r = record(cp);
    ASSERT_NE(r.pic, nullptr);
    EXPECT_EQ(host().info(r.pic).depth, depth);
    EXPECT_EQ(host().info(r.pic).width, 5);
    EXPECT_EQ(r.width, 5);
    EXPECT_EQ(r.height, 3);
    EXPECT_EQ(r.depth, depth);
    EXPECT_EQ(r.rowBytes, 0);
    EXPECT_EQ(r.data, nullptr);
    // A new host picture has no mask, and asking does not make one.
    EXPECT_FALSE(r.hasMask);
    EXPECT_EQ(host().mask(r.pic), nullptr);
    EXPECT_TRUE(balanced(host(), 1));
    host().release(cp);
    EXPECT_TRUE(balanced(host()));
  }
  EXPECT_EQ(make(5, 3, 15, false, true), nullptr);  // a depth the host refuses
}

// Each fallible host call of the factory fails in turn, in both forms: the
// outcome is nil or a whole client picture, and nothing is left behind.
TEST_F(ClientPictureFactory, FaultSweep) {
  for (bool asPicture : {false, true}) {
    SCOPED_TRACE(asPicture ? "picture form" : "buffer form");
    int64_t calls = faultSweep(
        host(),
        // Every run looks the class up again, so each makes the same calls.
        [] { client_picture::forgetClassReference(); },
        [&] {
          Obj cp = make(6, 4, 32, true, asPicture);
          if (cp == nullptr) return;
          const ClientPictureRecord &r = record(cp);
          EXPECT_EQ(r.width, 6);
          EXPECT_TRUE(asPicture ? r.pic != nullptr : r.data != nullptr);
          host().release(cp);
        },
        nullptr);
    EXPECT_EQ(calls, asPicture ? 4 : 2);
  }
}

// --- PixelBuffer over a client picture ---

TEST_F(ClientPictureFactory, BufferFormOpensWithoutHostCalls) {
  Obj cp = make(3, 2, 24, true, false);
  ClientPictureRecord &r = record(cp);
  host().clearFaults();  // counts the fallible host calls from here
  host().beginCall();
  {
    PixelBuffer pixels;
    ASSERT_TRUE(pixels.openClient(&r));
    EXPECT_EQ(pixels.width(), 3);
    EXPECT_EQ(pixels.height(), 2);
    EXPECT_EQ(pixels.depth(), 24);
    EXPECT_EQ(pixels.bytesPerPixel(), 3);
    EXPECT_EQ(pixels.rowBytes(), 48);
    EXPECT_EQ(pixels.pixels(), r.data);
    EXPECT_EQ(pixels.format(), PixelFormat::kRgb24);
    pixels.writeColour(2, 1, 0x123456);
    EXPECT_EQ(pixels.readColour(2, 1), 0x123456u);
    EXPECT_EQ(r.data[48 + 6], 0x56);

    PixelBuffer mask;
    ASSERT_TRUE(mask.openClientMask(&r));
    EXPECT_TRUE(mask.isMask());
    EXPECT_EQ(mask.depth(), 8);
    EXPECT_EQ(mask.bytesPerPixel(), 1);
    EXPECT_EQ(mask.rowBytes(), 3);
    EXPECT_EQ(mask.pixels(), r.maskData);
    EXPECT_EQ(mask.format(), PixelFormat::kGrey8);
    r.maskData[4] = 200;
    EXPECT_EQ(mask.readColour(1, 1), 0xC8C8C8u);
    mask.writeColour(0, 0, 0x0000FF77);
    EXPECT_EQ(r.maskData[0], 0x77);
  }
  EXPECT_EQ(host().fallibleCalls(), 0);
  host().endCall(nullptr);
  EXPECT_TRUE(PixelBuffer::hasMask(&r));
  EXPECT_FALSE(PixelBuffer::hasMask(&record(make(2, 2, 16, false, false))));
}

TEST_F(ClientPictureFactory, PictureFormOpensTheHostPicture) {
  Obj p = pictureOf(host(), 2, 2, 32, {1, 2, 3, 0xFF000004}, {Kind::Packed, true});
  Obj cp = host().instance(kClass);
  assign(cp, p);
  ClientPictureRecord &r = record(cp);
  EXPECT_FALSE(PixelBuffer::hasMask(&r));
  host().beginCall();
  {
    PixelBuffer pixels;
    ASSERT_TRUE(pixels.openClient(&r));
    EXPECT_EQ(pixels.picture(), p);
    EXPECT_EQ(pixels.readColour(1, 1), 0xFF000004u);
    EXPECT_EQ(host().lockCount(p), 1);
    // The picture's own mask, made by the host when there is none.
    PixelBuffer mask;
    ASSERT_TRUE(mask.openClientMask(&r));
    EXPECT_TRUE(mask.isMask());
    EXPECT_EQ(mask.picture(), host().mask(p));
  }
  EXPECT_EQ(host().lockCount(p), 0);
  host().endCall(nullptr);
  EXPECT_TRUE(PixelBuffer::hasMask(&r));
  EXPECT_TRUE(balanced(host(), 1));
}

// --- conversions ---

const std::vector<uint32_t> kMaskBytes = {0, 200, 255, 1, 128, 7};

std::vector<uint32_t> storedFor(int32_t depth) {
  switch (depth) {
    case 32: return {0xFF102030, 0x00FFFFFF, 0x80000001, 0x12345678, 0, 0xA5A5A5A5};
    case 24: return {0x102030, 0xFFFFFF, 0x000001, 0x345678, 0, 0xA5A5A5};
    default: return {0x8000, 0x7FFF, 0xFFFF, 0x1234, 0, 0x5A5A};  // bit 15 set in some
  }
}

// Mask byte m as the host's mask of the given depth stores it.
uint32_t maskStored(int32_t maskDepth, uint32_t m) {
  switch (maskDepth) {
    case 32:
    case 24: return m * 0x010101u;
    case 16: return ((m >> 3) << 10) | ((m >> 3) << 5) | (m >> 3);
    default: return m;
  }
}

void fill(ClientPictureRecord &r, const std::vector<uint32_t> &stored) {
  const int32_t bpp = r.depth / 8;
  for (int32_t y = 0; y < r.height; ++y)
    for (int32_t x = 0; x < r.width; ++x) {
      uint32_t v = stored[static_cast<size_t>(y * r.width + x)];
      std::memcpy(r.data + y * r.rowBytes + x * bpp, &v, static_cast<size_t>(bpp));
      if (r.maskData != nullptr) r.maskData[y * r.maskRowBytes + x] = static_cast<uint8_t>(kMaskBytes[static_cast<size_t>(y * r.width + x)]);
    }
}

// A buffer becomes a picture of the same stored pixels (16-bit pixels keep
// bit 15, 32-bit ones their top byte); its mask bytes become greys in the
// host's mask of any depth. The picture wrapped again converts back to
// itself.
TEST_F(ClientPictureFactory, BufferToPictureAndBack) {
  for (int32_t depth : {16, 24, 32}) {
    for (int32_t maskDepth : {8, 16, 24, 32}) {
      for (const PictureOptions &form : allPictureForms()) {
        SCOPED_TRACE("depth " + std::to_string(depth) + " mask " + std::to_string(maskDepth) + " " + formName(form));
        host().setMaskDepth(maskDepth);
        host().setNewPictureKind(form.kind, form.topDown);
        Obj cp = make(3, 2, depth, true, false);
        ASSERT_NE(cp, nullptr);
        fill(record(cp), storedFor(depth));

        Obj p = toPicture(cp);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(host().info(p).depth, depth);
        EXPECT_EQ(storedPixels(host(), p), storedFor(depth));
        Obj m = host().mask(p);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(host().info(m).depth, maskDepth);
        std::vector<uint32_t> expectedMask;
        for (uint32_t b : kMaskBytes) expectedMask.push_back(maskStored(maskDepth, b));
        EXPECT_EQ(storedPixels(host(), m), expectedMask);

        // The picture form: the wrapped picture comes back itself.
        Obj wrapped = host().instance(kClass);
        assign(wrapped, p);
        EXPECT_TRUE(record(wrapped).hasMask);
        EXPECT_EQ(record(wrapped).maskDepth, maskDepth);
        Obj again = toPicture(wrapped);
        EXPECT_EQ(again, p);
        host().release(again);
        host().release(wrapped);
        host().release(cp);
        host().release(p);
        EXPECT_TRUE(balanced(host()));
      }
    }
  }
}

TEST_F(ClientPictureFactory, BufferWithoutMaskGivesAPictureWithoutMask) {
  Obj cp = make(3, 2, 16, false, false);
  fill(record(cp), storedFor(16));
  Obj p = toPicture(cp);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(host().mask(p), nullptr);
  EXPECT_EQ(storedPixels(host(), p), storedFor(16));
}

// Mask byte 200 in a 16-bit host mask: 25 in each field.
TEST_F(ClientPictureFactory, MaskByte200InA16BitMask) {
  host().setMaskDepth(16);
  Obj cp = make(1, 1, 24, true, false);
  record(cp).maskData[0] = 200;
  Obj p = toPicture(cp);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(host().pixel(host().mask(p), 0, 0), 0x6739u);
}

TEST_F(ClientPictureFactory, AssigningAPictureReleasesTheBuffers) {
  Obj cp = make(4, 4, 32, true, false);
  Obj p = host().picture(2, 3, 24);
  assign(cp, p);
  const ClientPictureRecord &r = record(cp);
  EXPECT_FALSE(r.hasMask);
  EXPECT_EQ(r.rowBytes, 0);
  EXPECT_EQ(r.block, nullptr);
  EXPECT_EQ(r.data, nullptr);
  EXPECT_EQ(r.maskData, nullptr);
  EXPECT_EQ(r.maskRowBytes, 0);
  EXPECT_EQ(r.maskDepth, 0);
  EXPECT_EQ(r.pic, p);
  EXPECT_EQ(r.width, 2);
  EXPECT_EQ(r.height, 3);
  EXPECT_TRUE(balanced(host(), 1));
}

TEST_F(ClientPictureFactory, ConversionThatCannotCreateGivesNilWithoutCode) {
  Obj cp = make(3, 3, 24, true, false);
  auto adjust = host().member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGB);
  EXPECT_EQ(adjust(nullptr, nullptr, 0, 0, 0), nullptr);
  host().failCallOf("newPicture", 1);
  EXPECT_EQ(toPicture(cp), nullptr);
  host().clearFaults();
  EXPECT_EQ(lastError(), 0);
}

// Every failing host call of the conversion: nil, or a picture with every
// pixel; a mask that could not be made or opened is left out.
TEST_F(ClientPictureFactory, FaultSweepOverConversionToPicture) {
  for (const PictureOptions &form : allPictureForms()) {
    SCOPED_TRACE(formName(form));
    host().setNewPictureKind(form.kind, form.topDown);
    Obj cp = make(3, 2, 32, true, false);
    fill(record(cp), storedFor(32));
    int64_t calls = faultSweep(
        host(), nullptr,
        [&] {
          Obj p = toPicture(cp);
          if (p == nullptr) return;
          EXPECT_EQ(storedPixels(host(), p), storedFor(32));
          if (Obj m = host().mask(p)) {
            // A mask the host made but the plugin could not write stays black.
            std::vector<uint32_t> got = storedPixels(host(), m);
            if (got != std::vector<uint32_t>(6, 0)) {
              EXPECT_EQ(got, kMaskBytes);
            }
          }
          host().release(p);
        },
        nullptr);
    EXPECT_GE(calls, 3);
    host().release(cp);
  }
}

}  // namespace
}  // namespace kvt::test
