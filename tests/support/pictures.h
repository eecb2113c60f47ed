// Building and comparing test pictures.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "standin_host.h"

namespace kvt::test {

// Whether a picture of this depth can have the given form: Windows makes
// no 2-bit DIB sections (packed 2-bit DIBs are fine everywhere).
bool formSupported(int32_t depth, const standin::PictureOptions &form);

// A picture whose pixel bytes (and, at 8 bits, colour table) are random;
// null where the platform has no such picture (Windows makes no 2-bit DIB
// sections).
standin::Obj randomPicture(standin::Host &host, int32_t width, int32_t height, int32_t depth,
                           standin::PictureOptions form, std::mt19937 &rng);

// A picture of the given stored values, memory row by memory row.
standin::Obj pictureOf(standin::Host &host, int32_t width, int32_t height, int32_t depth,
                       const std::vector<uint32_t> &stored, standin::PictureOptions form = {});

// Every stored value, memory row by memory row.
std::vector<uint32_t> storedPixels(standin::Host &host, standin::Obj pic);

// Empty when the two pictures have the same size, depth and stored pixels;
// otherwise the first differences.
std::string pixelDifferences(standin::Host &host, standin::Obj a, standin::Obj b);

}  // namespace kvt::test
