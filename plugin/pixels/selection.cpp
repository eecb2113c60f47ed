/*
 * Checks a mask picture against its source, then turns its pixels into byte weights run by run.
 */
#include "pixels/selection.h"

#include "shell/errors.h"

namespace kvt {
int32_t openMaskArgument(PixelBuffer &mask, HostObject maskPicture, const PixelBuffer &source) {
  if (!mask.openPicture(maskPicture)) return kMaskLock;
  int32_t code = kNoError;
  if (mask.width() != source.width() || mask.height() != source.height()) code = kMaskSize;
  if (!isDibDepth(mask.depth())) code = kMaskNotGrey;
  // Even with an error code the mask stays open until its owner closes or destroys it.
  return code;
}

void readWeights(const PixelBuffer &mask, int32_t x, int32_t y, int32_t n, Colour *scratch, uint8_t *out) {
  // scratch needs room for n colours.
  mask.readSpan(x, y, n, scratch);
  // Keeps the low byte: 0x123456 gives 0x56, or 86.
  for (int32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(scratch[i]);
}

}  // namespace kvt
