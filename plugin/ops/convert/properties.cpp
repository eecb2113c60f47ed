// KVT_BitDepth, KVT_RowBytes and KVT_HasMask: each getter locks the picture
// briefly to read what it reports. None reads a colour, so the picture is
// opened for its layout only: an 8-bit picture whose colour table cannot be
// read still reports its depth, row bytes and mask.
#include "ops/convert/convert.h"

#include "pixels/pixel_buffer.h"
#include "shell/errors.h"

namespace kvt::convert {
namespace {

// Opens pic for a getter, recording kSourceNil or kSourceLock when that fails.
bool openForProperty(PixelBuffer &buffer, HostObject pic) {
  clearLastError();
  if (pic == nullptr) {
    setLastError(kSourceNil);
    return false;
  }
  if (!buffer.openPictureLayout(pic)) {
    setLastError(kSourceLock);
    return false;
  }
  return true;
}

}  // namespace

int32_t BitDepth(HostObject pic, int32_t) {
  PixelBuffer buffer;
  if (!openForProperty(buffer, pic)) return 0;
  return buffer.depth();
}

// The 4-byte-aligned DIB row the plugin computes from width and depth.
int32_t RowBytes(HostObject pic, int32_t) {
  PixelBuffer buffer;
  if (!openForProperty(buffer, pic)) return 0;
  return buffer.rowBytes();
}

// Asked while the picture is open; asking never makes a mask.
bool HasMask(HostObject pic, int32_t) {
  PixelBuffer buffer;
  if (!openForProperty(buffer, pic)) return false;
  return PixelBuffer::hasMask(pic);
}

}  // namespace kvt::convert
