// Restricting an operation to part of a picture: a selection (clipped from
// a KVT_Rectangle argument by classes/rectangle.h), or per-pixel weights
// from a mask picture argument.
#pragma once

#include <cstdint>

#include "pixels/pixel_buffer.h"
#include "shell/abi.h"

namespace kvt {

// Inclusive pixel range, in memory rows.
struct Selection {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;

  bool containsRow(int32_t y) const { return top <= y && y <= bottom; }
  bool containsColumn(int32_t x) const { return left <= x && x <= right; }
};

// Opens the mask argument of a ...WithMask operation as an ordinary picture
// and checks it against the open source. Returns 0, or the code to report:
// kMaskLock when it cannot be opened, kMaskSize for another size,
// kMaskNotGrey for a depth that is not 1, 2, 4, 8, 16, 24 or 32
// (kMaskNotGrey wins when both fail).
int32_t openMaskArgument(PixelBuffer &mask, HostObject maskPicture, const PixelBuffer &source);

// The weights 0 to 255 of n mask pixels of row y from column x: the blue
// byte of each mask colour.
void readWeights(const PixelBuffer &mask, int32_t x, int32_t y, int32_t n, Colour *scratch, uint8_t *out);

}  // namespace kvt
