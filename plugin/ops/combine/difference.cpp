// Difference and compare: where two pictures differ, and whether they agree
// inside a selection.
//
// The difference map covers both pictures: white where their colours are
// equal as whole decoded 32-bit values (a 32-bit pixel's top byte counts),
// red where they differ, pale blue outside the first picture and pale green
// inside it but outside the second. It reports failure by nil alone and
// leaves the last error as it was.
//
// Compare looks at red, green and blue only, and answers false for pictures
// of another size or depth without recording a code; it stops at the first
// difference.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "classes/rectangle.h"
#include "ops/combine/combine.h"
#include "ops/combine/difference_avx512.h"
#include "ops/combine/kernels_avx2.h"
#include "ops/combine/kernels_sse2.h"
#include "pixels/codec.h"
#include "pixels/access.h"
#include "pixels/dispatch.h"
#include "pixels/pixel_buffer.h"
#include "pixels/selection.h"
#include "pixels/simd/stores.h"
#include "shell/errors.h"

namespace kvt::combine {
namespace {

constexpr Colour kEqual = 0xFFFFFF;
constexpr Colour kDiffer = 0xFF0000;
constexpr Colour kOutsideFirst = 0xDDDDFF;
constexpr Colour kOutsideSecond = 0xDDFFDD;
constexpr Colour kRgbBits = 0x00FFFFFF;

// --- the difference map ---

// n pixels of row y from column 0 of both pictures compared as decoded
// colours, written to the map as white or red.
template <class Px>
void markRunStored(const PixelBuffer &a, const PixelBuffer &b, const PixelBuffer &map, int32_t y, int32_t n) {
  const uint8_t *pa = a.row(y);
  const uint8_t *pb = b.row(y);
  uint8_t *out = map.row(y);
  for (int32_t x = 0; x < n; ++x, pa += Px::kBytes, pb += Px::kBytes, out += Px32::kBytes)
    Px32::write(out, Px::read(pa) == Px::read(pb) ? kEqual : kDiffer);
}

void markRunGeneral(const PixelBuffer &a, const PixelBuffer &b, const PixelBuffer &map, int32_t y, int32_t n) {
  Colour ca[kSpan], cb[kSpan], out[kSpan];
  for (int32_t x = 0; x < n; x += kSpan) {
    const int32_t m = n - x < kSpan ? n - x : kSpan;
    a.readSpan(x, y, m, ca);
    b.readSpan(x, y, m, cb);
    for (int32_t i = 0; i < m; ++i) out[i] = ca[i] == cb[i] ? kEqual : kDiffer;
    map.writeSpan(x, y, m, out);
  }
}

using MarkRun = void (*)(const PixelBuffer &, const PixelBuffer &, const PixelBuffer &, int32_t, int32_t);
using MarkRow = void (*)(const uint8_t *, const uint8_t *, uint8_t *, int32_t);

// A map of a large call is streamed past the cache (pixels/simd/stores.h).
template <MarkRow kMark, MarkRow kMarkStreamed>
void markRunVector(const PixelBuffer &a, const PixelBuffer &b, const PixelBuffer &map, int32_t y, int32_t n) {
  (simd::streamsResult(simd::Streaming::kPointwise, map, a, b) ? kMarkStreamed : kMark)(a.row(y), b.row(y), map.row(y), n);
}

// The stored loops write the map's words directly, so they need a 32-bit map.
MarkRun chooseMarkRun(const PixelBuffer &a, const PixelBuffer &b, const PixelBuffer &map) {
  static constexpr FastPathTable<MarkRun, 3, 9> kPaths{{
      {{FormatKey::kRgb32, FormatKey::kRgb32, FormatKey::kRgb32}, markRunVector<avx2::markWords32, avx2::markWords32Streamed>, Isa::kAvx2},
      {{FormatKey::kRgb24, FormatKey::kRgb24, FormatKey::kRgb32},
       markRunVector<avx2::markBytes24, avx2::markBytes24Streamed>,
       Isa::kAvx2},
      {{FormatKey::kRgb16, FormatKey::kRgb16, FormatKey::kRgb32}, markRunVector<avx2::markFields16, avx2::markFields16Streamed>, Isa::kAvx2},
      {{FormatKey::kRgb32, FormatKey::kRgb32, FormatKey::kRgb32}, markRunVector<sse2::markWords32, sse2::markWords32Streamed>, Isa::kSse2},
      {{FormatKey::kRgb24, FormatKey::kRgb24, FormatKey::kRgb32}, markRunVector<sse2::markBytes24, sse2::markBytes24Streamed>, Isa::kSse2},
      {{FormatKey::kRgb16, FormatKey::kRgb16, FormatKey::kRgb32}, markRunVector<sse2::markFields16, sse2::markFields16Streamed>, Isa::kSse2},
      {{FormatKey::kRgb32, FormatKey::kRgb32, FormatKey::kRgb32}, markRunStored<Px32>},
      {{FormatKey::kRgb24, FormatKey::kRgb24, FormatKey::kRgb32}, markRunStored<Px24>},
      {{FormatKey::kRgb16, FormatKey::kRgb16, FormatKey::kRgb32}, markRunStored<Px16>},
  }};
  return choosePath(markRunGeneral, formatKeys(a, b, map), kPaths);
}

// --- compare ---

template <class Px>
bool sameColoursStored(const PixelBuffer &a, const PixelBuffer &b, const Selection &sel) {
  const int32_t n = sel.right - sel.left + 1;
  for (int32_t y = sel.top; y <= sel.bottom; ++y) {
    const uint8_t *pa = a.at(sel.left, y);
    const uint8_t *pb = b.at(sel.left, y);
    for (int32_t i = 0; i < n; ++i, pa += Px::kBytes, pb += Px::kBytes)
      if (((Px::read(pa) ^ Px::read(pb)) & kRgbBits) != 0) return false;
  }
  return true;
}

// The same a row at a time over the stored values: whole stored words
// where the format allows (a 24-bit pixel is nothing but its three colour
// bytes, so its rows compare as bytes).
using SameRow = bool (*)(const uint8_t *, const uint8_t *, int32_t);

bool sameBytes24(const uint8_t *a, const uint8_t *b, int32_t n) {
  return std::memcmp(a, b, static_cast<size_t>(n) * 3) == 0;
}

using SameBytes = bool (*)(const uint8_t *, const uint8_t *, int32_t);

template <SameBytes kSame>
bool sameBytes24With(const uint8_t *a, const uint8_t *b, int32_t n) {
  return kSame(a, b, 3 * n);
}

template <SameRow kSame>
bool sameColoursByRow(const PixelBuffer &a, const PixelBuffer &b, const Selection &sel) {
  const int32_t n = sel.right - sel.left + 1;
  // Whole rows without padding, laid out alike in both pictures, follow
  // one another in memory: one run, as memcmp would see it.
  if (n == a.width() && a.rowBytes() == b.rowBytes() && int64_t{a.rowBytes()} == int64_t{n} * a.bytesPerPixel())
    return kSame(a.row(sel.top), b.row(sel.top), n * (sel.bottom - sel.top + 1));
  for (int32_t y = sel.top; y <= sel.bottom; ++y)
    if (!kSame(a.at(sel.left, y), b.at(sel.left, y), n)) return false;
  return true;
}

bool sameColoursGeneral(const PixelBuffer &a, const PixelBuffer &b, const Selection &sel) {
  Colour ca[kSpan], cb[kSpan];
  for (int32_t y = sel.top; y <= sel.bottom; ++y) {
    for (int32_t x = sel.left; x <= sel.right; x += kSpan) {
      const int32_t m = sel.right - x + 1 < kSpan ? sel.right - x + 1 : kSpan;
      a.readSpan(x, y, m, ca);
      b.readSpan(x, y, m, cb);
      for (int32_t i = 0; i < m; ++i)
        if (((ca[i] ^ cb[i]) & kRgbBits) != 0) return false;
    }
  }
  return true;
}

// Whether red, green and blue agree at every selected pixel; an empty
// selection has nothing that differs.
bool sameColours(const PixelBuffer &a, const PixelBuffer &b, const Selection &sel) {
  if (sel.left > sel.right || sel.top > sel.bottom) return true;
  using SameColours = bool (*)(const PixelBuffer &, const PixelBuffer &, const Selection &);
  static constexpr FastPathTable<SameColours, 2, 13> kPaths{{
      {everyBuffer<2>(FormatKey::kRgb32), sameColoursByRow<avx512::sameRgbWords32>, Isa::kAvx512},
      {everyBuffer<2>(FormatKey::kRgb24), sameColoursByRow<sameBytes24With<avx512::sameBytes>>, Isa::kAvx512},
      {everyBuffer<2>(FormatKey::kRgb16), sameColoursByRow<avx512::sameRgbFields16>, Isa::kAvx512},
      {everyBuffer<2>(FormatKey::kRgb32), sameColoursByRow<avx2::sameRgbWords32>, Isa::kAvx2},
      {everyBuffer<2>(FormatKey::kRgb24), sameColoursByRow<sameBytes24With<avx2::sameBytes>>, Isa::kAvx2},
      {everyBuffer<2>(FormatKey::kRgb16), sameColoursByRow<avx2::sameRgbFields16>, Isa::kAvx2},
      {everyBuffer<2>(FormatKey::kRgb32), sameColoursByRow<sse2::sameRgbWords32>, Isa::kSse2},
      {everyBuffer<2>(FormatKey::kRgb16), sameColoursByRow<sse2::sameRgbFields16>, Isa::kSse2},
      {everyBuffer<2>(FormatKey::kRgb24), sameColoursByRow<sameBytes24With<sse2::sameBytes>>, Isa::kSse2},
      {everyBuffer<2>(FormatKey::kRgb24), sameColoursByRow<sameBytes24>},
      {everyBuffer<2>(FormatKey::kRgb32), sameColoursStored<Px32>},
      {everyBuffer<2>(FormatKey::kRgb24), sameColoursStored<Px24>},
      {everyBuffer<2>(FormatKey::kRgb16), sameColoursStored<Px16>},
  }};
  return choosePath<SameColours>(sameColoursGeneral, formatKeys(a, b), kPaths)(a, b, sel);
}

}  // namespace

HostObject Difference(HostObject pic, HostObject compare) {
  PixelBuffer first;
  if (!first.openPicture(pic)) return nullptr;
  PixelBuffer second;
  if (!second.openPicture(compare)) return nullptr;

  const int32_t width = std::max(first.width(), second.width());
  const int32_t height = std::max(first.height(), second.height());
  // The map takes the larger width and the larger height from different
  // pictures, so it can be far larger than either; create refuses one whose
  // bytes would not fit a 32-bit size.
  PixelBuffer map;
  if (!map.create(width, height, 32)) return nullptr;

  const MarkRun markRun = chooseMarkRun(first, second, map);
  for (int32_t y = 0; y < height; ++y) {
    if (y >= first.height()) {
      CodecPixels::fill(map, 0, y, width, kOutsideFirst);
      continue;
    }
    const int32_t both = y < second.height() ? std::min(first.width(), second.width()) : 0;
    markRun(first, second, map, y, both);
    CodecPixels::fill(map, both, y, first.width() - both, kOutsideSecond);
    CodecPixels::fill(map, first.width(), y, width - first.width(), kOutsideFirst);
  }
  return map.handOver();
}

bool Compare(HostObject pic, HostObject compare, HostObject rect) {
  clearLastError();
  if (pic == nullptr) setLastError(kSourceNil);
  // A nil compare is tested even after a nil source, and its code wins.
  if (compare == nullptr) {
    setLastError(kCompareNil);
    return false;
  }
  if (pic == nullptr) return false;
  if (pic == compare) return true;

  PixelBuffer first;
  if (!first.openPicture(pic)) {
    setLastError(kSourceLock);
    return false;
  }
  PixelBuffer second;
  if (!second.openPicture(compare)) {
    setLastError(kCompareLock);
    return false;
  }
  if (first.width() != second.width() || first.height() != second.height() || first.depth() != second.depth())
    return false;

  Selection sel;
  selectionFromRect(rect, first.width(), first.height(), &sel);
  return sameColours(first, second, sel);
}

}  // namespace kvt::combine
