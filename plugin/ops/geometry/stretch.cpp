// Stretch: a picture, or a client picture, scaled to a new width and height
// by area averaging. Every row is resampled to the new width into an
// intermediate picture, then every column of the intermediate to the new
// height into the result; a mask is scaled the same way beside it.
//
// The path is chosen once per pass. The general path resamples one line at
// a time through the codec (1-bit pictures bit by bit) and divides with the
// hardware; it is the reference. The fast paths read and write stored
// 32/24/16-bit values, 8-bit mask bytes and 1-bit rows directly, let
// several lines share one cursor (two rows in the first pass, runs of
// columns in the second) and divide by an exact reciprocal.
#include <algorithm>
#include <type_traits>

#include "classes/client_picture.h"
#include "ops/exact_divider.h"
#include "ops/geometry/resize.h"
#include "ops/op_support.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"
#include "shell/errors.h"
#include "shell/host_api.h"

namespace kvt::geometry {
namespace {

using ops::fail;

// --- accessors: where a line's samples come from and go to ---

template <class Px>
struct StoredIn {
  const uint8_t *p;
  intptr_t step;
  static StoredIn row(const PixelBuffer &b, int32_t y) { return {b.row(y), Px::kBytes}; }
  Colour next() {
    const Colour c = Px::read(p);
    p += step;
    return c;
  }
};

template <class Px>
struct StoredOut {
  uint8_t *p;
  intptr_t step;
  static StoredOut row(const PixelBuffer &b, int32_t y) { return {b.row(y), Px::kBytes}; }
  void put(Colour c) {
    Px::write(p, c);
    p += step;
  }
};

// Through the buffer's codec, one pixel at a time.
struct CodecIn {
  const PixelBuffer *b;
  int32_t x, y, dx, dy;
  static CodecIn row(const PixelBuffer &b, int32_t y) { return {&b, 0, y, 1, 0}; }
  static CodecIn column(const PixelBuffer &b, int32_t x) { return {&b, x, 0, 0, 1}; }
  Colour next() {
    const Colour c = b->readColour(x, y);
    x += dx;
    y += dy;
    return c;
  }
};

struct CodecOut {
  const PixelBuffer *b;
  int32_t x, y, dx, dy;
  static CodecOut row(const PixelBuffer &b, int32_t y) { return {&b, 0, y, 1, 0}; }
  static CodecOut column(const PixelBuffer &b, int32_t x) { return {&b, x, 0, 0, 1}; }
  void put(Colour c) {
    b->writeColour(x, y, c);
    x += dx;
    y += dy;
  }
};

// A 1-bit picture row read bit by bit, 0x80 first: a set bit is black, a
// clear bit white. Only the first pass reads 1-bit pictures, along rows.
struct BitsIn {
  const uint8_t *bits;
  int32_t x;
  static BitsIn row(const PixelBuffer &b, int32_t y) { return {b.row(y), 0}; }
  Colour next() {
    const bool set = (bits[x >> 3] & (0x80 >> (x & 7))) != 0;
    ++x;
    return set ? Colour{0} : Colour{0xFFFFFF};
  }
};

// A 1-bit picture column written pixel by pixel: black sets the bit, any
// other colour clears it. Only the second pass writes 1-bit pictures.
struct BitsOut {
  uint8_t *p;
  uint8_t bit;
  intptr_t step;
  static BitsOut column(const PixelBuffer &b, int32_t x) {
    return {b.row(0) + (x >> 3), static_cast<uint8_t>(0x80 >> (x & 7)), b.rowBytes()};
  }
  void put(Colour c) {
    *p = static_cast<uint8_t>((*p & ~bit) | (c == 0 ? bit : 0));
    p += step;
  }
};

// --- the two passes ---

struct AlongRows {
  static int32_t lines(const PixelBuffer &from) { return from.height(); }
  template <class A>
  static A line(const PixelBuffer &b, int32_t i) {
    return A::row(b, i);
  }
};

struct DownColumns {
  static int32_t lines(const PixelBuffer &from) { return from.width(); }
  template <class A>
  static A line(const PixelBuffer &b, int32_t i) {
    return A::column(b, i);
  }
};

// Every line of `from` resampled into the same line of `to`, L lines at a
// time and then the lines left over one by one.
template <class Direction, class In, class Out, int L, class Divide>
void resampleLines(const PixelBuffer &from, const PixelBuffer &to, const LinePlan &plan, const Divide &divide) {
  const int32_t lines = Direction::lines(from);
  int32_t i = 0;
  for (; i + L <= lines; i += L) {
    Lanes<In, Out, L, Divide> lanes(divide);
    for (int l = 0; l < L; ++l) {
      lanes.in[l] = Direction::template line<In>(from, i + l);
      lanes.out[l] = Direction::template line<Out>(to, i + l);
    }
    resampleLine(plan, lanes);
  }
  for (; i < lines; ++i) {
    Lanes<In, Out, 1, Divide> lane(divide);
    lane.in[0] = Direction::template line<In>(from, i);
    lane.out[0] = Direction::template line<Out>(to, i);
    resampleLine(plan, lane);
  }
}

// A 1-bit picture that the codec reads as black and does not write: the
// passes read and write its bits themselves.
bool isBitPicture(const PixelBuffer &b) { return b.depth() == 1 && !b.isMask() && b.pixels() != nullptr; }

// Through the codec, or bit by bit for a 1-bit source row or result column.
template <class Direction, int L, class Divide>
void codecPass(const PixelBuffer &from, const PixelBuffer &to, const LinePlan &plan, const Divide &divide) {
  if constexpr (std::is_same_v<Direction, AlongRows>) {
    if (isBitPicture(from)) return resampleLines<Direction, BitsIn, CodecOut, L>(from, to, plan, divide);
  } else {
    if (isBitPicture(to)) return resampleLines<Direction, CodecIn, BitsOut, L>(from, to, plan, divide);
  }
  resampleLines<Direction, CodecIn, CodecOut, L>(from, to, plan, divide);
}

// --- the fast paths ---

// The first pass: every row of `from` into the same row of `to`, on the
// fast path two rows at a time with one cursor.
void rowsPass(const PixelBuffer &from, const PixelBuffer &to, const LinePlan &plan) {
  if (!g_fastPathsEnabled) {
    return codecPass<AlongRows, 1>(from, to, plan, DivideByShare{static_cast<uint32_t>(plan.share)});
  }
  const ops::ExactDivider divide(static_cast<uint32_t>(plan.share), channelSumLimit(plan));
  const PixelFormat f = from.format(), t = to.format();
  if (f == t && f == PixelFormat::kRgb32)
    return resampleLines<AlongRows, StoredIn<Px32>, StoredOut<Px32>, 2>(from, to, plan, divide);
  if (f == t && f == PixelFormat::kRgb24)
    return resampleLines<AlongRows, StoredIn<Px24>, StoredOut<Px24>, 2>(from, to, plan, divide);
  if (f == t && f == PixelFormat::kRgb16)
    return resampleLines<AlongRows, StoredIn<Px16>, StoredOut<Px16>, 2>(from, to, plan, divide);
  // 8-bit masks and 1-bit pictures have 16-bit intermediates.
  if (t == PixelFormat::kRgb16 && f == PixelFormat::kGrey8)
    return resampleLines<AlongRows, StoredIn<PxGrey8>, StoredOut<Px16>, 2>(from, to, plan, divide);
  if (t == PixelFormat::kRgb16 && isBitPicture(from))
    return resampleLines<AlongRows, BitsIn, StoredOut<Px16>, 2>(from, to, plan, divide);
  codecPass<AlongRows, 2>(from, to, plan, divide);
}

// The second pass on its fast path takes up to kRun adjacent columns at
// once: they share one cursor (its steps depend only on n and m), each step
// reads one row of the run as a span, and the sums of the whole run are
// added and divided together, which the compiler turns into vector
// arithmetic. Reading along rows keeps the memory access sequential, where
// a column walk strides a whole row per sample.
constexpr int32_t kRun = 128;

// n pixels of row y from column x, as stored values.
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

// n pixels of a 1-bit row written as BitsOut writes them.
struct BitsRun {
  static void write(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, const Colour *in) {
    uint8_t *bits = b.row(y);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t c = x + i;
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (c & 7));
      bits[c >> 3] = static_cast<uint8_t>((bits[c >> 3] & ~bit) | (in[i] == 0 ? bit : 0));
    }
  }
};

// Columns x..x+n-1 resampled together; the cursor steps down the rows.
template <class Reader, class Writer, class Divide>
struct ColumnRun {
  const PixelBuffer &from;
  const PixelBuffer &to;
  int32_t x, n;
  Divide divide;
  int32_t in = 0, out = 0;  // the next source and result rows
  Colour colours[kRun];
  uint32_t red[kRun], green[kRun], blue[kRun];
  uint32_t sumRed[kRun], sumGreen[kRun], sumBlue[kRun];

  ColumnRun(const PixelBuffer &f, const PixelBuffer &t, int32_t firstColumn, int32_t count, const Divide &d)
      : from(f), to(t), x(firstColumn), n(count), divide(d) {}
  void begin() {
    for (int32_t i = 0; i < n; ++i) sumRed[i] = sumGreen[i] = sumBlue[i] = 0;
  }
  void load() {
    Reader::read(from, x, in++, n, colours);
    for (int32_t i = 0; i < n; ++i) {
      red[i] = (colours[i] >> 16) & 0xFF;
      green[i] = (colours[i] >> 8) & 0xFF;
      blue[i] = colours[i] & 0xFF;
    }
  }
  void add(uint32_t t) {
    for (int32_t i = 0; i < n; ++i) {
      sumRed[i] += red[i] * t;
      sumGreen[i] += green[i] * t;
      sumBlue[i] += blue[i] * t;
    }
  }
  void store() {
    for (int32_t i = 0; i < n; ++i) {
      colours[i] = ((divide(sumRed[i]) & 0xFF) << 16) | ((divide(sumGreen[i]) & 0xFF) << 8) |
                   (divide(sumBlue[i]) & 0xFF);
    }
    Writer::write(to, x, out++, n, colours);
  }
};

template <class Reader, class Writer, class Divide>
void resampleColumnRuns(const PixelBuffer &from, const PixelBuffer &to, const LinePlan &plan, const Divide &divide) {
  for (int32_t x = 0; x < from.width(); x += kRun) {
    ColumnRun<Reader, Writer, Divide> run(from, to, x, std::min(kRun, from.width() - x), divide);
    resampleLine(plan, run);
  }
}

// The second pass: every column of `from` into the same column of `to`.
void columnsPass(const PixelBuffer &from, const PixelBuffer &to, const LinePlan &plan) {
  if (!g_fastPathsEnabled) {
    return codecPass<DownColumns, 1>(from, to, plan, DivideByShare{static_cast<uint32_t>(plan.share)});
  }
  const ops::ExactDivider divide(static_cast<uint32_t>(plan.share), channelSumLimit(plan));
  const PixelFormat f = from.format(), t = to.format();
  if (f == t && f == PixelFormat::kRgb32)
    return resampleColumnRuns<StoredRun<Px32>, StoredRun<Px32>>(from, to, plan, divide);
  if (f == t && f == PixelFormat::kRgb24)
    return resampleColumnRuns<StoredRun<Px24>, StoredRun<Px24>>(from, to, plan, divide);
  if (f == t && f == PixelFormat::kRgb16)
    return resampleColumnRuns<StoredRun<Px16>, StoredRun<Px16>>(from, to, plan, divide);
  if (f == PixelFormat::kRgb16 && t == PixelFormat::kGrey8)
    return resampleColumnRuns<StoredRun<Px16>, StoredRun<PxGrey8>>(from, to, plan, divide);
  if (f == PixelFormat::kRgb16 && isBitPicture(to))
    return resampleColumnRuns<StoredRun<Px16>, BitsRun>(from, to, plan, divide);
  if (isBitPicture(to)) return resampleColumnRuns<CodecRun, BitsRun>(from, to, plan, divide);
  resampleColumnRuns<CodecRun, CodecRun>(from, to, plan, divide);
}

// --- the worker shared by both variants ---

struct Plans {
  LinePlan across;  // source rows to result width
  LinePlan down;    // intermediate columns to result height
};

// The arguments' codes; every test runs and the last failing one is kept.
// Lengths beyond 65535 cannot be carried by the fixed point.
int32_t checkArguments(bool haveSource, int32_t width, int32_t height) {
  int32_t code = kNoError;
  if (!haveSource) code = kSourceNil;
  if (width < 1 || width > kMaxStretchLength) code = kStretchWidth;
  if (height < 1 || height > kMaxStretchLength) code = kStretchHeight;
  return code;
}

// The plans for the open source; a source more than 32768 times the asked
// length cannot be shrunk by the fixed point and reports that length.
int32_t planFor(const PixelBuffer &source, int32_t width, int32_t height, Plans *plans) {
  int32_t code = kNoError;
  if (!planLine(source.width(), width, &plans->across)) code = kStretchWidth;
  if (!planLine(source.height(), height, &plans->down)) code = kStretchHeight;
  return code;
}

// A source the passes can read: pixels, and at least one of them.
bool readable(const PixelBuffer &b) { return b.pixels() != nullptr && b.width() >= 1 && b.height() >= 1; }

// The depths the second pass writes: 1 bit by bits, 16, 24 and 32 through
// the codec. A result of any other depth would keep the host's pixels.
bool writableDepth(int32_t depth) { return depth == 1 || depth == 16 || depth == 24 || depth == 32; }

bool sameSize(const PixelBuffer &a, const PixelBuffer &b) {
  return a.width() == b.width() && a.height() == b.height();
}

// Fills the open result from the open source, through intermediates the
// worker owns. openMasks(sourceMask, resultMask) opens the two masks when
// the source has one. Returns 0 or the code of the failure.
template <class OpenMasks>
int32_t fillResult(const PixelBuffer &source, const PixelBuffer &result, bool masked, const Plans &plans,
                   const OpenMasks &openMasks) {
  PixelBuffer sourceMask, resultMask;
  if (masked) {
    if (!openMasks(sourceMask, resultMask)) return kSourceLock;
    // Masks that do not match their pictures' sizes would be read or
    // written beyond their rows.
    if (!readable(sourceMask) || !sameSize(sourceMask, source) || !sameSize(resultMask, result)) return kSourceLock;
    // A client buffer left without room for its mask simply has none.
    if (resultMask.pixels() == nullptr) masked = false;
  }
  PixelBuffer via, maskVia;
  if (!via.create(result.width(), source.height(), std::max(result.depth(), int32_t{16}))) return kIntermediateLock;
  if (masked &&
      !maskVia.create(result.width(), source.height(), std::max(sourceMask.depth(), int32_t{16})))
    return kIntermediateLock;

  rowsPass(source, via, plans.across);
  if (masked) rowsPass(sourceMask, maskVia, plans.across);
  columnsPass(via, result, plans.down);
  if (masked) columnsPass(maskVia, resultMask, plans.down);
  return kNoError;
}

}  // namespace

HostObject Stretch(HostObject pic, int32_t width, int32_t height) {
  clearLastError();
  if (int32_t code = checkArguments(pic != nullptr, width, height)) return fail(code);

  PixelBuffer source;
  if (!source.openPicture(pic) || !readable(source)) return fail(kSourceLock);
  Plans plans;
  if (int32_t code = planFor(source, width, height, &plans)) return fail(code);
  const bool masked = PixelBuffer::hasMask(pic);
  PixelBuffer result;  // the source's depth: 2, 4 and 8 bits cannot be made
  if (!result.create(width, height, source.depth())) return fail(kResultLock);

  const int32_t code = fillResult(source, result, masked, plans, [&](PixelBuffer &from, PixelBuffer &to) {
    return from.openPictureMask(pic) && to.openPictureMask(result.picture());
  });
  if (code != kNoError) return fail(code);
  return result.handOver();
}

HostObject StretchClient(HostObject cp, int32_t width, int32_t height, bool asPicture) {
  clearLastError();
  if (int32_t code = checkArguments(cp != nullptr, width, height)) return fail(code);

  const ClientPictureRecord *from = clientPictureData(cp);
  PixelBuffer source;
  if (!source.openClient(from) || !readable(source)) return fail(kSourceLock);
  Plans plans;
  if (int32_t code = planFor(source, width, height, &plans)) return fail(code);
  const bool masked = PixelBuffer::hasMask(from);
  if (!writableDepth(source.depth())) return fail(kResultLock);
  host::Owned made(newClientPicture(width, height, source.depth(), masked, asPicture));
  if (made.get() == nullptr) return fail(kResultLock);
  ClientPictureRecord *to = clientPictureData(made.get());
  PixelBuffer result;
  if (!result.openClient(to)) return fail(kResultLock);

  const int32_t code = fillResult(source, result, masked, plans, [&](PixelBuffer &fromMask, PixelBuffer &toMask) {
    if (!fromMask.openClientMask(from) || !toMask.openClientMask(to)) return false;
    // The host made the wrapped picture's mask just now: the record says so.
    if (to->pic != nullptr) {
      to->hasMask = true;
      to->maskDepth = toMask.depth();
    }
    return true;
  });
  if (code != kNoError) return fail(code);
  return made.handOver();
}

}  // namespace kvt::geometry
