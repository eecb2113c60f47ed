// Downsample: every channel of every pixel quantised to a number of levels,
// as if it had only bits_per_channel bits, rounding to the nearest multiple
// of the step (halves upward) and capping at 255.
//
// The quantisation is the same for the three channels, so it is worked out
// once per call into a table of the 256 channel values.
#include "ops/colour/channel_map.h"
#include "ops/colour/colour.h"
#include "ops/op_support.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"
#include "pixels/selection.h"
#include "shell/errors.h"

namespace kvt::colour {
namespace {

using ops::fail;
using ops::writableResultDepth;

struct Quantise {
  uint8_t level[256];

  explicit Quantise(int32_t bitsPerChannel) {
    const uint32_t step = 1u << (8 - bitsPerChannel);
    const uint32_t half = step / 2;
    for (uint32_t c = 0; c < 256; ++c) {
      uint32_t q = (c + half) / step * step;
      level[c] = static_cast<uint8_t>(q > 255 ? 255 : q);
    }
  }
  Colour operator()(Colour c) const { return rgb(level[redOf(c)], level[greenOf(c)], level[blueOf(c)]); }
};

}  // namespace

HostObject Downsample(HostObject pic, int32_t bitsPerChannel) {
  clearLastError();
  if (pic == nullptr) return fail(kSourceNil);
  if (bitsPerChannel < 1 || bitsPerChannel > 8) return fail(kBitsPerChannel);

  PixelBuffer source;
  if (!source.openPicture(pic)) return fail(kSourceLock);
  PixelBuffer result;
  if (!result.create(source.width(), source.height(), writableResultDepth(source))) return fail(kResultLock);

  // The whole picture is processed: a selection of every pixel.
  const Selection everything{0, 0, source.width() - 1, source.height() - 1};
  mapChannels(source, result, everything, Quantise(bitsPerChannel));
  return result.handOver();
}

}  // namespace kvt::colour
