// KVT_FlipRotate: the picture mirrored left-right and/or top-bottom, then
// turned by whole quarter turns, into a new picture; a mask the picture
// carries is moved the same way into the result's mask.
//
// A 1-bit picture without a mask stays 1-bit and is moved bit by bit; with a
// mask it becomes a 16-bit black-and-white picture. 2, 4 and 8-bit pictures
// become 16-bit.
#include "ops/geometry/geometry.h"
#include "ops/geometry/transforms.h"
#include "ops/op_support.h"
#include "pixels/pixel_buffer.h"
#include "shell/errors.h"

namespace kvt::geometry {
namespace {

int32_t flipRotateDepth(int32_t depth, bool masked) {
  if (depth < 16 && (masked || depth != 1)) return 16;
  return depth;
}

}  // namespace

HostObject FlipRotate(HostObject pic, bool flipH, bool flipV, int32_t rotation) {
  clearLastError();
  bool failed = false;
  if (pic == nullptr) {
    setLastError(kSourceNil);
    failed = true;
  }
  if (rotation < 0 || rotation > 3) {
    setLastError(kRotation);
    failed = true;
  }
  if (failed) return nullptr;

  PixelBuffer source;
  if (!source.openPicture(pic)) return ops::fail(kSourceLock);
  const bool masked = PixelBuffer::hasMask(pic);
  const Transform t = flipRotateTransform(flipH, flipV, rotation);
  const int32_t w = swapsSides(t) ? source.height() : source.width();
  const int32_t h = swapsSides(t) ? source.width() : source.height();
  const int32_t depth = flipRotateDepth(source.depth(), masked);

  if (!masked) {
    PixelBuffer result;
    if (!createPicture(result, w, h, depth)) return ops::fail(kResultLock);
    applyTransform(t, source, result);
    return result.handOver();
  }

  // A mask that does not match its picture cannot be moved with it.
  PixelBuffer sourceMask;
  if (!sourceMask.openPictureMask(pic) || !sameSize(sourceMask, source)) return ops::fail(kMaskLock);
  PixelBuffer result;
  if (!createPicture(result, w, h, depth)) return ops::fail(kResultLock);
  PixelBuffer resultMask;
  if (!resultMask.openPictureMask(result.picture()) || !sameSize(resultMask, result)) return ops::fail(kResultLock);
  applyTransform(t, source, result);
  applyTransform(t, sourceMask, resultMask);
  return result.handOver();
}

}  // namespace kvt::geometry
