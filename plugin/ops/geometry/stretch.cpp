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
#include "ops/geometry/geometry.h"
#include "ops/geometry/resampler.h"
#include "ops/op_support.h"
#include "pixels/access.h"
#include "pixels/dispatch.h"
#include "pixels/pixel_buffer.h"
#include "shell/errors.h"
#include "shell/host_api.h"

namespace kvt::geometry {
namespace {

using ops::fail;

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

// Through the codec, or bit by bit for a 1-bit source row or result column.
template <class Direction, int L, class Divide>
void codecPass(const PixelBuffer &from, const PixelBuffer &to, const LinePlan &plan, const Divide &divide) {
  if constexpr (std::is_same_v<Direction, AlongRows>) {
    if (BitPicture::is(from)) return resampleLines<Direction, BitReader, CodecWriter, L>(from, to, plan, divide);
  } else {
    if (BitPicture::is(to)) return resampleLines<Direction, CodecReader, BitWriter, L>(from, to, plan, divide);
  }
  resampleLines<Direction, CodecReader, CodecWriter, L>(from, to, plan, divide);
}

// --- the fast paths ---

// The first pass: every row of `from` into the same row of `to`, on the
// fast paths two rows at a time with one cursor and an exact reciprocal.
template <class In, class Out>
void rowsFast(const PixelBuffer &from, const PixelBuffer &to, const LinePlan &plan) {
  const ops::ExactDivider divide(static_cast<uint32_t>(plan.share), channelSumLimit(plan));
  resampleLines<AlongRows, In, Out, 2>(from, to, plan, divide);
}

void rowsThroughCodec(const PixelBuffer &from, const PixelBuffer &to, const LinePlan &plan) {
  const ops::ExactDivider divide(static_cast<uint32_t>(plan.share), channelSumLimit(plan));
  codecPass<AlongRows, 2>(from, to, plan, divide);
}

template <class Direction>
void passGeneral(const PixelBuffer &from, const PixelBuffer &to, const LinePlan &plan) {
  codecPass<Direction, 1>(from, to, plan, DivideByShare{static_cast<uint32_t>(plan.share)});
}

using Pass = void (*)(const PixelBuffer &from, const PixelBuffer &to, const LinePlan &plan);

// 8-bit masks and 1-bit pictures have 16-bit intermediates.
constexpr FastPathTable<Pass, 2, 6> kRowsPaths{{
    {everyBuffer<2>(FormatKey::kRgb32), rowsFast<StoredReader<Px32>, StoredWriter<Px32>>},
    {everyBuffer<2>(FormatKey::kRgb24), rowsFast<StoredReader<Px24>, StoredWriter<Px24>>},
    {everyBuffer<2>(FormatKey::kRgb16), rowsFast<StoredReader<Px16>, StoredWriter<Px16>>},
    {{FormatKey::kGrey8, FormatKey::kRgb16}, rowsFast<StoredReader<PxGrey8>, StoredWriter<Px16>>},
    {{FormatKey::kBits1, FormatKey::kRgb16}, rowsFast<BitReader, StoredWriter<Px16>>},
    {{FormatKey::kAny, FormatKey::kAny}, rowsThroughCodec},
}};

void rowsPass(const PixelBuffer &from, const PixelBuffer &to, const LinePlan &plan) {
  choosePath<Pass>(passGeneral<AlongRows>, formatKeys(from, to), kRowsPaths)(from, to, plan);
}

// The second pass on its fast path takes up to kRun adjacent columns at
// once: they share one cursor (its steps depend only on n and m), each step
// reads one row of the run as a span, and the sums of the whole run are
// added and divided together, which the compiler turns into vector
// arithmetic. Reading along rows keeps the memory access sequential, where
// a column walk strides a whole row per sample.
constexpr int32_t kRun = 128;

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

template <class Reader, class Writer>
void resampleColumnRuns(const PixelBuffer &from, const PixelBuffer &to, const LinePlan &plan) {
  const ops::ExactDivider divide(static_cast<uint32_t>(plan.share), channelSumLimit(plan));
  for (int32_t x = 0; x < from.width(); x += kRun) {
    ColumnRun<Reader, Writer, ops::ExactDivider> run(from, to, x, std::min(kRun, from.width() - x), divide);
    resampleLine(plan, run);
  }
}

// The second pass: every column of `from` into the same column of `to`.
constexpr FastPathTable<Pass, 2, 7> kColumnsPaths{{
    {everyBuffer<2>(FormatKey::kRgb32), resampleColumnRuns<StoredRun<Px32>, StoredRun<Px32>>},
    {everyBuffer<2>(FormatKey::kRgb24), resampleColumnRuns<StoredRun<Px24>, StoredRun<Px24>>},
    {everyBuffer<2>(FormatKey::kRgb16), resampleColumnRuns<StoredRun<Px16>, StoredRun<Px16>>},
    {{FormatKey::kRgb16, FormatKey::kGrey8}, resampleColumnRuns<StoredRun<Px16>, StoredRun<PxGrey8>>},
    {{FormatKey::kRgb16, FormatKey::kBits1}, resampleColumnRuns<StoredRun<Px16>, BitRun>},
    {{FormatKey::kAny, FormatKey::kBits1}, resampleColumnRuns<CodecRun, BitRun>},
    {{FormatKey::kAny, FormatKey::kAny}, resampleColumnRuns<CodecRun, CodecRun>},
}};

void columnsPass(const PixelBuffer &from, const PixelBuffer &to, const LinePlan &plan) {
  choosePath<Pass>(passGeneral<DownColumns>, formatKeys(from, to), kColumnsPaths)(from, to, plan);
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
