// Transition: one frame of a cross-fade from overlay_b (fraction 0) to
// overlay_a (fraction 1) that passes through the picture p on the way, as a
// two-stage blend in which p weighs most at fraction 0.5 and not at all at
// either end.
//
// The two weights are the fraction and its complement scaled by 256 and
// truncated separately, so they may add up to 255: three white pictures at
// 0.3 give 253, not 255. That is the operation's arithmetic, kept as it is.
#include "ops/combine/combine.h"
#include "ops/combine/kernels_avx2.h"
#include "ops/combine/kernels_sse2.h"
#include "ops/combine/pixelwise.h"
#include "ops/op_support.h"
#include "pixels/pixel_buffer.h"
#include "pixels/simd/stores.h"
#include "shell/errors.h"

namespace kvt::combine {
namespace {

using ops::fail;
using ops::writableResultDepth;

// The frame's formula for each channel with values s (p), a and b, weights
// fa and fb from 0 to 256, every shift truncating:
//   t1 = (fa × s + fb × b) >> 8
//   t2 = (fb × s + fa × a) >> 8
//   result = (t1 × fb + t2 × fa) >> 8
// Since fa + fb ≤ 256, every sum is at most 256 × 255 < 2^16. Red and blue
// therefore go through it together, in two 16-bit lanes of one 32-bit word
// (0x00RR00BB, neither lane carrying into the other), and green on its own
// at bits 8 to 23; each masking after a shift keeps exactly the truncated
// lane values, so the word arithmetic gives the channel formula's numbers.
struct Frame {
  uint32_t fa, fb;

  static uint32_t stage(uint32_t w1, uint32_t x1, uint32_t w2, uint32_t x2, uint32_t lanes) {
    return ((w1 * x1 + w2 * x2) >> 8) & lanes;
  }
  static uint32_t lanes(uint32_t fa, uint32_t fb, Colour s, Colour a, Colour b, uint32_t mask) {
    const uint32_t t1 = stage(fa, s & mask, fb, b & mask, mask);
    const uint32_t t2 = stage(fb, s & mask, fa, a & mask, mask);
    return stage(fb, t1, fa, t2, mask);
  }
  Colour operator()(Colour s, Colour a, Colour b) const {
    return lanes(fa, fb, s, a, b, 0x00FF00FFu) | lanes(fa, fb, s, a, b, 0x0000FF00u);
  }
};

// Stored bytes one by one, each a channel: the formula on 16-bit values,
// which hold every term (at most 256 × 255), so the loop vectorises.
void frameBytes(const Frame &f, const uint8_t *s, const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n) {
  const uint16_t fa = static_cast<uint16_t>(f.fa), fb = static_cast<uint16_t>(f.fb);
  for (int32_t i = 0; i < n; ++i) {
    const uint16_t t1 = static_cast<uint16_t>(fa * s[i] + fb * b[i]) >> 8;
    const uint16_t t2 = static_cast<uint16_t>(fb * s[i] + fa * a[i]) >> 8;
    out[i] = static_cast<uint8_t>(static_cast<uint16_t>(t1 * fb + t2 * fa) >> 8);
  }
}

// 32-bit pictures: whole rows as bytes; the top byte goes through the byte formula with the
// channels and is cleared afterwards, for a computed colour has top byte 0.
void frame32(const PixelBuffer &out, const Frame &f, const PixelBuffer &s, const PixelBuffer &a, const PixelBuffer &b) {
  const int32_t w = out.width();
  for (int32_t y = 0; y < out.height(); ++y) {
    uint8_t *o = out.row(y);
    frameBytes(f, s.row(y), a.row(y), b.row(y), o, 4 * w);
    for (int32_t x = 0; x < w; ++x) Px32::write(o + 4 * x, Px32::read(o + 4 * x) & 0x00FFFFFFu);
  }
}

// 24-bit pictures: every stored byte of a row is a channel.
void frame24(const PixelBuffer &out, const Frame &f, const PixelBuffer &s, const PixelBuffer &a, const PixelBuffer &b) {
  for (int32_t y = 0; y < out.height(); ++y) frameBytes(f, s.row(y), a.row(y), b.row(y), out.row(y), 3 * out.width());
}

// 16-bit pictures: 5-bit fields shifted left by 3 into bytes, the byte formula, each
// result byte shifted right by 3 into its field; bit 15 is 0. A row goes
// through in spans whose fields are widened into planes on the stack (blue,
// then green, then red, n bytes each), which keeps every loop vectorisable.
void expand16(const uint8_t *p, int32_t n, uint8_t *planes) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t v = Px16::load(p + 2 * i);
    planes[i] = static_cast<uint8_t>((v & 31) << 3);
    planes[n + i] = static_cast<uint8_t>(((v >> 5) & 31) << 3);
    planes[2 * n + i] = static_cast<uint8_t>(((v >> 10) & 31) << 3);
  }
}

void pack16(const uint8_t *planes, int32_t n, uint8_t *p) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t v = ((planes[2 * n + i] >> 3) << 10) | ((planes[n + i] >> 3) << 5) | (planes[i] >> 3);
    Px16::store(p + 2 * i, static_cast<uint16_t>(v));
  }
}

void frame16(const PixelBuffer &out, const Frame &f, const PixelBuffer &s, const PixelBuffer &a, const PixelBuffer &b) {
  uint8_t sp[3 * kSpan], ap[3 * kSpan], bp[3 * kSpan], op[3 * kSpan];
  const int32_t w = out.width();
  for (int32_t y = 0; y < out.height(); ++y) {
    for (int32_t x = 0; x < w; x += kSpan) {
      const int32_t n = w - x < kSpan ? w - x : kSpan;
      expand16(s.at(x, y), n, sp);
      expand16(a.at(x, y), n, ap);
      expand16(b.at(x, y), n, bp);
      frameBytes(f, sp, ap, bp, op, 3 * n);
      pack16(op, n, out.at(x, y));
    }
  }
}

// Same-format pictures a row at a time through an SSE2 or AVX2 row kernel (units
// per pixel: 1, or 3 bytes for 24 bits).
using FrameRow = void (*)(uint32_t, uint32_t, const uint8_t *, const uint8_t *, const uint8_t *, uint8_t *, int32_t);

// The result of a large call is streamed past the cache (pixels/simd/stores.h).
template <FrameRow kRow, FrameRow kRowStreamed, int32_t kUnits>
void frameRows(const PixelBuffer &out, const Frame &f, const PixelBuffer &s, const PixelBuffer &a,
               const PixelBuffer &b) {
  const int32_t n = out.width() * kUnits;
  const FrameRow row = simd::streamsResult(simd::Streaming::kPointwise, out, s, a, b) ? kRowStreamed : kRow;
  forRowsInMemoryOrder(out, [&](int32_t y) { row(f.fa, f.fb, s.row(y), a.row(y), b.row(y), out.row(y), n); });
}

}  // namespace

HostObject Transition(HostObject pic, HostObject overlayA, HostObject overlayB, double overlayAFraction) {
  clearLastError();
  if (pic == nullptr) return fail(kSourceNil);
  if (overlayA == nullptr || overlayB == nullptr) return fail(kOverlayNil);
  // Both ends are allowed; NaN lies outside the range.
  if (!(overlayAFraction >= 0.0 && overlayAFraction <= 1.0)) return fail(kOverlayFraction);

  PixelBuffer source;
  if (!source.openPicture(pic)) return fail(kSourceLock);
  PixelBuffer a;
  if (!a.openPicture(overlayA)) return fail(kOverlayLock);
  PixelBuffer b;
  if (!b.openPicture(overlayB)) return fail(kOverlayLock);
  if (!sameSize(source, a) || !sameSize(source, b)) return fail(kOverlaySize);
  // The fraction lies in 0 to 1, so both products lie in 0 to 256.
  const Frame frame{static_cast<uint32_t>(overlayAFraction * 256.0),
                    static_cast<uint32_t>((1.0 - overlayAFraction) * 256.0)};
  PixelBuffer result;
  if (!result.create(source.width(), source.height(), writableResultDepth(source))) return fail(kResultLock);

  static constexpr FastPathTable<CombineKernel<Frame, PixelBuffer, PixelBuffer, PixelBuffer>, 4, 9> kBytewise{{
      {everyBuffer<4>(FormatKey::kRgb32), frameRows<avx2::frameWords32, avx2::frameWords32Streamed, 1>, Isa::kAvx2},
      {everyBuffer<4>(FormatKey::kRgb24), frameRows<avx2::frameBytes, avx2::frameBytesStreamed, 3>, Isa::kAvx2},
      {everyBuffer<4>(FormatKey::kRgb16), frameRows<avx2::frameFields16, avx2::frameFields16Streamed, 1>, Isa::kAvx2},
      {everyBuffer<4>(FormatKey::kRgb32), frameRows<sse2::frameWords32, sse2::frameWords32Streamed, 1>, Isa::kSse2},
      {everyBuffer<4>(FormatKey::kRgb24), frameRows<sse2::frameBytes, sse2::frameBytesStreamed, 3>, Isa::kSse2},
      {everyBuffer<4>(FormatKey::kRgb16), frameRows<sse2::frameFields16, sse2::frameFields16Streamed, 1>, Isa::kSse2},
      {everyBuffer<4>(FormatKey::kRgb32), frame32},
      {everyBuffer<4>(FormatKey::kRgb24), frame24},
      {everyBuffer<4>(FormatKey::kRgb16), frame16},
  }};
  combinePixelsWith(kBytewise, result, frame, source, a, b);
  return result.handOver();
}

}  // namespace kvt::combine
