#include "ops/combine/overlay_blend.h"

namespace kvt::combine {
bool overlayMaskApplies(const PixelBuffer &source, const PixelBuffer &overlay) {
  return (source.depth() == 32 && overlay.depth() == 32) || (source.depth() == 24 && overlay.depth() == 24);
}

bool overlayMaskUsable(const PixelBuffer &mask, const PixelBuffer &overlay) {
  return mask.locked() && mask.pixels() != nullptr && mask.width() == overlay.width() &&
         mask.height() == overlay.height();
}

void compositeOverlay(const PixelBuffer &source, const PixelBuffer &overlay, const PixelBuffer *overlayMask,
                      const PixelBuffer &result, const Placement &placement, int32_t f) {
  const Layers layers{source, overlay, result, placement};
  const CopyRun copy = copyRunAsStoredFor(source, result);
  if (overlayMask == nullptr) {
    UniformWeight weight{f};
    compositeLayers<Over>(layers, copy, weight);
    return;
  }
  // White is transparent: mask value m leaves (255 - m) × f / 255 of the
  // overlay, truncated; the red channel of the mask's colour is m.
  MaskWeights weights(*overlayMask, 16);
  for (int32_t m = 0; m < 256; ++m) weights.table[m] = static_cast<uint16_t>((255 - m) * f / 255);
  weights.prepare();
  compositeLayers<Over>(layers, copy, weights);
}

}  // namespace kvt::combine
