// The pixel loop of operations that combine pictures of one size pixel by
// pixel: every input read at (x, y), the operation's formula applied to the
// colours, the result written at (x, y).
//
// The general path reads and writes through each buffer's codec, a span at
// a time. When every input and the result share one stored 32, 24 or 16-bit
// format, a fast path reads and writes the stored values with the same
// formula, which gives the same bytes. The choice is made once per call; the
// loops allocate nothing and branch on no depth.
#pragma once

#include <cstdint>
#include <utility>

#include "pixels/codec.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"

namespace kvt::combine {
namespace detail {

template <class Px, class Op, class... Rows>
void combineRow(uint8_t *out, int32_t width, const Op &op, const Rows *...rows) {
  for (int32_t x = 0; x < width; ++x, out += Px::kBytes) {
    const intptr_t offset = intptr_t{x} * Px::kBytes;
    Px::write(out, op(Px::read(rows + offset)...));
  }
}

template <class Px, class Op, class... Inputs>
void combineFast(const PixelBuffer &result, const Op &op, const Inputs &...inputs) {
  for (int32_t y = 0; y < result.height(); ++y) combineRow<Px>(result.row(y), result.width(), op, inputs.row(y)...);
}

template <class Op, class... Inputs, size_t... I>
void combineGeneral(std::index_sequence<I...>, const PixelBuffer &result, const Op &op, const Inputs &...inputs) {
  Colour in[sizeof...(Inputs)][kSpan];
  Colour out[kSpan];
  const int32_t width = result.width();
  for (int32_t y = 0; y < result.height(); ++y) {
    for (int32_t x = 0; x < width; x += kSpan) {
      const int32_t n = width - x < kSpan ? width - x : kSpan;
      (inputs.readSpan(x, y, n, in[I]), ...);
      for (int32_t i = 0; i < n; ++i) out[i] = op(in[I][i]...);
      result.writeSpan(x, y, n, out);
    }
  }
}

}  // namespace detail

// result(x, y) = op(input1(x, y), input2(x, y), ...) for every pixel of the
// result; every input has the result's width and height.
template <class Op, class... Inputs>
void combinePixels(const PixelBuffer &result, const Op &op, const Inputs &...inputs) {
  const PixelFormat f = result.format();
  const bool sameStored = g_fastPathsEnabled && ((inputs.format() == f) && ...);
  if (sameStored) {
    switch (f) {
      case PixelFormat::kRgb32: return detail::combineFast<Px32>(result, op, inputs...);
      case PixelFormat::kRgb24: return detail::combineFast<Px24>(result, op, inputs...);
      case PixelFormat::kRgb16: return detail::combineFast<Px16>(result, op, inputs...);
      default: break;
    }
  }
  detail::combineGeneral(std::index_sequence_for<Inputs...>{}, result, op, inputs...);
}

}  // namespace kvt::combine
