// Trim: a rectangle cut out of a picture or a client picture. The rectangle
// may reach beyond the picture on any side; the result always has its size,
// and result pixels whose source position lies outside the picture take the
// frame colour (white in a mask).
//
// Same-depth 32, 24 and 16-bit pictures and 8-bit masks copy their stored
// pixels (a 32-bit pixel keeps its top byte, a 16-bit one loses bit 15, as
// the codec would have it); everything else goes through the codec.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "classes/client_picture.h"
#include "classes/rectangle.h"
#include "ops/effects/ants_copy.h"
#include "ops/geometry/flip_rows.h"
#include "ops/geometry/geometry.h"
#include "ops/op_support.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"
#include "pixels/simd/stores.h"
#include "shell/errors.h"
#include "shell/host_api.h"

namespace kvt::geometry {
namespace {

using ops::fail;

struct TrimArea {
  int32_t left, top, width, height;
};

// The trim rectangle, or the whole picture for nil. False when it has no
// width or no height (right < left or bottom < top), wherever it lies.
bool trimArea(HostObject rect, int32_t width, int32_t height, TrimArea *area) {
  const RectangleRecord *r = rectangleData(rect);
  *area = r != nullptr ? TrimArea{r->left, r->top, r->width, r->height} : TrimArea{0, 0, width, height};
  return area->width >= 1 && area->height >= 1;
}

// The result positions i in 0..count-1 whose source position start + i lies
// in 0..limit-1: the run first..end-1. Computed wide, since start + i may
// pass the 32-bit range.
struct Run {
  int32_t first, end;
};

Run inside(int32_t start, int32_t count, int32_t limit) {
  const int64_t first = std::clamp<int64_t>(-int64_t{start}, 0, count);
  const int64_t end = std::clamp<int64_t>(int64_t{limit} - start, first, count);
  return Run{static_cast<int32_t>(first), static_cast<int32_t>(end)};
}

// n stored pixels copied as the codec reads and writes them back: whole
// 32, 24 and 8-bit pixels byte for byte, 16-bit words without bit 15,
// eight at a time.
template <class Px, bool kStream>
void copyRun(const uint8_t *from, uint8_t *to, int32_t n) {
  if constexpr (std::is_same_v<Px, Px16> && kStream) {
    copyWordsStreamed(from, to, n);
  } else if constexpr (std::is_same_v<Px, Px16>) {
    const __m128i low = _mm_set1_epi16(0x7FFF);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 2 * i));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 2 * i), _mm_and_si128(v, low));
    }
    copyStored<Px16>(from + 2 * i, to + 2 * i, n - i);
  } else if constexpr (kStream) {
    copyBytesStreamed(from, to, static_cast<size_t>(n) * Px::kBytes);
  } else {
    std::memcpy(to, from, static_cast<size_t>(n) * Px::kBytes);
  }
}

// Every pixel of `to` from `from`, result (c, r) taking source
// (left + c, top + r), each row's covered run copied by copy(from, to, n).
// Sizes come from the buffers themselves, so a mask of another size than
// its picture is still read only inside its rows.
template <class Px, class Copy>
void fillRows(const PixelBuffer &from, const PixelBuffer &to, const TrimArea &a, Colour frame, Copy copy) {
  const Run cols = inside(a.left, to.width(), from.width());
  const Run rows = inside(a.top, to.height(), from.height());
  const int32_t w = to.width();
  for (int32_t r = 0; r < to.height(); ++r) {
    if (r < rows.first || r >= rows.end) {
      StoredPixels<Px>::fill(to, 0, r, w, frame);
      continue;
    }
    StoredPixels<Px>::fill(to, 0, r, cols.first, frame);
    if (cols.end > cols.first) {
      copy(from.at(a.left + cols.first, a.top + r), to.at(cols.first, r), cols.end - cols.first);
    }
    StoredPixels<Px>::fill(to, cols.end, r, w - cols.end, frame);
  }
}

// Large results stream their copies: 16-bit pixels always (vector stores
// through the caches read each line they fill first), whole pixels where
// memcpy is the slower way (kStreamedWholePixels). The frame fills go
// through the caches.
template <class Px>
void fillStored(const PixelBuffer &from, const PixelBuffer &to, const TrimArea &a, Colour frame) {
  constexpr bool kStreams = std::is_same_v<Px, Px16> || kStreamedWholePixels;
  // The copy reads at most as many bytes as the result holds: counted as a
  // flip's, which reads all it writes.
  if (kStreams && simd::streamsResult(simd::Streaming::kCopies, to, to)) {
    fillRows<Px>(from, to, a, frame, copyRun<Px, true>);
    simd::endStreamed();  // the streamed stores seen before anything after the trim
    return;
  }
  fillRows<Px>(from, to, a, frame, copyRun<Px, false>);
}

// With AVX2, results past what the cache holds between calls copy whole
// pixels with 32-byte streamed stores: at 4096² they took 0.5–0.8× the time
// of the 16-byte streamed copy in the DLL under Wine and 0.8–0.9× that of
// memcpy natively (the machine's 16-byte streamed stores are the slow
// kind). Below that size the copies stay as above, which measured faster
// there. The streamed rows are shared with the crawling ants' copy.
template <class Px>
void fillStoredAvx2(const PixelBuffer &from, const PixelBuffer &to, const TrimArea &a, Colour frame) {
  if (!simd::streamsResult(simd::Streaming::kPointwise, to, to)) return fillStored<Px>(from, to, a, frame);
  fillRows<Px>(from, to, a, frame, [](const uint8_t *in, uint8_t *out, int32_t n) {
    effects::ants::copyBytesStreamedAvx2(in, out, n * Px::kBytes);
  });
}

void fillGeneral(const PixelBuffer &from, const PixelBuffer &to, const TrimArea &a, Colour frame) {
  const Run cols = inside(a.left, to.width(), from.width());
  const Run rows = inside(a.top, to.height(), from.height());
  Colour colours[kSpan];
  for (int32_t r = 0; r < to.height(); ++r) {
    if (r < rows.first || r >= rows.end) {
      CodecPixels::fill(to, 0, r, to.width(), frame);
      continue;
    }
    CodecPixels::fill(to, 0, r, cols.first, frame);
    const int32_t y = a.top + r;
    for (int32_t c = cols.first; c < cols.end; c += kSpan) {
      const int32_t n = std::min(cols.end - c, kSpan);
      from.readSpan(a.left + c, y, n, colours);
      to.writeSpan(c, r, n, colours);
    }
    CodecPixels::fill(to, cols.end, r, to.width() - cols.end, frame);
  }
}

using Fill = void (*)(const PixelBuffer &, const PixelBuffer &, const TrimArea &, Colour);

// Same-depth 32, 24 and 16-bit pictures and 8-bit masks copy stored pixels
// (large 32 and 24-bit ones with AVX2 where the processor has it).
constexpr FastPathTable<Fill, 2, 6> kFillPaths{{
    {everyBuffer<2>(FormatKey::kRgb32), fillStoredAvx2<Px32>, Isa::kAvx2},
    {everyBuffer<2>(FormatKey::kRgb24), fillStoredAvx2<Px24>, Isa::kAvx2},
    {everyBuffer<2>(FormatKey::kRgb32), fillStored<Px32>},
    {everyBuffer<2>(FormatKey::kRgb24), fillStored<Px24>},
    {everyBuffer<2>(FormatKey::kRgb16), fillStored<Px16>},
    {everyBuffer<2>(FormatKey::kGrey8), fillStored<PxGrey8>},
}};

void fill(const PixelBuffer &from, const PixelBuffer &to, const TrimArea &a, Colour frame) {
  choosePath<Fill>(fillGeneral, formatKeys(from, to), kFillPaths)(from, to, a, frame);
}

}  // namespace

HostObject Trim(HostObject pic, HostObject trimRect, uint32_t frameColour) {
  clearLastError();
  if (pic == nullptr) return fail(kSourceNil);

  PixelBuffer source;
  if (!source.openPicture(pic)) return fail(kSourceLock);
  TrimArea area;
  if (!trimArea(trimRect, source.width(), source.height(), &area)) return fail(kInvalidTrimArea);
  PixelBuffer result;
  if (!result.create(area.width, area.height, ops::resultDepth(source))) return fail(kResultLock);

  fill(source, result, area, frameColour & 0xFFFFFF);
  if (PixelBuffer::hasMask(pic)) {
    // A mask that cannot be opened is left out, without a code.
    PixelBuffer sourceMask, resultMask;
    if (sourceMask.openPictureMask(pic) && resultMask.openPictureMask(result.picture()))
      fill(sourceMask, resultMask, area, kWhite);
  }
  return result.handOver();
}

HostObject TrimClient(HostObject cp, HostObject trimRect, uint32_t frameColour) {
  clearLastError();
  if (cp == nullptr) return fail(kSourceNil);

  const ClientPictureRecord *from = clientPictureData(cp);
  PixelBuffer source;
  if (!source.openClient(from)) return fail(kSourceLock);
  TrimArea area;
  if (!trimArea(trimRect, source.width(), source.height(), &area)) return fail(kInvalidTrimArea);
  // The result takes the source's form: a wrapped host picture for a
  // wrapped picture, a plugin buffer for a buffer. It has no mask.
  host::Owned made(newClientPicture(area.width, area.height, ops::resultDepth(source), false, from->pic != nullptr));
  if (made.get() == nullptr) return fail(kResultLock);
  PixelBuffer result;
  if (!result.openClient(clientPictureData(made.get()))) return fail(kResultLock);

  fill(source, result, area, frameColour & 0xFFFFFF);
  return made.handOver();
}

}  // namespace kvt::geometry
