// Stretch: a picture, or a client picture, scaled to a new width and height
// by area averaging. Every row is resampled to the new width into an
// intermediate picture, then every column of the intermediate to the new
// height into the result; a mask is scaled the same way beside it.
//
// The path is chosen once per picture. The general path resamples one line
// at a time through the codec (1-bit pictures bit by bit), walking the
// cursor and dividing with the hardware; it is the reference. The fast
// engine plans each line length once, carries the intermediate rows in a
// small ring and resamples with the row kernels of stretch_kernels.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <type_traits>

#include "classes/client_picture.h"
#include "ops/exact_divider.h"
#include "ops/geometry/geometry.h"
#include "ops/geometry/resampler.h"
#include "ops/geometry/stretch_kernels.h"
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

struct Plans {
  LinePlan across;  // source rows to result width
  LinePlan down;    // intermediate columns to result height
};

// The general path: both passes line by line through the codecs, the
// cursor walked per line and the hardware dividing. It is the reference.
void generalStretch(const PixelBuffer &from, const PixelBuffer &via, const PixelBuffer &to, const Plans &plans) {
  codecPass<AlongRows, 1>(from, via, plans.across, DivideByShare{static_cast<uint32_t>(plans.across.share)});
  codecPass<DownColumns, 1>(via, to, plans.down, DivideByShare{static_cast<uint32_t>(plans.down.share)});
}

// --- the fast engine ---
//
// Both passes row by row: each source row is read once, resampled across
// into an intermediate row kept in a small ring, and each result row is
// made from the intermediate rows its span covers and written out. The
// intermediate picture is still made (the host sees the calls it always
// saw), but its rows are carried in the ring instead of written to it and
// read back: what they would hold is the same, a 16-bit intermediate
// cutting every channel to 5 bits.

// How rows enter and leave the engine: stored 32-bit rows are used in
// place; every other format is read into or written from a row of colours
// by its stored form, bit by bit for 1-bit pictures, or by its codec.
RunReader rowReaderFor(const PixelBuffer &b, const StretchKernels &k) {
  switch (formatKeyOf(b)) {
    case FormatKey::kRgb24: return k.read24;
    case FormatKey::kRgb16: return k.read16;
    case FormatKey::kGrey8: return StoredRun<PxGrey8>::read;
    case FormatKey::kBits1: return BitRun::read;
    default: return CodecRun::read;
  }
}

RunWriter rowWriterFor(const PixelBuffer &b, const StretchKernels &k) {
  switch (formatKeyOf(b)) {
    case FormatKey::kRgb24: return k.write24;
    case FormatKey::kRgb16: return k.write16;
    case FormatKey::kGrey8: return StoredRun<PxGrey8>::write;
    case FormatKey::kBits1: return BitRun::write;
    default: return CodecRun::write;
  }
}

// The memory of one call's engine, sized by the lines: the two plan
// tables, a decoded source row, two boundary intermediate rows, one middle
// row with its sums, and a result row.
class Workspace {
 public:
  // sourceWidth 0: source rows are read in place. Sizes are summed in 64
  // bits; a workspace beyond kMostBytes (source rows of millions of pixels)
  // is not made, and the general path, which needs none, does the work.
  Workspace(int32_t sourceWidth, int32_t width, int32_t height) {
    const uint64_t row = static_cast<uint64_t>(width) * 4;
    uint64_t at = 0;
    auto place = [&](uint64_t bytes) {
      const uint64_t here = at;
      at += (bytes + 15) & ~uint64_t{15};
      return static_cast<size_t>(here);
    };
    const size_t across = place(axisTableBytes(width)), down = place(axisTableBytes(height));
    const size_t source = place(static_cast<uint64_t>(sourceWidth) * 4);
    const size_t ring0 = place(row), ring1 = place(row), middle = place(row), sums = place(row * 4),
                 out = place(row);
    if (at > kMostBytes) return;
    block_ = new (std::nothrow) uint8_t[static_cast<size_t>(at) + 16];
    if (block_ == nullptr) return;
    uint8_t *base = block_ + ((16 - reinterpret_cast<uintptr_t>(block_) % 16) % 16);
    acrossTable = base + across;
    downTable = base + down;
    sourceRow = reinterpret_cast<Colour *>(base + source);
    ring[0] = reinterpret_cast<Colour *>(base + ring0);
    ring[1] = reinterpret_cast<Colour *>(base + ring1);
    middleRow = reinterpret_cast<Colour *>(base + middle);
    middleSums = reinterpret_cast<uint32_t *>(base + sums);
    resultRow = reinterpret_cast<Colour *>(base + out);
  }
  Workspace(const Workspace &) = delete;
  Workspace &operator=(const Workspace &) = delete;
  ~Workspace() { delete[] block_; }
  bool ready() const { return block_ != nullptr; }

  uint8_t *acrossTable = nullptr, *downTable = nullptr;
  Colour *sourceRow = nullptr, *ring[2] = {nullptr, nullptr}, *middleRow = nullptr, *resultRow = nullptr;
  uint32_t *middleSums = nullptr;

 private:
  static constexpr uint64_t kMostBytes = uint64_t{64} << 20;
  uint8_t *block_ = nullptr;
};

// One picture through the engine with the kernels k. False when its
// memory cannot be had; the general path then does the work.
bool engineStretch(const PixelBuffer &from, const PixelBuffer &via, const PixelBuffer &to, const Plans &plans,
                   const StretchKernels &k) {
  const int32_t width = to.width(), height = to.height();
  const bool storedSource = formatKeyOf(from) == FormatKey::kRgb32;
  Workspace w(storedSource ? 0 : from.width(), width, height);
  if (!w.ready()) return false;
  AxisTable across, down;
  buildAxisTable(plans.across, w.acrossTable, &across);
  buildAxisTable(plans.down, w.downTable, &down);

  const bool storedResult = formatKeyOf(to) == FormatKey::kRgb32;
  const RunReader read = rowReaderFor(from, k);
  const RunWriter write = rowWriterFor(to, k);
  const Colour keep = via.format() == PixelFormat::kRgb16 ? 0xF8F8F8u : 0xFFFFFFu;

  // Intermediate row i resampled across into out.
  auto acrossRow = [&](int32_t i, Colour *out) {
    const uint8_t *source = from.row(i);
    if (!storedSource) {
      read(from, 0, i, from.width(), w.sourceRow);
      source = reinterpret_cast<const uint8_t *>(w.sourceRow);
    }
    k.across(source, across, keep, out);
  };
  // The ring keeps the last two intermediate rows made: a result row's
  // first row is often the previous one's last, and when enlarging many
  // result rows share the same two.
  int32_t held[2] = {-1, -1};
  auto ringRow = [&](int32_t i, int32_t keepSlot) -> int32_t {
    for (int32_t s = 0; s < 2; ++s) {
      if (held[s] == i) return s;
    }
    int32_t s = held[0] <= held[1] ? 0 : 1;
    if (s == keepSlot) s = 1 - s;
    acrossRow(i, w.ring[s]);
    held[s] = i;
    return s;
  };

  // A result row made of the same rows with the same weights as the row
  // before it is that row again: when enlarging a lot, most rows are.
  // Copied as stored bytes: a 1-bit row by its whole bytes and then bit by
  // bit, so that the bits past the last pixel stay as they are.
  const FormatKey resultKey = formatKeyOf(to);
  const bool bitResult = resultKey == FormatKey::kBits1;
  const bool copyRows = bitResult || resultKey == FormatKey::kRgb32 || resultKey == FormatKey::kRgb24 ||
                        resultKey == FormatKey::kRgb16;
  const size_t rowBytes =
      bitResult ? static_cast<size_t>(width / 8) : static_cast<size_t>(width) * static_cast<size_t>(to.bytesPerPixel());
  for (int32_t j = 0; j < height; ++j) {
    const int32_t f = down.first[j], l = down.last[j];
    if (copyRows && j > 0 && f == down.first[j - 1] && l == down.last[j - 1] && down.wf[j] == down.wf[j - 1] &&
        down.wl[j] == down.wl[j - 1]) {
      std::memcpy(to.row(j), to.row(j - 1), rowBytes);
      if (bitResult) {
        for (int32_t x = width / 8 * 8; x < width; ++x) BitPicture::write(to.row(j), x, BitPicture::read(to.row(j - 1), x));
      }
      continue;
    }
    uint8_t *out = storedResult ? to.row(j) : reinterpret_cast<uint8_t *>(w.resultRow);
    const int32_t slotF = ringRow(f, -1);
    const Colour *rowF = w.ring[slotF];
    if (f == l) {
      // One intermediate row alone: the result row is that row.
      if (storedResult) {
        std::memcpy(out, rowF, static_cast<size_t>(width) * 4);
      } else {
        write(to, 0, j, width, rowF);
      }
      continue;
    }
    const Colour *rowL = w.ring[ringRow(l, slotF)];
    const uint32_t *middle = nullptr;
    if (l - f >= 2) {
      std::memset(w.middleSums, 0, static_cast<size_t>(width) * 16);
      for (int32_t i = f + 1; i < l; ++i) {
        acrossRow(i, w.middleRow);
        k.accumulate(w.middleSums, w.middleRow, width);
      }
      middle = w.middleSums;
    }
    k.down(rowF, rowL, middle, down.wf[j], down.wl[j], down, width, out);
    if (!storedResult) write(to, 0, j, width, w.resultRow);
  }
  return true;
}

using StretchPath = void (*)(const PixelBuffer &from, const PixelBuffer &via, const PixelBuffer &to,
                             const Plans &plans);

template <const StretchKernels &K>
void engineWith(const PixelBuffer &from, const PixelBuffer &via, const PixelBuffer &to, const Plans &plans) {
  if (!engineStretch(from, via, to, plans, K)) generalStretch(from, via, to, plans);
}

// Halving both ways with source, intermediate and result in one stored
// format: two rows into one, nothing decoded. Other sizes take the engine.
template <const StretchKernels &K, int Depth>
void halveOrEngine(const PixelBuffer &from, const PixelBuffer &via, const PixelBuffer &to, const Plans &plans) {
  if (plans.across.n != 2 * plans.across.m || plans.down.n != 2 * plans.down.m) {
    return engineWith<K>(from, via, to, plans);
  }
  const auto halve = Depth == 16 ? K.halve16 : K.halve24;
  for (int32_t j = 0; j < to.height(); ++j) halve(from.row(2 * j), from.row(2 * j + 1), to.width(), to.row(j));
}

// Source, intermediate and result of any format: the engine reads and
// writes each by its own access.
constexpr std::array<FormatKey, 3> kAnyFormats = {FormatKey::kAny, FormatKey::kAny, FormatKey::kAny};
constexpr std::array<FormatKey, 3> kAll16 = {FormatKey::kRgb16, FormatKey::kRgb16, FormatKey::kRgb16};
constexpr std::array<FormatKey, 3> kAll24 = {FormatKey::kRgb24, FormatKey::kRgb24, FormatKey::kRgb24};
constexpr FastPathTable<StretchPath, 3, 7> kStretchPaths = {{
    {kAll16, &halveOrEngine<kAvx2StretchKernels, 16>, Isa::kAvx2},
    {kAll24, &halveOrEngine<kAvx2StretchKernels, 24>, Isa::kAvx2},
    {kAnyFormats, &engineWith<kAvx2StretchKernels>, Isa::kAvx2},
    {kAll16, &halveOrEngine<kSse2StretchKernels, 16>, Isa::kSse2},
    {kAll24, &halveOrEngine<kSse2StretchKernels, 24>, Isa::kSse2},
    {kAnyFormats, &engineWith<kSse2StretchKernels>, Isa::kSse2},
    {kAnyFormats, &engineWith<kScalarStretchKernels>, Isa::kScalar},
}};

// One picture (or mask) from `from` through `via` into `to`.
void stretchPicture(const PixelBuffer &from, const PixelBuffer &via, const PixelBuffer &to, const Plans &plans) {
  choosePath(&generalStretch, formatKeys(from, via, to), kStretchPaths)(from, via, to, plans);
}

// --- the worker shared by both variants ---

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

  stretchPicture(source, via, result, plans);
  if (masked) stretchPicture(sourceMask, maskVia, resultMask, plans);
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
