// The kernels of the colour members whose every result channel depends on
// nothing but the same channel of the source (RGB offsets, contrast, gamma,
// averaging, downsample): the member's operation is read once per call into
// a table per channel, 256 entries for the 8-bit channels of 32 and 24-bit
// pixels and 32 pre-shifted 16-bit words for the 5-bit channels of 16-bit
// ones, and the kernels look each stored channel up where it lies, without
// unpacking a pixel into a colour and back. With AVX2, 16-bit rows look their
// fields up thirty-two pixels at a time by byte shuffles (channel_lut16.h);
// with AVX-512, rows of every depth look the same tables up by permutes
// (channel_lut512.h).
//
// Each entry point has the general path (the member's own operation through
// the codecs) as its fallback, and every kernel gives its bytes: the result
// of every one of these operations has a top byte of 0, a 16-bit result
// pixel has bit 15 clear, and the unselected pixels are copied exactly as
// the general path's loop copies them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ops/colour/channel_lut16.h"
#include "ops/colour/channel_lut512.h"
#include "pixels/access.h"
#include "pixels/codec.h"
#include "pixels/dispatch.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"
#include "pixels/selection.h"
#include "pixels/simd/runs.h"

namespace kvt::colour {

// op's result for every value of each channel, in the forms the kernels use.
struct ChannelLut {
  // Each table on its own cache lines, for the AVX-512 kernels' 64-byte loads.
  alignas(64) uint8_t red[256];
  alignas(64) uint8_t green[256];
  alignas(64) uint8_t blue[256];
  uint16_t red16[32], green16[32], blue16[32];  // 5-bit result already in place

  template <class Op>
  explicit ChannelLut(const Op &op) {
    for (int32_t c = 0; c < 256; ++c) {
      const Colour o = op(rgb(c, c, c));
      red[c] = static_cast<uint8_t>(redOf(o));
      green[c] = static_cast<uint8_t>(greenOf(o));
      blue[c] = static_cast<uint8_t>(blueOf(o));
    }
    for (int32_t i = 0; i < 32; ++i) {
      red16[i] = static_cast<uint16_t>((red[i << 3] >> 3) << 10);
      green16[i] = static_cast<uint16_t>((green[i << 3] >> 3) << 5);
      blue16[i] = static_cast<uint16_t>(blue[i << 3] >> 3);
    }
  }

  // The 5-bit results of the 16-bit fields, red, green, blue.
  FieldShuffles fieldShuffles() const {
    uint8_t results[3][32];
    for (int32_t i = 0; i < 32; ++i) {
      results[0][i] = static_cast<uint8_t>(red16[i] >> 10);
      results[1][i] = static_cast<uint8_t>(green16[i] >> 5);
      results[2][i] = static_cast<uint8_t>(blue16[i]);
    }
    return FieldShuffles(results);
  }

  // The same rows by AVX-512 permutes (only where the load-time check found it).
  void permuteRow(const uint8_t *s, uint8_t *d, int32_t n, Px32) const {
    channelRun32Avx512(ChannelBytes{blue, green, red}, s, d, n);
  }
  void permuteRow(const uint8_t *s, uint8_t *d, int32_t n, Px24) const {
    channelRun24Avx512(ChannelBytes{blue, green, red}, s, d, n);
  }
  void permuteRow(const uint8_t *s, uint8_t *d, int32_t n, Px16) const {
    fieldRun16Avx512(FieldWords{blue16, green16, red16}, s, d, n);
  }

  void row(const uint8_t *s, uint8_t *d, int32_t n, Px32) const {
    for (int32_t i = 0; i < n; ++i, s += 4, d += 4) {
      uint32_t v;
      std::memcpy(&v, s, 4);
      const uint32_t o = uint32_t{blue[v & 0xFF]} | (uint32_t{green[(v >> 8) & 0xFF]} << 8) |
                         (uint32_t{red[(v >> 16) & 0xFF]} << 16);
      std::memcpy(d, &o, 4);
    }
  }
  void row(const uint8_t *s, uint8_t *d, int32_t n, Px24) const {
    for (int32_t i = 0; i < n; ++i, s += 3, d += 3) {
      const uint8_t b = blue[s[0]], g = green[s[1]], r = red[s[2]];
      d[0] = b;
      d[1] = g;
      d[2] = r;
    }
  }
  void row(const uint8_t *s, uint8_t *d, int32_t n, Px16) const {
    for (int32_t i = 0; i < n; ++i, s += 2, d += 2) {
      uint16_t v;
      std::memcpy(&v, s, 2);
      const uint16_t o = static_cast<uint16_t>(red16[(v >> 10) & 31] | green16[(v >> 5) & 31] | blue16[v & 31]);
      std::memcpy(d, &o, 2);
    }
  }
};

// How the loops of this file copy the unselected runs of a row: as the
// codec reads and writes them back (a 16-bit pixel loses bit 15), or as
// stored, byte for byte.
struct CopyThroughCodec {
  template <class Px>
  static void run(const uint8_t *s, uint8_t *d, int32_t n) {
    simd::copyStoredRun<Px>(s, d, n);
  }
};
struct CopyAsStored {
  template <class Px>
  static void run(const uint8_t *s, uint8_t *d, int32_t n) {
    if (s != d) copyBytes(s, d, n, Px::kBytes);
  }
};

// A kernel's whole call: every row, split at the selection, the selected
// runs rewritten by rowOf(s, d, n) and the rest copied by Copy.
template <class Px, class Copy, class Row>
void walkStored(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, bool selectedRowsOnly,
                const Row &rowOf) {
  auto outside = [&](int32_t x, int32_t y, int32_t n) { Copy::template run<Px>(src.at(x, y), dst.at(x, y), n); };
  auto inside = [&](int32_t x, int32_t y, int32_t n) { rowOf(src.at(x, y), dst.at(x, y), n); };
  if (selectedRowsOnly) {
    walkSelectedRows(src.width(), sel, outside, inside);
  } else {
    walkRows(src.width(), src.height(), sel, outside, inside);
  }
}

// Table a's rows, then b's.
template <class Fn, size_t N, size_t A, size_t B>
constexpr FastPathTable<Fn, N, A + B> joined(const FastPathTable<Fn, N, A> &a, const FastPathTable<Fn, N, B> &b) {
  FastPathTable<Fn, N, A + B> out{};
  for (size_t i = 0; i < A; ++i) out[i] = a[i];
  for (size_t i = 0; i < B; ++i) out[A + i] = b[i];
  return out;
}

template <class Op>
struct ChannelKernels {
  using Fn = void (*)(const PixelBuffer &, const PixelBuffer &, const Selection &, const Op &);

  template <class Px, class Copy, bool kInPlace>
  static void byTable(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Op &op) {
    const ChannelLut lut(op);
    walkStored<Px, Copy>(src, dst, sel, kInPlace,
                         [&](const uint8_t *s, uint8_t *d, int32_t n) { lut.row(s, d, n, Px{}); });
  }

  // 16-bit rows by shuffles, thirty-two pixels a step; the last few
  // through the table loop.
  template <class Copy, bool kInPlace>
  static void byShuffles16(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Op &op) {
    const ChannelLut lut(op);
    const FieldShuffles shuffles = lut.fieldShuffles();
    walkStored<Px16, Copy>(src, dst, sel, kInPlace, [&](const uint8_t *s, uint8_t *d, int32_t n) {
      const int32_t done = fieldShuffleRunAvx2(shuffles, s, d, n);
      lut.row(s + 2 * done, d + 2 * done, n - done, Px16{});
    });
  }

  // Whole rows by AVX-512 permutes, tails included.
  template <class Px, class Copy, bool kInPlace>
  static void byPermutes(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Op &op) {
    const ChannelLut lut(op);
    walkStored<Px, Copy>(src, dst, sel, kInPlace,
                         [&](const uint8_t *s, uint8_t *d, int32_t n) { lut.permuteRow(s, d, n, Px{}); });
  }

  // The permute kernels of 32 and 24-bit rows, for members whose own
  // kernels of those rows they outrun: passed before them. In the 32-bit
  // DLL too, where they read the tables a block at a time
  // (channel_lut_avx512.cpp) and measured ahead of the arithmetic of gamma
  // and averaging and of the few cheap steps of contrast's word form and
  // downsample's saturating adds (at 2048² under Wine, 24 bits 0.38 to 0.46
  // against 0.49 to 0.51 ms for contrast, 0.39 to 0.44 against 0.54 to 0.74
  // for downsample, and no slower at 32 bits), Threshold's SSE2 after them
  // no slower.
  template <class Copy, bool kInPlace>
  static constexpr FastPathTable<Fn, 2, 2> permutes() {
    return {{
        {everyBuffer<2>(FormatKey::kRgb32), &byPermutes<Px32, Copy, kInPlace>, Isa::kAvx512},
        {everyBuffer<2>(FormatKey::kRgb24), &byPermutes<Px24, Copy, kInPlace>, Isa::kAvx512},
    }};
  }

  // The 16-bit permute kernel, for members with their own 16-bit rows.
  template <class Copy, bool kInPlace>
  static constexpr FastPath<Fn, 2> permutes16() {
    return {everyBuffer<2>(FormatKey::kRgb16), &byPermutes<Px16, Copy, kInPlace>, Isa::kAvx512};
  }

  template <class Copy, bool kInPlace>
  static constexpr FastPathTable<Fn, 2, 5> tables() {
    return {{
        permutes16<Copy, kInPlace>(),
        {everyBuffer<2>(FormatKey::kRgb16), &byShuffles16<Copy, kInPlace>, Isa::kAvx2},
        {everyBuffer<2>(FormatKey::kRgb32), &byTable<Px32, Copy, kInPlace>},
        {everyBuffer<2>(FormatKey::kRgb24), &byTable<Px24, Copy, kInPlace>},
        {everyBuffer<2>(FormatKey::kRgb16), &byTable<Px16, Copy, kInPlace>},
    }};
  }
};

// The general paths the kernels are held to, as two-buffer loops.
template <class Op>
struct GeneralPaths {
  static void selection(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Op &op) {
    loops::MapSelection<Op>::template run<CodecPixels>(src, dst, sel, op);
  }
  static void asStored(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Op &op) {
    loops::MapSelectionAsStored<Op>::template run<CodecPixels>(src, dst, sel, op);
  }
  static void inPlace(const PixelBuffer &buf, const PixelBuffer &, const Selection &sel, const Op &op) {
    loops::MapInPlace<Op>::template run<CodecPixels>(buf, sel, op);
  }
};

// mapSelection for an operation on each channel alone; extra are tables of
// further kernels (SIMD ones), tried before the table kernels.
template <class Op, class... Extra>
void mapChannels(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Op &op,
                 const Extra &...extra) {
  static constexpr auto kTables = ChannelKernels<Op>::template tables<CopyThroughCodec, false>();
  choosePath(&GeneralPaths<Op>::selection, formatKeys(src, dst), extra..., kTables)(src, dst, sel, op);
}

// mapSelectionAsStored for an operation on each channel alone.
template <class Op>
void mapChannelsAsStored(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Op &op) {
  if (!sameStoredRgb(src, dst)) return mapChannels(src, dst, sel, op);
  static constexpr auto kTables = ChannelKernels<Op>::template tables<CopyAsStored, false>();
  choosePath(&GeneralPaths<Op>::asStored, formatKeys(src, dst), kTables)(src, dst, sel, op);
}

// The same with further kernels tried before the table kernels: asStored
// (copying unselected runs as stored) where source and result store their
// pixels alike, throughCodec otherwise.
template <class Op, class AsStored, class ThroughCodec>
void mapChannelsAsStored(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Op &op,
                         const AsStored &asStored, const ThroughCodec &throughCodec) {
  if (!sameStoredRgb(src, dst)) return mapChannels(src, dst, sel, op, throughCodec);
  static constexpr auto kTables = ChannelKernels<Op>::template tables<CopyAsStored, false>();
  choosePath(&GeneralPaths<Op>::asStored, formatKeys(src, dst), asStored, kTables)(src, dst, sel, op);
}

// mapInPlace for an operation on each channel alone.
template <class Op, class... Extra>
void mapChannelsInPlace(const PixelBuffer &buf, const Selection &sel, const Op &op, const Extra &...extra) {
  static constexpr auto kTables = ChannelKernels<Op>::template tables<CopyThroughCodec, true>();
  choosePath(&GeneralPaths<Op>::inPlace, formatKeys(buf, buf), extra..., kTables)(buf, buf, sel, op);
}

}  // namespace kvt::colour
