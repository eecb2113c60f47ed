#include "ops/combine/overlay_blend.h"

#include <cstring>

namespace kvt::combine {
namespace {

bool isStoredRgb(PixelFormat f) {
  return f == PixelFormat::kRgb32 || f == PixelFormat::kRgb24 || f == PixelFormat::kRgb16;
}

void copyBytes(const PixelBuffer &from, const PixelBuffer &to, int32_t x, int32_t y, int32_t n) {
  if (n <= 0) return;
  std::memcpy(to.at(x, y), from.at(x, y), static_cast<size_t>(n) * static_cast<size_t>(from.bytesPerPixel()));
}

void copyCodec(const PixelBuffer &from, const PixelBuffer &to, int32_t x, int32_t y, int32_t n) {
  if (n <= 0) return;
  copyRunThroughCodec(from, to, x, y, n);
}

void copyRoundTrip16(const PixelBuffer &from, const PixelBuffer &to, int32_t x, int32_t y, int32_t n) {
  if (n <= 0) return;
  copyStored<Px16>(from.at(x, y), to.at(x, y), n);
}

}  // namespace

CopyRun copyAsStored(const PixelBuffer &from, const PixelBuffer &to) {
  return from.format() == to.format() && isStoredRgb(from.format()) ? copyBytes : copyCodec;
}

CopyRun copyThroughCodec(const PixelBuffer &from, const PixelBuffer &to) {
  if (!g_fastPathsEnabled || from.format() != to.format()) return copyCodec;
  switch (from.format()) {
    case PixelFormat::kRgb32:
    case PixelFormat::kRgb24:
      return copyBytes;  // read and written back unchanged
    case PixelFormat::kRgb16:
      return copyRoundTrip16;
    default:
      return copyCodec;
  }
}

PixelFormat sharedStoredFormat(const PixelBuffer &a, const PixelBuffer &b, const PixelBuffer &c) {
  const PixelFormat f = a.format();
  if (!g_fastPathsEnabled || b.format() != f || c.format() != f || !isStoredRgb(f)) return PixelFormat::kNone;
  return f;
}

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
  const CopyRun copy = copyAsStored(source, result);
  if (overlayMask == nullptr) {
    UniformWeight weight{f};
    compositeLayers<Over>(layers, copy, weight);
    return;
  }
  // White is transparent: mask value m leaves (255 - m) × f / 255 of the
  // overlay, truncated; the red channel of the mask's colour is m.
  MaskWeights weights(*overlayMask, 16);
  for (int32_t m = 0; m < 256; ++m) weights.table[m] = static_cast<uint16_t>((255 - m) * f / 255);
  compositeLayers<Over>(layers, copy, weights);
}

}  // namespace kvt::combine
