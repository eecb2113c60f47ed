// The eight flips and quarter turns. Each walks the result row by row; per
// result row it works out the first source pixel the row reads and then
// steps through the source by a fixed stride: along a source row for the
// flips, down a source column for the turns.
#include "ops/geometry/transforms.h"

#include <cstring>
#include <type_traits>

#include "ops/geometry/geometry.h"

#include "pixels/loops.h"
#include "shell/errors.h"

namespace kvt::geometry {
namespace {

// Result pixel (c, r) reads source pixel (x0 + xc·c + xr·r, y0 + yc·c + yr·r).
struct Mapping {
  int32_t x0, xc, xr;
  int32_t y0, yc, yr;
};

Mapping mappingOf(Transform t, int32_t w, int32_t h) {
  switch (t) {
    case Transform::kIdentity: return {0, 1, 0, 0, 0, 1};
    case Transform::kColumnMirror: return {w - 1, -1, 0, 0, 0, 1};
    case Transform::kRowMirror: return {0, 1, 0, h - 1, 0, -1};
    case Transform::kHalfTurn: return {w - 1, -1, 0, h - 1, 0, -1};
    case Transform::kQuarterTurn: return {0, 0, 1, h - 1, -1, 0};
    case Transform::kQuarterTurnColumnMirror: return {w - 1, 0, -1, h - 1, -1, 0};
    case Transform::kTranspose: return {0, 0, 1, 0, 1, 0};
    case Transform::kThreeQuarterTurn: return {w - 1, 0, -1, 0, 1, 0};
  }
  return {0, 1, 0, 0, 0, 1};
}

// The reference: every pixel read and written one at a time through the
// codec (or the 1-bit access), a span of the result row at a time.
void transformGeneral(const Mapping &m, const PixelBuffer &src, const PixelBuffer &dst) {
  const PixelReader read = pixelReaderFor(src);
  const RunWriter write = runWriterFor(dst);
  Colour span[kSpan];
  const int32_t w = dst.width();
  for (int32_t r = 0; r < dst.height(); ++r) {
    for (int32_t c = 0; c < w; c += kSpan) {
      const int32_t n = w - c < kSpan ? w - c : kSpan;
      int32_t x = m.x0 + m.xc * c + m.xr * r;
      int32_t y = m.y0 + m.yc * c + m.yr * r;
      for (int32_t i = 0; i < n; ++i, x += m.xc, y += m.yc) span[i] = read(src, x, y);
      write(dst, c, r, n, span);
    }
  }
}

// Same stored format on both sides: stored values copied with pointer
// steps, keeping exactly what the codec keeps (the 32-bit top byte; not
// bit 15 of a 16-bit pixel). The flips step along a source row.
template <class Px>
void transformStored(const Mapping &m, const PixelBuffer &src, const PixelBuffer &dst) {
  const intptr_t stride = static_cast<intptr_t>(m.xc) * Px::kBytes;
  const int32_t w = dst.width();
  for (int32_t r = 0; r < dst.height(); ++r) {
    const uint8_t *s = src.at(m.x0 + m.xr * r, m.y0 + m.yr * r);
    uint8_t *d = dst.row(r);
    for (int32_t c = 0; c < w; ++c, s += stride, d += Px::kBytes) Px::copy(s, d);
  }
}

// The turns walk down source columns. Taken a tile at a time, the source
// rows and result rows a tile touches stay in the cache while it is copied.
constexpr int32_t kTile = 8;

template <class Px>
void transformStoredTiled(const Mapping &m, const PixelBuffer &src, const PixelBuffer &dst) {
  const intptr_t stride = static_cast<intptr_t>(m.yc) * src.rowBytes();
  const int32_t w = dst.width(), h = dst.height();
  for (int32_t r0 = 0; r0 < h; r0 += kTile) {
    const int32_t r1 = h - r0 < kTile ? h : r0 + kTile;
    for (int32_t c0 = 0; c0 < w; c0 += kTile) {
      const int32_t n = w - c0 < kTile ? w - c0 : kTile;
      for (int32_t r = r0; r < r1; ++r) {
        const uint8_t *s = src.at(m.x0 + m.xc * c0 + m.xr * r, m.y0 + m.yc * c0 + m.yr * r);
        uint8_t *d = dst.row(r) + static_cast<intptr_t>(c0) * Px::kBytes;
        for (int32_t c = 0; c < n; ++c, s += stride, d += Px::kBytes) Px::copy(s, d);
      }
    }
  }
}

// The identity and the row mirror, on a format whose stored bytes pass the
// codec unchanged: each result row is a whole source row, in order.
void copyRows(const Mapping &m, const PixelBuffer &src, const PixelBuffer &dst, int32_t bytesPerPixel) {
  const size_t n = static_cast<size_t>(dst.width()) * static_cast<size_t>(bytesPerPixel);
  for (int32_t r = 0; r < dst.height(); ++r) std::memcpy(dst.row(r), src.row(m.y0 + m.yr * r), n);
}

// A 16-bit pixel loses bit 15 through the codec, so it is copied pixel by
// pixel even where whole rows could be.
template <class Px>
void transformStoredAny(Transform t, const Mapping &mapping, const PixelBuffer &src, const PixelBuffer &dst) {
  const Mapping m = mapping;  // the kernel's own, which no pixel store can touch
  constexpr bool kBytesPassCodec = !std::is_same_v<Px, Px16>;
  const bool wholeRows = t == Transform::kIdentity || t == Transform::kRowMirror;
  if (kBytesPassCodec && wholeRows) return copyRows(m, src, dst, Px::kBytes);
  swapsSides(t) ? transformStoredTiled<Px>(m, src, dst) : transformStored<Px>(m, src, dst);
}

using Apply = void (*)(Transform, const Mapping &, const PixelBuffer &, const PixelBuffer &);

void transformGeneralAny(Transform, const Mapping &m, const PixelBuffer &src, const PixelBuffer &dst) {
  transformGeneral(m, src, dst);
}

constexpr FastPathTable<Apply, 2, 4> kApplyPaths{{
    {everyBuffer<2>(FormatKey::kRgb32), transformStoredAny<Px32>},
    {everyBuffer<2>(FormatKey::kRgb24), transformStoredAny<Px24>},
    {everyBuffer<2>(FormatKey::kGrey8), transformStoredAny<PxGrey8>},
    {everyBuffer<2>(FormatKey::kRgb16), transformStoredAny<Px16>},
}};

}  // namespace

Transform flipRotateTransform(bool flipH, bool flipV, int32_t rotation) {
  using T = Transform;
  static const T table[4][4] = {
      // no flip, flip_h, flip_v, both
      {T::kIdentity, T::kColumnMirror, T::kRowMirror, T::kHalfTurn},
      {T::kQuarterTurn, T::kQuarterTurnColumnMirror, T::kTranspose, T::kThreeQuarterTurn},
      {T::kHalfTurn, T::kRowMirror, T::kColumnMirror, T::kIdentity},
      {T::kThreeQuarterTurn, T::kTranspose, T::kQuarterTurnColumnMirror, T::kQuarterTurn},
  };
  return table[rotation & 3][(flipH ? 1 : 0) + (flipV ? 2 : 0)];
}

void applyTransform(Transform t, const PixelBuffer &src, const PixelBuffer &dst) {
  const Mapping m = mappingOf(t, src.width(), src.height());
  choosePath<Apply>(transformGeneralAny, formatKeys(src, dst), kApplyPaths)(t, m, src, dst);
}

// --- buffers the geometry operations make and match ---

bool createPicture(PixelBuffer &buffer, int64_t width, int64_t height, int32_t depth) {
  if (!pictureBytesFit(width, height, depth)) return false;
  return buffer.create(static_cast<int32_t>(width), static_cast<int32_t>(height), depth);
}

bool rotationRefused(HostObject pic, double rotation) {
  bool refused = false;
  if (pic == nullptr) {
    setLastError(kSourceNil);
    refused = true;
  }
  // NaN is refused with the range's code, like any angle outside [0, 360).
  if (!(rotation >= 0.0 && rotation < 360.0)) {
    setLastError(kRotation);
    refused = true;
  }
  return refused;
}

}  // namespace kvt::geometry
