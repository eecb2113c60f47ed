// KVT_MakeMemoryBlock: the selected pixels of a picture copied into a new
// host memory block that the caller walks with a known row stride.
//
// The block's layout is an interface of its own: the selection's rows one
// after another, top row first, each from its left column, nothing between
// them; 32-bit little-endian 0x00RRGGBB words for sources above 16 bits,
// 16-bit little-endian 5-5-5 words (bit 15 clear) for the others. The word
// format is chosen once per call, and so is the loop: stored 32, 24 and
// 16-bit pixels are converted directly, every other depth goes through the
// codec (8 bits through the colour table, 1, 2 and 4 bits as black).
//
// With mask_to_alpha, a picture that has a mask and 32-bit words gets each
// word's top byte from the mask: 255 minus the mask's grey, so a black mask
// pixel is opaque 255 and a white one transparent 0. The words are then
// straight (not premultiplied) ARGB. The alpha is a second pass over the
// block, after the colours, so every colour path stays as it is.
#include <cstdint>

#include "ops/convert/convert.h"
#include "ops/convert/convert_kernels.h"
#include "ops/op_support.h"
#include "pixels/codec.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"
#include "pixels/selection.h"
#include "shell/errors.h"
#include "shell/host_api.h"

namespace kvt::convert {
namespace {

// The block's word formats.
struct Word32 {
  static constexpr int32_t kBytes = 4;
  // Both platforms are little-endian, as the stored 32-bit pixels are.
  static void store(uint8_t *p, Colour c) { Px32::write(p, c & 0x00FFFFFFu); }  // never the top byte
};

struct Word16 {
  static constexpr int32_t kBytes = 2;
  static void store(uint8_t *p, Colour c) { Px16::write(p, c); }
};

// The general path: every pixel read through the source's codec.
template <class Word>
void exportThroughCodec(const PixelBuffer &src, const Selection &sel, uint8_t *block, int32_t stride) {
  Colour colours[kSpan];
  for (int32_t y = sel.top; y <= sel.bottom; ++y) {
    uint8_t *out = block + static_cast<intptr_t>(y - sel.top) * stride;
    for (int32_t x = sel.left; x <= sel.right; x += kSpan) {
      const int32_t m = sel.right - x + 1 < kSpan ? sel.right - x + 1 : kSpan;
      src.readSpan(x, y, m, colours);
      for (int32_t i = 0; i < m; ++i, out += Word::kBytes) Word::store(out, colours[i]);
    }
  }
}

// The fast paths: stored pixels converted without the span buffer.
template <class Px, class Word>
void exportStored(const PixelBuffer &src, const Selection &sel, uint8_t *block, int32_t stride) {
  const int32_t n = sel.right - sel.left + 1;
  for (int32_t y = sel.top; y <= sel.bottom; ++y) {
    const uint8_t *in = src.at(sel.left, y);
    uint8_t *out = block + static_cast<intptr_t>(y - sel.top) * stride;
    for (int32_t i = 0; i < n; ++i, in += Px::kBytes, out += Word::kBytes) Word::store(out, Px::read(in));
  }
}

using Export = void (*)(const PixelBuffer &src, const Selection &sel, uint8_t *block, int32_t stride);

// The row kernels of convert_kernels.h applied to every selected row.
template <kernels::Row kRow>
void exportRows(const PixelBuffer &src, const Selection &sel, uint8_t *block, int32_t stride) {
  const int32_t n = sel.right - sel.left + 1;
  for (int32_t y = sel.top; y <= sel.bottom; ++y)
    kRow(src.at(sel.left, y), block + static_cast<intptr_t>(y - sel.top) * stride, n);
}

constexpr FastPathTable<Export, 1, 7> kExportPaths{{
    {{FormatKey::kRgb32}, exportRows<kernels::words32From32Sse2>, Isa::kSse2},
    {{FormatKey::kRgb24}, exportRows<kernels::words32From24Avx2>, Isa::kAvx2},
    {{FormatKey::kRgb24}, exportRows<kernels::words32From24>},
    {{FormatKey::kRgb16}, exportRows<kernels::words16From16Sse2>, Isa::kSse2},
    {{FormatKey::kRgb32}, exportStored<Px32, Word32>},
    {{FormatKey::kRgb24}, exportStored<Px24, Word32>},
    {{FormatKey::kRgb16}, exportStored<Px16, Word16>},
}};

void exportSelection(const PixelBuffer &src, const Selection &sel, int32_t wordBytes, uint8_t *block,
                     int32_t stride) {
  const Export general = wordBytes == Word32::kBytes ? exportThroughCodec<Word32> : exportThroughCodec<Word16>;
  choosePath(general, formatKeys(src), kExportPaths)(src, sel, block, stride);
}

// Each 32-bit word's top byte becomes 255 minus the weight (the blue byte,
// the grey of a grey mask) of its mask pixel.
using Alpha = void (*)(const PixelBuffer &mask, const Selection &sel, uint8_t *block, int32_t stride);

void alphaThroughCodec(const PixelBuffer &mask, const Selection &sel, uint8_t *block, int32_t stride) {
  Colour scratch[kSpan];
  uint8_t weights[kSpan];
  for (int32_t y = sel.top; y <= sel.bottom; ++y) {
    uint8_t *out = block + static_cast<intptr_t>(y - sel.top) * stride + 3;
    for (int32_t x = sel.left; x <= sel.right; x += kSpan) {
      const int32_t m = sel.right - x + 1 < kSpan ? sel.right - x + 1 : kSpan;
      readWeights(mask, x, y, m, scratch, weights);
      for (int32_t i = 0; i < m; ++i, out += Word32::kBytes) *out = static_cast<uint8_t>(255 - weights[i]);
    }
  }
}

// An 8-bit mask's weight is its byte.
void alphaFromGrey8(const PixelBuffer &mask, const Selection &sel, uint8_t *block, int32_t stride) {
  const int32_t n = sel.right - sel.left + 1;
  for (int32_t y = sel.top; y <= sel.bottom; ++y)
    kernels::alphaFromGrey8(mask.at(sel.left, y), block + static_cast<intptr_t>(y - sel.top) * stride, n);
}

// A 32 or 24-bit mask's weight is its pixel's first (blue) byte; a 16-bit
// one's the low five bits shifted left by 3.
template <int32_t kBytes, bool kFiveBits>
void alphaFromStored(const PixelBuffer &mask, const Selection &sel, uint8_t *block, int32_t stride) {
  const int32_t n = sel.right - sel.left + 1;
  for (int32_t y = sel.top; y <= sel.bottom; ++y) {
    const uint8_t *in = mask.at(sel.left, y);
    uint8_t *out = block + static_cast<intptr_t>(y - sel.top) * stride + 3;
    for (int32_t i = 0; i < n; ++i, in += kBytes, out += Word32::kBytes) {
      const uint32_t weight = kFiveBits ? (in[0] & 31u) << 3 : in[0];
      *out = static_cast<uint8_t>(255 - weight);
    }
  }
}

constexpr FastPathTable<Alpha, 1, 4> kAlphaPaths{{
    {{FormatKey::kGrey8}, alphaFromGrey8},
    {{FormatKey::kRgb32}, alphaFromStored<4, false>},
    {{FormatKey::kRgb24}, alphaFromStored<3, false>},
    {{FormatKey::kRgb16}, alphaFromStored<2, true>},
}};

void alphaFromMask(const PixelBuffer &mask, const Selection &sel, uint8_t *block, int32_t stride) {
  choosePath(alphaThroughCodec, formatKeys(mask), kAlphaPaths)(mask, sel, block, stride);
}

}  // namespace

HostObject MakeMemoryBlock(HostObject pic, HostObject rect, bool maskToAlpha, int32_t *rowBytes) {
  clearLastError();
  if (pic == nullptr) setLastError(kSourceNil);
  // The stride reads 0 after every failure, the nil picture included.
  if (rowBytes != nullptr) *rowBytes = 0;
  if (pic == nullptr) return nullptr;

  PixelBuffer source;
  Selection sel;
  if (int32_t code = ops::openSelected(source, pic, rect, &sel)) return ops::fail(code);

  const int32_t wordBytes = ops::resultDepth(source) > 16 ? Word32::kBytes : Word16::kBytes;
  // The caller asked for alpha: a mask the picture has but that cannot be
  // read, or that does not cover the picture pixel for pixel, fails the
  // call rather than give a block without it.
  PixelBuffer mask;
  const bool withAlpha = maskToAlpha && wordBytes == Word32::kBytes && PixelBuffer::hasMask(pic);
  if (withAlpha && (!mask.openPictureMask(pic) || mask.width() != source.width() ||
                    mask.height() != source.height()))
    return ops::fail(kSourceLock);
  const int64_t stride = int64_t{sel.right - sel.left + 1} * wordBytes;
  const int64_t size = int64_t{sel.bottom - sel.top + 1} * stride;
  // A block larger than the host can be asked for is one it cannot make.
  if (size > INT32_MAX) return nullptr;
  HostObject block = host::newMemoryBlock(static_cast<int32_t>(size));
  if (block == nullptr) return nullptr;
  auto *bytes = static_cast<uint8_t *>(host::memoryBlockPtr(block));
  if (bytes == nullptr) {
    host::unlockObject(block);
    return nullptr;
  }

  exportSelection(source, sel, wordBytes, bytes, static_cast<int32_t>(stride));
  if (withAlpha) alphaFromMask(mask, sel, bytes, static_cast<int32_t>(stride));
  if (rowBytes != nullptr) *rowBytes = static_cast<int32_t>(stride);
  return block;
}

}  // namespace kvt::convert
