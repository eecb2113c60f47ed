// Picture files: PNG (libpng), JPEG (libjpeg-turbo), TIFF (libtiff), WebP
// (libwebp) and GIF (giflib, read only), and BMP and PAM read and written by
// this program itself.
//
// Files are decoded into an Image (8-bit colours, top row first, and the
// alpha channel when the file has one); how an Image becomes a host picture
// is in pictures.h. A file's format is found from its content, an output's
// from its name. Every failure (missing or unreadable file, wrong signature,
// truncated data, a layout the tool cannot read, absurd dimensions) is a
// BadInput naming the file.
//
// A build without the codec libraries (the Windows one) reads and writes BMP
// and PAM only; hasCodecs() tells which build this is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvt::tool {

// Larger pictures are refused before anything is allocated for them.
constexpr int32_t kMaxSide = 32768;
constexpr int64_t kMaxPixels = int64_t{1} << 25;

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 24;            // what the file holds: 8 (grey), 16, 24 or 32; pictures load at one depth regardless
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first
  std::vector<uint8_t> alpha;    // 255 opaque, one per pixel; empty when the file has none
};

enum class FileFormat { Png, Bmp, Jpeg, Tiff, Webp, Gif, Pam };

// Whether this build has the libraries for PNG, JPEG, TIFF, WebP and GIF.
bool hasCodecs();
// "PNG", "JPEG", ...
const char *formatName(FileFormat format);
// By the file name's extension (.png, .bmp, .jpg/.jpeg, .tif/.tiff, .webp,
// .pam, any case), for writing: GIF, and in a build without the codecs
// everything but BMP and PAM, is refused.
FileFormat formatOfName(const std::string &path);
// By a name given with --format (png, bmp, jpeg, jpg, tiff, webp, pam).
FileFormat formatOfOption(const std::string &name);

// "-" reads standard input.
std::vector<uint8_t> readFileBytes(const std::string &path);

// Where the bytes of a file being written go, as the writer makes them, so
// that no writer needs the whole file in memory. A write that fails is
// remembered and later ones are dropped: ok() tells, check() throws the
// failure. writeAt() goes back over bytes already written (TIFF fills in its
// header last); only a sink with canRewrite() takes it.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(const void *data, size_t n) = 0;
  virtual bool canRewrite() const { return false; }
  virtual void writeAt(uint64_t offset, const void *data, size_t n);
  virtual uint64_t size() const = 0;
  virtual bool ok() const { return true; }
  virtual void check() const {}
};

class VectorSink : public ByteSink {
 public:
  explicit VectorSink(std::vector<uint8_t> &out) : out_(out) {}
  void write(const void *data, size_t n) override;
  bool canRewrite() const override { return true; }
  void writeAt(uint64_t offset, const void *data, size_t n) override;
  uint64_t size() const override { return out_.size(); }
  bool ok() const override { return ok_; }
  void check() const override;

 private:
  std::vector<uint8_t> &out_;
  bool ok_ = true;
};

// A file written through a new temporary file in the same folder, renamed
// over path by finish(), so nothing but path itself is ever replaced and a
// failed write leaves no half-written file (a sink dropped unfinished
// removes its temporary file). "-" writes to standard output, which cannot
// be rewritten. Bytes pass through a buffer of 256 KB.
class FileSink : public ByteSink {
 public:
  explicit FileSink(const std::string &path);
  ~FileSink() override;
  FileSink(const FileSink &) = delete;
  FileSink &operator=(const FileSink &) = delete;
  void write(const void *data, size_t n) override;
  bool canRewrite() const override { return !toStdout_; }
  void writeAt(uint64_t offset, const void *data, size_t n) override;
  uint64_t size() const override { return size_; }
  bool ok() const override { return error_ == 0; }
  void check() const override;
  void finish();

 private:
  bool flush();
  std::string path_;
  std::vector<char> temporary_;
  int fd_ = -1;
  bool toStdout_ = false;
  bool finished_ = false;
  int error_ = 0;  // errno of the first failure
  uint64_t size_ = 0;
  std::vector<uint8_t> buffer_;
};
// Writes through a new temporary file in the same folder and renames it over
// path, so nothing but path itself is ever replaced and a failed write
// leaves no half-written file. "-" writes to standard output.
void writeFileBytes(const std::string &path, const std::vector<uint8_t> &bytes);

// Recognises the format by its signature, not by the name.
Image decodeImage(const std::vector<uint8_t> &bytes, const std::string &name);
Image readImageFile(const std::string &path);

struct SaveOptions {
  int pngLevel = 1;  // zlib level 0-9: 1 is fast and still small for photographs
  int quality = 90;  // JPEG and WebP, 1-100; WebP at 100 is lossless
  bool hasFormat = false;  // --format: the format whatever the name (needed for "-")
  FileFormat format = FileFormat::Png;
};

// The format an output is written in: --format, else by the name; "-"
// without --format is PNG (BMP in a build without the codecs).
FileFormat outputFormat(const std::string &path, const SaveOptions &options);

// The rows of a picture being written, top row first, each as 8-bit RGB or,
// with alpha, RGBA: what every format but BMP is written from, one row at a
// time.
class RgbRows {
 public:
  RgbRows(int32_t width, int32_t height, bool alpha) : width(width), height(height), alpha(alpha) {}
  virtual ~RgbRows() = default;
  // Fills width * channels() bytes; rows are asked for in order, each once.
  virtual void row(int32_t y, uint8_t *out) = 0;
  size_t channels() const { return alpha ? 4 : 3; }
  size_t rowBytes() const { return static_cast<size_t>(width) * channels(); }
  const int32_t width, height;
  const bool alpha;
};

// An Image's rows.
class ImageRows : public RgbRows {
 public:
  explicit ImageRows(const Image &image);
  void row(int32_t y, uint8_t *out) override;

 private:
  const Image &image_;
};

std::vector<uint8_t> encodePng(const Image &image, int level = 1);
std::vector<uint8_t> encodePam(const Image &image);
// Any writable format but BMP (which is written from the picture's own DIB,
// see pictures.h).
std::vector<uint8_t> encodeImage(const Image &image, FileFormat format, const SaveOptions &options);
// The same, into a sink as the rows come.
void writePam(RgbRows &rows, ByteSink &out);
void writeImage(RgbRows &rows, FileFormat format, const SaveOptions &options, ByteSink &out);
// Writes the file at path ("-": standard output) as the rows come.
void saveImage(const Image &image, const std::string &path, FileFormat format, const SaveOptions &options);

// A BMP of the given DIB rows (memory row 0 first, each rowBytes long),
// written top-down; depth 1, 4, 8 (with a palette of 0x00RRGGBB), 16 (5-5-5),
// 24 or 32.
std::vector<uint8_t> encodeBmp(int32_t width, int32_t height, int32_t depth, const std::vector<uint32_t> &palette,
                               const std::vector<uint8_t> &rows, int32_t rowBytes);
// The header and colour table of that BMP; its rows follow, rowBytes each.
std::vector<uint8_t> bmpHeader(int32_t width, int32_t height, int32_t depth, const std::vector<uint32_t> &palette,
                               int32_t rowBytes);

// Shared by the decoders: refuses no pixels and pictures past the limits,
// naming the file.
void checkImageSize(int64_t width, int64_t height, const std::string &name);

}  // namespace kvt::tool
