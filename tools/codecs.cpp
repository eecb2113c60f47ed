/*
 * Decodes PNG, JPEG, TIFF, WebP and GIF bytes held in memory into an Image of 0x00RRGGBB colours
 * with a separate alpha plane, and encodes rows pulled from an RgbRows into a ByteSink as any of
 * these but GIF. A decoder reads the header first and passes the size to checkImageSize before it
 * allocates pixels. In the PNG and JPEG code an error callback stores its text and jumps back into
 * the running stage, which returns false, and the public function then throws BadInput. PNG, JPEG
 * and TIFF failures while writing call the sink's check first, so that a sink failure is reported
 * ahead of the library's text. An empty alpha plane stands for an opaque picture.
 */
#include "codecs.h"

#include <png.h>
#include <jpeglib.h>
#include <jerror.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <gif_lib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "values.h"

// The libraries report errors by longjmp (libpng, libjpeg) or by callback
// (libtiff, giflib). Each function that calls setjmp below holds no object
// with a destructor, so a jump out of the library leaves nothing behind; the
// buffers are allocated by the callers between the stages.

namespace kvt::tool::codecs {
namespace {

// Packs bytes R, G, B as 0xRRGGBB, so 0x12, 0x34, 0x56 become 0x123456. Without keepAlpha the
// fourth byte is dropped and the alpha plane stays empty.
Image imageOfRgba(int32_t w, int32_t h, const uint8_t *rgba, bool keepAlpha) {
  Image image;
  image.width = w;
  image.height = h;
  // Widened before the multiplication, so the product is not computed in 32 bits.
  size_t n = static_cast<size_t>(w) * h;
  image.pixels.resize(n);
  if (keepAlpha) image.alpha.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t *p = rgba + 4 * i;
    image.pixels[i] = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    if (keepAlpha) image.alpha[i] = p[3];
  }
  image.depth = keepAlpha ? 32 : 24;
  return image;
}

// --- PNG ---

struct PngState {
  // Reading uses data, size and pos; writing leaves them at their defaults and sets out.
  const uint8_t *data = nullptr;
  size_t size = 0, pos = 0;
  ByteSink *out = nullptr;
  // Filled by pngError before it jumps and read by the public function once the stage has returned
  // false.
  char message[256] = "";
};

// libpng does not allow an error handler to return. The jump lands in the setjmp of the stage now
// running, and the text is copied first because the caller needs it after the jump.
void pngError(png_structp png, png_const_charp message) {
  auto *s = static_cast<PngState *>(png_get_error_ptr(png));
  std::snprintf(s->message, sizeof s->message, "%s", message);
  png_longjmp(png, 1);
}

// Does nothing on purpose: with no handler given, libpng prints its warnings to stderr.
void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep out, png_size_t n) {
  auto *s = static_cast<PngState *>(png_get_io_ptr(png));
  // pos never passes size, so the subtraction cannot wrap. The callback has no return value, so a
  // short read can be reported only through png_error.
  if (n > s->size - s->pos) png_error(png, "file ends early");
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
}

void pngWrite(png_structp png, png_bytep data, png_size_t n) {
  auto *s = static_cast<PngState *>(png_get_io_ptr(png));
  s->out->write(data, n);
  // The sink keeps its failure as a state, so it is asked after each write; the jump then stops
  // the encoder instead of letting it compress the remaining rows.
  if (!s->out->ok()) png_error(png, "out of memory");
}

// Bytes reach the sink in pngWrite, so there is nothing to flush. The function must still be
// given, as libpng's default one treats the io pointer as a FILE.
void pngFlush(png_structp) {}

struct PngHeader {
  png_uint_32 width = 0, height = 0;
  // alpha is also true for a file whose transparency comes from a tRNS chunk. grey describes the
  // stored type, not the RGBA rows handed out, and decides the depth that decodePng reports.
  bool alpha = false, grey = false;
  int passes = 1;  // more for an interlaced file
};

// Reads the header and sets the transformations: every kind of PNG comes out
// as 8-bit RGBA. 16-bit channels are scaled (v * 255 / 65535, rounded); no
// gamma correction is made, so the stored values are what the file holds.
bool pngReadHeader(png_structp png, png_infop info, PngHeader *h) {
  // Each stage arms the jump buffer again, because jumping into a function that has already
  // returned is undefined.
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  h->width = png_get_image_width(png, info);
  h->height = png_get_image_height(png, info);
  int bitDepth = png_get_bit_depth(png, info);
  int colourType = png_get_color_type(png, info);
  // A palette type carries the colour bit as well, so palette files do not count as grey.
  h->grey = (colourType & PNG_COLOR_MASK_COLOR) == 0;
  h->alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0;
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  // Small grey samples are stretched to the full range: a 1-bit 1 becomes 255.
  if (h->grey && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  // The tRNS chunk becomes a real alpha channel. h->alpha must be set before the filler test
  // below, which would otherwise ask for a second fourth channel.
  if (png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_tRNS_to_alpha(png);
    h->alpha = true;
  }
  if (bitDepth == 16) png_set_scale_16(png);
  if (h->grey) png_set_gray_to_rgb(png);
  // Opaque files get a constant fourth byte, so each row is width * 4 bytes, the size the callers
  // allocate.
  if (!h->alpha) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  // Has to come before png_read_update_info. It gives 1 for a plain file and 7 for an interlaced
  // one, and decodePng picks its way of reading by that.
  h->passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

// Without interlacing, row by row through one RGBA row into the image.
bool pngReadRowByRow(png_structp png, png_infop info, png_bytep rgba, Image *image) {
  if (setjmp(png_jmpbuf(png))) return false;
  // decodePng sizes the alpha plane beforehand exactly when the file has alpha, so its emptiness
  // serves as the flag.
  bool alpha = !image->alpha.empty();
  for (int32_t y = 0; y < image->height; ++y) {
    png_read_row(png, rgba, nullptr);
    size_t at = static_cast<size_t>(y) * image->width;
    for (int32_t x = 0; x < image->width; ++x) {
      const uint8_t *p = rgba + 4 * static_cast<size_t>(x);
      image->pixels[at + x] = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
      if (alpha) image->alpha[at + x] = p[3];
    }
  }
  // Reads on to the end chunk, so a file cut off after its last row still fails.
  png_read_end(png, info);
  return true;
}

// png_read_image goes over the same rows once per pass, and later passes fill in pixels between
// earlier ones. The rows must therefore all stay in memory until it returns.
bool pngReadRows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

// One row at a time through the caller's row buffer: what png_write_image
// does with a whole image's rows, without the whole image.
bool pngWriteRows(png_structp png, png_infop info, RgbRows *rows, int level, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_uint_32 w = static_cast<png_uint_32>(rows->width), h = static_cast<png_uint_32>(rows->height);
  // The colour type has to match what rows->row delivers: four bytes a pixel with alpha, three
  // without.
  png_set_IHDR(png, info, w, h, 8, rows->alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, level);
  // Trying every filter on every row costs more than the deflate itself at
  // the fast levels; one predictor does nearly as well on photographs.
  png_set_filter(png, 0, level <= 3 ? PNG_FILTER_UP : PNG_ALL_FILTERS);
  png_write_info(png, info);
  // Rows are asked for once each, from the top down.
  for (png_uint_32 y = 0; y < h; ++y) {
    rows->row(static_cast<int32_t>(y), row);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

// --- JPEG ---

struct JpegError {
  // Must stay the first member: libjpeg hands back a pointer to pub, and the callbacks cast it to
  // the whole struct.
  jpeg_error_mgr pub;
  jmp_buf jump;
  // format_message writes up to JMSG_LENGTH_MAX characters, so the buffer cannot be smaller.
  char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which ends the process. It must not return; the jump goes to
// the setjmp of the stage now running.
void jpegErrorExit(j_common_ptr c) {
  auto *e = reinterpret_cast<JpegError *>(c->err);
  (*c->err->format_message)(c, e->message);
  std::longjmp(e->jump, 1);
}

// A file that ends early is broken, not a picture with a grey bottom.
void jpegMessage(j_common_ptr c, int level) {
  // A negative level marks a warning. When the data runs out, libjpeg supplies an end marker
  // itself, gives this warning and carries on, so it is turned into an error here. Other warnings
  // and trace messages are dropped.
  if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) jpegErrorExit(c);
}

bool jpegHeader(jpeg_decompress_struct *d, JpegError *err, const uint8_t *data, size_t size) {
  if (setjmp(err->jump)) return false;
  // The source keeps a pointer to the bytes and makes no copy, so they must stay alive until
  // jpegPixels has finished.
  jpeg_mem_src(d, data, static_cast<unsigned long>(size));
  // TRUE makes a file that holds tables but no picture an error.
  jpeg_read_header(d, TRUE);
  return true;
}

// Row by row through one RGB row into the image's colours.
bool jpegPixels(jpeg_decompress_struct *d, JpegError *err, uint8_t *rgb, uint32_t *out) {
  if (setjmp(err->jump)) return false;
  // Set between reading the header, which chooses a default, and starting. Grey files then also
  // give three equal bytes a pixel, which is what the row buffer is sized for.
  d->out_color_space = JCS_RGB;
  jpeg_start_decompress(d);
  while (d->output_scanline < d->output_height) {
    // Worked out before the read, because jpeg_read_scanlines moves output_scanline on to the next
    // row.
    uint32_t *colours = out + static_cast<size_t>(d->output_scanline) * d->output_width;
    JSAMPROW row = rgb;
    jpeg_read_scanlines(d, &row, 1);
    for (JDIMENSION x = 0; x < d->output_width; ++x)
      colours[x] = (uint32_t{rgb[3 * x]} << 16) | (uint32_t{rgb[3 * x + 1]} << 8) | rgb[3 * x + 2];
  }
  jpeg_finish_decompress(d);
  return true;
}

// The compressed bytes go to the sink through a buffer of the library's
// destination; a failed sink stops the compression as a write error.
struct JpegSink {
  // First member for the same reason as in JpegError: the callbacks cast c->dest back to JpegSink.
  jpeg_destination_mgr pub;
  ByteSink *out;
  JOCTET buffer[65536];
};

// Called by jpeg_start_compress before the first byte is produced.
void jpegSinkInit(j_compress_ptr c) {
  auto *d = reinterpret_cast<JpegSink *>(c->dest);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = sizeof d->buffer;
}

// Called when the buffer is full. The whole buffer is written whatever free_in_buffer says, since
// libjpeg does not keep that field up to date here. Returning TRUE means there is room again;
// FALSE would suspend the compression.
boolean jpegSinkEmpty(j_compress_ptr c) {
  auto *d = reinterpret_cast<JpegSink *>(c->dest);
  d->out->write(d->buffer, sizeof d->buffer);
  if (!d->out->ok()) ERREXIT(c, JERR_FILE_WRITE);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = sizeof d->buffer;
  return TRUE;
}

// Called by jpeg_finish_compress to write the last, partly filled buffer: with 65000 bytes free,
// 536 are written. A compression that fails earlier never gets here.
void jpegSinkTerm(j_compress_ptr c) {
  auto *d = reinterpret_cast<JpegSink *>(c->dest);
  d->out->write(d->buffer, sizeof d->buffer - d->pub.free_in_buffer);
  if (!d->out->ok()) ERREXIT(c, JERR_FILE_WRITE);
}

// rgb holds one row of the width's RGB; line one row as the rows give it
// (RGBA when they have alpha, which JPEG drops).
bool jpegWrite(jpeg_compress_struct *c, JpegError *err, JpegSink *sink, RgbRows *rows, int quality, uint8_t *line,
               uint8_t *rgb) {
  if (setjmp(err->jump)) return false;
  sink->pub.init_destination = jpegSinkInit;
  sink->pub.empty_output_buffer = jpegSinkEmpty;
  sink->pub.term_destination = jpegSinkTerm;
  c->dest = &sink->pub;
  c->image_width = static_cast<JDIMENSION>(rows->width);
  c->image_height = static_cast<JDIMENSION>(rows->height);
  // The component count and colour space must be set before jpeg_set_defaults, which derives its
  // settings from them.
  c->input_components = 3;
  c->in_color_space = JCS_RGB;
  jpeg_set_defaults(c);
  // TRUE keeps the quantisation values within the 8 bits of baseline JPEG, so that ordinary
  // decoders can read low qualities too.
  jpeg_set_quality(c, quality, TRUE);
  jpeg_start_compress(c, TRUE);
  // jpeg_write_scanlines advances next_scanline, which both ends the loop and picks the row to
  // fetch.
  while (c->next_scanline < c->image_height) {
    rows->row(static_cast<int32_t>(c->next_scanline), line);
    if (rows->alpha) {
      for (int32_t x = 0; x < rows->width; ++x) {
        rgb[3 * x] = line[4 * x];
        rgb[3 * x + 1] = line[4 * x + 1];
        rgb[3 * x + 2] = line[4 * x + 2];
      }
    }
    // Rows without alpha are already packed RGB and go to the library without a copy.
    JSAMPROW row = rows->alpha ? rgb : line;
    jpeg_write_scanlines(c, &row, 1);
  }
  jpeg_finish_compress(c);
  return true;
}

// --- TIFF ---

struct TiffMemory {
  // out decides the direction: while it is null the callbacks serve data and refuse writes, and
  // once it is set they write there and reads give nothing.
  const uint8_t *data = nullptr;
  size_t size = 0;
  std::vector<uint8_t> *out = nullptr;
  uint64_t pos = 0;
};

// The error handler gets no user pointer, so the text has to pass through a global. An empty
// string means no error so far, which is why each TIFF function clears it before opening; TIFF
// work must not run on two threads at once.
char g_tiffMessage[512];

// The first error libtiff reports is the one shown.
void tiffError(const char *, const char *format, va_list args) {
  if (g_tiffMessage[0] == '\0') std::vsnprintf(g_tiffMessage, sizeof g_tiffMessage, format, args);
}

// At the end it gives a short count and no error: with 100 bytes, pos 90 and n 20, it copies 10. A
// position beyond the end, which tiffSeek allows, gives 0.
tmsize_t tiffRead(thandle_t h, void *buf, tmsize_t n) {
  auto *m = static_cast<TiffMemory *>(h);
  if (m->out != nullptr || n < 0 || m->pos >= m->size) return 0;
  size_t k = std::min(static_cast<size_t>(n), static_cast<size_t>(m->size - m->pos));
  std::memcpy(buf, m->data + m->pos, k);
  m->pos += k;
  return static_cast<tmsize_t>(k);
}

tmsize_t tiffWrite(thandle_t h, void *buf, tmsize_t n) {
  auto *m = static_cast<TiffMemory *>(h);
  if (m->out == nullptr || n < 0) return -1;
  // An exception must not travel through libtiff's C frames, so a failed allocation becomes the -1
  // of a failed write. When pos lies past the end, resize fills the gap with zeros.
  try {
    if (m->pos + static_cast<uint64_t>(n) > m->out->size()) m->out->resize(m->pos + static_cast<uint64_t>(n));
  } catch (const std::bad_alloc &) {
    return -1;
  }
  std::memcpy(m->out->data() + m->pos, buf, static_cast<size_t>(n));
  m->pos += static_cast<uint64_t>(n);
  return n;
}

toff_t tiffSeek(thandle_t h, toff_t off, int whence) {
  auto *m = static_cast<TiffMemory *>(h);
  uint64_t end = m->out != nullptr ? m->out->size() : m->size;
  uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : end;
  // toff_t is unsigned, so a negative offset arrives as a huge value and wraps round to the right
  // place: 100 plus the unsigned form of -10 is 90. The result is not clamped to the size.
  m->pos = base + off;
  return m->pos;
}

// The memory belongs to the caller, so closing frees nothing.
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) {
  auto *m = static_cast<TiffMemory *>(h);
  return m->out != nullptr ? m->out->size() : m->size;
}
// Returning 0 says the data cannot be mapped, and libtiff uses the read callback instead.
int tiffMap(thandle_t, void **, toff_t *) { return 0; }
void tiffUnmap(thandle_t, void *, toff_t) {}

// A TIFF being written into a sink: bytes past the end are appended, bytes
// before it (the header's directory offset, filled in last) rewritten.
struct TiffOut {
  ByteSink *out;
  uint64_t pos = 0;
};

tmsize_t tiffOutRead(thandle_t, void *, tmsize_t) { return 0; }

// Three cases: a position past the end is first padded up to, one at the end is appended, and one
// before the end is rewritten if the sink allows it. The sink's state is checked last, so a
// failure in any of them gives -1.
tmsize_t tiffOutWrite(thandle_t h, void *buf, tmsize_t n) {
  auto *t = static_cast<TiffOut *>(h);
  if (n < 0) return -1;
  uint64_t end = t->out->size();
  if (t->pos > end) {
    // The directory starts on a word boundary: the gap is zeros.
    static const uint8_t zeros[16] = {};
    // With end 13 and pos 14 one zero is written, and end then equals pos, so the data below is
    // appended. A failing sink ends the loop early.
    while (end < t->pos && t->out->ok()) {
      size_t k = static_cast<size_t>(std::min<uint64_t>(sizeof zeros, t->pos - end));
      t->out->write(zeros, k);
      end += k;
    }
  }
  if (t->pos == end) t->out->write(buf, static_cast<size_t>(n));
  else if (t->out->canRewrite()) t->out->writeAt(t->pos, buf, static_cast<size_t>(n));
  else return -1;
  if (!t->out->ok()) return -1;
  t->pos += static_cast<uint64_t>(n);
  return n;
}

toff_t tiffOutSeek(thandle_t h, toff_t off, int whence) {
  auto *t = static_cast<TiffOut *>(h);
  uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? t->pos : t->out->size();
  t->pos = base + off;
  return t->pos;
}

toff_t tiffOutSize(thandle_t h) { return static_cast<TiffOut *>(h)->out->size(); }

// Closes the handle on every way out, exceptions included. It must be declared after the
// TiffMemory or TiffOut it works on, because TIFFClose may still use the callbacks and that state.
struct TiffGuard {
  TIFF *t;
  ~TiffGuard() {
    if (t != nullptr) TIFFClose(t);
  }
};

// --- GIF ---

struct GifMemory {
  const uint8_t *data;
  size_t size, pos;
};

// At the end of the data it returns fewer bytes than asked for, which giflib takes as a read
// error. pos never passes size, so the subtraction cannot wrap.
int gifRead(GifFileType *gif, GifByteType *buf, int n) {
  auto *m = static_cast<GifMemory *>(gif->UserData);
  if (n <= 0) return 0;
  size_t k = std::min(static_cast<size_t>(n), m->size - m->pos);
  std::memcpy(buf, m->data + m->pos, k);
  m->pos += k;
  return static_cast<int>(k);
}

}  // namespace

// In each of these tests the length comes first, so a short file is simply not of that kind and no
// byte past its end is read.
bool isPng(const std::vector<uint8_t> &b) { return b.size() >= 8 && png_sig_cmp(b.data(), 0, 8) == 0; }
// The start marker and the 0xFF that begins the next marker, whichever one it is.
bool isJpeg(const std::vector<uint8_t> &b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }
// Both byte orders, II with the low byte first and MM with the high byte first, each with 42 for
// classic TIFF or 43 for BigTIFF.
bool isTiff(const std::vector<uint8_t> &b) {
  return b.size() >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                           (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43)));
}
// Bytes 4 to 7 hold the length of the RIFF data and are not compared.
bool isWebp(const std::vector<uint8_t> &b) {
  return b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0;
}
bool isGif(const std::vector<uint8_t> &b) {
  return b.size() >= 6 && (std::memcmp(b.data(), "GIF87a", 6) == 0 || std::memcmp(b.data(), "GIF89a", 6) == 0);
}

Image decodePng(const std::vector<uint8_t> &bytes, const std::string &name) {
  // libpng keeps this address for the error and the read callback, so state is declared before the
  // guard and outlives png.
  PngState state;
  state.data = bytes.data();
  state.size = bytes.size();
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
  if (png == nullptr) throw BadInput(name + ": cannot start the PNG reader");
  png_infop info = png_create_info_struct(png);
  // Set up before info is tested: destroying with a null info is allowed, so png is released even
  // when the info struct could not be made.
  struct Guard {
    png_structp *p;
    png_infop *i;
    ~Guard() { png_destroy_read_struct(p, i, nullptr); }
  } guard{&png, &info};
  if (info == nullptr) throw BadInput(name + ": cannot start the PNG reader");
  png_set_read_fn(png, &state, pngRead);
  PngHeader h;
  if (!pngReadHeader(png, info, &h)) throw BadInput(name + ": broken PNG (" + state.message + ")");
  checkImageSize(h.width, h.height, name);
  // A plain file needs one spare row of RGBA, not a second copy of the whole picture.
  if (h.passes == 1) {
    Image image;
    image.width = static_cast<int32_t>(h.width);
    image.height = static_cast<int32_t>(h.height);
    image.pixels.resize(static_cast<size_t>(h.width) * h.height);
    if (h.alpha) image.alpha.resize(image.pixels.size());
    std::vector<uint8_t> rgba(static_cast<size_t>(h.width) * 4);
    if (!pngReadRowByRow(png, info, rgba.data(), &image)) throw BadInput(name + ": broken PNG (" + state.message + ")");
    // The depth describes the file, not the pixels in memory: grey with alpha counts as 32, grey
    // alone as 8, and palette files without alpha as 24.
    image.depth = h.alpha ? 32 : (h.grey ? 8 : 24);
    return image;
  }
  // An interlaced file fills its rows over several passes: read whole.
  std::vector<uint8_t> rgba(static_cast<size_t>(h.width) * h.height * 4);
  std::vector<png_bytep> rows(h.height);
  for (png_uint_32 y = 0; y < h.height; ++y) rows[y] = rgba.data() + static_cast<size_t>(y) * h.width * 4;
  if (!pngReadRows(png, info, rows.data())) throw BadInput(name + ": broken PNG (" + state.message + ")");
  Image image = imageOfRgba(static_cast<int32_t>(h.width), static_cast<int32_t>(h.height), rgba.data(), h.alpha);
  // Replaces the depth set by imageOfRgba, which cannot know that the file was grey.
  image.depth = h.alpha ? 32 : (h.grey ? 8 : 24);
  return image;
}

void writePng(RgbRows &rows, int level, ByteSink &out) {
  std::vector<uint8_t> row(rows.rowBytes());
  PngState state;
  state.out = &out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
  if (png == nullptr) throw BadInput("cannot start the PNG writer");
  png_infop info = png_create_info_struct(png);
  struct Guard {
    png_structp *p;
    png_infop *i;
    ~Guard() { png_destroy_write_struct(p, i); }
  } guard{&png, &info};
  if (info == nullptr) throw BadInput("cannot start the PNG writer");
  png_set_write_fn(png, &state, pngWrite, pngFlush);
  if (!pngWriteRows(png, info, &rows, level, row.data())) {
    // If the sink caused the failure, its own report comes first; the text from libpng is for the
    // other cases.
    out.check();
    throw BadInput(std::string("cannot encode PNG (") + state.message + ")");
  }
}

Image decodeJpeg(const std::vector<uint8_t> &bytes, const std::string &name) {
  jpeg_decompress_struct d;
  JpegError err;
  // jpeg_std_error fills in every handler, so the two replacements must follow it. d.err has to be
  // set before the decompressor is created, since creation can already report errors through it.
  d.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jpegErrorExit;
  err.pub.emit_message = jpegMessage;
  err.message[0] = '\0';
  jpeg_create_decompress(&d);
  struct Guard {
    jpeg_decompress_struct *d;
    ~Guard() { jpeg_destroy_decompress(d); }
  } guard{&d};
  if (!jpegHeader(&d, &err, bytes.data(), bytes.size())) throw BadInput(name + ": broken JPEG (" + err.message + ")");
  // libjpeg has no conversion from these spaces to RGB. Testing here gives a clear message before
  // anything is allocated.
  if (d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK)
    throw BadInput(name + ": CMYK JPEG is not supported (convert it to RGB first)");
  checkImageSize(d.image_width, d.image_height, name);
  Image image;
  image.width = static_cast<int32_t>(d.image_width);
  image.height = static_cast<int32_t>(d.image_height);
  // A grey file is reported as 8 bits although its pixels are stored as RGB.
  image.depth = d.jpeg_color_space == JCS_GRAYSCALE ? 8 : 24;
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  std::vector<uint8_t> rgb(static_cast<size_t>(d.image_width) * 3);
  if (!jpegPixels(&d, &err, rgb.data(), image.pixels.data())) throw BadInput(name + ": broken JPEG (" + err.message + ")");
  return image;
}

void writeJpeg(RgbRows &rows, int quality, ByteSink &out) {
  std::vector<uint8_t> line(rows.rowBytes()), rgb(static_cast<size_t>(rows.width) * 3);
  // On the heap because of its 64 KiB buffer.
  auto sink = std::make_unique<JpegSink>();
  sink->out = &out;
  jpeg_compress_struct c;
  JpegError err;
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jpegErrorExit;
  err.message[0] = '\0';
  jpeg_create_compress(&c);
  bool ok = jpegWrite(&c, &err, sink.get(), &rows, quality, line.data(), rgb.data());
  // No guard here, so the compressor is destroyed on success and failure alike before the throw
  // below. The message lives in err and survives this.
  jpeg_destroy_compress(&c);
  if (!ok) {
    out.check();
    throw BadInput(std::string("cannot encode JPEG (") + err.message + ")");
  }
}

Image decodeTiff(const std::vector<uint8_t> &bytes, const std::string &name) {
  // The handlers are set for the whole process, so they are set again on each call. The null one
  // silences warnings.
  TIFFSetErrorHandler(tiffError);
  TIFFSetWarningHandler(nullptr);
  g_tiffMessage[0] = '\0';
  TiffMemory mem;
  mem.data = bytes.data();
  mem.size = bytes.size();
  // The m in the mode turns memory mapping off, so all data comes through tiffRead.
  TiffGuard t{TIFFClientOpen(name.c_str(), "rm", &mem, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap, tiffUnmap)};
  if (t.t == nullptr) throw BadInput(name + ": broken TIFF (" + g_tiffMessage + ")");
  uint32_t w = 0, h = 0;
  if (TIFFGetField(t.t, TIFFTAG_IMAGEWIDTH, &w) != 1 || TIFFGetField(t.t, TIFFTAG_IMAGELENGTH, &h) != 1)
    throw BadInput(name + ": broken TIFF (no size)");
  checkImageSize(w, h, name);
  char why[1024] = "";
  // Asks whether libtiff's general reader can take the file, and gets the reason if not. The test
  // comes before the choice of path below, so it holds for both.
  if (!TIFFRGBAImageOK(t.t, why)) throw BadInput(name + ": TIFF of this layout is not supported (" + why + ")");
  uint16_t extra = 0;
  uint16_t *kinds = nullptr;
  TIFFGetFieldDefaulted(t.t, TIFFTAG_EXTRASAMPLES, &extra, &kinds);
  // Just the first extra sample is looked at, and one of unspecified kind does not count as alpha.
  bool alpha = extra > 0 && kinds != nullptr && (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA);
  uint16_t photometric = 0, bits = 0, samples = 0, planar = 0;
  TIFFGetFieldDefaulted(t.t, TIFFTAG_PHOTOMETRIC, &photometric);
  // Missing tags come back as their defaults: a file without this one counts as 1 bit a sample and
  // so goes to the general reader.
  TIFFGetFieldDefaulted(t.t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t.t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(t.t, TIFFTAG_PLANARCONFIG, &planar);
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(t.t, TIFFTAG_ORIENTATION, &orientation);
  Image image;
  image.width = static_cast<int32_t>(w);
  image.height = static_cast<int32_t>(h);
  // The common layout, 8-bit RGB with or without straight alpha in rows,
  // is read as it is stored; libtiff's general reader premultiplies alpha,
  // which would change the colours of every partly transparent pixel.
  if (bits == 8 && photometric == PHOTOMETRIC_RGB && planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(t.t) &&
      orientation == ORIENTATION_TOPLEFT && (samples == 3 || (samples == 4 && alpha && kinds[0] == EXTRASAMPLE_UNASSALPHA))) {
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(t.t)));
    // Ensures that the pixel loop, which steps samples bytes for each of w pixels, stays inside
    // the row.
    if (row.size() < static_cast<size_t>(w) * samples) throw BadInput(name + ": broken TIFF (rows too short)");
    image.depth = alpha ? 32 : 24;
    image.pixels.resize(static_cast<size_t>(w) * h);
    if (alpha) image.alpha.resize(image.pixels.size());
    // Rows are read in rising order, as compressed strips cannot be entered at an arbitrary row.
    for (uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(t.t, row.data(), y, 0) < 0)
        throw BadInput(name + ": broken TIFF (" + (g_tiffMessage[0] ? g_tiffMessage : "cannot read the pixels") + ")");
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t *p = row.data() + static_cast<size_t>(x) * samples;
        size_t at = static_cast<size_t>(y) * w + x;
        image.pixels[at] = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        if (alpha) image.alpha[at] = p[3];
      }
    }
    return image;
  }
  bool premultiplied = alpha;  // libtiff's reader gives premultiplied colours for either kind of alpha
  // libtiff's raster is read into the image's colours and turned into them in place.
  std::vector<uint32_t> &raster = image.pixels;
  raster.resize(static_cast<size_t>(w) * h);
  // The top-left orientation puts the top row first, where libtiff's default starts from the
  // bottom. The final 1 stops at the first error instead of returning a partly filled raster.
  if (!TIFFReadRGBAImageOriented(t.t, w, h, raster.data(), ORIENTATION_TOPLEFT, 1))
    throw BadInput(name + ": broken TIFF (" + (g_tiffMessage[0] ? g_tiffMessage : "cannot read the pixels") + ")");
  image.depth = alpha ? 32 : (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE ? 8 : 24);
  if (alpha) image.alpha.resize(raster.size());
  for (size_t i = 0; i < raster.size(); ++i) {
    uint32_t p = raster[i];
    uint32_t r = TIFFGetR(p), g = TIFFGetG(p), b = TIFFGetB(p), a = TIFFGetA(p);
    // With alpha 0 there is no colour to recover and the division would be by zero; with 255 the
    // colours are already right.
    if (premultiplied && a != 0 && a != 255) {
      // Divides the alpha out, rounding to nearest: 64 at alpha 128 gives (16320 + 64) / 128 =
      // 128. A channel larger than its alpha would exceed 255, so it is capped: 200 at alpha 100
      // gives 510, stored as 255.
      r = std::min(255u, (r * 255 + a / 2) / a);
      g = std::min(255u, (g * 255 + a / 2) / a);
      b = std::min(255u, (b * 255 + a / 2) / a);
    }
    // Writes to the element just read through raster, which is the same vector. The order matters:
    // all four channels must be taken out of p first, as red moves from the lowest byte to the
    // third.
    image.pixels[i] = (r << 16) | (g << 8) | b;
    if (alpha) image.alpha[i] = static_cast<uint8_t>(a);
  }
  return image;
}

namespace {

// Needs a sink that can rewrite, because libtiff goes back to the header to enter the directory's
// offset once the rows are written.
void writeTiffInto(RgbRows &rows, ByteSink &out) {
  TIFFSetErrorHandler(tiffError);
  TIFFSetWarningHandler(nullptr);
  g_tiffMessage[0] = '\0';
  bool alpha = rows.alpha;
  std::vector<uint8_t> row(rows.rowBytes());
  TiffOut file{&out};
  // Lets the sink report its own failure first, and otherwise returns the exception for the caller
  // to throw.
  auto failed = [&]() {
    out.check();
    return BadInput(std::string("cannot encode TIFF (") + g_tiffMessage + ")");
  };
  TiffGuard t{TIFFClientOpen("output", "wm", &file, tiffOutRead, tiffOutWrite, tiffOutSeek, tiffClose, tiffOutSize, tiffMap,
                             tiffUnmap)};
  if (t.t == nullptr) throw failed();
  uint16_t channels = alpha ? 4 : 3;
  TIFFSetField(t.t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(rows.width));
  TIFFSetField(t.t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rows.height));
  TIFFSetField(t.t, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(t.t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t.t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(t.t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t.t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t.t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  if (alpha) {
    // Declares the alpha as straight, the kind decodeTiff reads without touching the colours, so
    // partly transparent pixels keep their values on the way back.
    uint16_t kind = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t.t, TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  // libtiff derives the strip height from the row size, so the width, sample count and bit depth
  // must be set before this.
  TIFFSetField(t.t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t.t, 0));
  for (int32_t y = 0; y < rows.height; ++y) {
    rows.row(y, row.data());
    if (TIFFWriteScanline(t.t, row.data(), static_cast<uint32_t>(y), 0) < 0) throw failed();
  }
  // Writes out the last strip and the directory here, where a failure can be seen; TIFFClose
  // returns nothing.
  if (!TIFFWriteDirectory(t.t)) throw failed();
  TIFFClose(t.t);
  // Keeps the guard from closing the handle a second time. Closing by hand lets the check below
  // cover whatever was written during the close.
  t.t = nullptr;
  out.check();
}

}  // namespace

// A sink that cannot go back gets the finished file in one write: it is built in memory first,
// where rewriting works. If the encoding fails, nothing has reached out.
void writeTiff(RgbRows &rows, ByteSink &out) {
  if (out.canRewrite()) return writeTiffInto(rows, out);
  std::vector<uint8_t> file;
  VectorSink memory(file);
  writeTiffInto(rows, memory);
  out.write(file.data(), file.size());
}

Image decodeWebp(const std::vector<uint8_t> &bytes, const std::string &name) {
  WebPBitstreamFeatures f;
  // Looks at the header alone, so animation and size are judged before any pixel is decoded.
  VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &f);
  if (status != VP8_STATUS_OK) throw BadInput(name + ": broken WebP (status " + std::to_string(status) + ")");
  if (f.has_animation) throw BadInput(name + ": animated WebP is not supported");
  checkImageSize(f.width, f.height, name);
  // Decoded as B, G, R, A bytes straight into the image's colours, which on
  // this little-endian machine reads as 0xAARRGGBB: the alpha is then moved
  // out, so no second buffer of the picture is needed.
  static_assert(sizeof(uint32_t) == 4, "four bytes a pixel");
  Image image;
  image.width = f.width;
  image.height = f.height;
  image.depth = f.has_alpha != 0 ? 32 : 24;
  size_t n = static_cast<size_t>(f.width) * f.height;
  image.pixels.resize(n);
  // The library is told the buffer's size in bytes and the stride, and returns null if the picture
  // does not fit or cannot be decoded.
  if (WebPDecodeBGRAInto(bytes.data(), bytes.size(), reinterpret_cast<uint8_t *>(image.pixels.data()), n * 4,
                         f.width * 4) == nullptr)
    throw BadInput(name + ": broken WebP (cannot decode the pixels)");
  if (f.has_alpha != 0) image.alpha.resize(n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t p = image.pixels[i];
    // Has to come before the mask below, which clears the top byte: 0x80FF0010 splits into alpha
    // 0x80 and colour 0xFF0010.
    if (f.has_alpha != 0) image.alpha[i] = static_cast<uint8_t>(p >> 24);
    image.pixels[i] = p & 0xFFFFFF;
  }
  return image;
}

void writeWebp(RgbRows &rows, int quality, ByteSink &out) {
  // The format stores each side in 14 bits. The test comes before the whole picture is buffered.
  if (rows.width > 16383 || rows.height > 16383)
    throw BadInput("WebP holds at most 16383 x 16383 pixels (" + std::to_string(rows.width) + " x " +
                   std::to_string(rows.height) + " given)");
  bool alpha = rows.alpha;
  size_t rowBytes = rows.rowBytes();
  // The simple encoder takes a complete picture, so here all rows are gathered first, unlike in
  // the other writers.
  std::vector<uint8_t> raw(rowBytes * static_cast<size_t>(rows.height));
  for (int32_t y = 0; y < rows.height; ++y) rows.row(y, raw.data() + rowBytes * static_cast<size_t>(y));
  int stride = static_cast<int>(rowBytes);
  uint8_t *mem = nullptr;
  size_t size;
  // Quality 100 and above selects lossless coding; lower values go to the lossy encoder.
  if (quality >= 100) {
    size = alpha ? WebPEncodeLosslessRGBA(raw.data(), rows.width, rows.height, stride, &mem)
                 : WebPEncodeLosslessRGB(raw.data(), rows.width, rows.height, stride, &mem);
  } else {
    float q = static_cast<float>(quality);
    size = alpha ? WebPEncodeRGBA(raw.data(), rows.width, rows.height, stride, q, &mem)
                 : WebPEncodeRGB(raw.data(), rows.width, rows.height, stride, q, &mem);
  }
  // Assigning an empty vector gives the memory back before the sink takes the result; clear would
  // keep the capacity.
  raw = std::vector<uint8_t>();
  // The encoder reports failure as size 0. WebPFree accepts null, so both conditions share this
  // exit.
  if (size == 0 || mem == nullptr) {
    WebPFree(mem);
    throw BadInput("cannot encode WebP");
  }
  out.write(mem, size);
  WebPFree(mem);
}

// Walks the records until the first image and returns it drawn on the full canvas; later frames
// are not read.
Image decodeGif(const std::vector<uint8_t> &bytes, const std::string &name) {
  GifMemory mem{bytes.data(), bytes.size(), 0};
  int error = 0;
  GifFileType *gif = DGifOpen(&mem, gifRead, &error);
  if (gif == nullptr) throw BadInput(name + ": broken GIF (" + GifErrorString(error) + ")");
  struct Guard {
    GifFileType *g;
    ~Guard() {
      int e = 0;
      DGifCloseFile(g, &e);
    }
  } guard{gif};
  auto broken = [&]() {
    const char *why = GifErrorString(gif->Error);
    return BadInput(name + ": broken GIF (" + (why ? why : "unreadable") + ")");
  };
  // -1 equals no pixel index, so without a graphics control block nothing is transparent.
  int transparent = -1;
  GifRecordType type;
  do {
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) throw broken();
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType *ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) throw broken();
      // ext[0] is the length of the block, tested before its bytes are used. Bit 0 of the flags in
      // ext[1] says whether the index in ext[4] is transparent.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4 && (ext[1] & 1) != 0) transparent = ext[4];
      // The remaining sub-blocks must be read through, or the next record would start in the
      // middle of the extension.
      while (ext != nullptr) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) throw broken();
      }
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) throw broken();
      const GifImageDesc &desc = gif->Image;
      // A file may give no canvas size; the frame's own size then takes its place.
      int32_t cw = gif->SWidth > 0 ? gif->SWidth : desc.Width;
      int32_t ch = gif->SHeight > 0 ? gif->SHeight : desc.Height;
      checkImageSize(cw, ch, name);
      // Checked apart from the canvas, because the line buffer and the row order are sized by the
      // frame.
      checkImageSize(desc.Width, desc.Height, name);
      // A colour table belonging to the frame takes precedence over the shared one.
      const ColorMapObject *map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
      if (map == nullptr) throw BadInput(name + ": broken GIF (no colour table)");
      Image image;
      image.width = cw;
      image.height = ch;
      image.depth = 24;
      size_t n = static_cast<size_t>(cw) * ch;
      image.pixels.assign(n, 0);
      // Starts fully transparent: a pixel becomes opaque when the frame draws it, so areas outside
      // the frame stay clear.
      std::vector<uint8_t> alpha(n, 0);
      std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
      std::vector<int32_t> order;
      if (desc.Interlace) {
        // Interlaced rows are stored in four passes. For a height of 10 the order is 0, 8, then 4,
        // then 2, 6, then 1, 3, 5, 7, 9.
        const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
          for (int32_t y = start[pass]; y < desc.Height; y += step[pass]) order.push_back(y);
      } else {
        for (int32_t y = 0; y < desc.Height; ++y) order.push_back(y);
      }
      for (int32_t y : order) {
        // Each line is read even if it falls outside the canvas, because the pixels form one
        // compressed stream and a skipped read would shift all later rows.
        if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) throw broken();
        int32_t cy = desc.Top + y;
        if (cy < 0 || cy >= ch) continue;
        for (int32_t x = 0; x < desc.Width; ++x) {
          int32_t cx = desc.Left + x;
          if (cx < 0 || cx >= cw) continue;
          int index = line[static_cast<size_t>(x)];
          // A transparent index, or one beyond the colour table, leaves the canvas pixel clear.
          if (index == transparent || index >= map->ColorCount) continue;
          const GifColorType &c = map->Colors[index];
          size_t at = static_cast<size_t>(cy) * cw + cx;
          image.pixels[at] = (uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue;
          alpha[at] = 255;
        }
      }
      // The alpha plane is kept if at least one pixel stayed clear; a frame that covers the canvas
      // gives an opaque 24-bit image.
      if (std::any_of(alpha.begin(), alpha.end(), [](uint8_t a) { return a != 255; })) {
        image.alpha = std::move(alpha);
        image.depth = 32;
      }
      return image;  // the first frame
    }
  } while (type != TERMINATE_RECORD_TYPE);
  // Reached when the end record comes before any image, as in a file of extensions alone.
  throw BadInput(name + ": GIF holds no picture");
}

}  // namespace kvt::tool::codecs
