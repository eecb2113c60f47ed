/*
 * Picks the run copier for a pair of buffers by their stored formats, and applies the codec-true
 * one row by row.
 */
#include "pixels/loops.h"

namespace kvt {

CopyRun copyRunThroughCodecFor(const PixelBuffer &from, const PixelBuffer &to) {
  // 32 and 24-bit pixels are read and written back unchanged.
  static constexpr FastPathTable<CopyRun, 2, 3> kPaths{{
      {{FormatKey::kRgb32, FormatKey::kRgb32}, copyRunBytes},
      {{FormatKey::kRgb24, FormatKey::kRgb24}, copyRunBytes},
      {{FormatKey::kRgb16, FormatKey::kRgb16}, StoredPixels<Px16>::copy},
  }};
  return choosePath<CopyRun>(CodecPixels::copy, formatKeys(from, to), kPaths);
}

CopyRun copyRunAsStoredFor(const PixelBuffer &from, const PixelBuffer &to) {
  // Chosen without choosePath, so switching g_fastPathsEnabled off cannot cost a 16-bit 0x8001 its
  // bit 15.
  return sameStoredRgb(from, to) ? copyRunBytes : CodecPixels::copy;
}

void copyConverted(const PixelBuffer &source, const PixelBuffer &result) {
  const CopyRun copy = copyRunThroughCodecFor(source, result);
  // Only source sets the bounds, so result must be at least as wide and high.
  for (int32_t y = 0; y < source.height(); ++y) copy(source, result, 0, y, source.width());
}

}  // namespace kvt
