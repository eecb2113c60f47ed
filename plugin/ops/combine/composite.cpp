// The overlay composite: an overlay picture laid over a copy of a picture at
// a position and blended with a uniform opacity. A 32-bit overlay over a
// 32-bit picture, or a 24-bit one over a 24-bit picture, is also weighed by
// its own mask, so its transparent (white) parts leave the picture as it
// was. The overlay may have any size and lie anywhere; what falls outside
// the picture is left out.
#include "ops/combine/combine.h"
#include "ops/combine/overlay_blend.h"
#include "ops/op_support.h"
#include "pixels/pixel_buffer.h"
#include "shell/errors.h"

namespace kvt::combine {

using ops::fail;
using ops::writableResultDepth;

HostObject Composite(HostObject pic, HostObject overlay, double overlayFraction, int32_t left, int32_t top) {
  clearLastError();
  if (pic == nullptr) return fail(kSourceNil);
  if (overlay == nullptr) return fail(kOverlayNil);
  if (fractionOutOfRange(overlayFraction)) return fail(kOverlayFraction);

  PixelBuffer source;
  if (!source.openPicture(pic)) return fail(kSourceLock);
  PixelBuffer over;
  if (!over.openPicture(overlay)) return fail(kOverlayLock);
  const int32_t f = weightOf(overlayFraction);
  const Placement placement = placeOverlay(source.width(), source.height(), over.width(), over.height(), left, top);
  PixelBuffer result;
  if (!result.create(source.width(), source.height(), writableResultDepth(source))) return fail(kResultLock);

  // The overlay's own mask, asked for without making one. A mask the host
  // reports but will not hand over fails the call rather than painting the
  // overlay's transparent parts.
  PixelBuffer mask;
  const bool masked = overlayMaskApplies(source, over) && PixelBuffer::hasMask(overlay);
  if (masked && !(mask.openPictureMask(overlay) && overlayMaskUsable(mask, over))) return fail(kOverlayLock);

  compositeOverlay(source, over, masked ? &mask : nullptr, result, placement, f);
  return result.handOver();
}

}  // namespace kvt::combine
