// Picture files through their libraries: every kind of PNG read as the
// pixels it holds (16-bit channels scaled, no gamma change, grey and palette
// as colours, transparency as alpha), JPEG, TIFF and WebP written and read
// back, GIF read, and broken or unsupported files refused in one line.
#include <gtest/gtest.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "image_file.h"
#include "tool/tool_support.h"
#include "values.h"

namespace kvt::test {
namespace {

using tool::BadInput;
using tool::Image;

// The text of the BadInput that decoding throws, or empty if the bytes decode. Another kind of
// exception passes through and fails the test.
std::string messageOf(const std::vector<uint8_t> &bytes, const std::string &name = "x") {
  try {
    tool::decodeImage(bytes, name);
  } catch (const BadInput &e) {
    return e.what();
  }
  return "";
}

// Pixels are 0xRRGGBB, with alpha kept apart in its own vector; an empty alpha stands for a
// picture without transparency.
Image imageOf(int32_t w, int32_t h, std::vector<uint32_t> pixels, std::vector<uint8_t> alpha = {}) {
  Image i;
  i.width = w;
  i.height = h;
  i.pixels = std::move(pixels);
  i.alpha = std::move(alpha);
  return i;
}

// The same seed gives the same picture on every platform, because the standard fixes the output of
// mt19937.
Image randomImage(int32_t w, int32_t h, uint32_t seed, bool alpha) {
  std::mt19937 rng(seed);
  Image i = imageOf(w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h));
  for (uint32_t &p : i.pixels) p = rng() & 0xFFFFFF;
  if (alpha) {
    i.alpha.resize(i.pixels.size());
    for (uint8_t &a : i.alpha) a = static_cast<uint8_t>(rng());
  }
  return i;
}

// A PNG written by libpng's own writer: any colour type and bit depth, the
// rows given as the file stores them, optionally a gAMA chunk, a palette
// and tRNS.
struct PngFile {
  // The tests fill these four and rows by position in braces, so their order matters; the members
  // after them are set by name.
  int width, height, bitDepth, colourType;
  std::vector<uint8_t> rows;  // width x height samples, packed as the file holds them, row after row
  double gamma = 0;           // 0: no gAMA chunk
  std::vector<png_color> palette = {};
  std::vector<uint8_t> trnsAlpha = {};  // palette transparency
  // -1 means none, since 0 is a valid grey level.
  int trnsGrey = -1;               // grey transparency
};

// libpng's write callback: the io pointer is the vector handed to png_set_write_fn, and each piece
// of the file is appended to it.
void appendBytes(png_structp png, png_bytep data, png_size_t n) {
  auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

std::vector<uint8_t> writePng(const PngFile &s) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // setjmp returns 0 when first called. On an error libpng jumps back here with a nonzero value,
  // and the test gets a failure and an empty file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not write the test file";
    return {};
  }
  png_set_write_fn(png, &out, appendBytes, nullptr);
  png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (s.gamma > 0) png_set_gAMA(png, info, s.gamma);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
  // A palette's tRNS chunk is a list of alphas by palette index; grey has a single transparent
  // level instead, passed below through the colour argument.
  if (!s.trnsAlpha.empty()) png_set_tRNS(png, info, s.trnsAlpha.data(), static_cast<int>(s.trnsAlpha.size()), nullptr);
  if (s.trnsGrey >= 0) {
    png_color_16 t{};
    t.gray = static_cast<png_uint_16>(s.trnsGrey);
    png_set_tRNS(png, info, nullptr, 0, &t);
  }
  // Writes the chunks that precede the pixels, so gamma, palette and transparency must be set by
  // now.
  png_write_info(png, info);
  // The row length follows from the data, so rows must hold the same whole number of bytes for
  // each row. Three 16-bit RGB pixels in one row make 18 bytes.
  size_t rowBytes = s.rows.size() / static_cast<size_t>(s.height);
  for (int y = 0; y < s.height; ++y) png_write_row(png, const_cast<uint8_t *>(s.rows.data()) + rowBytes * y);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// PNG stores 16-bit samples high byte first: 0x2040 becomes 20, 40.
std::vector<uint8_t> be16(std::initializer_list<unsigned> values) {
  std::vector<uint8_t> b;
  // The comma keeps both pushes in the loop body; the second cast drops the high byte.
  for (unsigned v : values) b.push_back(static_cast<uint8_t>(v >> 8)), b.push_back(static_cast<uint8_t>(v));
  return b;
}

TEST(ToolFormats, SixteenBitPngChannelsAreScaledWithoutGammaChange) {
  // 0x2020 is 32 of 255 and 0x4040 is 64: a gamma change would make them
  // about 99 and 136. The gAMA chunk of 1/2.2 that photographs carry changes nothing.
  for (double gamma : {0.0, 1 / 2.2}) {
    // Scaling from 65535 to 255 divides by 257, and each sample here repeats one byte, so the
    // result is exact: 0x2020 / 257 = 0x20. Rounding cannot affect the outcome.
    PngFile rgb{3, 1, 16, PNG_COLOR_TYPE_RGB, be16({0x2020, 0x4040, 0x8080, 0x0000, 0xFFFF, 0x7F7F, 0xFFFF, 0xFFFF, 0xFFFF})};
    rgb.gamma = gamma;
    Image i = tool::decodeImage(writePng(rgb), "16.png");
    EXPECT_EQ(i.pixels, (std::vector<uint32_t>{0x204080, 0x00FF7F, 0xFFFFFF})) << gamma;
    EXPECT_TRUE(i.alpha.empty());

    PngFile grey{2, 1, 16, PNG_COLOR_TYPE_GRAY_ALPHA, be16({0x2020, 0xFFFF, 0x4040, 0x8080})};
    grey.gamma = gamma;
    Image g = tool::decodeImage(writePng(grey), "ga16.png");
    EXPECT_EQ(g.pixels, (std::vector<uint32_t>{0x202020, 0x404040})) << gamma;
    EXPECT_EQ(g.alpha, (std::vector<uint8_t>{255, 128})) << gamma;
  }
  // Premultiplied by 64 / 255, the pixel would read as about 0x04080C.
  PngFile rgba{1, 1, 16, PNG_COLOR_TYPE_RGB_ALPHA, be16({0x1010, 0x2020, 0x3030, 0x4040})};
  Image a = tool::decodeImage(writePng(rgba), "rgba16.png");
  EXPECT_EQ(a.pixels, (std::vector<uint32_t>{0x102030}));  // not premultiplied by the alpha of 64
  EXPECT_EQ(a.alpha, (std::vector<uint8_t>{64}));
}

TEST(ToolFormats, GreyAndPalettePngsReadAsColoursWithTheirTransparency) {
  struct Case {
    const char *what;
    // Samples are packed from the high bits down. 0xA0 starts with bits 1, 0, 1, 0; 0x5F is levels
    // 5 and 15, scaled by 17 to 0x55 and 0xFF; 0x18 is 00 01 10 00, palette entries 0, 1, 2 and
    // two unused bits.
    PngFile file;
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> alpha;
  } cases[] = {
      {"1-bit grey", {4, 1, 1, PNG_COLOR_TYPE_GRAY, {0xA0}}, {0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000}, {}},
      {"4-bit grey", {2, 1, 4, PNG_COLOR_TYPE_GRAY, {0x5F}}, {0x555555, 0xFFFFFF}, {}},
      {"8-bit grey", {3, 1, 8, PNG_COLOR_TYPE_GRAY, {0, 128, 255}}, {0x000000, 0x808080, 0xFFFFFF}, {}},
      {"8-bit grey with a transparent level", {2, 1, 8, PNG_COLOR_TYPE_GRAY, {7, 9}}, {0x070707, 0x090909}, {0, 255}},
      {"2-bit palette", {3, 1, 2, PNG_COLOR_TYPE_PALETTE, {0x18}}, {0xFF0000, 0x00FF00, 0x0000FF}, {255, 128, 255}},
      {"8-bit palette", {2, 1, 8, PNG_COLOR_TYPE_PALETTE, {2, 0}}, {0x0000FF, 0xFF0000}, {}},
      {"grey and alpha", {2, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {10, 0, 200, 255}}, {0x0A0A0A, 0xC8C8C8}, {0, 255}},
  };
  // These indices name rows of the table above, so a row inserted there shifts them. Grey level 7
  // becomes alpha 0, and other levels are opaque.
  cases[3].file.trnsGrey = 7;
  for (int k : {4, 5}) cases[k].file.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  // Two alphas for three palette entries: PNG treats an entry beyond the list as opaque, hence the
  // expected 255 for the third.
  cases[4].file.trnsAlpha = {255, 128};
  for (const Case &c : cases) {
    Image i = tool::decodeImage(writePng(c.file), "p.png");
    EXPECT_EQ(i.pixels, c.pixels) << c.what;
    EXPECT_EQ(i.alpha, c.alpha) << c.what;
  }
}

TEST(ToolFormats, WrittenFilesReadBack) {
  Image rgb = randomImage(9, 7, 5, false), rgba = randomImage(9, 7, 6, true);
  tool::SaveOptions o;
  for (tool::FileFormat f : {tool::FileFormat::Png, tool::FileFormat::Tiff, tool::FileFormat::Pam}) {
    // The picture without alpha must come back with an empty alpha, not one filled with 255.
    for (const Image *i : {&rgb, &rgba}) {
      Image back = tool::decodeImage(tool::encodeImage(*i, f, o), "f");
      EXPECT_EQ(back.pixels, i->pixels) << tool::formatName(f);
      EXPECT_EQ(back.alpha, i->alpha) << tool::formatName(f);
    }
  }
  // The level may change the size of the file but not its pixels.
  for (int level : {0, 1, 9}) EXPECT_EQ(tool::decodeImage(tool::encodePng(rgb, level), "f").pixels, rgb.pixels) << level;
  // WebP at quality 100 is lossless.
  o.quality = 100;
  for (const Image *i : {&rgb, &rgba}) {
    Image back = tool::decodeImage(tool::encodeImage(*i, tool::FileFormat::Webp, o), "w");
    EXPECT_EQ(back.pixels, i->pixels);
    EXPECT_EQ(back.alpha, i->alpha);
  }
  // Lossy JPEG and WebP of a smooth picture come back close, JPEG without alpha.
  Image smooth = imageOf(32, 16, std::vector<uint32_t>(512));
  // Red climbs by 8 a column to 248 and green by 16 a row to 240, while blue stays at 0x60, so
  // there are no sharp edges for lossy coding to smear.
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 32; ++x) smooth.pixels[static_cast<size_t>(y) * 32 + x] = (uint32_t(x * 8) << 16) | (uint32_t(y * 16) << 8) | 0x60;
  o.quality = 95;
  for (tool::FileFormat f : {tool::FileFormat::Jpeg, tool::FileFormat::Webp}) {
    Image back = tool::decodeImage(tool::encodeImage(smooth, f, o), "lossy");
    // Must hold before the loop below, which indexes both pictures by the same i.
    ASSERT_EQ(back.pixels.size(), smooth.pixels.size());
    EXPECT_TRUE(back.alpha.empty());
    // The largest difference in a single channel, with blue, green and red taken by the shifts 0,
    // 8 and 16. The casts to int let a difference go negative; unsigned values would wrap.
    int worst = 0;
    for (size_t i = 0; i < back.pixels.size(); ++i)
      for (int sh : {0, 8, 16})
        worst = std::max(worst, std::abs(int((back.pixels[i] >> sh) & 0xFF) - int((smooth.pixels[i] >> sh) & 0xFF)));
    EXPECT_LE(worst, 12) << tool::formatName(f);
  }
}

// As a person runs it: a 16-bit photograph and a grey PNG through members
// give the file's own values, at 32 bits, the grey one as colours.
TEST(ToolFormats, SixteenBitAndGreyPngsThroughMembersKeepTheirValues) {
  ScratchDir dir;
  PngFile rgb{2, 1, 16, PNG_COLOR_TYPE_RGB, be16({0x2020, 0x4040, 0x8080, 0xFFFF, 0x0000, 0x1010})};
  rgb.gamma = 1 / 2.2;
  tool::writeFileBytes(dir.file("16.png"), writePng(rgb));
  // Three zero adjustments with a nil selection leave the colours alone, so the output file shows
  // what loading and saving do to them.
  ProgramRun run = runKvtProgram({"call", "KVT_AdjustRGB", dir.file("16.png"), "nil", "0", "0", "0", "-o", dir.file("a.png")});
  // Stops the test here, because the lines below read the file this run writes.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("picture 2 x 1, 32 bits"), std::string::npos) << run.out;
  EXPECT_EQ(tool::readImageFile(dir.file("a.png")).pixels, (std::vector<uint32_t>{0x204080, 0xFF0010}));

  // One pixel for each grey level, so pixel i has level i.
  std::vector<uint8_t> ramp(256);
  for (int i = 0; i < 256; ++i) ramp[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  tool::writeFileBytes(dir.file("grey.png"), writePng(PngFile{256, 1, 8, PNG_COLOR_TYPE_GRAY, ramp}));
  // A colour member on a grey file: every one of the 256 levels survives.
  run = runKvtProgram({"call", "KVT_AdjustRGB", dir.file("grey.png"), "nil", "0", "0", "0", "-o", dir.file("g.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  tool::Image g = tool::readImageFile(dir.file("g.png"));
  // Grey level i has i in all three channels: 16 gives 0x101010.
  for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(g.pixels[i], i * 0x010101u) << i;
  // And the stretch that failed on the grey file when it loaded at 8 bits.
  run = runKvtProgram({"call", "KVT_Stretch", dir.file("grey.png"), "128", "2", "-o", dir.file("s.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  tool::Image st = tool::readImageFile(dir.file("s.png"));
  EXPECT_EQ(st.width, 128);
  EXPECT_EQ(st.pixels[0] & 0xFF, (st.pixels[0] >> 16) & 0xFF);  // still grey
}

// A GIF made with giflib: two frames of 2 x 2 on a 3 x 2 screen, the first
// at (1, 0) with palette entry 1 transparent.
std::vector<uint8_t> gifFile(bool interlace) {
  // giflib's write callback. UserData is the first argument of EGifOpen, and returning n reports
  // that all bytes were taken; a smaller count would be an error.
  struct Out {
    static int write(GifFileType *g, const GifByteType *b, int n) {
      auto *v = static_cast<std::vector<uint8_t> *>(g->UserData);
      v->insert(v->end(), b, b + n);
      return n;
    }
  };
  std::vector<uint8_t> bytes;
  int error = 0;
  GifFileType *g = EGifOpen(&bytes, Out::write, &error);
  GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  ColorMapObject *map = GifMakeMapObject(4, colours);
  // Transparency needs the 89a version of the format, and the version is written with the screen
  // descriptor, so it is set before that.
  EGifSetGifVersion(g, true);
  // The background index 0 is red, yet the test expects pixels outside the frame to be transparent
  // black.
  EGifPutScreenDesc(g, 3, 2, 2, 0, map);
  GraphicsControlBlock gcb{};
  gcb.TransparentColor = 1;
  GifByteType ext[4];
  EGifGCBToExtension(&gcb, ext);
  // A graphics control extension applies to the image that follows it, so the second frame has no
  // transparent colour.
  EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  EGifPutImageDesc(g, 1, 0, 2, 2, interlace, nullptr);
  // GIF's interlace passes over two rows still visit row 0 and then row 1, so the lines go in the
  // same order with or without interlacing.
  GifPixelType row0[2] = {0, 1}, row1[2] = {2, 3};
  EGifPutLine(g, row0, 2);
  EGifPutLine(g, row1, 2);
  EGifPutImageDesc(g, 0, 0, 3, 2, false, nullptr);  // a second frame, all red
  GifPixelType red[3] = {0, 0, 0};
  EGifPutLine(g, red, 3);
  EGifPutLine(g, red, 3);
  EGifCloseFile(g, &error);
  GifFreeMapObject(map);
  return bytes;
}

// If the second frame were used or drawn over the first, all six pixels would be red and opaque.
TEST(ToolFormats, GifGivesItsFirstFrameOnItsScreen) {
  for (bool interlace : {false, true}) {
    Image i = tool::decodeImage(gifFile(interlace), "a.gif");
    ASSERT_EQ(i.width, 3);
    ASSERT_EQ(i.height, 2);
    // Row 0 is outside, red, transparent; row 1 is outside, blue, white. The transparent pixel
    // reads 0, not the green of its palette entry.
    EXPECT_EQ(i.pixels, (std::vector<uint32_t>{0, 0xFF0000, 0, 0, 0x0000FF, 0xFFFFFF})) << interlace;
    // Where the frame does not reach and where its colour is transparent.
    EXPECT_EQ(i.alpha, (std::vector<uint8_t>{0, 255, 0, 0, 255, 255})) << interlace;
  }
}

// A small valid JPEG with four channels, so that it is refused for its colour space and not as
// broken.
std::vector<uint8_t> cmykJpeg() {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error handler must be in place before jpeg_create_compress, which can already report
  // errors.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char *mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = 8;
  c.image_height = 8;
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  // Chooses the file's colour space from in_color_space, so that must be set first; CMYK input is
  // stored as CMYK.
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  // 8 pixels of 4 bytes each; the same zero row is written eight times.
  uint8_t row[32] = {};
  JSAMPROW r = row;
  for (int y = 0; y < 8; ++y) jpeg_write_scanlines(&c, &r, 1);
  jpeg_finish_compress(&c);
  // jpeg_finish_compress has set mem and size by now. The buffer comes from malloc and belongs to
  // the caller, so it is copied here and freed below.
  std::vector<uint8_t> out(mem, mem + size);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return out;
}

// A TIFF header and directory of this size and these samples, with no strips.
std::vector<uint8_t> tiffOf(uint32_t w, uint32_t h, uint16_t bits, uint16_t samples, uint16_t photometric) {
  // A writable array, because mkstemp replaces the X characters in place.
  char name[] = "/tmp/kvt-tiff-XXXXXX";
  int fd = mkstemp(name);
  // mkstemp also opens the file, but only its name is needed, as TIFFOpen opens it again.
  close(fd);
  TIFF *t = TIFFOpen(name, "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
  // At most four rows of data back the declared height. For 40000 x 40000 RGB that is 40000 × 3 ×
  // 4 = 480,000 bytes in place of 4.8 billion. A 3-bit sample is rounded up to one byte.
  std::vector<uint8_t> strip(static_cast<size_t>(w) * samples * ((bits + 7) / 8) * (h < 4 ? h : 4));
  TIFFWriteEncodedStrip(t, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
  TIFFWriteDirectory(t);
  TIFFClose(t);
  FILE *f = std::fopen(name, "rb");
  std::vector<uint8_t> bytes;
  // An int, so that EOF stays distinct from the byte 0xFF.
  int ch;
  while ((ch = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(ch));
  std::fclose(f);
  std::remove(name);
  return bytes;
}

TEST(ToolFormats, BrokenAndUnsupportedFilesAreRefusedInOneLine) {
  Image rgb = randomImage(40, 30, 8, false);
  tool::SaveOptions o;
  std::vector<uint8_t> jpeg = tool::encodeImage(rgb, tool::FileFormat::Jpeg, o);
  std::vector<uint8_t> webp = tool::encodeImage(rgb, tool::FileFormat::Webp, o);
  std::vector<uint8_t> tiff = tool::encodeImage(rgb, tool::FileFormat::Tiff, o);
  std::vector<uint8_t> gif = gifFile(false);
  // n must not exceed the size of b.
  auto cut = [](const std::vector<uint8_t> &b, size_t n) { return std::vector<uint8_t>(b.begin(), b.begin() + static_cast<long>(n)); };
  struct Case {
    const char *what;
    // 13 bytes of a GIF are its 6-byte signature and 7-byte screen descriptor, with no palette or
    // frame. 12 bytes of a TIFF are its 8-byte header and four bytes more.
    std::vector<uint8_t> bytes;
    const char *expect;
  } cases[] = {
      {"truncated JPEG", cut(jpeg, jpeg.size() / 2), "broken JPEG"},
      {"JPEG header only", cut(jpeg, 4), "broken JPEG"},
      {"CMYK JPEG", cmykJpeg(), "CMYK JPEG is not supported"},
      {"truncated WebP", cut(webp, webp.size() / 2), "broken WebP"},
      {"truncated TIFF", cut(tiff, 12), "broken TIFF"},
      {"TIFF of 3-bit samples", tiffOf(4, 4, 3, 1, PHOTOMETRIC_MINISBLACK), "TIFF of this layout is not supported"},
      {"TIFF past the limits", tiffOf(40000, 40000, 8, 3, PHOTOMETRIC_RGB), "too large"},
      {"truncated GIF", cut(gif, gif.size() / 2), "broken GIF"},
      {"GIF screen only", cut(gif, 13), "broken GIF"},
      {"PAM past the limits", std::vector<uint8_t>{'P', '7', '\n'}, "broken PAM"},
  };
  std::string bigPam = "P7\nWIDTH 40000\nHEIGHT 40000\nDEPTH 4\nMAXVAL 255\nENDHDR\n";
  // Row 9 is the PAM one, and its bytes and expected text are replaced here, so it must stay at
  // that index. The header claims 6.4 billion bytes with no pixels after it, so the size has to be
  // refused from the header alone.
  cases[9].bytes.assign(bigPam.begin(), bigPam.end());
  cases[9].expect = "too large";
  for (const Case &c : cases) {
    std::string m = messageOf(c.bytes, "in.file");
    // Searching backward from position 0 matches only at the start. A file that decoded without an
    // error gives an empty message and fails here.
    EXPECT_EQ(m.rfind("in.file: ", 0), 0u) << c.what << ": " << m;
    EXPECT_NE(m.find(c.expect), std::string::npos) << c.what << ": " << m;
    EXPECT_EQ(m.find('\n'), std::string::npos) << c.what << ": " << m;
  }
}

}  // namespace
}  // namespace kvt::test
