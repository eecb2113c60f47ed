// The pixel loops that colour operations share.
//
// An operation supplies its per-pixel formula once, as a small function
// object; these templates run it. Each kernel works on its own copy of the
// formula (and of a visitor's sums): reached through the dispatcher's
// pointer, it could not otherwise keep them in registers across its pixel
// stores. Each loop body is written once over the
// pixel access of access.h and instantiated twice: through each buffer's
// codec (the general path) and on stored 32, 24 and 16-bit values (the fast
// paths), which give the same bytes. The dispatcher picks one per call from
// the source and result formats. Nothing here allocates, and no loop
// branches on depth.
#pragma once

#include <cstdint>

#include "pixels/access.h"
#include "pixels/codec.h"
#include "pixels/dispatch.h"
#include "pixels/pixel_buffer.h"
#include "pixels/selection.h"

namespace kvt {
namespace loops {

template <class Op>
struct MapSelection {
  template <class Pixels>
  static void run(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Op &formula) {
    const Op op(formula);
    walkRows(
        src.width(), src.height(), sel, [&](int32_t x, int32_t y, int32_t n) { Pixels::copy(src, dst, x, y, n); },
        [&](int32_t x, int32_t y, int32_t n) { Pixels::map(src, dst, x, y, n, eachColour(op)); });
  }
};

template <class Op>
struct MapInPlace {
  template <class Pixels>
  static void run(const PixelBuffer &buf, const Selection &sel, const Op &formula) {
    const Op op(formula);
    walkSelectedRows(
        buf.width(), sel, [&](int32_t x, int32_t y, int32_t n) { Pixels::copy(buf, buf, x, y, n); },
        [&](int32_t x, int32_t y, int32_t n) { Pixels::map(buf, buf, x, y, n, eachColour(op)); });
  }
};

template <class Visit>
struct VisitSelection {
  template <class Pixels>
  static void run(const PixelBuffer &buf, const Selection &sel, Visit &visit) {
    Visit local(visit);
    const int32_t n = sel.right - sel.left + 1;
    for (int32_t y = sel.top; y <= sel.bottom; ++y) Pixels::visit(buf, sel.left, y, n, local);
    visit = local;
  }
};

template <class Op>
struct MapWeighted {
  template <class Pixels>
  static void run(const PixelBuffer &src, const PixelBuffer &mask, const PixelBuffer &dst, const Op &formula) {
    const Op op(formula);
    Colour scratch[kSpan];
    uint8_t weights[kSpan];
    const int32_t w = src.width();
    for (int32_t y = 0; y < src.height(); ++y) {
      for (int32_t x = 0; x < w; x += kSpan) {
        const int32_t m = w - x < kSpan ? w - x : kSpan;
        readWeights(mask, x, y, m, scratch, weights);
        Pixels::map(src, dst, x, y, m, [&](Colour c, int32_t i) { return op(c, weights[i]); });
      }
    }
  }
};

template <class Op>
struct MapSelectionAsStored {
  template <class Pixels>
  static void run(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Op &formula) {
    const Op op(formula);
    walkRows(
        src.width(), src.height(), sel, [&](int32_t x, int32_t y, int32_t n) { copyRunBytes(src, dst, x, y, n); },
        [&](int32_t x, int32_t y, int32_t n) { Pixels::map(src, dst, x, y, n, eachColour(op)); });
  }
};

template <class Inside, class Outside>
struct MapSplit {
  template <class Pixels>
  static void run(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Inside &insideFormula,
                  const Outside &outsideFormula) {
    const Inside inside(insideFormula);
    const Outside outside(outsideFormula);
    walkRows(
        src.width(), src.height(), sel,
        [&](int32_t x, int32_t y, int32_t n) { Pixels::map(src, dst, x, y, n, eachColour(outside)); },
        [&](int32_t x, int32_t y, int32_t n) { Pixels::map(src, dst, x, y, n, eachColour(inside)); });
  }
};

}  // namespace loops

// Every pixel of src to dst: op(colour) inside the selection, copied through
// the codec outside it. src and dst have the same size.
template <class Op>
void mapSelection(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Op &op) {
  runSameStoredRgb<loops::MapSelection<Op>>(formatKeys(src, dst), src, dst, sel, op);
}

// The selected rows of buf rewritten in place: op(colour) inside the
// selection's columns, written back as read outside them.
template <class Op>
void mapInPlace(const PixelBuffer &buf, const Selection &sel, const Op &op) {
  runSameStoredRgb<loops::MapInPlace<Op>>(formatKeys(buf), buf, sel, op);
}

// Reads the selected pixels of buf, rows top to bottom and columns left to
// right, and hands each colour to visit(colour); nothing is written. The
// measuring loop: visit accumulates whatever the measurement needs.
template <class Visit>
void visitSelection(const PixelBuffer &buf, const Selection &sel, Visit &visit) {
  runSameStoredRgb<loops::VisitSelection<Visit>>(formatKeys(buf), buf, sel, visit);
}

// Every pixel of src to dst as op(colour, weight), the weight taken from the
// mask argument at the same place.
template <class Op>
void mapWeighted(const PixelBuffer &src, const PixelBuffer &mask, const PixelBuffer &dst, const Op &op) {
  runSameStoredRgb<loops::MapWeighted<Op>>(formatKeys(src, dst), src, mask, dst, op);
}

// Like mapSelection, except that where source and result have the same
// depth the unselected pixels are copied as stored, byte for byte (a 16-bit
// pixel keeps bit 15, a 32-bit one its top byte), on either path. Between
// different depths they go through the codec.
template <class Op>
void mapSelectionAsStored(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Op &op) {
  if (!sameStoredRgb(src, dst)) return mapSelection(src, dst, sel, op);
  runSameStoredRgb<loops::MapSelectionAsStored<Op>>(formatKeys(src, dst), src, dst, sel, op);
}

// Every pixel of src to dst: inside(colour) in the selection, outside(colour)
// everywhere else.
template <class Inside, class Outside>
void mapSplit(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Inside &inside,
              const Outside &outside) {
  runSameStoredRgb<loops::MapSplit<Inside, Outside>>(formatKeys(src, dst), src, dst, sel, inside, outside);
}

// --- copies between two buffers of one size ---

using CopyRun = void (*)(const PixelBuffer &from, const PixelBuffer &to, int32_t x, int32_t y, int32_t n);

// Copies a run as the codec reads and writes it back (a 16-bit pixel loses
// bit 15): on stored values when the fast paths may and the formats match.
CopyRun copyRunThroughCodecFor(const PixelBuffer &from, const PixelBuffer &to);

// Copies a run bit for bit when both buffers store the same 32, 24 or
// 16-bit format (a 32-bit pixel keeps its top byte, a 16-bit one bit 15),
// through the codecs otherwise. Which one is the member's rule, not a
// choice of speed.
CopyRun copyRunAsStoredFor(const PixelBuffer &from, const PixelBuffer &to);

// Every pixel of source into result as the result's codec stores the
// source's colour.
void copyConverted(const PixelBuffer &source, const PixelBuffer &result);

}  // namespace kvt
