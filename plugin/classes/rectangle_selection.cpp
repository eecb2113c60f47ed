// The rectangle argument of an operation clipped to the picture: kept apart
// from the class's own members, which need nothing of pixels/.
#include "classes/rectangle.h"
#include "pixels/selection.h"

namespace kvt {
namespace {

// right and bottom are computed wide: a rectangle whose far edge would wrap
// around 32 bits (a huge left with any width, a hugely negative width) selects
// nothing rather than pixels it does not cover.
// The result is clipped to -1 .. limit - 1, which keeps it in 32 bits.
int32_t farEdge(int32_t start, int32_t extent, int32_t limit) {
  int64_t edge = int64_t{start} + extent - 1;
  if (edge > int64_t{limit} - 1) edge = int64_t{limit} - 1;
  if (edge < -1) edge = -1;
  return static_cast<int32_t>(edge);
}

}  // namespace

bool selectionFromRect(HostObject rect, int32_t width, int32_t height, Selection *out) {
  const RectangleRecord *r = rectangleData(rect);
  if (r == nullptr) {
    *out = Selection{0, 0, width - 1, height - 1};
  } else {
    out->left = r->left > 0 ? r->left : 0;
    out->top = r->top > 0 ? r->top : 0;
    out->right = farEdge(r->left, r->width, width);
    out->bottom = farEdge(r->top, r->height, height);
  }
  return out->left <= out->right && out->top <= out->bottom;
}

}  // namespace kvt
