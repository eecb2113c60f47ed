#include "pixels/pixel_buffer.h"

#include <cstdlib>
#include <cstring>

#include "pixels/access.h"
#include "shell/host_api.h"

namespace kvt {
namespace {

// Bytes and bits per pixel by depth: whole-byte depths have bytes, the small
// depths have bits, any other depth has neither.
void depthTable(int32_t depth, int32_t *bytesPerPixel, int32_t *bitsPerPixel) {
  *bytesPerPixel = 0;
  *bitsPerPixel = 0;
  if (!isDibDepth(depth)) return;
  if (depth < 8) {
    *bitsPerPixel = depth;
  } else {
    *bytesPerPixel = depth / 8;
  }
}

// The 4-byte-aligned DIB row. Computed wide and wrapped back to 32 bits, so an
// absurd width gives a wrong number rather than undefined arithmetic.
int32_t dibRowBytes(int32_t width, int32_t bytesPerPixel, int32_t bitsPerPixel) {
  int64_t bits = bytesPerPixel != 0 ? int64_t{width} * bytesPerPixel * 8 : int64_t{width} * bitsPerPixel;
  int64_t rowBytes = (bits + 31) / 32 * 4;
  return static_cast<int32_t>(static_cast<uint32_t>(rowBytes));
}

// --- span readers and writers, one per format ---
//
// The stored formats (32, 24 and 16 bits, 8-bit masks) use the run readers
// and writers every loop shares (StoredRun in access.h); the ones below are
// the formats only the codec reads.

void readBlack(const PixelBuffer &, int32_t, int32_t, int32_t n, Colour *out) {
  for (int32_t i = 0; i < n; ++i) out[i] = 0;
}

void writeNothing(const PixelBuffer &, int32_t, int32_t, int32_t, const Colour *) {}

void readPalette8(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, Colour *out) {
  const uint8_t *p = b.at(x, y);
  const RGBQUAD *table = b.palette();
  for (int32_t i = 0; i < n; ++i) {
    const RGBQUAD &q = table[p[i]];
    out[i] = rgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
  }
}

// Masks of 1, 2 or 4 bits: pixel values scaled to greys (1 bit: 0 or 255,
// 2 bits: steps of 85, 4 bits: steps of 17); writing keeps the top bits of
// the blue byte. Bits run from the most significant bit of each byte.
// Pixel p of a row lies in byte p / (8 / bits), from bit (p mod (8 / bits))
// x bits of it; found with 32-bit shifts (p is below 2^31), as 64-bit
// arithmetic is slow in the 32-bit build.
inline uint32_t pixelsPerByteShift(int32_t bits) { return bits == 1 ? 3u : bits == 2 ? 2u : 1u; }

void readMaskBits(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, Colour *out) {
  const int32_t bits = b.bitsPerPixel();
  const uint32_t top = (1u << bits) - 1;
  const uint32_t scale = 255u / top;
  const uint32_t perByte = pixelsPerByteShift(bits), within = (1u << perByte) - 1;
  const uint8_t *row = b.row(y);
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t p = static_cast<uint32_t>(x + i);
    const int shift = 8 - bits - static_cast<int>((p & within) * static_cast<uint32_t>(bits));
    uint32_t v = (row[p >> perByte] >> shift) & top;
    out[i] = (v * scale) * 0x010101u;
  }
}

void writeMaskBits(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, const Colour *in) {
  const int32_t bits = b.bitsPerPixel();
  const uint32_t top = (1u << bits) - 1;
  const uint32_t perByte = pixelsPerByteShift(bits), within = (1u << perByte) - 1;
  uint8_t *row = b.row(y);
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t p = static_cast<uint32_t>(x + i);
    const int shift = 8 - bits - static_cast<int>((p & within) * static_cast<uint32_t>(bits));
    uint32_t v = (in[i] & 0xFF) >> (8 - bits);
    uint8_t &byte = row[p >> perByte];
    byte = static_cast<uint8_t>((byte & ~(top << shift)) | (v << shift));
  }
}

// The memory DC through which 8-bit sections' colour tables are read. Making
// and deleting a DC costs more than all the rest of opening a picture (about
// 8 us a call under Wine, three times the selection and the read), so one
// is made at the first read and kept until the plugin is unloaded; each read
// selects the section into it and puts the DC's own bitmap back. A DC that
// cannot be made is asked for again at the next read.
class TableDC {
 public:
  TableDC() = default;
  TableDC(const TableDC &) = delete;
  TableDC &operator=(const TableDC &) = delete;
  ~TableDC() {
    if (dc_ != nullptr) DeleteDC(dc_);
  }
  HDC get() {
    if (dc_ == nullptr) dc_ = CreateCompatibleDC(nullptr);
    return dc_;
  }

 private:
  HDC dc_ = nullptr;
};

TableDC g_tableDC;

}  // namespace

void PixelBuffer::chooseCodec() {
  read_ = readBlack;
  write_ = writeNothing;
  format_ = locked_ ? PixelFormat::kBlack : PixelFormat::kNone;
  if (!locked_ || pixels_ == nullptr) return;
  switch (depth_) {
    case 32:
      format_ = PixelFormat::kRgb32, read_ = StoredRun<Px32>::read, write_ = StoredRun<Px32>::write;
      break;
    case 16:
      format_ = PixelFormat::kRgb16, read_ = StoredRun<Px16>::read, write_ = StoredRun<Px16>::write;
      break;
    case 24:
      format_ = PixelFormat::kRgb24, read_ = StoredRun<Px24>::read, write_ = StoredRun<Px24>::write;
      break;
    case 8:
      if (isMask_) {
        format_ = PixelFormat::kGrey8, read_ = StoredRun<PxGrey8>::read, write_ = StoredRun<PxGrey8>::write;
      } else if (!layoutOnly_) {
        format_ = PixelFormat::kPalette8, read_ = readPalette8;
      }
      break;
    case 1:
    case 2:
    case 4:
      if (isMask_) format_ = PixelFormat::kMaskBits, read_ = readMaskBits, write_ = writeMaskBits;
      break;
    default:
      break;
  }
}

void PixelBuffer::setGeometry(int32_t width, int32_t height, int32_t depth, int32_t rowBytes,
                              uint8_t *pixels) {
  width_ = width;
  height_ = height;
  depth_ = depth;
  depthTable(depth, &bytesPerPixel_, &bitsPerPixel_);
  rowBytes_ = rowBytes;
  pixels_ = pixels;
  locked_ = true;
  chooseCodec();
}

// The colour table of an 8-bit picture, copied so that every index reads
// inside it: entries the DIB does not have read as black. False when the
// table cannot be read; the open then fails rather than every pixel reading
// as black.
bool PixelBuffer::loadPalette(const BITMAPINFOHEADER *header, bool packed) {
  std::memset(palette_, 0, sizeof palette_);
  if (header->biBitCount != 8) return true;
  if (packed) {
    uint32_t count = header->biClrUsed != 0 ? header->biClrUsed : 256u;
    if (count > 256) count = 256;
    std::memcpy(palette_, reinterpret_cast<const uint8_t *>(header) + header->biSize, count * sizeof(RGBQUAD));
    return true;
  }
  // A DIB section keeps its colour table outside the DIBSECTION, and GDI
  // hands it out only through a memory DC that has the section selected. A
  // bitmap goes into one DC at a time: while the host keeps the section
  // selected into a DC of its own, the selection here fails and the table
  // cannot be read. (GetDIBits would give the table too, but it must not be
  // called on a bitmap that is selected into a DC either.)
  HDC dc = g_tableDC.get();
  if (dc == nullptr) return false;
  bool read = false;
  HGDIOBJ old = SelectObject(dc, static_cast<HGDIOBJ>(description_.handle));
  if (old != nullptr && old != HGDI_ERROR) {
    read = GetDIBColorTable(dc, 0, 256, palette_) != 0;
    SelectObject(dc, old);
  }
  return read;
}

bool PixelBuffer::describe() {
  if (picture_ == nullptr) return false;
  description_ = PictureDescription{};
  if (host::lockPictureDescriptionAs(picture_, &description_, kPictureKindSection)) {
    hostLocked_ = true;
  } else {
    description_ = PictureDescription{};
    hostLocked_ = host::lockPictureDescription(picture_, &description_);
    if (!hostLocked_) return false;
  }

  const BITMAPINFOHEADER *header = nullptr;
  uint8_t *pixels = nullptr;
  if (description_.kind == kPictureKindSection) {
    if (description_.handle == nullptr) return false;
    if (GetObjectA(static_cast<HANDLE>(description_.handle), sizeof(DIBSECTION), &dibSection_) == 0) return false;
    header = &dibSection_.dsBmih;
    pixels = static_cast<uint8_t *>(dibSection_.dsBm.bmBits);
  } else if (description_.kind == kPictureKindPacked) {
    if (description_.handle == nullptr) return false;
    void *dib = GlobalLock(static_cast<HGLOBAL>(description_.handle));
    if (dib == nullptr) return false;
    globalLocked_ = true;
    header = static_cast<const BITMAPINFOHEADER *>(dib);
    uint32_t colours = header->biClrUsed;
    if (colours == 0 && header->biBitCount < 9) colours = 1u << header->biBitCount;
    pixels = static_cast<uint8_t *>(dib) + header->biSize + 4u * colours;
  } else {
    return false;
  }
  // A DIB without pixel memory cannot be read or written.
  if (pixels == nullptr) return false;

  header_ = header;
  int32_t depth = header->biBitCount;
  int32_t bytesPerPixel, bitsPerPixel;
  depthTable(depth, &bytesPerPixel, &bitsPerPixel);
  int32_t height = header->biHeight < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(header->biHeight))
                                        : header->biHeight;
  // A mask reads its bytes as greys and never needs the colour table; nor
  // does a layout open, whose callers never read colours.
  if (depth == 8 && !isMask_ && !layoutOnly_ && !loadPalette(header, description_.kind == kPictureKindPacked))
    return false;
  setGeometry(header->biWidth, height, depth, dibRowBytes(header->biWidth, bytesPerPixel, bitsPerPixel), pixels);
  return true;
}

bool PixelBuffer::openPicture(HostObject pic) {
  close();
  picture_ = pic;
  return describe();
}

bool PixelBuffer::openPictureLayout(HostObject pic) {
  close();
  picture_ = pic;
  layoutOnly_ = true;
  return describe();
}

bool PixelBuffer::openPictureMask(HostObject pic) {
  close();
  if (pic == nullptr) return false;
  HostObject mask = host::getPictureMask(pic, true);
  if (mask == nullptr) return false;
  picture_ = mask;
  ownsReference_ = true;
  isMask_ = true;
  return describe();
}

bool PixelBuffer::openClient(const ClientPictureRecord *record) {
  close();
  if (record == nullptr) return false;
  if (record->pic != nullptr) return openPicture(record->pic);
  client_ = record;
  setGeometry(record->width, record->height, record->depth, record->rowBytes, record->data);
  bytesPerPixel_ = record->depth / 8;
  bitsPerPixel_ = 0;
  chooseCodec();
  return true;
}

bool PixelBuffer::openClientMask(const ClientPictureRecord *record) {
  close();
  if (record == nullptr) return false;
  if (record->pic != nullptr) return openPictureMask(record->pic);
  client_ = record;
  isMask_ = true;
  setGeometry(record->width, record->height, record->maskDepth, record->maskRowBytes, record->maskData);
  bytesPerPixel_ = record->maskDepth / 8;
  bitsPerPixel_ = 0;
  chooseCodec();
  return true;
}

bool PixelBuffer::create(int32_t width, int32_t height, int32_t depth) {
  close();
  if (!(depth == 1 || depth == 16 || depth == 24 || depth == 32) || !pictureBytesFit(width, height, depth)) return false;
  HostObject pic = host::newPicture(width, height, depth);
  if (pic == nullptr) return false;
  picture_ = pic;
  ownsReference_ = true;  // until handed over to the operation's caller
  return describe();
}

HostObject PixelBuffer::handOver() {
  ownsReference_ = false;
  return picture_;
}

void PixelBuffer::close() {
  if (globalLocked_) GlobalUnlock(static_cast<HGLOBAL>(description_.handle));
  globalLocked_ = false;
  locked_ = false;
  header_ = nullptr;
  width_ = height_ = depth_ = bytesPerPixel_ = bitsPerPixel_ = rowBytes_ = 0;
  pixels_ = nullptr;
  client_ = nullptr;
  if (picture_ != nullptr) {
    if (hostLocked_) host::unlockPictureDescription(picture_);
    if (ownsReference_) host::unlockObject(picture_);
  }
  hostLocked_ = false;
  ownsReference_ = false;
  isMask_ = false;
  layoutOnly_ = false;
  picture_ = nullptr;
  description_ = PictureDescription{};
  chooseCodec();
}

bool PixelBuffer::hasMask(HostObject pic) {
  if (pic == nullptr) return false;
  HostObject mask = host::getPictureMask(pic, false);
  if (mask == nullptr) return false;
  host::unlockObject(mask);
  return true;
}

bool PixelBuffer::hasMask(const ClientPictureRecord *record) {
  if (record == nullptr) return false;
  if (record->pic != nullptr) return hasMask(record->pic);
  return record->hasMask;
}

}  // namespace kvt
