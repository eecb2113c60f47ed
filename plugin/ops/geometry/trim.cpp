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
#include "ops/geometry/resize.h"
#include "ops/op_support.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"
#include "shell/errors.h"

namespace kvt::geometry {
namespace {

using ops::fail;

constexpr Colour kWhite = 0xFFFFFF;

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
template <class Px>
void copyRun(const uint8_t *from, uint8_t *to, int32_t n) {
  if constexpr (std::is_same_v<Px, Px16>) {
    const __m128i low = _mm_set1_epi16(0x7FFF);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 2 * i));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 2 * i), _mm_and_si128(v, low));
    }
    copyStored<Px16>(from + 2 * i, to + 2 * i, n - i);
  } else {
    std::memcpy(to, from, static_cast<size_t>(n) * Px::kBytes);
  }
}

// Every pixel of `to` from `from`, result (c, r) taking source
// (left + c, top + r). Sizes come from the buffers themselves, so a mask of
// another size than its picture is still read only inside its rows.
template <class Px>
void fillStored(const PixelBuffer &from, const PixelBuffer &to, const TrimArea &a, Colour frame) {
  const Run cols = inside(a.left, to.width(), from.width());
  const Run rows = inside(a.top, to.height(), from.height());
  const int32_t w = to.width();
  uint8_t framePixel[4];
  Px::write(framePixel, frame);
  auto frameRun = [&](uint8_t *d, int32_t n) {
    for (int32_t i = 0; i < n; ++i, d += Px::kBytes) Px::copy(framePixel, d);
  };
  for (int32_t r = 0; r < to.height(); ++r) {
    uint8_t *d = to.row(r);
    if (r < rows.first || r >= rows.end) {
      frameRun(d, w);
      continue;
    }
    frameRun(d, cols.first);
    if (cols.end > cols.first) {
      const uint8_t *s = from.at(a.left + cols.first, a.top + r);
      copyRun<Px>(s, d + static_cast<intptr_t>(cols.first) * Px::kBytes, cols.end - cols.first);
    }
    frameRun(d + static_cast<intptr_t>(cols.end) * Px::kBytes, w - cols.end);
  }
}

void fillGeneral(const PixelBuffer &from, const PixelBuffer &to, const TrimArea &a, Colour frame) {
  const Run cols = inside(a.left, to.width(), from.width());
  const Run rows = inside(a.top, to.height(), from.height());
  Colour frames[kSpan];
  Colour colours[kSpan];
  for (Colour &c : frames) c = frame;
  auto frameRun = [&](int32_t c, int32_t r, int32_t n) {
    for (; n > 0; c += kSpan, n -= kSpan) to.writeSpan(c, r, std::min(n, kSpan), frames);
  };
  for (int32_t r = 0; r < to.height(); ++r) {
    if (r < rows.first || r >= rows.end) {
      frameRun(0, r, to.width());
      continue;
    }
    frameRun(0, r, cols.first);
    const int32_t y = a.top + r;
    for (int32_t c = cols.first; c < cols.end; c += kSpan) {
      const int32_t n = std::min(cols.end - c, kSpan);
      from.readSpan(a.left + c, y, n, colours);
      to.writeSpan(c, r, n, colours);
    }
    frameRun(cols.end, r, to.width() - cols.end);
  }
}

void fill(const PixelBuffer &from, const PixelBuffer &to, const TrimArea &a, Colour frame) {
  if ((g_fastPathsEnabled && sameStoredRgb(from, to))) {
    switch (from.format()) {
      case PixelFormat::kRgb32: return fillStored<Px32>(from, to, a, frame);
      case PixelFormat::kRgb24: return fillStored<Px24>(from, to, a, frame);
      default: return fillStored<Px16>(from, to, a, frame);
    }
  }
  if (g_fastPathsEnabled && from.format() == PixelFormat::kGrey8 && to.format() == PixelFormat::kGrey8)
    return fillStored<PxGrey8>(from, to, a, frame);
  fillGeneral(from, to, a, frame);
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
  OwnedInstance made(newClientPicture(area.width, area.height, ops::resultDepth(source), false, from->pic != nullptr));
  if (made.get() == nullptr) return fail(kResultLock);
  PixelBuffer result;
  if (!result.openClient(clientPictureData(made.get()))) return fail(kResultLock);

  fill(source, result, area, frameColour & 0xFFFFFF);
  return made.handOver();
}

}  // namespace kvt::geometry
