// The eight whole-pixel transforms (flips and quarter turns) from one open
// buffer into another, and the 1-bit pixel access they add to the common
// codec.
//
// The common codec reads 1-bit pictures as black and writes nothing into
// them. The geometry operations move 1-bit pictures bit by bit instead: a set
// bit is black, a clear bit white, and writing black sets the bit while any
// other colour clears it. Masks of 1 bit are not affected: the codec already
// reads and writes them bit by bit, as greys.
#pragma once

#include <cstdint>

#include "pixels/codec.h"
#include "pixels/pixel_buffer.h"

namespace kvt::geometry {

enum class Transform : uint8_t {
  kIdentity,
  kColumnMirror,
  kRowMirror,
  kHalfTurn,
  kQuarterTurn,               // clockwise with row 0 at the top
  kQuarterTurnColumnMirror,
  kTranspose,
  kThreeQuarterTurn,
};

// Whether the transform exchanges width and height.
inline bool swapsSides(Transform t) { return static_cast<uint8_t>(t) >= static_cast<uint8_t>(Transform::kQuarterTurn); }

// The transform that mirrors columns (flipH) and rows (flipV) first and then
// turns by `rotation` quarter turns (0 to 3).
Transform flipRotateTransform(bool flipH, bool flipV, int32_t rotation);

// Fills every pixel of dst, whose size is already the transformed size, from
// the source pixel the transform maps it to. Checks nothing.
void applyTransform(Transform t, const PixelBuffer &src, const PixelBuffer &dst);

// --- 1-bit picture pixels ---

// Whether the buffer holds 1-bit picture pixels that the common codec reads
// as black (a 1-bit mask is read by the codec itself).
inline bool isOneBitPicture(const PixelBuffer &b) {
  return b.format() == PixelFormat::kBlack && b.depth() == 1 && b.pixels() != nullptr;
}

inline Colour readOneBit(const PixelBuffer &b, int32_t x, int32_t y) {
  return (b.row(y)[x >> 3] & (0x80u >> (x & 7))) != 0 ? Colour{0} : Colour{0xFFFFFF};
}

inline void writeOneBit(const PixelBuffer &b, int32_t x, int32_t y, Colour c) {
  uint8_t &byte = b.row(y)[x >> 3];
  const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
  byte = static_cast<uint8_t>((c & 0xFFFFFF) == 0 ? (byte | bit) : (byte & ~bit));
}

// One pixel read as the geometry operations read it: bit by bit for 1-bit
// pictures, through the codec otherwise. Chosen once per call.
using PixelReader = Colour (*)(const PixelBuffer &, int32_t x, int32_t y);
PixelReader pixelReaderFor(const PixelBuffer &b);

// A run of n pixels of row y from column x written the same way.
using SpanWriter = void (*)(const PixelBuffer &, int32_t x, int32_t y, int32_t n, const Colour *in);
SpanWriter spanWriterFor(const PixelBuffer &b);

}  // namespace kvt::geometry
