// The file formats read and written through their libraries (PNG, JPEG,
// TIFF, WebP, GIF). Only in builds that have the libraries; image_file.cpp
// chooses among them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_file.h"

namespace kvt::tool::codecs {

bool isPng(const std::vector<uint8_t> &bytes);
bool isJpeg(const std::vector<uint8_t> &bytes);
bool isTiff(const std::vector<uint8_t> &bytes);
bool isWebp(const std::vector<uint8_t> &bytes);
bool isGif(const std::vector<uint8_t> &bytes);

Image decodePng(const std::vector<uint8_t> &bytes, const std::string &name);
Image decodeJpeg(const std::vector<uint8_t> &bytes, const std::string &name);
Image decodeTiff(const std::vector<uint8_t> &bytes, const std::string &name);
Image decodeWebp(const std::vector<uint8_t> &bytes, const std::string &name);
// The first frame of an animation.
Image decodeGif(const std::vector<uint8_t> &bytes, const std::string &name);

// The writers take the rows one at a time and hold one row (JPEG: the
// library's own band of rows); the file's bytes go to the sink as the
// library makes them. On failure each throws BadInput, the sink's own
// failure first.
void writePng(RgbRows &rows, int level, ByteSink &out);
// JPEG has no alpha: the colours are written as they are.
void writeJpeg(RgbRows &rows, int quality, ByteSink &out);
// Rewrites its header at the end when the sink can be rewritten; for one
// that cannot (standard output), the file is made in memory first.
void writeTiff(RgbRows &rows, ByteSink &out);
// libwebp's encoder takes the whole picture in one buffer: one RGB(A) copy
// of the picture, and the file it makes, are held for the call.
void writeWebp(RgbRows &rows, int quality, ByteSink &out);

}  // namespace kvt::tool::codecs
