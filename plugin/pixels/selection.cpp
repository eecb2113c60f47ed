#include "pixels/selection.h"

#include "classes/rectangle.h"
#include "shell/errors.h"

namespace kvt {
namespace {

int32_t wrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

bool selectionFromRect(HostObject rect, int32_t width, int32_t height, Selection *out) {
  const RectangleRecord *r = rectangleData(rect);
  if (r == nullptr) {
    *out = Selection{0, 0, width - 1, height - 1};
  } else {
    int32_t right = wrapAdd(wrapAdd(r->left, r->width), -1);
    int32_t bottom = wrapAdd(wrapAdd(r->top, r->height), -1);
    out->left = r->left > 0 ? r->left : 0;
    out->top = r->top > 0 ? r->top : 0;
    out->right = right < width - 1 ? right : width - 1;
    out->bottom = bottom < height - 1 ? bottom : height - 1;
  }
  return out->left <= out->right && out->top <= out->bottom;
}

int32_t openMaskArgument(PixelBuffer &mask, HostObject maskPicture, const PixelBuffer &source) {
  if (!mask.openPicture(maskPicture)) return kMaskLock;
  int32_t code = kNoError;
  if (mask.width() != source.width() || mask.height() != source.height()) code = kMaskSize;
  switch (mask.depth()) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      code = kMaskNotGrey;
  }
  return code;
}

void readWeights(const PixelBuffer &mask, int32_t x, int32_t y, int32_t n, Colour *scratch, uint8_t *out) {
  mask.readSpan(x, y, n, scratch);
  for (int32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(scratch[i]);
}

}  // namespace kvt
