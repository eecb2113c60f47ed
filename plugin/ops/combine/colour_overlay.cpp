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

template <class Form>
void tintStoredRun(const PixelBuffer &src, const PixelBuffer &dst, int32_t x, int32_t y, int32_t n,
                   const Tint &tint) {
  const uint8_t *s = src.at(x, y);
  uint8_t *d = dst.at(x, y);
  for (int32_t i = 0; i < n; ++i, s += Form::kBytes, d += Form::kBytes) Form::store(d, tint.pixel<Form>(Form::load(s)));
}

void tintCodecRun(const PixelBuffer &src, const PixelBuffer &dst, int32_t x, int32_t y, int32_t n, const Tint &tint) {
  Colour buf[kSpan];
  for (int32_t done = 0; done < n;) {
    const int32_t m = std::min(kSpan, n - done);
    src.readSpan(x + done, y, m, buf);
    for (int32_t i = 0; i < m; ++i) buf[i] = tint.pixel<ColourForm>(buf[i]);
    dst.writeSpan(x + done, y, m, buf);
    done += m;
  }
}

void tintPicture(const PixelBuffer &source, const PixelBuffer &result, const Selection &sel, const Tint &tint) {
  const CopyRun copy = copyAsStored(source, result);
  auto copyRun = [&](int32_t x, int32_t y, int32_t n) { copy(source, result, x, y, n); };
  auto walk = [&](auto blend) { walkRows(source.width(), source.height(), sel, copyRun, blend); };
  switch (sharedStoredFormat(source, result, result)) {
    case PixelFormat::kRgb32:
      return walk([&](int32_t x, int32_t y, int32_t n) { tintStoredRun<Stored32>(source, result, x, y, n, tint); });
    case PixelFormat::kRgb24:
      return walk([&](int32_t x, int32_t y, int32_t n) { tintStoredRun<Stored24>(source, result, x, y, n, tint); });
    case PixelFormat::kRgb16:
      return walk([&](int32_t x, int32_t y, int32_t n) { tintStoredRun<Stored16>(source, result, x, y, n, tint); });
    default:
      return walk([&](int32_t x, int32_t y, int32_t n) { tintCodecRun(source, result, x, y, n, tint); });
  }
}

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
  tintPicture(source, result, sel, tint);
  return result.handOver();
}

}  // namespace kvt::combine
