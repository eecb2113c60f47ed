// Host pictures from picture files and back.
//
// The tool's pictures are top-down DIB sections, so memory row 0, the row
// the plugin counts from, is the top row of the file in both directions.
#pragma once

#include <string>

#include "image_file.h"
#include "standin_host.h"

namespace kvt::tool {

using standin::Host;
using standin::Obj;

// Every picture of a call is loaded at one depth, 32 bits by default as the
// host makes its new pictures, so that members which only combine pictures
// of equal depth take them all; masks are 8-bit grey.
struct LoadOptions {
  int32_t depth = 32;     // 16, 24 or 32
  bool grey = false;      // an 8-bit grey picture (masks)
  bool alphaMask = true;  // the file's alpha channel becomes the picture's mask (--no-alpha: dropped)
};

// A new picture (the caller owns its reference).
Obj pictureFromImage(Host &host, const Image &image, const LoadOptions &options);
Obj loadPicture(Host &host, const std::string &path, const LoadOptions &options);

// The picture's colours, and its mask as alpha (white mask = transparent).
Image imageOfPicture(Host &host, Obj pic);
// The picture's own DIB rows as a BMP (2-bit pictures widened to 8 bits).
std::vector<uint8_t> bmpOfPicture(Host &host, Obj pic);
// By the name's extension or options.format; "-" is standard output. BMP
// is the picture's own DIB at its depth; every other format is written from
// its colours, with the mask as alpha.
void savePicture(Host &host, Obj pic, const std::string &path, const SaveOptions &options = {});

// "64 x 48, 24 bits, with a mask"
std::string pictureSummary(Host &host, Obj pic);

// Luminance of a colour, for masks made from colour files.
uint8_t greyOf(uint32_t colour);

}  // namespace kvt::tool
