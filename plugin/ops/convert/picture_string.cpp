// KVT_ConvertToString and KVT_ConvertToPicture: a picture, with its mask,
// as a host string of bytes, and back.
//
// The string is an interface of its own, byte for byte:
//   0   width, unsigned 32-bit big-endian
//   4   height, unsigned 32-bit big-endian
//   8   the source's bits per pixel, 16-bit big-endian
//   10  mask flag (any non-zero byte means a mask section follows)
//   11  red, green, blue for each pixel, memory row 0 first, left to right
//   then, with the flag, one grey byte per pixel in the same order.
//
// A string comes from the caller, so it is read only after its length has
// been found to be exactly the one its header implies; nothing outside it
// or outside the picture being built is ever touched. As in the other
// operations, the loop is chosen once per call: stored 32, 24 and 16-bit
// pixels and 8-bit masks are converted directly, everything else goes
// through the codec.
#include <cstdint>
#include <cstring>

#include "ops/convert/convert.h"
#include "ops/convert/convert_kernels.h"
#include "pixels/codec.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"
#include "shell/errors.h"
#include "shell/host_api.h"
#include "shell/kept_block.h"

namespace kvt::convert {
namespace {

uint32_t loadBig32(const uint8_t *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint32_t loadBig16(const uint8_t *p) { return (uint32_t{p[0]} << 8) | uint32_t{p[1]}; }

void storeBig32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

void storeRgb(uint8_t *p, Colour c) {
  p[0] = static_cast<uint8_t>(c >> 16);
  p[1] = static_cast<uint8_t>(c >> 8);
  p[2] = static_cast<uint8_t>(c);
}
Colour loadRgb(const uint8_t *p) { return rgb(p[0], p[1], p[2]); }

inline int32_t smaller(int32_t a, int32_t b) { return a < b ? a : b; }

// --- picture to string ---

// Every pixel as three bytes, red first, rows top to bottom: stored values
// read directly where the fast paths may, through the codec otherwise.
struct PackPixels {
  template <class Pixels>
  static void run(const PixelBuffer &src, uint8_t *out) {
    auto store = [&](Colour c) {
      storeRgb(out, c);
      out += 3;
    };
    for (int32_t y = 0; y < src.height(); ++y) Pixels::visit(src, 0, y, src.width(), store);
  }
};

using Pack = void (*)(const PixelBuffer &src, uint8_t *out);

// A row kernel of convert_kernels.h applied to every row.
template <kernels::Row kRow>
void packRows(const PixelBuffer &src, uint8_t *out) {
  const int32_t width = src.width();
  for (int32_t y = 0; y < src.height(); ++y) kRow(src.row(y), out + static_cast<intptr_t>(y) * width * 3, width);
}

constexpr FastPathTable<Pack, 1, 4> kPackKernels{{
    {{FormatKey::kRgb32}, packRows<kernels::packRgb32Avx2>, Isa::kAvx2},
    {{FormatKey::kRgb32}, packRows<kernels::packRgb32>},
    {{FormatKey::kRgb24}, packRows<kernels::packRgb24Avx2>, Isa::kAvx2},
    {{FormatKey::kRgb16}, packRows<kernels::packRgb16Avx2>, Isa::kAvx2},
}};

void packPixels(const PixelBuffer &src, uint8_t *out) {
  static constexpr auto kStored = sameStoredRgbPaths<1, PackPixels>();
  choosePath<Pack>(PackPixels::run<CodecPixels>, formatKeys(src), kPackKernels, kStored)(src, out);
}

// A mask's w × h corner into rows of `width` bytes: the red byte of each
// pixel read in mask mode, or an 8-bit mask's own bytes.
using MaskRows = void (*)(const PixelBuffer &mask, int32_t w, int32_t h, int32_t width, uint8_t *out);

void packMaskBytes(const PixelBuffer &mask, int32_t w, int32_t h, int32_t width, uint8_t *out) {
  for (int32_t y = 0; y < h; ++y) std::memcpy(out + static_cast<intptr_t>(y) * width, mask.row(y), static_cast<size_t>(w));
}

void packMaskThroughCodec(const PixelBuffer &mask, int32_t w, int32_t h, int32_t width, uint8_t *out) {
  Colour colours[kSpan];
  for (int32_t y = 0; y < h; ++y) {
    uint8_t *o = out + static_cast<intptr_t>(y) * width;
    for (int32_t x = 0; x < w; x += kSpan) {
      const int32_t m = smaller(w - x, kSpan);
      mask.readSpan(x, y, m, colours);
      for (int32_t i = 0; i < m; ++i) o[x + i] = static_cast<uint8_t>(redOf(colours[i]));
    }
  }
}

constexpr FastPathTable<MaskRows, 1, 1> kPackMaskPaths{{{{FormatKey::kGrey8}, packMaskBytes}}};

// A mask smaller than the picture leaves the rest of the section 0, as does
// one that cannot be opened.
void packMask(HostObject pic, int32_t width, int32_t height, uint8_t *out) {
  PixelBuffer mask;
  const bool opened = mask.openPictureMask(pic);
  const int32_t w = opened ? smaller(width, mask.width()) : 0, h = opened ? smaller(height, mask.height()) : 0;
  // Cleared only where the mask leaves bytes unwritten.
  if (w < width || h < height) std::memset(out, 0, static_cast<size_t>(width) * static_cast<size_t>(height));
  if (!opened) return;
  choosePath(packMaskThroughCodec, formatKeys(mask), kPackMaskPaths)(mask, w, h, width, out);
}

// The string's bytes are built in a buffer of the plugin's own, which the
// host then copies into the string. A new buffer of many megabytes is fresh
// memory whose every page the system clears on first touch, which costs
// several times the conversion itself; so the buffer is kept from call to
// call (a KeptBlock, up to kKeptUpTo bytes) and replaced by a larger one
// when a string needs more.
KeptBlock g_stringBuffer{0, KeptBlock::Reuse::kAnySmaller};

// --- string to picture ---

using UnpackPixels = void (*)(const PixelBuffer &dst, const uint8_t *in);

void unpackPixelsThroughCodec(const PixelBuffer &dst, const uint8_t *in) {
  Colour colours[kSpan];
  const int32_t width = dst.width();
  for (int32_t y = 0; y < dst.height(); ++y) {
    const uint8_t *p = in + static_cast<intptr_t>(y) * width * 3;
    for (int32_t x = 0; x < width; x += kSpan) {
      const int32_t m = smaller(width - x, kSpan);
      for (int32_t i = 0; i < m; ++i, p += 3) colours[i] = loadRgb(p);
      dst.writeSpan(x, y, m, colours);
    }
  }
}

template <class Px>
void unpackPixelsStored(const PixelBuffer &dst, const uint8_t *in) {
  const int32_t width = dst.width();
  for (int32_t y = 0; y < dst.height(); ++y) {
    const uint8_t *p = in + static_cast<intptr_t>(y) * width * 3;
    uint8_t *out = dst.row(y);
    for (int32_t x = 0; x < width; ++x, p += 3, out += Px::kBytes) Px::write(out, loadRgb(p));
  }
}

template <kernels::Row kRow>
void unpackRows(const PixelBuffer &dst, const uint8_t *in) {
  const int32_t width = dst.width();
  for (int32_t y = 0; y < dst.height(); ++y) kRow(in + static_cast<intptr_t>(y) * width * 3, dst.row(y), width);
}

constexpr FastPathTable<UnpackPixels, 1, 6> kUnpackPaths{{
    {{FormatKey::kRgb32}, unpackRows<kernels::unpackRgb32Avx2>, Isa::kAvx2},
    {{FormatKey::kRgb24}, unpackRows<kernels::packRgb24Avx2>, Isa::kAvx2},
    {{FormatKey::kRgb16}, unpackRows<kernels::unpackRgb16Avx2>, Isa::kAvx2},
    {{FormatKey::kRgb32}, unpackPixelsStored<Px32>},
    {{FormatKey::kRgb24}, unpackPixelsStored<Px24>},
    {{FormatKey::kRgb16}, unpackPixelsStored<Px16>},
}};

void unpackPixels(const PixelBuffer &dst, const uint8_t *in) {
  choosePath(unpackPixelsThroughCodec, formatKeys(dst), kUnpackPaths)(dst, in);
}

// Each grey byte m written as the colour m × 0x010101 in mask mode, over
// the part of the mask that both the mask and the string cover.
using UnpackMask = void (*)(const PixelBuffer &mask, int32_t w, int32_t h, int32_t width, const uint8_t *in);

void unpackMaskBytes(const PixelBuffer &mask, int32_t w, int32_t h, int32_t width, const uint8_t *in) {
  for (int32_t y = 0; y < h; ++y) std::memcpy(mask.row(y), in + static_cast<intptr_t>(y) * width, static_cast<size_t>(w));
}

void unpackMaskThroughCodec(const PixelBuffer &mask, int32_t w, int32_t h, int32_t width, const uint8_t *in) {
  Colour colours[kSpan];
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t *p = in + static_cast<intptr_t>(y) * width;
    for (int32_t x = 0; x < w; x += kSpan) {
      const int32_t m = smaller(w - x, kSpan);
      for (int32_t i = 0; i < m; ++i) colours[i] = Colour{p[x + i]} * 0x010101u;
      mask.writeSpan(x, y, m, colours);
    }
  }
}

constexpr FastPathTable<UnpackMask, 1, 1> kUnpackMaskPaths{{{{FormatKey::kGrey8}, unpackMaskBytes}}};

void unpackMask(const PixelBuffer &mask, int32_t width, int32_t height, const uint8_t *in) {
  const int32_t w = smaller(width, mask.width()), h = smaller(height, mask.height());
  choosePath(unpackMaskThroughCodec, formatKeys(mask), kUnpackMaskPaths)(mask, w, h, width, in);
}

// Everything between holding the string and releasing it: the result's
// buffers are closed before the string is let go.
HostObject rebuild(const uint8_t *bytes, int64_t length) {
  PictureStringHeader header;
  if (!readPictureStringHeader(bytes, length, &header)) return nullptr;

  PixelBuffer result;
  if (!result.create(header.width, header.height, header.depth)) return nullptr;
  // The string's pixels fill exactly the picture asked for, never another.
  if (result.width() != header.width || result.height() != header.height) return nullptr;
  const uint8_t *pixels = bytes + kPictureStringHeaderBytes;
  unpackPixels(result, pixels);

  if (header.hasMask) {
    // Opening the result's mask makes the host give it one; a mask that
    // cannot be had leaves the picture without it.
    PixelBuffer mask;
    if (mask.openPictureMask(result.picture())) {
      const size_t pixelBytes = static_cast<size_t>(header.width) * static_cast<size_t>(header.height) * 3;
      unpackMask(mask, header.width, header.height, pixels + pixelBytes);
    }
  }
  return result.handOver();
}

}  // namespace

bool readPictureStringHeader(const uint8_t *bytes, int64_t length, PictureStringHeader *out) {
  if (bytes == nullptr || length < kPictureStringHeaderBytes) return false;
  const auto width = static_cast<int32_t>(loadBig32(bytes));
  const auto height = static_cast<int32_t>(loadBig32(bytes + 4));
  const auto depth = static_cast<int32_t>(loadBig16(bytes + 8));
  const bool hasMask = bytes[10] != 0;
  if (width < 1 || height < 1) return false;
  if (depth != 16 && depth != 24 && depth != 32) return false;
  // At most 4 × (2^31 − 1)^2 + 11, which fits 64 unsigned bits.
  const uint64_t pixels = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height);
  const uint64_t total = kPictureStringHeaderBytes + pixels * (hasMask ? 4u : 3u);
  if (total != static_cast<uint64_t>(length)) return false;
  *out = PictureStringHeader{width, height, depth, hasMask};
  return true;
}

HostString *ConvertToString(HostObject pic) {
  clearLastError();
  if (pic == nullptr) {
    setLastError(kSourceNil);
    return nullptr;
  }
  // A picture that cannot be locked gives nil and no code.
  PixelBuffer source;
  if (!source.openPicture(pic)) return nullptr;
  const bool withMask = PixelBuffer::hasMask(pic);

  const int32_t w = source.width(), h = source.height();
  if (w < 0 || h < 0) return nullptr;
  const int64_t pixels = int64_t{w} * h;
  const int64_t size = kPictureStringHeaderBytes + pixels * 3 + (withMask ? pixels : 0);
  // A string longer than a host string can be is refused as an allocation
  // that failed: nil, no code.
  if (size > INT32_MAX) return nullptr;
  uint8_t *buffer = static_cast<uint8_t *>(g_stringBuffer.take(static_cast<size_t>(size)));
  if (buffer == nullptr) return nullptr;

  storeBig32(buffer, static_cast<uint32_t>(w));
  storeBig32(buffer + 4, static_cast<uint32_t>(h));
  buffer[8] = static_cast<uint8_t>(source.depth() >> 8);
  buffer[9] = static_cast<uint8_t>(source.depth());
  buffer[10] = withMask ? 1 : 0;
  uint8_t *pixelBytes = buffer + kPictureStringHeaderBytes;
  packPixels(source, pixelBytes);
  if (withMask) packMask(pic, w, h, pixelBytes + pixels * 3);

  HostString *s = host::buildString(reinterpret_cast<const char *>(buffer), static_cast<int32_t>(size));
  g_stringBuffer.give(buffer, static_cast<size_t>(size));
  return s;
}

HostObject ConvertToPicture(HostString *s) {
  clearLastError();
  if (s == nullptr) {
    setLastError(kNilString);
    return nullptr;
  }
  host::lockString(s);
  // A string without bytes reads as empty; a negative length is malformed.
  const auto *bytes = reinterpret_cast<const uint8_t *>(s->bytes);
  const int64_t length = bytes != nullptr ? s->length : 0;
  HostObject result = length >= 0 ? rebuild(bytes, length) : nullptr;
  host::unlockString(s);
  return result;
}

}  // namespace kvt::convert
