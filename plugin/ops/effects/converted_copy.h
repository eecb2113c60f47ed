// The first step of the effects: every pixel of a source copied into a new
// result of the same size, as the result's codec stores the source's colour.
//
// Same stored formats copy stored values: 32 and 24-bit rows byte for byte
// (a 32-bit pixel keeps its top byte, as decoding and encoding it does),
// 16-bit pixels without bit 15. Every other pair goes through both codecs.
#pragma once

#include <cstdint>
#include <cstring>

#include "pixels/codec.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"

namespace kvt::effects {

inline void copyConverted(const PixelBuffer &source, const PixelBuffer &result) {
  const int32_t width = source.width();
  if (g_fastPathsEnabled && source.format() == result.format()) {
    switch (source.format()) {
      case PixelFormat::kRgb32:
      case PixelFormat::kRgb24:
        for (int32_t y = 0; y < source.height(); ++y)
          std::memcpy(result.row(y), source.row(y), static_cast<size_t>(width) * source.bytesPerPixel());
        return;
      case PixelFormat::kRgb16:
        for (int32_t y = 0; y < source.height(); ++y) copyStored<Px16>(source.row(y), result.row(y), width);
        return;
      default:
        break;
    }
  }
  for (int32_t y = 0; y < source.height(); ++y) copyRunThroughCodec(source, result, 0, y, width);
}

}  // namespace kvt::effects
