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

std::vector<uint8_t> encodePng(const Image &image, int level);
// JPEG has no alpha: the colours are written as they are.
std::vector<uint8_t> encodeJpeg(const Image &image, int quality);
std::vector<uint8_t> encodeTiff(const Image &image);
std::vector<uint8_t> encodeWebp(const Image &image, int quality);

}  // namespace kvt::tool::codecs
