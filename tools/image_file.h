// Picture files: PNG through libpng, BMP read and written by this file.
//
// Files are decoded into an Image (colours, top row first, and the alpha
// channel when the file has one); how an Image becomes a host picture is in
// pictures.h. Every failure (missing or unreadable file, wrong signature,
// truncated data, absurd dimensions) is a BadInput naming the file.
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
  int32_t depth = 24;            // what the file suggests: 8 (grey), 16, 24 or 32
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first
  std::vector<uint8_t> alpha;    // 255 opaque, one per pixel; empty when the file has none
};

enum class FileFormat { Png, Bmp };

// By the file name's extension (.png, .bmp, any case).
FileFormat formatOfName(const std::string &path);

std::vector<uint8_t> readFileBytes(const std::string &path);
// Writes through a new temporary file in the same folder and renames it over
// path, so nothing but path itself is ever replaced and a failed write
// leaves no half-written file.
void writeFileBytes(const std::string &path, const std::vector<uint8_t> &bytes);

// Recognises the format by its signature, not by the name.
Image decodeImage(const std::vector<uint8_t> &bytes, const std::string &name);
Image readImageFile(const std::string &path);

std::vector<uint8_t> encodePng(const Image &image);

// A BMP of the given DIB rows (memory row 0 first, each rowBytes long),
// written top-down; depth 1, 4, 8 (with a palette of 0x00RRGGBB), 16 (5-5-5),
// 24 or 32.
std::vector<uint8_t> encodeBmp(int32_t width, int32_t height, int32_t depth, const std::vector<uint32_t> &palette,
                               const std::vector<uint8_t> &rows, int32_t rowBytes);

}  // namespace kvt::tool
