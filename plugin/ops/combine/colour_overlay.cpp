// The colour overlay: every pixel of a selection blended with one colour at
// an opacity, every other pixel copied.
//
// The source keeps weight g = (1 - fraction) × 256 and the colour weight
// f = fraction × 256, each truncated on its own (so f + g can be 255), and
// the three products f × colour channel are formed once per call.
#include "ops/combine/combine.h"
#include "ops/combine/overlay_blend.h"
#include "ops/op_support.h"
#include "pixels/pixel_buffer.h"
#include "pixels/selection.h"
#include "pixels/simd/stores.h"
#include "shell/errors.h"

namespace kvt::combine {
namespace {

using ops::fail;
using ops::writableResultDepth;

struct Tint {
  int32_t g;           // source weight
  int32_t fr, fg, fb;  // colour weight × each colour channel

  // (s × g + f × c) >> 8 on an 8-bit channel; a 5-bit field is first
  // widened to 8 bits and the sum shifted by 3 more.
  template <class Form>
  static int32_t channel(int32_t s, int32_t g, int32_t fc) {
    return ((s << Form::kFieldShift) * g + fc) >> (8 + Form::kFieldShift);
  }
  template <class Form>
  typename Form::Value pixel(typename Form::Value s) const {
    const Channels c = Form::split(s);
    return Form::join({channel<Form>(c.r, g, fr), channel<Form>(c.g, g, fg), channel<Form>(c.b, g, fb)});
  }
};

// The selection tinted, every other pixel copied as stored where source and
// result share a format.
struct TintPicture {
  template <class Tinted>
  static void walk(const PixelBuffer &source, const PixelBuffer &result, const Selection &sel, const Tinted &tinted) {
    const CopyRun copy = copyRunAsStoredFor(source, result);
    walkRows(
        source.width(), source.height(), sel, [&](int32_t x, int32_t y, int32_t n) { copy(source, result, x, y, n); },
        tinted);
  }
  template <class Form>
  static void stored(const PixelBuffer &source, const PixelBuffer &result, const Selection &sel, const Tint &tint) {
    walk(source, result, sel, [&](int32_t x, int32_t y, int32_t n) {
      const uint8_t *s = source.at(x, y);
      uint8_t *d = result.at(x, y);
      for (int32_t i = 0; i < n; ++i, s += Form::kBytes, d += Form::kBytes) Form::store(d, tint.pixel<Form>(Form::load(s)));
    });
  }
  template <class V>
  static void vectored(const PixelBuffer &source, const PixelBuffer &result, const Selection &sel, const Tint &tint) {
    sse2::TintWeights weights{tint.g, tint.fr, tint.fg, tint.fb, {}};
    weights.answerFields();
    const auto kernel = simd::streamsResult(simd::Streaming::kPointwise, result, source) ? V::tintStreamed : V::tint;
    walk(source, result, sel,
         [&](int32_t x, int32_t y, int32_t n) { kernel(source.at(x, y), result.at(x, y), n, weights); });
  }
  static void general(const PixelBuffer &source, const PixelBuffer &result, const Selection &sel, const Tint &tint) {
    walk(source, result, sel, [&](int32_t x, int32_t y, int32_t n) {
      CodecPixels::map(source, result, x, y, n, [&](Colour c, int32_t) { return tint.pixel<ColourForm>(c); });
    });
  }
};

}  // namespace

HostObject CompositeColour(HostObject pic, HostObject rect, uint32_t overlayColour, double overlayFraction) {
  clearLastError();
  if (pic == nullptr) return fail(kSourceNil);
  if (fractionOutOfRange(overlayFraction)) return fail(kOverlayFraction);

  PixelBuffer source;
  Selection sel;
  if (int32_t code = ops::openSelected(source, pic, rect, &sel)) return fail(code);
  PixelBuffer result;
  if (!result.create(source.width(), source.height(), writableResultDepth(source))) return fail(kResultLock);

  const int32_t f = weightOf(overlayFraction);
  const int32_t g = static_cast<int32_t>((1.0 - overlayFraction) * 256.0);
  const Tint tint{g, f * redOf(overlayColour), f * greenOf(overlayColour), f * blueOf(overlayColour)};
  chooseFormLoop<2, TintPicture>(formatKeys(source, result))(source, result, sel, tint);
  return result.handOver();
}

}  // namespace kvt::combine
