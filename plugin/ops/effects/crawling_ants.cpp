// Crawling ants: a copy of a picture with a one-pixel dashed outline along
// the border of a selection, dashes of ant_size pixels in the ant colour
// alternating with gaps of ant_size pixels in the shadow colour. A caller
// that redraws with ant_state raised by one each time makes the dashes crawl.
//
// Two paths start at the top-left corner: the top row then the right
// column, and the left column then the bottom row, each with its own dash
// counter, so the pattern is symmetric about the diagonal. Where runs meet,
// the later run's pixel stays.
//
// The period 2 × ant_size and the counters are 64-bit, so an ant_size near
// the 32-bit limit gives a long dash rather than an overflowed period.
//
// The copy is the whole cost: 16-bit pixels, which lose bit 15 on the way,
// are copied with SSE2 or AVX2 where source and result are both 16 bits,
// and the result of a large call is streamed past the cache at every depth.
#include <cstdint>
#include <cstring>

#include "classes/rectangle.h"
#include "ops/convert/convert_kernels.h"
#include "ops/effects/ants_copy.h"
#include "ops/effects/effects.h"
#include "ops/op_support.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"
#include "pixels/selection.h"
#include "pixels/simd/stores.h"
#include "shell/errors.h"

namespace kvt::effects {
namespace {

using ops::fail;
using ops::writableResultDepth;

// The dash counter of one path: the colour of its next pixel.
struct Dashes {
  int64_t counter;
  int64_t antSize;
  int64_t period;
  Colour ant, shadow;

  Colour next() {
    const Colour c = counter < antSize ? ant : shadow;
    if (--counter < 0) counter = period - 1;
    return c;
  }
};

// The outline, pixel by pixel in the order the runs are drawn. Through
// StoredPixels for the result's stored format, through the codec (a call a
// pixel) otherwise: at 2048² those calls took a fifth of the member's time
// natively and a third in the DLL.
struct DrawOutline {
  template <class Pixels>
  static void run(const PixelBuffer &result, const Selection &sel, Dashes dashes) {
    Dashes second = dashes;
    for (int32_t x = sel.left; x <= sel.right; ++x) Pixels::fill(result, x, sel.top, 1, dashes.next());
    for (int32_t y = sel.top; y <= sel.bottom; ++y) Pixels::fill(result, sel.right, y, 1, dashes.next());
    for (int32_t y = sel.top; y <= sel.bottom; ++y) Pixels::fill(result, sel.left, y, 1, second.next());
    for (int32_t x = sel.left; x <= sel.right; ++x) Pixels::fill(result, x, sel.bottom, 1, second.next());
  }
};

using Copy = void (*)(const PixelBuffer &source, const PixelBuffer &result);

using RowCopy = void (*)(const uint8_t *in, uint8_t *out, int32_t n);

// A large picture is streamed, as the combine family streams its results.
bool streamed(const PixelBuffer &source, const PixelBuffer &result) {
  return simd::streamsResult(simd::Streaming::kPointwise, result, source);
}

// The copy of whole pictures whose rows lie end to end, in the same order,
// on both sides (no bytes between rows, as in most pictures): one run from
// the lowest address up, which the processor fetches ahead of and which
// streams without a head and a tail per row. Streamed from a copy's size:
// at 2048² one run streamed took 0.6–0.7× the time of the rows through the
// cache at 32 bits (32 MB read and written), about as long at 24 bits.
// Units of unitBytes (2 for 16-bit pixels, else 1); n counts them. Nothing
// is done, and false is returned, for other pictures.
template <RowCopy kRun, RowCopy kStreamedRun>
bool copyAsOneRun(const PixelBuffer &source, const PixelBuffer &result, int32_t unitBytes) {
  const int64_t rowBytes = source.rowBytes();
  const int64_t pixelBytes = int64_t{source.width()} * source.bytesPerPixel();
  const int64_t units = pixelBytes * source.height() / unitBytes;
  if (rowBytes != result.rowBytes() || (rowBytes != pixelBytes && rowBytes != -pixelBytes) || units > INT32_MAX)
    return false;
  const int32_t first = rowBytes > 0 ? 0 : source.height() - 1;  // the row at the lowest address
  const RowCopy run = simd::streamsResult(simd::Streaming::kCopies, result, source) ? kStreamedRun : kRun;
  run(source.row(first), result.row(first), static_cast<int32_t>(units));
  return true;
}

// 16-bit rows through kRow, or kStreamedRow for a large result.
template <RowCopy kRow, RowCopy kStreamedRow>
void copy16(const PixelBuffer &source, const PixelBuffer &result) {
  if (copyAsOneRun<kRow, kStreamedRow>(source, result, 2)) return;
  const RowCopy row = streamed(source, result) ? kStreamedRow : kRow;
  for (int32_t y = 0; y < source.height(); ++y) row(source.row(y), result.row(y), source.width());
}

// The shared row copy, through the cache, as one run.
void copyBytesCached(const uint8_t *in, uint8_t *out, int32_t bytes) {
  std::memcpy(out, in, static_cast<size_t>(bytes));
}

// Same-format 32 or 24-bit rows: as stored, through kRow (the shared row
// copy when null) or kStreamedRow for a large result; rows that lie end to
// end through kRun or kStreamedRow as one run.
template <RowCopy kRow, RowCopy kStreamedRow, RowCopy kRun = kRow>
void copyStored(const PixelBuffer &source, const PixelBuffer &result) {
  if (copyAsOneRun<kRun, kStreamedRow>(source, result, 1)) return;
  const bool large = streamed(source, result);
  if (!large && kRow == nullptr) {
    copyConverted(source, result);
    return;
  }
  const RowCopy row = large ? kStreamedRow : kRow;
  const int32_t bytes = source.width() * source.bytesPerPixel();
  for (int32_t y = 0; y < source.height(); ++y) row(source.row(y), result.row(y), bytes);
}

constexpr FastPathTable<Copy, 2, 6> kCopyPaths{{
    {{FormatKey::kRgb16, FormatKey::kRgb16}, copy16<ants::copyFields16Avx2, ants::copyFields16StreamedAvx2>, Isa::kAvx2},
    {{FormatKey::kRgb32, FormatKey::kRgb32}, copyStored<ants::copyBytesAvx2, ants::copyBytesStreamedAvx2>, Isa::kAvx2},
    {{FormatKey::kRgb24, FormatKey::kRgb24}, copyStored<ants::copyBytesAvx2, ants::copyBytesStreamedAvx2>, Isa::kAvx2},
    {{FormatKey::kRgb16, FormatKey::kRgb16}, copy16<convert::kernels::words16From16Sse2, ants::copyFields16StreamedSse2>,
     Isa::kSse2},
    {{FormatKey::kRgb32, FormatKey::kRgb32}, copyStored<nullptr, ants::copyBytesStreamedSse2, copyBytesCached>, Isa::kSse2},
    {{FormatKey::kRgb24, FormatKey::kRgb24}, copyStored<nullptr, ants::copyBytesStreamedSse2, copyBytesCached>, Isa::kSse2},
}};

}  // namespace

HostObject CrawlingAnts(HostObject pic, HostObject rect, uint32_t antColour, uint32_t shadowColour, int32_t antSize,
                        int32_t antState) {
  clearLastError();
  if (pic == nullptr) return fail(kSourceNil);

  PixelBuffer source;
  if (!source.openPicture(pic)) return fail(kSourceLock);
  Selection sel;
  const bool selected = selectionFromRect(rect, source.width(), source.height(), &sel);
  if (!selected) setLastError(kInvalidSelection);
  // The size and state tests run after an empty selection too, and their
  // code replaces kInvalidSelection. A state out of range is only a warning.
  const int64_t period = 2 * int64_t{antSize};
  if (antSize < 1) return fail(kAntSize);
  if (antState < 0 || antState >= period) setLastError(kAntState);
  if (!selected) return nullptr;

  PixelBuffer result;
  if (!result.create(source.width(), source.height(), writableResultDepth(source))) return fail(kResultLock);
  choosePath<Copy>(copyConverted, formatKeys(source, result), kCopyPaths)(source, result);
  // The phase keeps the sign of ant_state, as the C remainder does.
  runSameStoredRgb<DrawOutline>(
      formatKeys(result), result, sel,
      Dashes{antState % period, antSize, period, antColour & 0x00FFFFFFu, shadowColour & 0x00FFFFFFu});
  return result.handOver();
}

}  // namespace kvt::effects
