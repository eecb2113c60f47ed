// KVT_ShearHorizontal and KVT_ShearVertical: rows slid sideways, or columns
// up and down, by `shear` pixels per line, into a result of the caller's
// size. With a frame colour the result has no mask; without one the
// picture's mask is sheared along (the host makes one for a picture that has
// none) and uncovered pixels are grey under white mask pixels.
//
// Failures after the argument checks (a picture that cannot be opened or
// created, a size below 1) return nil and leave the last error at 0.
#include "ops/geometry/geometry.h"
#include "ops/geometry/line_shear.h"
#include "ops/op_support.h"
#include "pixels/pixel_buffer.h"
#include "shell/errors.h"

namespace kvt::geometry {
namespace {

enum class Direction { kHorizontal, kVertical };

HostObject shear(Direction direction, HostObject pic, int32_t width, int32_t height, double s, bool withFrame,
                 Colour frame) {
  clearLastError();
  bool failed = false;
  if (pic == nullptr) {
    setLastError(kSourceNil);
    failed = true;
  }
  // NaN is refused with the range's code, like any shear outside [-1, 1].
  if (!(s >= -1.0 && s <= 1.0)) {
    setLastError(kShearPixels);
    failed = true;
  }
  if (failed) return nullptr;

  PixelBuffer source;
  if (!source.openPicture(pic)) return nullptr;
  PixelBuffer sourceMask;
  if (!withFrame && (!sourceMask.openPictureMask(pic) || !sameSize(sourceMask, source))) return nullptr;
  PixelBuffer result;
  if (!createPicture(result, width, height, ops::resultDepth(source))) return nullptr;
  PixelBuffer resultMask;
  if (!withFrame && (!resultMask.openPictureMask(result.picture()) || !sameSize(resultMask, result))) {
    return nullptr;
  }

  if (direction == Direction::kHorizontal) {
    withFrame ? shearHorizontal(source, result, s, frame) : shearHorizontal(source, sourceMask, result, resultMask, s);
  } else {
    withFrame ? shearVertical(source, result, s, frame) : shearVertical(source, sourceMask, result, resultMask, s);
  }
  return result.handOver();
}

}  // namespace

HostObject ShearHorizontal(HostObject pic, int32_t width, int32_t height, double s) {
  return shear(Direction::kHorizontal, pic, width, height, s, false, 0);
}

HostObject ShearHorizontalFramed(HostObject pic, int32_t width, int32_t height, double s, uint32_t frame) {
  return shear(Direction::kHorizontal, pic, width, height, s, true, frame);
}

HostObject ShearVertical(HostObject pic, int32_t width, int32_t height, double s) {
  return shear(Direction::kVertical, pic, width, height, s, false, 0);
}

HostObject ShearVerticalFramed(HostObject pic, int32_t width, int32_t height, double s, uint32_t frame) {
  return shear(Direction::kVertical, pic, width, height, s, true, frame);
}

}  // namespace kvt::geometry
