// Picture files: PNG and BMP round trips, how files become host pictures,
// and broken files refused with a message instead of a crash.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <random>

#include "image_file.h"
#include "pictures.h"
#include "pixels/codec.h"
#include "standin_host.h"
#include "support/pictures.h"
#include "tool/tool_support.h"
#include "values.h"

namespace kvt::test {
namespace {

using standin::Host;
using standin::Obj;
using tool::BadInput;
using tool::Image;

// The depth follows from the alpha alone: 24 when that list is empty, 32 otherwise. Nothing here
// compares the list lengths with w and h, so callers must pass w * h pixels as 0xRRGGBB, row by
// row, and either as many alpha bytes or none.
Image imageOf(int32_t w, int32_t h, std::vector<uint32_t> pixels, std::vector<uint8_t> alpha = {}) {
  Image i;
  i.width = w;
  i.height = h;
  i.pixels = std::move(pixels);
  i.alpha = std::move(alpha);
  i.depth = i.alpha.empty() ? 24 : 32;
  return i;
}

// The seed fixes the picture: the same size and seed give the same pixels on a later run, so a
// failure can be repeated. No alpha is passed on, so the result has depth 24.
Image randomImage(int32_t w, int32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  // The generator yields 32 bits. The mask clears the top byte, which an RGB file has no room for;
  // left in, it would make whole-word comparisons after a round trip fail.
  for (uint32_t &p : px) p = rng() & 0xFFFFFF;
  return imageOf(w, h, px);
}

// An empty result means that the bytes were decoded without complaint. Exceptions other than
// BadInput pass through and fail the test. The BMP tests go through the same x.png name and still
// expect BMP errors, so the bytes and not the name must pick the decoder.
std::string messageOf(const std::vector<uint8_t> &bytes) {
  try {
    tool::decodeImage(bytes, "x.png");
  } catch (const BadInput &e) {
    return e.what();
  }
  return "";
}

// Shifts of 24, 16, 8 and 0 put the high byte first, as PNG stores its numbers: 30000 is 0x7530
// and is appended as 00 00 75 30.
void put32be(std::vector<uint8_t> &b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A PNG of a signature, an IHDR with these dimensions, an empty IDAT and IEND.
std::vector<uint8_t> pngHeaderOnly(uint32_t width, uint32_t height) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Appends length, type, data and checksum straight to b, so the order of the calls is the order
  // in the file. The length counts the data alone while the CRC covers type and data, hence the
  // separate body.
  auto chunk = [&](const char *type, const std::vector<uint8_t> &data) {
    put32be(b, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    b.insert(b.end(), body.begin(), body.end());
    // The checksum is right even when the dimensions are absurd, so a reader has to judge the
    // dimensions and cannot refuse the chunk for its CRC.
    put32be(b, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  };
  std::vector<uint8_t> ihdr;
  put32be(ihdr, width);
  put32be(ihdr, height);
  // Bit depth 8, colour type 2 (RGB), then zero for compression, filter and interlace. With the 8
  // bytes of dimensions this makes the 13 bytes an IHDR must have.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", {});  // the reader stops at the first data chunk
  chunk("IEND", {});
  return b;
}

// Encodes with libpng directly, so the file is a true one-channel grey PNG whatever the tool's own
// writer would choose. The list must hold w * h bytes, top row first.
std::vector<uint8_t> greyPng(int32_t w, int32_t h, const std::vector<uint8_t> &grey) {
  png_image png;
  // libpng expects this struct zeroed, with the version set, before its first use.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(w);
  png.height = static_cast<png_uint_32>(h);
  png.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed; the second call then writes into a
  // buffer of that size. The stride of 0 means tightly packed rows.
  png_image_write_to_memory(&png, nullptr, &size, 0, grey.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&png, out.data(), &size, 0, grey.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// A 2 x 2 24-bit BMP, rows stored bottom-up as BMPs usually are.
std::vector<uint8_t> bottomUpBmp() {
  // The header takes 14 + 40 = 54 bytes and the two padded rows 16, which gives the 70 in the size
  // field. The broken-file test patches this header by offset: pixel start at 10, header size at
  // 14, width at 18, height at 22, bit count at 28, compression at 30, colours used at 46.
  std::vector<uint8_t> b = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
                            40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Bottom row (stored first): blue, white. Top row: red, green. Blue-green-red bytes, padded to 8.
  const uint8_t rows[] = {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0};
  b.insert(b.end(), rows, rows + sizeof rows);
  return b;
}

TEST(ToolImages, PngRoundTripKeepsColoursAndAlpha) {
  Image rgb = randomImage(7, 5, 1);
  Image back = tool::decodeImage(tool::encodePng(rgb), "a.png");
  EXPECT_EQ(back.width, 7);
  EXPECT_EQ(back.height, 5);
  EXPECT_EQ(back.depth, 24);
  EXPECT_EQ(back.pixels, rgb.pixels);
  EXPECT_TRUE(back.alpha.empty());

  Image rgba = imageOf(3, 1, {0xFF0000, 0x00FF00, 0x0000FF}, {255, 128, 0});
  Image back2 = tool::decodeImage(tool::encodePng(rgba), "b.png");
  EXPECT_EQ(back2.depth, 32);
  EXPECT_EQ(back2.alpha, rgba.alpha);
  // The third pixel has alpha 0 and its colour is deliberately left out of the comparison: the
  // test makes no promise about colours under full transparency.
  EXPECT_EQ(back2.pixels[0], 0xFF0000u);
  EXPECT_EQ(back2.pixels[1], 0x00FF00u);
}

// A grey PNG is a colour picture like any other (colour members on it give
// colour results at the call's depth); only as a mask is it 8-bit grey.
TEST(ToolImages, GreyPngLoadsAsAColourPictureAndAsAGreyMask) {
  Image grey = tool::decodeImage(greyPng(2, 2, {0, 85, 170, 255}), "g.png");
  EXPECT_EQ(grey.depth, 8);
  EXPECT_EQ(grey.pixels, (std::vector<uint32_t>{0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF}));
  Host host;
  // Default options ask for 32 bits, and that wins over the image's own depth of 8.
  Obj pic = tool::pictureFromImage(host, grey, {});
  EXPECT_EQ(host.info(pic).depth, 32);
  EXPECT_EQ(storedPixels(host, pic), (std::vector<uint32_t>{0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF}));
  tool::LoadOptions asMask;
  asMask.grey = true;
  Obj mask = tool::pictureFromImage(host, grey, asMask);
  EXPECT_EQ(host.info(mask).depth, 8);
  // In the mask a pixel is one grey byte, so 0x555555 is stored as 85 and 0xAAAAAA as 170.
  EXPECT_EQ(storedPixels(host, mask), (std::vector<uint32_t>{0, 85, 170, 255}));
}

TEST(ToolImages, PicturesLoadAtThirtyTwoBitsOrTheDepthAsked) {
  Host host;
  Image rgb = imageOf(2, 1, {0x123456, 0xFFEEDD});
  // Expected 16-bit values come from the plugin's own codec, so the loader is held to the same
  // rounding as the plugin. At 24 and 32 bits the colour words are stored unchanged.
  struct Case {
    int32_t depthOption, depth;
    std::vector<uint32_t> stored;
  } cases[] = {
      {24, 24, {0x123456, 0xFFEEDD}},
      {32, 32, {0x123456, 0xFFEEDD}},
      {16, 16, {Px16::encode(0x123456), Px16::encode(0xFFEEDD)}},
  };
  // Pinned because the other tests pass {} as options and count on 32 bits.
  EXPECT_EQ(tool::LoadOptions{}.depth, 32);
  for (const Case &c : cases) {
    tool::LoadOptions o;
    o.depth = c.depthOption;
    Obj pic = tool::pictureFromImage(host, rgb, o);
    EXPECT_EQ(host.info(pic).depth, c.depth);
    EXPECT_TRUE(host.info(pic).topDown);
    EXPECT_EQ(storedPixels(host, pic), c.stored) << c.depthOption;
    host.release(pic);
  }
  Image rgba = imageOf(2, 1, {0x123456, 0xFFEEDD}, {255, 0});
  EXPECT_EQ(host.info(tool::pictureFromImage(host, rgba, {})).depth, 32);
}

// The mask runs the other way from alpha, as 255 - alpha: 255 gives 0, 0 gives 255 and 100 gives
// 155. The middling value shows that partial transparency survives and is not rounded to on or
// off.
TEST(ToolImages, AlphaBecomesTheMaskWhiteWhereTransparent) {
  Host host;
  Image rgba = imageOf(3, 1, {0x102030, 0x405060, 0x708090}, {255, 0, 100});
  Obj pic = tool::pictureFromImage(host, rgba, {});
  Obj mask = host.mask(pic);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(storedPixels(host, mask), (std::vector<uint32_t>{0, 255, 155}));
  // And back: the mask is written as alpha again.
  Image back = tool::imageOfPicture(host, pic);
  // Inverting a second time restores the start value: 255 - 155 = 100.
  EXPECT_EQ(back.alpha, rgba.alpha);
  // --no-alpha drops it.
  tool::LoadOptions noAlpha;
  noAlpha.alphaMask = false;
  EXPECT_EQ(host.mask(tool::pictureFromImage(host, rgba, noAlpha)), nullptr);
}

TEST(ToolImages, MasksMadeFromColourFilesAreGrey) {
  Host host;
  tool::LoadOptions o;
  o.grey = true;
  Obj pic = tool::pictureFromImage(host, imageOf(3, 1, {0x808080, 0xFF0000, 0x0000FF}), o);
  EXPECT_EQ(host.info(pic).depth, 8);
  // Channels are weighted, not averaged: pure red gives 77 and pure blue 29, where a plain average
  // would give 85 for both. A grey pixel keeps its value.
  EXPECT_EQ(storedPixels(host, pic), (std::vector<uint32_t>{0x80, 77, 29}));
}

TEST(ToolImages, BmpWrittenFromTheDibReadsBackAtEveryDepth) {
  Host host;
  // One generator serves the whole loop, so the pictures depend on the order of the cases; a depth
  // added in front changes the random content of those after it.
  std::mt19937 rng(7);
  for (int32_t depth : {1, 4, 8, 16, 24, 32}) {
    for (bool topDown : {false, true}) {
      // Width 5 makes row padding matter, since BMP rows end on a multiple of 4 bytes: 15 bytes
      // become 16 at 24 bits and 10 become 12 at 16 bits.
      Obj pic = randomPicture(host, 5, 3, depth, standin::PictureOptions{standin::Kind::Section, topDown}, rng);
      Image expected = tool::imageOfPicture(host, pic);
      std::vector<uint8_t> bmp = tool::bmpOfPicture(host, pic);
      Image back = tool::decodeImage(bmp, "p.bmp");
      EXPECT_EQ(back.pixels, expected.pixels) << depth << (topDown ? " top-down" : " bottom-up");
      // Depths 1, 4 and 8 are compared by colour alone, above; from 16 up the depth and the stored
      // values are checked too.
      if (depth >= 16) {
        EXPECT_EQ(back.depth, depth);
        // Loaded at its own depth the picture stores what it stored before
        // (16-bit pixels lose only bit 15, as in the plugin's codec).
        tool::LoadOptions own;
        own.depth = depth;
        Obj again = tool::pictureFromImage(host, back, own);
        std::vector<uint32_t> a = storedPixels(host, pic), b = storedPixels(host, again);
        for (size_t i = 0; i < a.size(); ++i) {
          // Only the original is masked, so the reloaded pixel must have the dropped bits clear:
          // at 16 bits 0x8123 has to come back as 0x0123, and at 32 bits the top byte must be 0.
          // At 24 bits nothing is dropped.
          uint32_t m = depth == 16 ? 0x7FFF : depth == 32 ? 0xFFFFFF : 0xFFFFFFFF;
          EXPECT_EQ(a[i] & m, b[i]) << depth << " pixel " << i;
        }
      }
    }
  }
}

// Blue and white come first in the file but last in the decoded list, so this fails if rows are
// not flipped, and also if blue and red are swapped.
TEST(ToolImages, BottomUpBmpPutsItsTopRowFirst) {
  Image img = tool::decodeImage(bottomUpBmp(), "b.bmp");
  EXPECT_EQ(img.width, 2);
  EXPECT_EQ(img.height, 2);
  EXPECT_EQ(img.pixels, (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}));
}

TEST(ToolImages, BrokenPngsAreRefusedWithAMessage) {
  std::vector<uint8_t> good = tool::encodePng(randomImage(16, 16, 3));
  // An empty expect matches any message, so those rows check just that the file is refused in the
  // right form. The cuts follow the layout: the signature ends at 8 and IHDR at 8 + 25 = 33. The
  // 30000 x 30000 case, 900 million pixels, still fits in 32 bits, so it needs a real limit and
  // not merely an overflow check.
  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
    const char *expect;
  } cases[] = {
      {"empty", {}, "not a PNG, JPEG, TIFF, WebP, GIF, BMP or PAM file"},
      {"text", {'h', 'e', 'l', 'l', 'o'}, "not a PNG, JPEG, TIFF, WebP, GIF, BMP or PAM file"},
      {"wrong signature", {}, "not a PNG, JPEG, TIFF, WebP, GIF, BMP or PAM file"},
      {"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8), "broken PNG"},
      {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 20), "broken PNG"},
      {"cut after the header", std::vector<uint8_t>(good.begin(), good.begin() + 33), "broken PNG"},
      {"cut in the data", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)), "broken PNG"},
      {"absurd dimensions", pngHeaderOnly(100000, 100000), "too large"},
      {"past the format's limit", pngHeaderOnly(0x7FFFFFFF, 0x7FFFFFFF), ""},
      {"too many pixels", pngHeaderOnly(30000, 30000), "too large"},
      {"no pixels", pngHeaderOnly(0, 5), ""},
  };
  // Row 2 is left empty in the table and filled here, because it needs a whole good file with one
  // byte changed. Keep the index in step when rows are added or moved.
  cases[2].bytes = good;
  cases[2].bytes[1] = 'Q';
  for (const Case &c : cases) {
    std::string m = messageOf(c.bytes);
    EXPECT_FALSE(m.empty()) << c.what << " was accepted";
    // Searching backwards from position 0 can match only at the start, so this asks that the
    // message begin with the file name.
    EXPECT_EQ(m.rfind("x.png: ", 0), 0u) << c.what << ": " << m;
    EXPECT_NE(m.find(c.expect), std::string::npos) << c.what << ": " << m;
    EXPECT_EQ(m.find('\n'), std::string::npos) << c.what << ": " << m;
  }
}

TEST(ToolImages, BrokenBmpsAreRefusedWithAMessage) {
  std::vector<uint8_t> good = bottomUpBmp();
  // Overwrites bytes in a copy of the good file and never lengthens it, so the offset plus the
  // patch must stay within its 70 bytes.
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
    return b;
  };
  // The height patch is 0x80000000, the lowest 32-bit number, whose sign cannot be flipped within
  // 32 bits. The last row's patch sets 1 bit per pixel at 28 and 9 colours at 46, where 1 bit
  // allows 2. Cutting one byte removes mere padding, and the file must still be refused.
  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
    const char *expect;
  } cases[] = {
      {"cut header", std::vector<uint8_t>(good.begin(), good.begin() + 20), "truncated header"},
      {"cut pixels", std::vector<uint8_t>(good.begin(), good.end() - 1), "truncated pixel data"},
      {"pixels past the end", with(10, {200, 0, 0, 0}), "truncated pixel data"},
      {"absurd width", with(18, {0xFF, 0xFF, 0xFF, 0x7F}), "too large"},
      {"absurd height", with(22, {0, 0, 0, 0x80}), "too large"},
      {"zero width", with(18, {0, 0, 0, 0}), "no pixels"},
      {"run-length compressed", with(30, {1, 0, 0, 0}), "not supported"},
      {"odd bit count", with(28, {7, 0}), "not supported"},
      {"odd header size", with(14, {99, 0, 0, 0}), "unsupported header"},
      {"palette larger than the depth", with(28, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0}), "colour table"},
  };
  for (const Case &c : cases) {
    std::string m = messageOf(c.bytes);
    // A file that was accepted gives an empty message, which contains none of these texts, so it
    // fails here as well.
    EXPECT_NE(m.find(c.expect), std::string::npos) << c.what << ": '" << m << "'";
  }
}

TEST(ToolImages, FileErrorsNameTheFile) {
  ScratchDir dir;
  EXPECT_THROW(tool::readImageFile(dir.file("missing.png")), BadInput);
  try {
    tool::readImageFile(dir.path());
    // Without this line the test would pass if reading a folder threw nothing.
    ADD_FAILURE();
  } catch (const BadInput &e) {
    EXPECT_NE(std::string(e.what()).find("folder"), std::string::npos) << e.what();
  }
  // The extension is matched without regard to case and taken from the last path component:
  // dir.png/a.bmp is a BMP, and png.d/file has no extension at all.
  EXPECT_EQ(tool::formatOfName("a.PNG"), tool::FileFormat::Png);
  EXPECT_EQ(tool::formatOfName("dir.png/a.bmp"), tool::FileFormat::Bmp);
  EXPECT_EQ(tool::formatOfName("a.JPEG"), tool::FileFormat::Jpeg);
  EXPECT_EQ(tool::formatOfName("a.tif"), tool::FileFormat::Tiff);
  EXPECT_EQ(tool::formatOfName("a.webp"), tool::FileFormat::Webp);
  EXPECT_THROW(tool::formatOfName("a.gif"), BadInput);  // read only
  EXPECT_THROW(tool::formatOfName("a.xcf"), BadInput);
  EXPECT_THROW(tool::formatOfName("png.d/file"), BadInput);
}

TEST(ToolImages, WritingReplacesOnlyTheNamedFile) {
  ScratchDir dir;
  writeText(dir.file("keep.txt"), "keep");
  writeText(dir.file("out.png"), "old");
  tool::writeFileBytes(dir.file("out.png"), {1, 2, 3});
  EXPECT_EQ(readFile(dir.file("out.png")), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"keep.txt", "out.png"}));  // no temporary file left
  // A folder in the way, or a folder that is missing: refused, nothing written.
  EXPECT_THROW(tool::writeFileBytes(dir.path(), {1}), BadInput);
  EXPECT_THROW(tool::writeFileBytes(dir.file("no/such/out.png"), {1}), BadInput);
  // Listing the folder again shows that the refused writes left neither a partial file nor a new
  // subfolder.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"keep.txt", "out.png"}));
  EXPECT_EQ(readFile(dir.file("keep.txt")), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

}  // namespace
}  // namespace kvt::test
