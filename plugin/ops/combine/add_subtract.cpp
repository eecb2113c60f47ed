// Add and subtract: a picture combined channel by channel with a second
// picture of its size. Both wrap modulo 256 instead of saturating, so
// 200 + 100 gives 44 and 10 − 20 gives 246. Channels are those the codec
// decodes (a 16-bit pixel's 5-bit fields shifted left by 3, an 8-bit pixel's
// colour-table entry); the result is a new picture of the source's size.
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

using RowKernel = void (*)(const uint8_t *, const uint8_t *, uint8_t *, int32_t);

struct Sum {
  static constexpr RowKernel kWords32 = sse2::addWords32, kBytes24 = sse2::addBytes, kFields16 = sse2::addFields16;
  static constexpr RowKernel kWords32Streamed = sse2::addWords32Streamed, kBytes24Streamed = sse2::addBytesStreamed,
                             kFields16Streamed = sse2::addFields16Streamed;
  static constexpr RowKernel kWords32Avx2 = avx2::addWords32, kBytes24Avx2 = avx2::addBytes,
                             kFields16Avx2 = avx2::addFields16;
  static constexpr RowKernel kWords32Avx2Streamed = avx2::addWords32Streamed,
                             kBytes24Avx2Streamed = avx2::addBytesStreamed,
                             kFields16Avx2Streamed = avx2::addFields16Streamed;
  static uint32_t channel(uint32_t a, uint32_t b) { return (a + b) & 0xFF; }
  Colour operator()(Colour a, Colour b) const {
    return (channel(a >> 16 & 0xFF, b >> 16 & 0xFF) << 16) | (channel(a >> 8 & 0xFF, b >> 8 & 0xFF) << 8) |
           channel(a & 0xFF, b & 0xFF);
  }
};

// Unsigned arithmetic wraps: (a − b) mod 256 as a value from 0 to 255.
struct Remainder {
  static constexpr RowKernel kWords32 = sse2::subtractWords32, kBytes24 = sse2::subtractBytes,
                             kFields16 = sse2::subtractFields16;
  static constexpr RowKernel kWords32Streamed = sse2::subtractWords32Streamed,
                             kBytes24Streamed = sse2::subtractBytesStreamed,
                             kFields16Streamed = sse2::subtractFields16Streamed;
  static constexpr RowKernel kWords32Avx2 = avx2::subtractWords32, kBytes24Avx2 = avx2::subtractBytes,
                             kFields16Avx2 = avx2::subtractFields16;
  static constexpr RowKernel kWords32Avx2Streamed = avx2::subtractWords32Streamed,
                             kBytes24Avx2Streamed = avx2::subtractBytesStreamed,
                             kFields16Avx2Streamed = avx2::subtractFields16Streamed;
  static uint32_t channel(uint32_t a, uint32_t b) { return (a - b) & 0xFF; }
  Colour operator()(Colour a, Colour b) const {
    return (channel(a >> 16 & 0xFF, b >> 16 & 0xFF) << 16) | (channel(a >> 8 & 0xFF, b >> 8 & 0xFF) << 8) |
           channel(a & 0xFF, b & 0xFF);
  }
};

// 24 and 32-bit pictures of one format: every stored byte of a row is a
// channel, combined on its own (a loop that vectorises); a 32-bit result's
// top bytes, combined with the rest, are cleared afterwards, for a computed
// colour has top byte 0.
template <class Op>
void combineStoredBytes(const PixelBuffer &result, const Op &, const PixelBuffer &source, const PixelBuffer &other) {
  const int32_t width = result.width();
  const int32_t bytesPerPixel = result.bytesPerPixel();
  const int32_t n = width * bytesPerPixel;
  for (int32_t y = 0; y < result.height(); ++y) {
    const uint8_t *a = source.row(y);
    const uint8_t *b = other.row(y);
    uint8_t *out = result.row(y);
    for (int32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(Op::channel(a[i], b[i]));
    if (bytesPerPixel == 4)
      for (int32_t x = 0; x < width; ++x) Px32::write(out + 4 * x, Px32::read(out + 4 * x) & 0x00FFFFFFu);
  }
}

// Same-format pictures a row at a time through an SSE2 or AVX2 row kernel, the
// streaming one for a large call (pixels/simd/stores.h); units
// is how many of the kernel's units (pixels, or bytes for 24 bits) make a
// pixel. Where the three pictures' rows follow one another with no padding,
// in the same direction, the whole picture is one run from its lowest
// address: the kernel's loop then runs unbroken instead of stopping, and
// paying its head and tail, at every row.
template <class Op, RowKernel kRow, RowKernel kRowStreamed, int32_t kUnits>
void combineRows(const PixelBuffer &result, const Op &, const PixelBuffer &source, const PixelBuffer &other) {
  const int32_t n = result.width() * kUnits;
  const RowKernel row = simd::streamsResult(simd::Streaming::kPointwise, result, source, other) ? kRowStreamed : kRow;
  const int32_t pitch = result.rowBytes(), height = result.height();
  const bool oneRun = source.rowBytes() == pitch && other.rowBytes() == pitch &&
                      (pitch < 0 ? -pitch : pitch) == result.width() * result.bytesPerPixel();
  if (oneRun && height > 0) {
    // n * height units fit: a picture's bytes fit in int32_t, and a unit is at least a byte.
    const int32_t first = pitch < 0 ? height - 1 : 0;
    row(source.row(first), other.row(first), result.row(first), n * height);
    return;
  }
  forRowsInMemoryOrder(result, [&](int32_t y) { row(source.row(y), other.row(y), result.row(y), n); });
}

// The codes of the second picture: nil, cannot be locked, wrong size.
struct SecondCodes {
  int32_t nil, lock, size;
};

template <class Op>
HostObject combineWith(HostObject pic, HostObject second, const SecondCodes &codes, const Op &op) {
  clearLastError();
  if (pic == nullptr) return fail(kSourceNil);
  if (second == nullptr) return fail(codes.nil);

  PixelBuffer source;
  if (!source.openPicture(pic)) return fail(kSourceLock);
  PixelBuffer other;
  if (!other.openPicture(second)) return fail(codes.lock);
  if (other.width() != source.width() || other.height() != source.height()) return fail(codes.size);
  PixelBuffer result;
  if (!result.create(source.width(), source.height(), writableResultDepth(source))) return fail(kResultLock);

  static constexpr FastPathTable<CombineKernel<Op, PixelBuffer, PixelBuffer>, 3, 8> kBytewise{{
      {everyBuffer<3>(FormatKey::kRgb32), combineRows<Op, Op::kWords32Avx2, Op::kWords32Avx2Streamed, 1>, Isa::kAvx2},
      {everyBuffer<3>(FormatKey::kRgb24), combineRows<Op, Op::kBytes24Avx2, Op::kBytes24Avx2Streamed, 3>, Isa::kAvx2},
      {everyBuffer<3>(FormatKey::kRgb16), combineRows<Op, Op::kFields16Avx2, Op::kFields16Avx2Streamed, 1>, Isa::kAvx2},
      {everyBuffer<3>(FormatKey::kRgb32), combineRows<Op, Op::kWords32, Op::kWords32Streamed, 1>, Isa::kSse2},
      {everyBuffer<3>(FormatKey::kRgb24), combineRows<Op, Op::kBytes24, Op::kBytes24Streamed, 3>, Isa::kSse2},
      {everyBuffer<3>(FormatKey::kRgb16), combineRows<Op, Op::kFields16, Op::kFields16Streamed, 1>, Isa::kSse2},
      {everyBuffer<3>(FormatKey::kRgb32), combineStoredBytes<Op>},
      {everyBuffer<3>(FormatKey::kRgb24), combineStoredBytes<Op>},
  }};
  combinePixelsWith(kBytewise, result, op, source, other);
  return result.handOver();
}

}  // namespace

HostObject Add(HostObject pic, HostObject addend) {
  return combineWith(pic, addend, {kAddendNil, kAddendLock, kAddendSize}, Sum{});
}

HostObject Subtract(HostObject pic, HostObject subtractend) {
  return combineWith(pic, subtractend, {kSubtractendNil, kSubtractendLock, kSubtractendSize}, Remainder{});
}

}  // namespace kvt::combine
