#include "classes/client_picture.h"

#include <cstring>

#include "classes/instance.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"
#include "shell/errors.h"
#include "shell/host_api.h"
#include "shell/kept_block.h"

namespace kvt {

int32_t g_failClientAllocationAt = 0;

namespace {

constexpr const char *kClassName = "KVT_ClientPicture";

// The largest buffer the plugin allocates: byte counts are computed in 64
// bits and must fit the signed 32-bit sizes the record and the host use.
constexpr int64_t kMaxBufferBytes = INT32_MAX;

void *g_classReference = nullptr;

void *classReference() {
  if (g_classReference == nullptr) g_classReference = host::classReference(kClassName);
  return g_classReference;
}

// Large buffers are not given back when a client picture lets them go: the
// last one of each kind (rows, mask) is kept for the next client picture
// that needs exactly as many bytes. A new large allocation comes as fresh
// pages, which the system finds and clears as they are first written (under
// Wine at about ten times the cost of copying as many bytes), and a caller
// that composites, stretches or trims client pictures again and again asks
// for buffers of one size each time. Small buffers come from the heap's own
// recycled memory anyway; very large ones (beyond kKeptUpTo) are not held
// idle. Both go when the library is unloaded.
constexpr size_t kKeptFrom = size_t{1} << 18;  // 256 KB
KeptBlock g_spareRows{kKeptFrom, KeptBlock::Reuse::kExactSize};
KeptBlock g_spareMask{kKeptFrom, KeptBlock::Reuse::kExactSize};

// An allocation of `bytes`, its contents not cleared (every pixel is written
// by the operation that makes the client picture); null when the size is
// out of range or the allocation fails.
void *allocate(int64_t bytes, KeptBlock &spare) {
  if (bytes < 1 || bytes > kMaxBufferBytes) return nullptr;
  if (g_failClientAllocationAt > 0 && --g_failClientAllocationAt == 0) return nullptr;
  return spare.take(static_cast<size_t>(bytes));
}

void release(void *block, int64_t bytes, KeptBlock &spare) { spare.give(block, static_cast<size_t>(bytes)); }

int64_t rowBlockBytes(int64_t rowBytes, int32_t height) { return rowBytes * height + 32; }

// Releases whatever the record holds and leaves it empty.
void empty(ClientPictureRecord &r) {
  if (r.block != nullptr) release(r.block, rowBlockBytes(r.rowBytes, r.height), g_spareRows);
  if (r.maskData != nullptr) release(r.maskData, int64_t{r.maskRowBytes} * r.height, g_spareMask);
  HostObject pic = r.pic;
  r = ClientPictureRecord{};
  if (pic != nullptr) host::unlockObject(pic);
}

// Clears the bytes of a new row block that hold no pixel (before row 0, the
// end of each row past its pixels, after the last row), so that no stale
// heap bytes sit in a client picture; the pixels are the operation's to write.
void clearOutsidePixels(uint8_t *block, uint8_t *data, int64_t rowBytes, int32_t height, int64_t pixelBytes) {
  std::memset(block, 0, static_cast<size_t>(data - block));
  for (int32_t y = 0; y < height; ++y) {
    std::memset(data + y * rowBytes + pixelBytes, 0, static_cast<size_t>(rowBytes - pixelBytes));
  }
  uint8_t *end = data + rowBytes * height;
  std::memset(end, 0, static_cast<size_t>(block + rowBlockBytes(rowBytes, height) - end));
}

// The depth of the host picture's own mask; false when it has none. Never
// makes a mask.
bool maskDepthOf(HostObject pic, int32_t *depth) {
  HostObject mask = host::getPictureMask(pic, false);
  if (mask == nullptr) return false;
  PictureDescription d{};
  if (host::lockPictureDescription(mask, &d)) host::unlockPictureDescription(mask);
  *depth = d.depth;
  host::unlockObject(mask);
  return true;
}

bool makePictureForm(ClientPictureRecord &r, int32_t width, int32_t height, int32_t depth, bool withMask) {
  HostObject pic = host::newPicture(width, height, depth);
  if (pic == nullptr) return false;
  r.pic = pic;  // the new picture's reference now belongs to the record
  r.width = width;
  r.height = height;
  r.depth = depth;
  if (withMask) r.hasMask = maskDepthOf(pic, &r.maskDepth);
  return true;
}

bool makeBufferForm(ClientPictureRecord &r, int32_t width, int32_t height, int32_t depth, bool withMask) {
  int64_t bytesPerPixel = depth == 32 ? 4 : depth == 24 ? 3 : depth == 16 ? 2 : 0;
  if (bytesPerPixel == 0) return false;
  int64_t rowBytes = (int64_t{width} + 15) * bytesPerPixel / 16 * 16;
  if (rowBytes > kMaxBufferBytes) return false;
  // 32 bytes more than the rows need leave room to round the start up to 16.
  void *block = allocate(rowBlockBytes(rowBytes, height), g_spareRows);
  if (block == nullptr) return false;
  r.block = block;
  r.data = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t{15});
  clearOutsidePixels(static_cast<uint8_t *>(block), r.data, rowBytes, height, width * bytesPerPixel);
  r.rowBytes = static_cast<int32_t>(rowBytes);
  r.width = width;
  r.height = height;
  r.depth = depth;
  r.pic = nullptr;
  if (withMask) {
    // Without room for a mask the result simply has none.
    r.maskData = static_cast<uint8_t *>(allocate(int64_t{width} * height, g_spareMask));
    if (r.maskData != nullptr) {
      r.hasMask = true;
      r.maskDepth = 8;
      r.maskRowBytes = width;
    }
  }
  return true;
}

// Same-depth 32, 24 and 16-bit buffers copy their stored rows whole (a
// 16-bit pixel keeps bit 15, a 32-bit one its top byte); anything else goes
// through the codec.
void copyPixels(const PixelBuffer &from, const PixelBuffer &to) {
  const int32_t w = from.width() < to.width() ? from.width() : to.width();
  const int32_t h = from.height() < to.height() ? from.height() : to.height();
  const PixelFormat f = from.format();
  if (f == to.format() && (f == PixelFormat::kRgb32 || f == PixelFormat::kRgb24 || f == PixelFormat::kRgb16)) {
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(from.bytesPerPixel());
    for (int32_t y = 0; y < h; ++y) std::memcpy(to.row(y), from.row(y), bytes);
    return;
  }
  for (int32_t y = 0; y < h; ++y) copyRunThroughCodec(from, to, 0, y, w);
}

// The record's mask bytes into the picture's own mask, made by the host if
// need be; both sides in mask mode, so byte m is the grey m at any mask
// depth. A mask that cannot be opened is skipped.
void copyMask(const ClientPictureRecord &r, HostObject pic) {
  PixelBuffer from;
  if (!from.openClientMask(&r)) return;
  PixelBuffer to;
  if (!to.openPictureMask(pic)) return;
  const int32_t w = from.width() < to.width() ? from.width() : to.width();
  const int32_t h = from.height() < to.height() ? from.height() : to.height();
  for (int32_t y = 0; y < h; ++y) copyRunThroughCodec(from, to, 0, y, w);
}

}  // namespace

ClientPictureRecord *clientPictureData(HostObject clientPicture) {
  return static_cast<ClientPictureRecord *>(instanceData(clientPicture, g_clientPictureClass));
}

HostObject newClientPicture(int32_t width, int32_t height, int32_t depth, bool withMask, bool asPicture) {
  void *cls = classReference();
  if (width < 1 || height < 1 || cls == nullptr) return nullptr;
  HostObject made = host::createInstance(cls);
  if (made == nullptr) return nullptr;
  ClientPictureRecord *r = clientPictureData(made);
  if (r == nullptr) return made;
  bool ok = asPicture ? makePictureForm(*r, width, height, depth, withMask)
                      : makeBufferForm(*r, width, height, depth, withMask);
  if (ok) return made;
  // The new instance carries one reference: releasing it frees it.
  host::unlockObject(made);
  return nullptr;
}

namespace client_picture {

void construct(HostObject self) {
  if (ClientPictureRecord *r = clientPictureData(self)) *r = ClientPictureRecord{};
}

void destruct(HostObject self) {
  if (ClientPictureRecord *r = clientPictureData(self)) empty(*r);
}

int32_t getInteger(HostObject self, int32_t param) {
  const ClientPictureRecord *r = clientPictureData(self);
  if (r == nullptr) return 0;
  switch (param) {
    case 1: return r->width;
    case 2: return r->height;
    case 3: return r->depth;
    case 5: return r->rowBytes;
    case 7: return r->maskDepth;
    case 9: return r->maskRowBytes;
    default: return 0;
  }
}

bool getHasMask(HostObject self, int32_t) {
  const ClientPictureRecord *r = clientPictureData(self);
  return r != nullptr && r->hasMask;
}

HostObject getPic(HostObject self, int32_t) {
  const ClientPictureRecord *r = clientPictureData(self);
  if (r == nullptr || r->pic == nullptr) return nullptr;
  host::lockObject(r->pic);  // the caller gets a reference of its own
  return r->pic;
}

void convertFromPicture(HostObject self, HostObject pic) {
  ClientPictureRecord *r = clientPictureData(self);
  if (r == nullptr) return;
  empty(*r);
  if (pic == nullptr) return;
  PictureDescription d{};
  bool locked = host::lockPictureDescription(pic, &d);
  r->width = d.width;
  r->height = d.height;
  r->depth = d.depth;
  r->pic = pic;
  if (locked) host::unlockPictureDescription(pic);
  r->hasMask = maskDepthOf(pic, &r->maskDepth);
  host::lockObject(pic);  // the record keeps a reference of its own
}

HostObject convertToPicture(HostObject self) {
  clearLastError();
  const ClientPictureRecord *r = clientPictureData(self);
  if (r == nullptr) return nullptr;
  if (r->pic != nullptr) {
    host::lockObject(r->pic);  // the wrapped picture itself, one more reference
    return r->pic;
  }
  if (r->data == nullptr) return nullptr;

  PixelBuffer source;
  if (!source.openClient(r)) return nullptr;
  PixelBuffer result;
  if (!result.create(r->width, r->height, r->depth)) return nullptr;
  copyPixels(source, result);
  HostObject pic = result.handOver();
  result.close();
  if (r->hasMask && r->maskData != nullptr) copyMask(*r, pic);
  return pic;
}

void forgetClassReference() { g_classReference = nullptr; }

}  // namespace client_picture
}  // namespace kvt
