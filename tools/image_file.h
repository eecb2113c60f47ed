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

std::vector<uint8_t> encodePng(const Image &image, int level = 1);
std::vector<uint8_t> encodePam(const Image &image);
// Any writable format but BMP (which is written from the picture's own DIB,
// see pictures.h).
std::vector<uint8_t> encodeImage(const Image &image, FileFormat format, const SaveOptions &options);

// A BMP of the given DIB rows (memory row 0 first, each rowBytes long),
// written top-down; depth 1, 4, 8 (with a palette of 0x00RRGGBB), 16 (5-5-5),
// 24 or 32.
std::vector<uint8_t> encodeBmp(int32_t width, int32_t height, int32_t depth, const std::vector<uint32_t> &palette,
                               const std::vector<uint8_t> &rows, int32_t rowBytes);

// Shared by the decoders: refuses no pixels and pictures past the limits,
// naming the file.
void checkImageSize(int64_t width, int64_t height, const std::string &name);

}  // namespace kvt::tool
