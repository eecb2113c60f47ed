// The eight whole-pixel transforms (flips and quarter turns) from one open
// buffer into another. Like every geometry member they move 1-bit pictures
// bit by bit (BitPicture in pixels/access.h), where the codec reads black.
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

}  // namespace kvt::geometry
