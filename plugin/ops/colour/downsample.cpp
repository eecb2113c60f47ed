// Downsample: every channel of every pixel quantised to a number of levels,
// as if it had only bits_per_channel bits, rounding to the nearest multiple
// of the step (halves upward) and capping at 255.
//
// The quantisation is the same for the three channels, so it is worked out
// once per call into a table of the 256 channel values.
#include <emmintrin.h>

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
  uint32_t step, half;

  explicit Quantise(int32_t bitsPerChannel) : step(1u << (8 - bitsPerChannel)), half(step / 2) {
    for (uint32_t c = 0; c < 256; ++c) {
      uint32_t q = (c + half) / step * step;
      level[c] = static_cast<uint8_t>(q > 255 ? 255 : q);
    }
  }
  Colour operator()(Colour c) const { return rgb(level[redOf(c)], level[greenOf(c)], level[blueOf(c)]); }
};

// The quantisation on sixteen channels at a time in SSE2: c + half
// saturated at 255 and cut to a multiple of the step, and 255 wherever
// c + half passes 255 (c above 255 − half). The fourth byte of a 32-bit
// pixel is cleared.
struct QuantiseVectors {
  __m128i half, cut, limit, keep;
  explicit QuantiseVectors(const Quantise &q, int32_t period)
      : half(_mm_set1_epi8(static_cast<char>(q.half))),
        cut(_mm_set1_epi8(static_cast<char>(~(q.step - 1)))),
        limit(_mm_set1_epi8(static_cast<char>(255 - q.half))),
        keep(period == 4 ? _mm_set1_epi32(0x00FFFFFF) : _mm_set1_epi32(-1)) {}
  __m128i block(__m128i c) const {
    const __m128i cutDown = _mm_and_si128(_mm_adds_epu8(c, half), cut);
    const __m128i within = _mm_cmpeq_epi8(_mm_subs_epu8(c, limit), _mm_setzero_si128());
    return _mm_and_si128(_mm_or_si128(cutDown, _mm_andnot_si128(within, _mm_set1_epi8(-1))), keep);
  }
  template <class Px>
  void row(const uint8_t *s, uint8_t *d, int32_t n) const {
    simd::blockwise<16>(s, d, n * Px::kBytes,
                        [&](const uint8_t *in, uint8_t *out) { simd::store(out, block(simd::load(in))); });
  }
};

template <class Px>
void quantiseKernel(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Quantise &q) {
  const QuantiseVectors vectors(q, Px::kBytes == 3 ? 3 : 4);
  walkStored<Px, CopyThroughCodec>(src, dst, sel, false,
                                   [&](const uint8_t *s, uint8_t *d, int32_t n) { vectors.row<Px>(s, d, n); });
}

constexpr FastPathTable<ChannelKernels<Quantise>::Fn, 2, 2> kQuantiseKernels{{
    {everyBuffer<2>(FormatKey::kRgb32), &quantiseKernel<Px32>, Isa::kSse2},
    {everyBuffer<2>(FormatKey::kRgb24), &quantiseKernel<Px24>, Isa::kSse2},
}};

// With AVX-512 the levels are looked up by permutes, ahead of the SSE2
// arithmetic (measured faster at 24 bits, no slower at 32, in both builds).
constexpr auto kQuantisePermutes = ChannelKernels<Quantise>::permutes<CopyThroughCodec, false>();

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
  mapChannels(source, result, everything, Quantise(bitsPerChannel), kQuantisePermutes, kQuantiseKernels);
  return result.handOver();
}

}  // namespace kvt::colour
