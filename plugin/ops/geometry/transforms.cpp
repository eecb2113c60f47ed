// The eight flips and quarter turns. Each walks the result row by row; per
// result row it works out the first source pixel the row reads and then
// steps through the source by a fixed stride: along a source row for the
// flips, down a source column for the turns. Between buffers of one stored
// format the flips copy or reverse whole rows and the turns move square
// blocks through transposes in SSE2 registers.
#include "ops/geometry/transforms.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ops/geometry/flip_rows.h"
#include "ops/geometry/geometry.h"

#include "pixels/loops.h"
#include "pixels/simd/stores.h"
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
// bit 15 of a 16-bit pixel).
//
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

// --- SIMD rows and blocks for the stored formats ---
//
// Flips copy or reverse whole rows; the turns move square blocks of 4 × 4
// (32-bit) or 8 × 8 (16-bit) pixels through a transpose in registers,
// taken a tile of result rows and columns at a time. Pixels the blocks do not
// cover (sides that are not a multiple of the block) go one by one as
// above. The 16-bit copies clear bit 15, as the codec does.

}  // namespace

namespace {

using simd::put;

// How many of the n pixels of Px bytes at d go one by one before the rest
// reach 16-byte alignment for streamed stores (none when not streaming; all
// of them when no pixel of the row starts on such a boundary).
template <class Px, bool kStream>
inline int32_t headPixels(const uint8_t *d, int32_t n) {
  return simd::headUnits<kStream>(d, Px::kBytes, n, 16);
}

// Whether streamed flips copy whole pixels with vector stores rather than
// memcpy. glibc's memcpy (a string copy that already skips reading the lines
// it fills) measured faster than streamed stores; the Windows C library's,
// under Wine, slower.

// n stored pixels copied as the codec keeps them: whole 32, 24 and 8-bit
// pixels, 16-bit words without bit 15.
template <class Px, bool kStream>
inline void copyRow(const uint8_t *s, uint8_t *d, int32_t n) {
  constexpr intptr_t B = Px::kBytes;
  if constexpr (B != 2 && !(kStream && kStreamedWholePixels)) {
    std::memcpy(d, s, static_cast<size_t>(n) * B);
  } else {
    int32_t i = headPixels<Px, kStream>(d, n);
    for (int32_t k = 0; k < i; ++k) Px::copy(s + B * k, d + B * k);
    const uint8_t *from = s + B * i;
    uint8_t *to = d + B * i;
    const intptr_t bytes = B * (n - i);
    intptr_t b = 0;
#if defined(__SSE2__)
    // Sixty-four bytes at a time; 16-bit words lose bit 15.
    const __m128i keep = B == 2 ? _mm_set1_epi16(0x7FFF) : _mm_set1_epi8(-1);
    for (; b + 64 <= bytes; b += 64) {
      for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + b + 16 * k));
        put<kStream>(to + b + 16 * k, _mm_and_si128(v, keep));
      }
    }
#endif
    if constexpr (B != 2) {
      std::memcpy(to + b, from + b, static_cast<size_t>(bytes - b));  // whole pixels: bytes as they stand
    } else {
      for (i += static_cast<int32_t>(b / 2); i < n; ++i) Px::copy(s + 2 * static_cast<intptr_t>(i), d + 2 * static_cast<intptr_t>(i));
    }
  }
}

}  // namespace

void copyWordsStreamed(const uint8_t *s, uint8_t *d, int32_t n) { copyRow<Px16, true>(s, d, n); }

void copyBytesStreamed(const uint8_t *s, uint8_t *d, size_t bytes) {
  size_t b = 0;
#if defined(__SSE2__)
  const size_t head = std::min(bytes, static_cast<size_t>(simd::headUnits(d, 1, 16, 16)));
  std::memcpy(d, s, head);
  for (b = head; b + 64 <= bytes; b += 64) {
    for (int k = 0; k < 4; ++k) {
      put<true>(d + b + 16 * k, _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + b + 16 * k)));
    }
  }
#endif
  std::memcpy(d + b, s + b, bytes - b);
}

namespace {

// How many pixels of Px bytes a row written backward from `end` takes one by
// one before its end reaches 16-byte alignment for streamed stores (none
// when not streaming; all n when no pixel boundary of the row is aligned).
template <class Px, bool kStream>
inline int32_t tailPixels(const uint8_t *end, int32_t n) {
  return simd::headUnits<kStream>(end, -intptr_t{Px::kBytes}, n, 16);
}

// d[i] = the pixel n − 1 − i of the row that ends at `last` (its last pixel).
// The source is read forward from its first pixel and d written from its end
// backward: processors fetch ahead of rising reads but hardly of falling ones.
template <class Px, bool kStream>
inline void reverseRow(const uint8_t *last, uint8_t *d, int32_t n) {
  constexpr intptr_t B = Px::kBytes;
  const uint8_t *s = last - B * (n - 1);
  uint8_t *e = d + B * n;  // source pixel j goes to e − B·(j + 1)
  int32_t j = 0;
  const auto copyOne = [&](int32_t k) { Px::copy(s + B * k, e - B * (k + 1)); };
  if constexpr (Px::kBytes == 4) {
#if defined(__SSE2__)
    for (const int32_t head = tailPixels<Px, kStream>(e, n); j < head; ++j) copyOne(j);
    for (; j + 8 <= n; j += 8) {
      const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 4 * j));
      const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 4 * j + 16));
      put<kStream>(e - 4 * j - 16, _mm_shuffle_epi32(v0, 0x1B));
      put<kStream>(e - 4 * j - 32, _mm_shuffle_epi32(v1, 0x1B));
    }
#endif
  } else if constexpr (Px::kBytes == 2) {
#if defined(__SSE2__)
    for (const int32_t head = tailPixels<Px, kStream>(e, n); j < head; ++j) copyOne(j);
    const __m128i keep = _mm_set1_epi16(0x7FFF);
    for (; j + 8 <= n; j += 8) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 2 * j));
      v = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B), 0x4E);
      put<kStream>(e - 2 * j - 16, _mm_and_si128(v, keep));
    }
#endif
  } else if constexpr (Px::kBytes == 1) {
#if defined(__SSE2__)
    // Sixteen mask bytes: the words reversed, then the two bytes of each.
    for (const int32_t head = tailPixels<Px, kStream>(e, n); j < head; ++j) copyOne(j);
    for (; j + 16 <= n; j += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + j));
      v = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B), 0x4E);
      put<kStream>(e - j - 16, _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
    }
#endif
  } else if constexpr (Px::kBytes == 3) {
    // Four pixels (twelve bytes) at a time in three 32-bit words; streamed
    // words start on a multiple of 4 bytes.
    for (const int32_t head = simd::headUnits<kStream>(e, -3, n, 4); j < head; ++j) copyOne(j);
    for (; j + 4 <= n; j += 4) {
      uint32_t a, b, c;
      const uint8_t *from = s + 3 * j;
      std::memcpy(&a, from, 4);
      std::memcpy(&b, from + 4, 4);
      std::memcpy(&c, from + 8, 4);
      const uint32_t p0 = a & 0xFFFFFF, p1 = (a >> 24) | ((b & 0xFFFF) << 8);
      const uint32_t p2 = (b >> 16) | ((c & 0xFF) << 16), p3 = c >> 8;
      const uint32_t o[3] = {p3 | (p2 << 24), (p2 >> 8) | (p1 << 16), (p1 >> 16) | (p0 << 8)};
      uint8_t *to = e - 3 * j - 12;
      for (int k = 0; k < 3; ++k) {
#if defined(__SSE2__)
        if (kStream) {
          _mm_stream_si32(reinterpret_cast<int *>(to + 4 * k), static_cast<int>(o[k]));
          continue;
        }
#endif
        std::memcpy(to + 4 * k, &o[k], 4);
      }
    }
  }
  for (; j < n; ++j) copyOne(j);
}

using RowKernel = void (*)(const uint8_t *, uint8_t *, int32_t);

// The row kernels of one stored format: copies and reversals, through the
// caches and streamed.
struct FlipRows {
  RowKernel copy, copyStreamed, reverse, reverseStreamed;
};

template <class Px>
constexpr FlipRows kFlipRows{copyRow<Px, false>, copyRow<Px, true>, reverseRow<Px, false>, reverseRow<Px, true>};

template <class Px>
constexpr FlipRows kFlipRowsAvx2{copyRow<Px, false>, copyRow<Px, true>, reverseRowAvx2<Px::kBytes, false>,
                                 reverseRowAvx2<Px::kBytes, true>};

// The four flips: each result row is a source row, copied or reversed.
void applyFlip(const FlipRows &rows, const Mapping &m, const PixelBuffer &src, const PixelBuffer &dst) {
  const int32_t w = dst.width();
  const bool stream = simd::streamsResult(simd::Streaming::kCopies, dst, dst);  // as many bytes read as written
  const RowKernel kernel = m.xc > 0 ? (stream ? rows.copyStreamed : rows.copy)
                                    : (stream ? rows.reverseStreamed : rows.reverse);
  // Source rows in rising addresses (the row mirror fills the result from
  // its last row up): processors fetch ahead of rising reads, hardly of
  // falling ones.
  const int32_t h = dst.height();
  if (int64_t{m.yr} * src.rowBytes() >= 0) {
    for (int32_t r = 0; r < h; ++r) kernel(src.at(m.x0, m.y0 + m.yr * r), dst.row(r), w);
  } else {
    for (int32_t r = h - 1; r >= 0; --r) kernel(src.at(m.x0, m.y0 + m.yr * r), dst.row(r), w);
  }
  if (stream) simd::endStreamed();  // the streamed stores seen before anything after the flip
}

#if defined(__SSE2__)
// The block of result rows r .. r + B − 1 and columns c .. c + B − 1 of a
// turn reads source columns x0 + xr·r .. and rows y0 + yc·c ..; loaded as
// B source rows of B pixels and transposed, vector k holds source column
// xmin + k from row ymin down, which is result row r + k (xr = 1) or
// r + B − 1 − k (xr = −1), reversed when yc = −1.
struct Block32 {
  static constexpr int32_t kSide = 4;
  static void move(const uint8_t *s, intptr_t rowBytes, uint8_t *d, intptr_t dstRowBytes, bool reverseRows,
                   bool reverseColumns) {
    const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + rowBytes));
    const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 2 * rowBytes));
    const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 3 * rowBytes));
    const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
    const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
    __m128i v[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1), _mm_unpacklo_epi64(t2, t3),
                    _mm_unpackhi_epi64(t2, t3)};
    for (int k = 0; k < 4; ++k) {
      const __m128i out = reverseColumns ? _mm_shuffle_epi32(v[k], 0x1B) : v[k];
      const int32_t row = reverseRows ? 3 - k : k;
      _mm_storeu_si128(reinterpret_cast<__m128i *>(d + row * dstRowBytes), out);
    }
  }
};

struct Block16 {
  static constexpr int32_t kSide = 8;
  static void move(const uint8_t *s, intptr_t rowBytes, uint8_t *d, intptr_t dstRowBytes, bool reverseRows,
                   bool reverseColumns) {
    __m128i a[8], b[8];
    for (int k = 0; k < 8; ++k) a[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k * rowBytes));
    for (int k = 0; k < 4; ++k) {
      b[2 * k] = _mm_unpacklo_epi16(a[2 * k], a[2 * k + 1]);
      b[2 * k + 1] = _mm_unpackhi_epi16(a[2 * k], a[2 * k + 1]);
    }
    // b[0] = cols 0-3 of rows 0,1 interleaved; b[1] = cols 4-7 of rows 0,1; ...
    for (int k = 0; k < 2; ++k) {
      a[4 * k + 0] = _mm_unpacklo_epi32(b[4 * k + 0], b[4 * k + 2]);  // cols 0,1 of rows 4k..4k+3
      a[4 * k + 1] = _mm_unpackhi_epi32(b[4 * k + 0], b[4 * k + 2]);  // cols 2,3
      a[4 * k + 2] = _mm_unpacklo_epi32(b[4 * k + 1], b[4 * k + 3]);  // cols 4,5
      a[4 * k + 3] = _mm_unpackhi_epi32(b[4 * k + 1], b[4 * k + 3]);  // cols 6,7
    }
    __m128i v[8];
    for (int k = 0; k < 4; ++k) {
      v[2 * k] = _mm_unpacklo_epi64(a[k], a[4 + k]);
      v[2 * k + 1] = _mm_unpackhi_epi64(a[k], a[4 + k]);
    }
    const __m128i keep = _mm_set1_epi16(0x7FFF);
    for (int k = 0; k < 8; ++k) {
      __m128i out = v[k];
      if (reverseColumns) {
        out = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(out, 0x1B), 0x1B), 0x4E);
      }
      const int32_t row = reverseRows ? 7 - k : k;
      _mm_storeu_si128(reinterpret_cast<__m128i *>(d + row * dstRowBytes), _mm_and_si128(out, keep));
    }
  }
};

// 24-bit pixels have no transpose in SSE2 registers: the same blocks, each
// pixel copied as it stands.
template <class Px>
struct BlockCopies {
  static constexpr int32_t kSide = 4;
  static void move(const uint8_t *s, intptr_t rowBytes, uint8_t *d, intptr_t dstRowBytes, bool reverseRows,
                   bool reverseColumns) {
    for (int32_t k = 0; k < 4; ++k) {
      uint8_t *out = d + (reverseRows ? 3 - k : k) * dstRowBytes;
      for (int32_t j = 0; j < 4; ++j) {
        Px::copy(s + (reverseColumns ? 3 - j : j) * rowBytes + k * Px::kBytes, out + j * Px::kBytes);
      }
    }
  }
};

template <class Px, class Block>
void applyTurnBlocks(const Mapping &m, const PixelBuffer &src, const PixelBuffer &dst) {
  constexpr int32_t B = Block::kSide;
  constexpr int32_t kTileSide = 32;
  const int32_t w = dst.width(), h = dst.height();
  const int32_t wb = w - w % B, hb = h - h % B;
  const intptr_t rowBytes = src.rowBytes(), dstRowBytes = dst.rowBytes();
  const bool reverseRows = m.xr < 0, reverseColumns = m.yc < 0;
  for (int32_t r0 = 0; r0 < h; r0 += kTileSide) {
    const int32_t r1 = std::min(h, r0 + kTileSide);
    for (int32_t c0 = 0; c0 < w; c0 += kTileSide) {
      const int32_t c1 = std::min(w, c0 + kTileSide);
      for (int32_t r = r0; r < r1; r += B) {
        const bool fullRows = r + B <= hb;
        const int32_t xmin = m.x0 + m.xr * (reverseRows ? r + B - 1 : r);
        int32_t c = c0;
        if (fullRows) {
          for (; c + B <= std::min(c1, wb); c += B) {
            const int32_t ymin = m.y0 + m.yc * (reverseColumns ? c + B - 1 : c);
            Block::move(src.at(xmin, ymin), rowBytes, dst.row(r) + static_cast<intptr_t>(c) * Px::kBytes,
                        dstRowBytes, reverseRows, reverseColumns);
          }
        }
        // What the blocks leave: the pixels one by one.
        for (int32_t rr = r; rr < std::min(r + B, r1); ++rr) {
          for (int32_t cc = fullRows ? c : c0; cc < c1; ++cc) {
            Px::copy(src.at(m.x0 + m.xr * rr, m.y0 + m.yc * cc), dst.row(rr) + static_cast<intptr_t>(cc) * Px::kBytes);
          }
        }
      }
    }
  }
}
#endif

template <class Px>
void transformStoredAny(Transform t, const Mapping &mapping, const PixelBuffer &src, const PixelBuffer &dst) {
  const Mapping m = mapping;  // the kernel's own, which no pixel store can touch
  if (!swapsSides(t)) return applyFlip(kFlipRows<Px>, m, src, dst);
#if defined(__SSE2__)
  if constexpr (Px::kBytes == 4) return applyTurnBlocks<Px, Block32>(m, src, dst);
  if constexpr (Px::kBytes == 2) return applyTurnBlocks<Px, Block16>(m, src, dst);
  if constexpr (Px::kBytes == 3) return applyTurnBlocks<Px, BlockCopies<Px>>(m, src, dst);
#endif
  transformStoredTiled<Px>(m, src, dst);
}

// Flips with the AVX2 row reversals; the turns as above.
template <class Px>
void transformStoredAvx2(Transform t, const Mapping &mapping, const PixelBuffer &src, const PixelBuffer &dst) {
  const Mapping m = mapping;
  if (!swapsSides(t)) return applyFlip(kFlipRowsAvx2<Px>, m, src, dst);
  transformStoredAny<Px>(t, m, src, dst);
}

using Apply = void (*)(Transform, const Mapping &, const PixelBuffer &, const PixelBuffer &);

// Between two stored formats (an 8-bit mask into the 24-bit picture that
// holds its values): each pixel read and written as the codec would, with
// pointer steps, a tile at a time as above.
template <class In, class Out>
void transformConverting(Transform, const Mapping &m, const PixelBuffer &src, const PixelBuffer &dst) {
  const intptr_t step = static_cast<intptr_t>(m.xc) * In::kBytes + static_cast<intptr_t>(m.yc) * src.rowBytes();
  const int32_t w = dst.width(), h = dst.height();
  for (int32_t r0 = 0; r0 < h; r0 += kTile) {
    const int32_t r1 = h - r0 < kTile ? h : r0 + kTile;
    for (int32_t c0 = 0; c0 < w; c0 += kTile) {
      const int32_t n = w - c0 < kTile ? w - c0 : kTile;
      for (int32_t r = r0; r < r1; ++r) {
        const uint8_t *s = src.at(m.x0 + m.xc * c0 + m.xr * r, m.y0 + m.yc * c0 + m.yr * r);
        uint8_t *d = dst.row(r) + static_cast<intptr_t>(c0) * Out::kBytes;
        for (int32_t c = 0; c < n; ++c, s += step, d += Out::kBytes) Out::write(d, In::read(s));
      }
    }
  }
}

void transformGeneralAny(Transform, const Mapping &m, const PixelBuffer &src, const PixelBuffer &dst) {
  transformGeneral(m, src, dst);
}

constexpr FastPathTable<Apply, 2, 9> kApplyPaths{{
    {everyBuffer<2>(FormatKey::kRgb32), transformStoredAvx2<Px32>, Isa::kAvx2},
    {everyBuffer<2>(FormatKey::kRgb24), transformStoredAvx2<Px24>, Isa::kAvx2},
    {everyBuffer<2>(FormatKey::kGrey8), transformStoredAvx2<PxGrey8>, Isa::kAvx2},
    {everyBuffer<2>(FormatKey::kRgb16), transformStoredAvx2<Px16>, Isa::kAvx2},
    {everyBuffer<2>(FormatKey::kRgb32), transformStoredAny<Px32>},
    {everyBuffer<2>(FormatKey::kRgb24), transformStoredAny<Px24>},
    {everyBuffer<2>(FormatKey::kGrey8), transformStoredAny<PxGrey8>},
    {everyBuffer<2>(FormatKey::kRgb16), transformStoredAny<Px16>},
    {{FormatKey::kGrey8, FormatKey::kRgb24}, transformConverting<PxGrey8, Px24>},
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
