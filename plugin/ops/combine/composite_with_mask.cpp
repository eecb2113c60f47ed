// The composite through a mask: an overlay picture laid over a copy of a
// picture at a position, its opacity taken pixel by pixel from a mask
// picture of the overlay's size (white opaque, black transparent). Unlike
// the overlay composite, an overlay that misses the picture is an error,
// and every pixel is written as the codec reads it (a 16-bit pixel loses
// bit 15, a 32-bit one that is not blended keeps its top byte).
#include "ops/combine/combine.h"
#include "ops/combine/overlay_blend.h"
#include "ops/op_support.h"
#include "pixels/pixel_buffer.h"
#include "shell/errors.h"

namespace kvt::combine {

using ops::fail;
using ops::writableResultDepth;

HostObject CompositeWithMask(HostObject pic, HostObject overlay, HostObject mask, int32_t left, int32_t top) {
  clearLastError();
  if (pic == nullptr) return fail(kSourceNil);
  if (overlay == nullptr) return fail(kOverlayNil);
  if (mask == nullptr) return fail(kMaskNil);

  PixelBuffer source;
  if (!source.openPicture(pic)) return fail(kSourceLock);
  PixelBuffer over;
  if (!over.openPicture(overlay)) return fail(kOverlayLock);

  // The placement, mask size and mask depth tests all run; the last one
  // that fails gives the code. A mask that cannot be locked ends the call.
  int32_t code = kNoError;
  const int64_t l = left, t = top;
  if (!(l < source.width() && t < source.height() && l + over.width() >= 1 && t + over.height() >= 1)) {
    code = kOverlayPosition;
  }
  PixelBuffer maskBuffer;
  if (!maskBuffer.openPicture(mask)) return fail(kMaskLock);
  if (maskBuffer.width() != over.width() || maskBuffer.height() != over.height()) code = kMaskSize;
  if (!isDibDepth(maskBuffer.depth())) code = kMaskNotGrey;
  if (code != kNoError) return fail(code);

  PixelBuffer result;
  if (!result.create(source.width(), source.height(), writableResultDepth(source))) return fail(kResultLock);

  // The mask's blue channel m weighs the overlay by m of 256, or m + 1
  // from 128 up, so white (255) gives 256 and black 0.
  MaskWeights weights(maskBuffer, 0);
  for (int32_t m = 0; m < 256; ++m) weights.table[m] = static_cast<uint16_t>(m <= 127 ? m : m + 1);
  weights.prepare();
  const Layers layers{source, over, result,
                      placeOverlay(source.width(), source.height(), over.width(), over.height(), left, top)};
  compositeLayers<OverUnlessUnweighted>(layers, copyRunThroughCodecFor(source, result), weights);
  return result.handOver();
}

}  // namespace kvt::combine
