// PixelBuffer: the locked view of a host picture, of a picture's mask or of a
// client picture's buffer, for one call of one operation.
//
// Opening locks the pixel memory through the host and derives the geometry;
// the destructor closes, releasing exactly what opening took, so every path
// of an operation ends balanced. Buffers are declared in the order they are
// opened, which makes them close in reverse order.
//
// Row 0 is the first row in memory whatever the DIB's row order.
#pragma once

#include <cstdint>

#include "pixels/client_record.h"
#include "pixels/codec.h"
#include "platform/platform.h"
#include "shell/abi.h"

namespace kvt {

// How a buffer's stored pixels are read and written; chosen once at open.
enum class PixelFormat : uint8_t {
  kNone,      // not open
  kBlack,     // 1, 2 or 4 bits, a depth outside the table, or 8 bits opened by
              // openPictureLayout: reads black, never written
  kPalette8,  // 8 bits through the colour table, never written
  kGrey8,     // an 8-bit mask: each byte is a grey
  kMaskBits,  // a 1, 2 or 4-bit mask, read and written bit by bit as greys
  kRgb16,
  kRgb24,
  kRgb32,
};

// Whether a depth is one a DIB can have: 1, 2, 4, 8, 16, 24 or 32 bits.
inline bool isDibDepth(int32_t depth) {
  return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// Whether a DIB of this size and depth has row and pixel byte counts that fit
// 32 bits. Larger pictures are never asked of the host: their sizes would
// wrap in the 32-bit row arithmetic every reader of a DIB uses.
inline bool pictureBytesFit(int64_t width, int64_t height, int32_t depth) {
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) return false;
  const int64_t rowBytes = (width * depth + 31) / 32 * 4;
  return rowBytes <= INT32_MAX && rowBytes * height <= INT32_MAX;
}

class PixelBuffer {
 public:
  using ReadSpan = void (*)(const PixelBuffer &, int32_t x, int32_t y, int32_t n, Colour *out);
  using WriteSpan = void (*)(const PixelBuffer &, int32_t x, int32_t y, int32_t n, const Colour *in);

  PixelBuffer() { chooseCodec(); }
  PixelBuffer(const PixelBuffer &) = delete;
  PixelBuffer &operator=(const PixelBuffer &) = delete;
  ~PixelBuffer() { close(); }

  bool openPicture(HostObject pic);
  // Opens the host picture for its size, depth, row bytes and pixel memory
  // only, for callers that never read its colours: an 8-bit picture's colour
  // table is not read, so the open does not fail where the table cannot be
  // (a DIB section the host keeps selected into a DC of its own). Such a
  // buffer's codec reads an 8-bit picture as black.
  bool openPictureLayout(HostObject pic);
  bool openPictureMask(HostObject pic);
  bool openClient(const ClientPictureRecord *record);
  bool openClientMask(const ClientPictureRecord *record);
  // Makes a new picture of 1, 16, 24 or 32 bits whose bytes fit 32 bits and
  // opens it. The buffer
  // keeps the new picture's reference until handOver(); a result never handed
  // over is released on close.
  bool create(int32_t width, int32_t height, int32_t depth);
  HostObject handOver();
  void close();

  // Whether the host picture has a mask; never makes one.
  static bool hasMask(HostObject pic);
  // A client picture with a host picture asks that picture; one without
  // answers with its own flag.
  static bool hasMask(const ClientPictureRecord *record);

  bool locked() const { return locked_; }
  bool isMask() const { return isMask_; }
  HostObject picture() const { return picture_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t depth() const { return depth_; }
  int32_t bytesPerPixel() const { return bytesPerPixel_; }
  int32_t bitsPerPixel() const { return bitsPerPixel_; }
  int32_t rowBytes() const { return rowBytes_; }
  uint8_t *pixels() const { return pixels_; }
  uint8_t *row(int32_t y) const { return pixels_ + static_cast<intptr_t>(y) * rowBytes_; }
  uint8_t *at(int32_t x, int32_t y) const { return row(y) + static_cast<intptr_t>(x) * bytesPerPixel_; }
  PixelFormat format() const { return format_; }
  const RGBQUAD *palette() const { return palette_; }

  // The codec, one pixel or a run of n pixels of row y from column x.
  Colour readColour(int32_t x, int32_t y) const {
    Colour c;
    read_(*this, x, y, 1, &c);
    return c;
  }
  void writeColour(int32_t x, int32_t y, Colour c) const { write_(*this, x, y, 1, &c); }
  void readSpan(int32_t x, int32_t y, int32_t n, Colour *out) const { read_(*this, x, y, n, out); }
  void writeSpan(int32_t x, int32_t y, int32_t n, const Colour *in) const { write_(*this, x, y, n, in); }

 private:
  bool describe();
  void setGeometry(int32_t width, int32_t height, int32_t depth, int32_t rowBytes, uint8_t *pixels);
  void chooseCodec();
  bool loadPalette(const BITMAPINFOHEADER *header, bool packed);

  HostObject picture_ = nullptr;
  PictureDescription description_{};
  bool hostLocked_ = false;    // a picture-description lock is held
  bool globalLocked_ = false;  // GlobalLock of a packed DIB is held
  bool isMask_ = false;
  bool locked_ = false;
  bool layoutOnly_ = false;  // opened by openPictureLayout: no colour table
  bool ownsReference_ = false;
  const ClientPictureRecord *client_ = nullptr;
  const BITMAPINFOHEADER *header_ = nullptr;
  DIBSECTION dibSection_{};
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t depth_ = 0;
  int32_t bytesPerPixel_ = 0;
  int32_t bitsPerPixel_ = 0;
  int32_t rowBytes_ = 0;
  uint8_t *pixels_ = nullptr;
  PixelFormat format_ = PixelFormat::kNone;
  ReadSpan read_ = nullptr;
  WriteSpan write_ = nullptr;
  RGBQUAD palette_[256] = {};
};

inline bool sameSize(const PixelBuffer &a, const PixelBuffer &b) {
  return a.width() == b.width() && a.height() == b.height();
}

}  // namespace kvt
