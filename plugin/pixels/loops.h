// The pixel loops that colour operations share, each with its general path
// and its fast paths.
//
// An operation supplies its per-pixel formula once, as a small function
// object; these templates run it. The general path reads and writes through
// each buffer's codec, a span at a time; the fast paths, picked from a table
// by the source and result formats, work on stored 32, 24 and 16-bit values
// with the same formula and give the same bytes. Nothing here allocates, and
// no loop branches on depth: the choice is made once per call.
#pragma once

#include <cstdint>
#include <cstring>

#include "pixels/codec.h"
#include "pixels/pixel_buffer.h"
#include "pixels/selection.h"

namespace kvt {

// Lets tests run the general path alone to hold the fast paths to it.
// Always true in the shipped plugin.
extern bool g_fastPathsEnabled;

constexpr int32_t kSpan = 256;

namespace detail {

// Copies n pixels of row y from column x through both codecs.
inline void copySpanThroughCodec(const PixelBuffer &src, const PixelBuffer &dst, int32_t x, int32_t y, int32_t n) {
  Colour buf[kSpan];
  while (n > 0) {
    int32_t m = n < kSpan ? n : kSpan;
    src.readSpan(x, y, m, buf);
    dst.writeSpan(x, y, m, buf);
    x += m;
    n -= m;
  }
}

template <class Op>
void applySpan(const PixelBuffer &src, const PixelBuffer &dst, int32_t x, int32_t y, int32_t n, const Op &op) {
  Colour buf[kSpan];
  while (n > 0) {
    int32_t m = n < kSpan ? n : kSpan;
    src.readSpan(x, y, m, buf);
    for (int32_t i = 0; i < m; ++i) buf[i] = op(buf[i]);
    dst.writeSpan(x, y, m, buf);
    x += m;
    n -= m;
  }
}

template <class Px>
inline void copyStored(const uint8_t *from, uint8_t *to, int32_t n) {
  for (int32_t i = 0; i < n; ++i, from += Px::kBytes, to += Px::kBytes) Px::copy(from, to);
}

template <class Px, class Op>
inline void applyStored(const uint8_t *from, uint8_t *to, int32_t n, const Op &op) {
  for (int32_t i = 0; i < n; ++i, from += Px::kBytes, to += Px::kBytes) Px::write(to, op(Px::read(from)));
}

template <class Px, class Op>
void mapSelectionFast(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Op &op) {
  const int32_t w = src.width();
  for (int32_t y = 0; y < src.height(); ++y) {
    const uint8_t *s = src.row(y);
    uint8_t *d = dst.row(y);
    if (!sel.containsRow(y)) {
      copyStored<Px>(s, d, w);
      continue;
    }
    copyStored<Px>(s, d, sel.left);
    applyStored<Px>(s + sel.left * Px::kBytes, d + sel.left * Px::kBytes, sel.right - sel.left + 1, op);
    copyStored<Px>(s + (sel.right + 1) * Px::kBytes, d + (sel.right + 1) * Px::kBytes, w - sel.right - 1);
  }
}

template <class Px, class Op>
void mapInPlaceFast(const PixelBuffer &buf, const Selection &sel, const Op &op) {
  const int32_t w = buf.width();
  for (int32_t y = sel.top; y <= sel.bottom; ++y) {
    uint8_t *p = buf.row(y);
    copyStored<Px>(p, p, sel.left);
    applyStored<Px>(p + sel.left * Px::kBytes, p + sel.left * Px::kBytes, sel.right - sel.left + 1, op);
    copyStored<Px>(p + (sel.right + 1) * Px::kBytes, p + (sel.right + 1) * Px::kBytes, w - sel.right - 1);
  }
}

template <class Px, class Op>
void mapWeightedFast(const PixelBuffer &src, const PixelBuffer &mask, const PixelBuffer &dst, const Op &op) {
  Colour scratch[kSpan];
  uint8_t weights[kSpan];
  const int32_t w = src.width();
  for (int32_t y = 0; y < src.height(); ++y) {
    for (int32_t x = 0; x < w; x += kSpan) {
      int32_t m = w - x < kSpan ? w - x : kSpan;
      readWeights(mask, x, y, m, scratch, weights);
      const uint8_t *s = src.at(x, y);
      uint8_t *d = dst.at(x, y);
      for (int32_t i = 0; i < m; ++i, s += Px::kBytes, d += Px::kBytes) Px::write(d, op(Px::read(s), weights[i]));
    }
  }
}

template <class Px, class Visit>
void visitSelectionFast(const PixelBuffer &buf, const Selection &sel, Visit &visit) {
  const int32_t n = sel.right - sel.left + 1;
  for (int32_t y = sel.top; y <= sel.bottom; ++y) {
    const uint8_t *p = buf.at(sel.left, y);
    for (int32_t i = 0; i < n; ++i, p += Px::kBytes) visit(Px::read(p));
  }
}

// n stored pixels copied byte for byte: a 16-bit pixel keeps bit 15.
inline void copyBytes(const uint8_t *from, uint8_t *to, int32_t n, int32_t bytesPerPixel) {
  if (n > 0) std::memcpy(to, from, static_cast<size_t>(n) * static_cast<size_t>(bytesPerPixel));
}

template <class Px, class Op>
void mapSelectionAsStoredFast(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Op &op) {
  const int32_t w = src.width();
  for (int32_t y = 0; y < src.height(); ++y) {
    const uint8_t *s = src.row(y);
    uint8_t *d = dst.row(y);
    if (!sel.containsRow(y)) {
      copyBytes(s, d, w, Px::kBytes);
      continue;
    }
    copyBytes(s, d, sel.left, Px::kBytes);
    applyStored<Px>(s + sel.left * Px::kBytes, d + sel.left * Px::kBytes, sel.right - sel.left + 1, op);
    copyBytes(s + (sel.right + 1) * Px::kBytes, d + (sel.right + 1) * Px::kBytes, w - sel.right - 1, Px::kBytes);
  }
}

template <class Px, class Inside, class Outside>
void mapSplitFast(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Inside &inside,
                  const Outside &outside) {
  const int32_t w = src.width();
  for (int32_t y = 0; y < src.height(); ++y) {
    const uint8_t *s = src.row(y);
    uint8_t *d = dst.row(y);
    if (!sel.containsRow(y)) {
      applyStored<Px>(s, d, w, outside);
      continue;
    }
    applyStored<Px>(s, d, sel.left, outside);
    applyStored<Px>(s + sel.left * Px::kBytes, d + sel.left * Px::kBytes, sel.right - sel.left + 1, inside);
    applyStored<Px>(s + (sel.right + 1) * Px::kBytes, d + (sel.right + 1) * Px::kBytes, w - sel.right - 1, outside);
  }
}

// Both buffers hold stored 32, 24 or 16-bit pixels of the same format,
// whether or not the fast paths are on.
inline bool sameStoredFormat(const PixelBuffer &a, const PixelBuffer &b) {
  if (a.format() != b.format()) return false;
  return a.format() == PixelFormat::kRgb32 || a.format() == PixelFormat::kRgb24 || a.format() == PixelFormat::kRgb16;
}

inline bool sameFastFormat(const PixelBuffer &a, const PixelBuffer &b) {
  if (!g_fastPathsEnabled || a.format() != b.format()) return false;
  return a.format() == PixelFormat::kRgb32 || a.format() == PixelFormat::kRgb24 || a.format() == PixelFormat::kRgb16;
}

}  // namespace detail

// Every pixel of src to dst: op(colour) inside the selection, copied through
// the codec outside it. src and dst have the same size.
template <class Op>
void mapSelection(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Op &op) {
  if (detail::sameFastFormat(src, dst)) {
    switch (src.format()) {
      case PixelFormat::kRgb32: return detail::mapSelectionFast<Px32>(src, dst, sel, op);
      case PixelFormat::kRgb24: return detail::mapSelectionFast<Px24>(src, dst, sel, op);
      default: return detail::mapSelectionFast<Px16>(src, dst, sel, op);
    }
  }
  const int32_t w = src.width();
  for (int32_t y = 0; y < src.height(); ++y) {
    if (!sel.containsRow(y)) {
      detail::copySpanThroughCodec(src, dst, 0, y, w);
      continue;
    }
    detail::copySpanThroughCodec(src, dst, 0, y, sel.left);
    detail::applySpan(src, dst, sel.left, y, sel.right - sel.left + 1, op);
    detail::copySpanThroughCodec(src, dst, sel.right + 1, y, w - sel.right - 1);
  }
}

// The selected rows of buf rewritten in place: op(colour) inside the
// selection's columns, written back as read outside them.
template <class Op>
void mapInPlace(const PixelBuffer &buf, const Selection &sel, const Op &op) {
  if (detail::sameFastFormat(buf, buf)) {
    switch (buf.format()) {
      case PixelFormat::kRgb32: return detail::mapInPlaceFast<Px32>(buf, sel, op);
      case PixelFormat::kRgb24: return detail::mapInPlaceFast<Px24>(buf, sel, op);
      default: return detail::mapInPlaceFast<Px16>(buf, sel, op);
    }
  }
  const int32_t w = buf.width();
  for (int32_t y = sel.top; y <= sel.bottom; ++y) {
    detail::copySpanThroughCodec(buf, buf, 0, y, sel.left);
    detail::applySpan(buf, buf, sel.left, y, sel.right - sel.left + 1, op);
    detail::copySpanThroughCodec(buf, buf, sel.right + 1, y, w - sel.right - 1);
  }
}

// Reads the selected pixels of buf, rows top to bottom and columns left to
// right, and hands each colour to visit(colour); nothing is written. The
// measuring loop: visit accumulates whatever the measurement needs.
template <class Visit>
void visitSelection(const PixelBuffer &buf, const Selection &sel, Visit &visit) {
  if (detail::sameFastFormat(buf, buf)) {
    switch (buf.format()) {
      case PixelFormat::kRgb32: return detail::visitSelectionFast<Px32>(buf, sel, visit);
      case PixelFormat::kRgb24: return detail::visitSelectionFast<Px24>(buf, sel, visit);
      default: return detail::visitSelectionFast<Px16>(buf, sel, visit);
    }
  }
  Colour colours[kSpan];
  for (int32_t y = sel.top; y <= sel.bottom; ++y) {
    for (int32_t x = sel.left; x <= sel.right; x += kSpan) {
      int32_t m = sel.right - x + 1 < kSpan ? sel.right - x + 1 : kSpan;
      buf.readSpan(x, y, m, colours);
      for (int32_t i = 0; i < m; ++i) visit(colours[i]);
    }
  }
}

// Every pixel of src to dst as op(colour, weight), the weight taken from the
// mask argument at the same place.
template <class Op>
void mapWeighted(const PixelBuffer &src, const PixelBuffer &mask, const PixelBuffer &dst, const Op &op) {
  if (detail::sameFastFormat(src, dst)) {
    switch (src.format()) {
      case PixelFormat::kRgb32: return detail::mapWeightedFast<Px32>(src, mask, dst, op);
      case PixelFormat::kRgb24: return detail::mapWeightedFast<Px24>(src, mask, dst, op);
      default: return detail::mapWeightedFast<Px16>(src, mask, dst, op);
    }
  }
  Colour colours[kSpan];
  Colour scratch[kSpan];
  uint8_t weights[kSpan];
  const int32_t w = src.width();
  for (int32_t y = 0; y < src.height(); ++y) {
    for (int32_t x = 0; x < w; x += kSpan) {
      int32_t m = w - x < kSpan ? w - x : kSpan;
      src.readSpan(x, y, m, colours);
      readWeights(mask, x, y, m, scratch, weights);
      for (int32_t i = 0; i < m; ++i) colours[i] = op(colours[i], weights[i]);
      dst.writeSpan(x, y, m, colours);
    }
  }
}

// Like mapSelection, except that where source and result have the same
// depth the unselected pixels are copied as stored, byte for byte (a 16-bit
// pixel keeps bit 15, a 32-bit one its top byte). Between different depths
// they go through the codec.
template <class Op>
void mapSelectionAsStored(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Op &op) {
  if (!detail::sameStoredFormat(src, dst)) return mapSelection(src, dst, sel, op);
  if (g_fastPathsEnabled) {
    switch (src.format()) {
      case PixelFormat::kRgb32: return detail::mapSelectionAsStoredFast<Px32>(src, dst, sel, op);
      case PixelFormat::kRgb24: return detail::mapSelectionAsStoredFast<Px24>(src, dst, sel, op);
      default: return detail::mapSelectionAsStoredFast<Px16>(src, dst, sel, op);
    }
  }
  const int32_t w = src.width();
  const int32_t bpp = src.bytesPerPixel();
  for (int32_t y = 0; y < src.height(); ++y) {
    if (!sel.containsRow(y)) {
      detail::copyBytes(src.row(y), dst.row(y), w, bpp);
      continue;
    }
    detail::copyBytes(src.row(y), dst.row(y), sel.left, bpp);
    detail::applySpan(src, dst, sel.left, y, sel.right - sel.left + 1, op);
    detail::copyBytes(src.at(sel.right + 1, y), dst.at(sel.right + 1, y), w - sel.right - 1, bpp);
  }
}

// Every pixel of src to dst: inside(colour) in the selection, outside(colour)
// everywhere else.
template <class Inside, class Outside>
void mapSplit(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Inside &inside,
              const Outside &outside) {
  if (detail::sameFastFormat(src, dst)) {
    switch (src.format()) {
      case PixelFormat::kRgb32: return detail::mapSplitFast<Px32>(src, dst, sel, inside, outside);
      case PixelFormat::kRgb24: return detail::mapSplitFast<Px24>(src, dst, sel, inside, outside);
      default: return detail::mapSplitFast<Px16>(src, dst, sel, inside, outside);
    }
  }
  const int32_t w = src.width();
  for (int32_t y = 0; y < src.height(); ++y) {
    if (!sel.containsRow(y)) {
      detail::applySpan(src, dst, 0, y, w, outside);
      continue;
    }
    detail::applySpan(src, dst, 0, y, sel.left, outside);
    detail::applySpan(src, dst, sel.left, y, sel.right - sel.left + 1, inside);
    detail::applySpan(src, dst, sel.right + 1, y, w - sel.right - 1, outside);
  }
}

}  // namespace kvt
