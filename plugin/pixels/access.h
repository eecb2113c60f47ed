// The ways a loop reaches the pixels of an open buffer, written once for
// every family:
//
// - runs: n pixels of row y from column x read into or written from an array
//   of colours, either as stored values (StoredRun<Px>) or through the
//   buffer's codec (CodecRun), and the copies between two buffers built from
//   them;
// - cursors: one pixel after another along a row or down a column, stored
//   (StoredReader / StoredWriter) or through the codec (CodecReader /
//   CodecWriter);
// - places: any pixel by its column and row, stored or through the codec;
// - 1-bit pictures, which the codec reads as black and never writes but the
//   geometry members move bit by bit (BitPicture, BitReader, BitWriter);
// - the row walk that splits each row at a selection into the run left of
//   it, the selected run and the run right of it.
//
// Nothing here allocates, and nothing chooses between formats: that is the
// dispatcher's job.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "pixels/codec.h"
#include "pixels/pixel_buffer.h"
#include "pixels/selection.h"

namespace kvt {

// The longest run a loop keeps on the stack at once.
constexpr int32_t kSpan = 256;

// --- runs ---

template <class Px>
struct StoredRun {
  static void read(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, Colour *out) {
    const uint8_t *p = b.row(y) + static_cast<intptr_t>(x) * Px::kBytes;
    for (int32_t i = 0; i < n; ++i, p += Px::kBytes) out[i] = Px::read(p);
  }
  static void write(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, const Colour *in) {
    uint8_t *p = b.row(y) + static_cast<intptr_t>(x) * Px::kBytes;
    for (int32_t i = 0; i < n; ++i, p += Px::kBytes) Px::write(p, in[i]);
  }
};

struct CodecRun {
  static void read(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, Colour *out) { b.readSpan(x, y, n, out); }
  static void write(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, const Colour *in) {
    b.writeSpan(x, y, n, in);
  }
};

// n stored pixels copied as the codec reads and writes them back (Px::copy:
// a 16-bit pixel loses bit 15).
template <class Px>
inline void copyStored(const uint8_t *from, uint8_t *to, int32_t n) {
  for (int32_t i = 0; i < n; ++i, from += Px::kBytes, to += Px::kBytes) Px::copy(from, to);
}

// n stored pixels rewritten as op(colour).
template <class Px, class Op>
inline void applyStored(const uint8_t *from, uint8_t *to, int32_t n, const Op &op) {
  for (int32_t i = 0; i < n; ++i, from += Px::kBytes, to += Px::kBytes) Px::write(to, op(Px::read(from)));
}

// n stored pixels copied byte for byte: a 16-bit pixel keeps bit 15, a
// 32-bit one its top byte.
inline void copyBytes(const uint8_t *from, uint8_t *to, int32_t n, int32_t bytesPerPixel) {
  if (n > 0) std::memcpy(to, from, static_cast<size_t>(n) * static_cast<size_t>(bytesPerPixel));
}

// The same run of two buffers of one size and format copied byte for byte.
inline void copyRunBytes(const PixelBuffer &from, const PixelBuffer &to, int32_t x, int32_t y, int32_t n) {
  copyBytes(from.at(x, y), to.at(x, y), n, from.bytesPerPixel());
}

// n pixels of row y from column x through both codecs.
inline void copyRunThroughCodec(const PixelBuffer &from, const PixelBuffer &to, int32_t x, int32_t y, int32_t n) {
  Colour buf[kSpan];
  while (n > 0) {
    const int32_t m = n < kSpan ? n : kSpan;
    from.readSpan(x, y, m, buf);
    to.writeSpan(x, y, m, buf);
    x += m;
    n -= m;
  }
}

// n pixels of row y from column x read through src's codec, rewritten as
// op(colour) and written through dst's.
template <class Op>
void applyRunThroughCodec(const PixelBuffer &src, const PixelBuffer &dst, int32_t x, int32_t y, int32_t n,
                          const Op &op) {
  Colour buf[kSpan];
  while (n > 0) {
    const int32_t m = n < kSpan ? n : kSpan;
    src.readSpan(x, y, m, buf);
    for (int32_t i = 0; i < m; ++i) buf[i] = op(buf[i]);
    dst.writeSpan(x, y, m, buf);
    x += m;
    n -= m;
  }
}

// Both buffers hold stored 32, 24 or 16-bit pixels of the same format. A
// property of the pictures, not a fast path: members that copy unselected
// pixels as stored ask it whether or not the fast paths are on.
inline bool sameStoredRgb(const PixelBuffer &a, const PixelBuffer &b) {
  if (a.format() != b.format()) return false;
  return a.format() == PixelFormat::kRgb32 || a.format() == PixelFormat::kRgb24 || a.format() == PixelFormat::kRgb16;
}

// --- one loop body for both paths ---

// The ways a loop body touches the pixels of a run, so that a loop is
// written once and instantiated for stored values of one format Px
// (StoredPixels<Px>) and for the codecs (CodecPixels, the general path):
// read(b, x, y, n, out) and write(b, x, y, n, in) as runs do;
// copy(from, to, x, y, n) as the codec reads and writes back;
// map(from, to, x, y, n, f) writes f(colour, i) for the i-th pixel of the run;
// visit(b, x, y, n, v) hands every colour of the run to v;
// fill(b, x, y, n, c) writes colour c to every pixel of the run;
// combine(to, x, y, n, f, from...) writes f(colour of each input) at every
// pixel of the run, every input read at the same place.
template <class Px>
struct StoredPixels : StoredRun<Px> {
  static void copy(const PixelBuffer &from, const PixelBuffer &to, int32_t x, int32_t y, int32_t n) {
    copyStored<Px>(from.at(x, y), to.at(x, y), n);
  }
  template <class F>
  static void map(const PixelBuffer &from, const PixelBuffer &to, int32_t x, int32_t y, int32_t n, const F &f) {
    const uint8_t *s = from.at(x, y);
    uint8_t *d = to.at(x, y);
    for (int32_t i = 0; i < n; ++i, s += Px::kBytes, d += Px::kBytes) Px::write(d, f(Px::read(s), i));
  }
  template <class Visit>
  static void visit(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, Visit &v) {
    const uint8_t *p = b.at(x, y);
    for (int32_t i = 0; i < n; ++i, p += Px::kBytes) v(Px::read(p));
  }
  static void fill(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, Colour c) {
    uint8_t *p = b.at(x, y);
    for (int32_t i = 0; i < n; ++i, p += Px::kBytes) Px::write(p, c);
  }
  template <class F, class... Inputs>
  static void combine(const PixelBuffer &to, int32_t x, int32_t y, int32_t n, const F &f, const Inputs &...from) {
    combineRow(to.at(x, y), n, f, from.at(x, y)...);
  }

 private:
  template <class F, class... Rows>
  static void combineRow(uint8_t *out, int32_t n, const F &f, const Rows *...rows) {
    for (int32_t i = 0; i < n; ++i, out += Px::kBytes) {
      const intptr_t offset = intptr_t{i} * Px::kBytes;
      Px::write(out, f(Px::read(rows + offset)...));
    }
  }
};

struct CodecPixels : CodecRun {
  static void copy(const PixelBuffer &from, const PixelBuffer &to, int32_t x, int32_t y, int32_t n) {
    copyRunThroughCodec(from, to, x, y, n);
  }
  template <class F>
  static void map(const PixelBuffer &from, const PixelBuffer &to, int32_t x, int32_t y, int32_t n, const F &f) {
    Colour buf[kSpan];
    for (int32_t done = 0; done < n;) {
      const int32_t m = n - done < kSpan ? n - done : kSpan;
      from.readSpan(x + done, y, m, buf);
      for (int32_t i = 0; i < m; ++i) buf[i] = f(buf[i], done + i);
      to.writeSpan(x + done, y, m, buf);
      done += m;
    }
  }
  template <class Visit>
  static void visit(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, Visit &v) {
    Colour buf[kSpan];
    for (int32_t done = 0; done < n;) {
      const int32_t m = n - done < kSpan ? n - done : kSpan;
      b.readSpan(x + done, y, m, buf);
      for (int32_t i = 0; i < m; ++i) v(buf[i]);
      done += m;
    }
  }
  static void fill(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, Colour c) {
    Colour buf[kSpan];
    for (int32_t i = 0; i < (n < kSpan ? n : kSpan); ++i) buf[i] = c;
    for (int32_t done = 0; done < n; done += kSpan) b.writeSpan(x + done, y, n - done < kSpan ? n - done : kSpan, buf);
  }
  template <class F, class... Inputs>
  static void combine(const PixelBuffer &to, int32_t x, int32_t y, int32_t n, const F &f, const Inputs &...from) {
    combineSpans(std::index_sequence_for<Inputs...>{}, to, x, y, n, f, from...);
  }

 private:
  template <size_t... I, class F, class... Inputs>
  static void combineSpans(std::index_sequence<I...>, const PixelBuffer &to, int32_t x, int32_t y, int32_t n,
                           const F &f, const Inputs &...from) {
    Colour in[sizeof...(Inputs)][kSpan];
    Colour out[kSpan];
    for (int32_t done = 0; done < n;) {
      const int32_t m = n - done < kSpan ? n - done : kSpan;
      (from.readSpan(x + done, y, m, in[I]), ...);
      for (int32_t i = 0; i < m; ++i) out[i] = f(in[I][i]...);
      to.writeSpan(x + done, y, m, out);
      done += m;
    }
  }
};

// An operation on colours alone as the map of a run.
template <class Op>
struct EachColour {
  const Op &op;
  Colour operator()(Colour c, int32_t) const { return op(c); }
};
template <class Op>
EachColour<Op> eachColour(const Op &op) {
  return EachColour<Op>{op};
}

// --- 1-bit pictures ---

// A 1-bit picture, not a mask (the codec reads 1-bit masks itself, as
// greys): a set bit is black, a clear bit white, 0x80 the first pixel of a
// byte. Writing black sets the bit; any other colour clears it.
struct BitPicture {
  static bool is(const PixelBuffer &b) {
    return b.format() == PixelFormat::kBlack && b.depth() == 1 && b.pixels() != nullptr;
  }
  static uint8_t bitOf(int32_t x) { return static_cast<uint8_t>(0x80u >> (x & 7)); }
  static Colour read(const uint8_t *row, int32_t x) {
    return (row[x >> 3] & bitOf(x)) != 0 ? Colour{0} : Colour{0xFFFFFF};
  }
  static void store(uint8_t *byte, uint8_t bit, Colour c) {
    *byte = static_cast<uint8_t>((c & 0xFFFFFF) == 0 ? (*byte | bit) : (*byte & ~bit));
  }
  static void write(uint8_t *row, int32_t x, Colour c) { store(row + (x >> 3), bitOf(x), c); }
};

struct BitRun {
  static void read(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, Colour *out) {
    const uint8_t *row = b.row(y);
    for (int32_t i = 0; i < n; ++i) out[i] = BitPicture::read(row, x + i);
  }
  static void write(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, const Colour *in) {
    uint8_t *row = b.row(y);
    for (int32_t i = 0; i < n; ++i) BitPicture::write(row, x + i, in[i]);
  }
};

// One pixel or a run read and written as the geometry members do: bit by
// bit for 1-bit pictures, through the codec otherwise. Chosen once per call.
using PixelReader = Colour (*)(const PixelBuffer &, int32_t x, int32_t y);
using RunReader = void (*)(const PixelBuffer &, int32_t x, int32_t y, int32_t n, Colour *out);
using RunWriter = void (*)(const PixelBuffer &, int32_t x, int32_t y, int32_t n, const Colour *in);

inline Colour readPixelThroughCodec(const PixelBuffer &b, int32_t x, int32_t y) { return b.readColour(x, y); }
inline Colour readPixelBit(const PixelBuffer &b, int32_t x, int32_t y) { return BitPicture::read(b.row(y), x); }

inline PixelReader pixelReaderFor(const PixelBuffer &b) {
  return BitPicture::is(b) ? readPixelBit : readPixelThroughCodec;
}
inline RunReader runReaderFor(const PixelBuffer &b) { return BitPicture::is(b) ? BitRun::read : CodecRun::read; }
inline RunWriter runWriterFor(const PixelBuffer &b) { return BitPicture::is(b) ? BitRun::write : CodecRun::write; }

// --- cursors along a line ---

template <class Px>
struct StoredReader {
  const uint8_t *p;
  intptr_t step;
  static StoredReader row(const PixelBuffer &b, int32_t y) { return {b.row(y), Px::kBytes}; }
  Colour next() {
    const Colour c = Px::read(p);
    p += step;
    return c;
  }
};

template <class Px>
struct StoredWriter {
  uint8_t *p;
  intptr_t step;
  static StoredWriter row(const PixelBuffer &b, int32_t y) { return {b.row(y), Px::kBytes}; }
  void put(Colour c) {
    Px::write(p, c);
    p += step;
  }
};

struct CodecReader {
  const PixelBuffer *b;
  int32_t x, y, dx, dy;
  static CodecReader row(const PixelBuffer &b, int32_t y) { return {&b, 0, y, 1, 0}; }
  static CodecReader column(const PixelBuffer &b, int32_t x) { return {&b, x, 0, 0, 1}; }
  Colour next() {
    const Colour c = b->readColour(x, y);
    x += dx;
    y += dy;
    return c;
  }
};

struct CodecWriter {
  const PixelBuffer *b;
  int32_t x, y, dx, dy;
  static CodecWriter row(const PixelBuffer &b, int32_t y) { return {&b, 0, y, 1, 0}; }
  static CodecWriter column(const PixelBuffer &b, int32_t x) { return {&b, x, 0, 0, 1}; }
  void put(Colour c) {
    b->writeColour(x, y, c);
    x += dx;
    y += dy;
  }
};

// Along a row of a 1-bit picture.
struct BitReader {
  const uint8_t *bits;
  int32_t x;
  static BitReader row(const PixelBuffer &b, int32_t y) { return {b.row(y), 0}; }
  Colour next() { return BitPicture::read(bits, x++); }
};

// Down a column of a 1-bit picture.
struct BitWriter {
  uint8_t *p;
  uint8_t bit;
  intptr_t step;
  static BitWriter column(const PixelBuffer &b, int32_t x) {
    return {b.row(0) + (x >> 3), BitPicture::bitOf(x), b.rowBytes()};
  }
  void put(Colour c) {
    BitPicture::store(p, bit, c);
    p += step;
  }
};

// --- pixels at any place ---

// get(x, y) and put(x, y, colour) anywhere in the picture, for loops that
// sample where a mapping sends them: stored values of one format, or the
// codec with 1-bit pictures read bit by bit.
template <class Px>
struct StoredPlaces {
  uint8_t *pixels;
  intptr_t rowBytes;
  static StoredPlaces of(const PixelBuffer &b) { return {b.pixels(), b.rowBytes()}; }
  Colour get(int32_t x, int32_t y) const { return Px::read(pixels + y * rowBytes + x * Px::kBytes); }
  void put(int32_t x, int32_t y, Colour c) const { Px::write(pixels + y * rowBytes + x * Px::kBytes, c); }
};

struct CodecPlaces {
  const PixelBuffer *b;
  PixelReader read;
  static CodecPlaces of(const PixelBuffer &b) { return {&b, pixelReaderFor(b)}; }
  Colour get(int32_t x, int32_t y) const { return read(*b, x, y); }
  void put(int32_t x, int32_t y, Colour c) const { b->writeColour(x, y, c); }
};

// --- the row walk ---

// Row y of a width-pixel picture split at the selection's columns:
// outside(x, y, n) for the runs left and right of it, inside(x, y, n) for
// the selected run. Empty runs are not handed on.
template <class Outside, class Inside>
inline void splitRow(int32_t width, const Selection &sel, int32_t y, const Outside &outside, const Inside &inside) {
  if (sel.left > 0) outside(0, y, sel.left);
  inside(sel.left, y, sel.right - sel.left + 1);
  if (width - sel.right - 1 > 0) outside(sel.right + 1, y, width - sel.right - 1);
}

// Every row of a width × height picture: selected rows split by splitRow,
// every other row handed to outside whole.
template <class Outside, class Inside>
void walkRows(int32_t width, int32_t height, const Selection &sel, const Outside &outside, const Inside &inside) {
  for (int32_t y = 0; y < height; ++y) {
    if (!sel.containsRow(y)) {
      outside(0, y, width);
      continue;
    }
    splitRow(width, sel, y, outside, inside);
  }
}

// The selected rows only, each split by splitRow.
template <class Outside, class Inside>
void walkSelectedRows(int32_t width, const Selection &sel, const Outside &outside, const Inside &inside) {
  for (int32_t y = sel.top; y <= sel.bottom; ++y) splitRow(width, sel, y, outside, inside);
}

}  // namespace kvt
