// Pixelate: a copy of a picture whose selected area is painted in square
// blocks of N × N pixels, each in the average colour of its pixels.
//
// Blocks are aligned to the selection's top-left corner. A block starts
// wherever its corner lies inside the selection and covers its whole square
// as far as the picture reaches, so blocks of the last columns and rows may
// reach up to N − 1 pixels beyond the selection. Averages are taken over the
// pixels as the result stores them (a 16-bit result's 5-bit channels), the
// sums in 64 bits so that a block of any size averages exactly, and every
// corner step is taken in 64 bits, whatever N.
#include <algorithm>
#include <cstdint>

#include "ops/effects/effects.h"
#include "ops/op_support.h"
#include "pixels/codec.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"
#include "pixels/selection.h"
#include "shell/errors.h"

namespace kvt::effects {
namespace {

using ops::fail;
using ops::writableResultDepth;

// A block: columns x0 to x1 − 1, rows y0 to y1 − 1, all inside the picture.
struct Block {
  int32_t x0, y0, x1, y1;
};

struct ChannelSums {
  uint64_t r = 0, g = 0, b = 0;
  void add(Colour c) {
    r += static_cast<uint32_t>(redOf(c));
    g += static_cast<uint32_t>(greenOf(c));
    b += static_cast<uint32_t>(blueOf(c));
  }
  // Each average truncated; the top byte of the colour is 0.
  Colour average(const Block &k) const {
    const uint64_t count = uint64_t(k.x1 - k.x0) * uint64_t(k.y1 - k.y0);
    return rgb(static_cast<int32_t>(r / count), static_cast<int32_t>(g / count), static_cast<int32_t>(b / count));
  }
};

// Every pixel of the block painted with the block's average colour.
struct PaintBlock {
  template <class Pixels>
  static void run(const PixelBuffer &result, const Block &k) {
    const int32_t n = k.x1 - k.x0;
    ChannelSums sums;
    auto add = [&](Colour c) { sums.add(c); };
    for (int32_t y = k.y0; y < k.y1; ++y) Pixels::visit(result, k.x0, y, n, add);
    const Colour average = sums.average(k);
    for (int32_t y = k.y0; y < k.y1; ++y) Pixels::fill(result, k.x0, y, n, average);
  }
};

// The end (exclusive) of a block starting at `start`, cut at the picture's
// edge `limit`.
int32_t blockEnd(int32_t start, int32_t n, int32_t limit) {
  return static_cast<int32_t>(std::min<int64_t>(int64_t{start} + n, limit));
}

}  // namespace

HostObject Pixelate(HostObject pic, HostObject rect, int32_t pixelation) {
  clearLastError();
  if (pic == nullptr) return fail(kSourceNil);

  PixelBuffer source;
  Selection sel;
  if (int32_t code = ops::openSelected(source, pic, rect, &sel)) return fail(code);
  if (pixelation < 1) return fail(kPixelation);
  PixelBuffer result;
  if (!result.create(source.width(), source.height(), writableResultDepth(source))) return fail(kResultLock);

  copyConverted(source, result);
  const auto paint = chooseSameStoredRgb<PaintBlock>(formatKeys(result));
  const int32_t width = result.width(), height = result.height();
  // A next corner beyond the selection (or the 32-bit range) ends its loop.
  for (int64_t y0 = sel.top; y0 <= sel.bottom; y0 += pixelation) {
    const int32_t top = static_cast<int32_t>(y0);
    const int32_t bottom = blockEnd(top, pixelation, height);
    for (int64_t x0 = sel.left; x0 <= sel.right; x0 += pixelation) {
      const int32_t left = static_cast<int32_t>(x0);
      paint(result, Block{left, top, blockEnd(left, pixelation, width), bottom});
    }
  }
  return result.handOver();
}

}  // namespace kvt::effects
