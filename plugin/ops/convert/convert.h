// Conversion and capture: how a picture is stored (its properties), a
// picture's pixels exported to a memory block, a picture packed into a
// string and rebuilt from one, and the desktop captured into a picture.
#pragma once

#include <cstdint>

#include "shell/abi.h"

namespace kvt::convert {

// The selected pixels as rows of 32-bit 0x00RRGGBB words (sources above 16
// bits) or 16-bit 5-5-5 words, top row first, rows packed without padding.
// row_bytes gets the row stride on success and 0 on every failure. With
// mask_to_alpha, 32-bit words of a masked picture carry 255 − mask grey.
HostObject MakeMemoryBlock(HostObject pic, HostObject rect, bool maskToAlpha, int32_t *rowBytes);

// The string form of a picture: a big-endian header (width, height, depth,
// mask flag), then red, green, blue bytes per pixel, then with the flag one
// grey byte per mask pixel.
HostString *ConvertToString(HostObject pic);
HostObject ConvertToPicture(HostString *s);

// The header of a picture string, once its length has been checked against
// it. The parser used by ConvertToPicture, kept apart so it can be tested
// and fuzzed on its own.
struct PictureStringHeader {
  int32_t width;
  int32_t height;
  int32_t depth;
  bool hasMask;
};
constexpr int32_t kPictureStringHeaderBytes = 11;

// True only for a string of exactly the length its header implies, with a
// width and height of at least 1 and a depth of 16, 24 or 32.
bool readPictureStringHeader(const uint8_t *bytes, int64_t length, PictureStringHeader *out);

// What the desktop shows, as a new picture built from 24-bit rows; nil when
// it cannot be captured. A capture rectangle restricts it to that area in
// desktop pixels, (0, 0) the desktop's top-left pixel; the screen is not read.
HostObject ScreenCapture(HostObject screen, HostObject captureRect);

// --- the read-only properties added to the picture class: how a picture
// is stored ---

// Property getters (picture, param). Each clears the last error, and reports
// kSourceNil for a nil picture or kSourceLock for one that cannot be locked,
// answering 0/false.
int32_t BitDepth(HostObject pic, int32_t param);
int32_t RowBytes(HostObject pic, int32_t param);
bool HasMask(HostObject pic, int32_t param);

}  // namespace kvt::convert
