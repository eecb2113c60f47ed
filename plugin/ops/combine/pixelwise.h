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

#include "pixels/codec.h"
#include "pixels/access.h"
#include "pixels/dispatch.h"
#include "pixels/pixel_buffer.h"

namespace kvt::combine {

// f(y) for every row y of a buffer, in the order its rows lie in memory (a
// bottom-up picture's last row first). Rows of a large picture walked
// against their order in memory cost the hardware's prefetch a new start at
// every row: a 2048² 16-bit add ran about twice as long that way.
template <class F>
void forRowsInMemoryOrder(const PixelBuffer &buffer, F f) {
  const int32_t h = buffer.height();
  if (buffer.rowBytes() < 0) {
    for (int32_t y = h - 1; y >= 0; --y) f(y);
  } else {
    for (int32_t y = 0; y < h; ++y) f(y);
  }
}

template <class Op, class... Inputs>
struct CombinePixels {
  template <class Pixels>
  static void run(const PixelBuffer &result, const Op &op, const Inputs &...inputs) {
    for (int32_t y = 0; y < result.height(); ++y) Pixels::combine(result, 0, y, result.width(), op, inputs...);
  }
};

// result(x, y) = op(input1(x, y), input2(x, y), ...) for every pixel of the
// result; every input has the result's width and height.
template <class Op, class... Inputs>
void combinePixels(const PixelBuffer &result, const Op &op, const Inputs &...inputs) {
  runSameStoredRgb<CombinePixels<Op, Inputs...>>(formatKeys(result, inputs...), result, op, inputs...);
}

template <class Op, class... Inputs>
using CombineKernel = void (*)(const PixelBuffer &result, const Op &op, const Inputs &...inputs);

// The same with an operation's own kernels tried first: rows of the formats
// of the result and of each input, in that order.
template <class Op, class... Inputs, size_t M>
void combinePixelsWith(const FastPathTable<CombineKernel<Op, Inputs...>, 1 + sizeof...(Inputs), M> &own,
                       const PixelBuffer &result, const Op &op, const Inputs &...inputs) {
  using Loop = CombinePixels<Op, Inputs...>;
  static constexpr auto kShared = sameStoredRgbPaths<1 + sizeof...(Inputs), Loop>();
  choosePath(&Loop::template run<CodecPixels>, formatKeys(result, inputs...), own, kShared)(result, op, inputs...);
}

}  // namespace kvt::combine
