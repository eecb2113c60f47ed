// The overlay composite on client pictures: the same placement, paths and
// blend as the overlay composite of host pictures, read from and written to
// KVT_ClientPicture instances in either form, so a caller can composite
// plugin-owned buffers again and again without making host pictures.
#include "classes/client_picture.h"
#include "ops/combine/combine.h"
#include "ops/combine/overlay_blend.h"
#include "ops/op_support.h"
#include "pixels/pixel_buffer.h"
#include "shell/errors.h"
#include "shell/host_api.h"

namespace kvt::combine {
namespace {

using ops::fail;
using ops::writableResultDepth;

// A client picture's pixels: its host picture, or its own buffer when that
// holds rows. An empty record has neither.
bool openClientPixels(PixelBuffer &buffer, const ClientPictureRecord *record) {
  if (record == nullptr) return false;
  if (record->pic == nullptr && record->data == nullptr) return false;
  return buffer.openClient(record);
}

}  // namespace

HostObject CompositeClient(HostObject clientPicture, HostObject overlay, double overlayFraction, int32_t left,
                           int32_t top, bool asPicture) {
  clearLastError();
  if (clientPicture == nullptr) return fail(kSourceNil);
  if (overlay == nullptr) return fail(kOverlayNil);
  if (fractionOutOfRange(overlayFraction)) return fail(kOverlayFraction);

  PixelBuffer source;
  if (!openClientPixels(source, clientPictureData(clientPicture))) return fail(kSourceLock);
  const ClientPictureRecord *overlayRecord = clientPictureData(overlay);
  PixelBuffer over;
  if (!openClientPixels(over, overlayRecord)) return fail(kOverlayLock);

  // The result's buffer closes before the instance that owns its pixels is
  // released: it is declared after it.
  host::Owned made(newClientPicture(source.width(), source.height(), writableResultDepth(source), false, asPicture));
  if (made.get() == nullptr) return fail(kResultLock);
  PixelBuffer result;
  if (!openClientPixels(result, clientPictureData(made.get()))) return fail(kResultLock);

  const int32_t f = weightOf(overlayFraction);
  const Placement placement = placeOverlay(source.width(), source.height(), over.width(), over.height(), left, top);

  // As with host pictures, a mask the overlay reports but cannot give fails
  // the call rather than painting its transparent parts.
  PixelBuffer mask;
  const bool masked = overlayMaskApplies(source, over) && PixelBuffer::hasMask(overlayRecord);
  if (masked && !(mask.openClientMask(overlayRecord) && overlayMaskUsable(mask, over))) return fail(kOverlayLock);

  compositeOverlay(source, over, masked ? &mask : nullptr, result, placement, f);
  return made.handOver();
}

}  // namespace kvt::combine
