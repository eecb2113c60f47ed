// Picture storage of the stand-in host: DIB sections and packed DIBs in
// global memory, real on Windows (CreateDIBSection, GlobalAlloc) and in the
// emulated handle formats elsewhere.
#include <cstddef>
#include <cstring>
#include <vector>

#include "host_impl.h"

namespace kvt::standin {
namespace {

// Depths above 8 store colours directly and have no table: 1 bit gives 2 entries, 4 bits 16, 8
// bits 256, 24 bits none.
int32_t paletteEntries(int32_t depth) { return depth <= 8 ? (1 << depth) : 0; }

// Needs pic.rowBytes already set, for biSizeImage. A negative biHeight is how a DIB says that its
// first row in memory is the top one; the size still uses the positive height. biClrUsed stays 0,
// which means a full table for the depth.
void fillHeader(BITMAPINFOHEADER &h, const PictureRec &pic) {
  std::memset(&h, 0, sizeof h);
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = pic.width;
  h.biHeight = pic.topDown ? -pic.height : pic.height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(pic.depth);
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(pic.rowBytes) * static_cast<DWORD>(pic.height);
}

// Grey ramp: entry i of an n-entry table is grey i × 255 / (n − 1); for 8
// bits, entry i is grey i.
std::vector<RGBQUAD> greyTable(int32_t depth) {
  int32_t n = paletteEntries(depth);
  std::vector<RGBQUAD> t(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    // With 4 bits the step is 255 / 15 = 17, so entry 3 is grey 51. The test on n avoids dividing
    // by zero for a one-entry table.
    auto g = static_cast<BYTE>(n > 1 ? i * 255 / (n - 1) : 0);
    t[static_cast<size_t>(i)] = RGBQUAD{g, g, g, 0};
  }
  return t;
}

size_t pixelBytes(const PictureRec &pic) { return static_cast<size_t>(pic.rowBytes) * static_cast<size_t>(pic.height); }

// The first is the sum of countedBytes over the pictures now holding storage; the second is the
// highest that sum has been since the last reset. Headers, colour tables and spares are not in it.
int64_t g_pictureBytes = 0, g_picturePeak = 0;

void countStorage(PictureRec &pic) {
  pic.countedBytes = static_cast<int64_t>(pixelBytes(pic));
  g_pictureBytes += pic.countedBytes;
  if (g_pictureBytes > g_picturePeak) g_picturePeak = g_pictureBytes;
}

// Subtracts what countStorage recorded rather than working the size out again, and zeroes the
// record, so a second call for the same picture takes nothing more off.
void uncountStorage(PictureRec &pic) {
  g_pictureBytes -= pic.countedBytes;
  pic.countedBytes = 0;
}

// Benchmark mode's spare storage: released pictures' storage kept for the
// next picture of the same shape, so that a timed call pays for neither the
// allocator's fresh pages nor a debugging fill (both the host's costs).
struct Spare {
  int32_t width, height, depth;
  Kind kind;
  bool topDown;
  int32_t rowBytes;
  void *handle;
  uint8_t *sectionBits;
#ifndef _WIN32
  std::unique_ptr<uint8_t[]> storage;
#endif
};

bool g_recycle = false;
std::vector<Spare> g_spares;
constexpr size_t kMaxSpares = 8;

bool takeSpare(PictureRec &pic) {
  for (size_t i = 0; i < g_spares.size(); ++i) {
    Spare &s = g_spares[i];
    // Everything that shapes the storage must agree, because the header already written into it is
    // reused unchanged.
    if (s.width != pic.width || s.height != pic.height || s.depth != pic.depth || s.kind != pic.kind || s.topDown != pic.topDown)
      continue;
    pic.rowBytes = s.rowBytes;
    pic.handle = s.handle;
    pic.sectionBits = s.sectionBits;
#ifndef _WIN32
    // Moving the unique_ptr leaves the block where it is, so the handle and sectionBits copied
    // above still point into it.
    pic.storage = std::move(s.storage);
#endif
    g_spares.erase(g_spares.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  return false;
}

// Moves the picture's storage into the spare list and returns true, or returns false and leaves
// the caller to free it. A picture with a broken handle is refused, because freeStorage stops
// after a true result and would not release that handle.
bool keepSpare(PictureRec &pic) {
  if (!g_recycle || pic.handle == nullptr || pic.brokenHandle != nullptr || g_spares.size() >= kMaxSpares) return false;
  Spare s{pic.width, pic.height, pic.depth, pic.kind, pic.topDown, pic.rowBytes, pic.handle, pic.sectionBits};
#ifndef _WIN32
  s.storage = std::move(pic.storage);
#endif
  g_spares.push_back(std::move(s));
  // The spare owns the handle now; with null here, a later freeStorage on this picture finds
  // nothing to free or keep.
  pic.handle = nullptr;
  pic.sectionBits = nullptr;
  return true;
}

}  // namespace

void Host::recyclePictureStorage(bool on) {
  // Must be cleared before the recs below are destroyed: their destructors call freeStorage, and
  // keepSpare would otherwise put the storage straight back in the list.
  g_recycle = on;
  if (on) return;
  std::vector<Spare> spares = std::move(g_spares);
  g_spares.clear();
  for (Spare &s : spares) {
    PictureRec rec;
    rec.width = s.width;
    rec.height = s.height;
    rec.depth = s.depth;
    rec.kind = s.kind;
    rec.topDown = s.topDown;
    rec.rowBytes = s.rowBytes;
    rec.handle = s.handle;
    rec.sectionBits = s.sectionBits;
#ifndef _WIN32
    rec.storage = std::move(s.storage);
#endif
  }  // each rec frees its storage as it goes
}

int64_t Host::pictureBytes() { return g_pictureBytes; }
int64_t Host::picturePeakBytes() { return g_picturePeak; }
// The peak restarts from what is alive now, not from zero, so a later reading includes pictures
// that existed before the measured call.
void Host::resetPicturePeak() { g_picturePeak = g_pictureBytes; }

// Rows are padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
// words, so 12 bytes. The product is taken in 64 bits because width times depth can pass the
// 32-bit range.
int32_t dibRowBytes(int32_t width, int32_t depth) {
  return static_cast<int32_t>((static_cast<int64_t>(width) * depth + 31) / 32 * 4);
}

// A host has no pictures whose bytes do not fit 32 bits (nor would its
// allocator give them): asking for one fails.
static void resetGreyTable(PictureRec &pic);

static bool storageFits(const PictureRec &pic) {
  if (pic.width < 1 || pic.height < 1 || pic.depth < 0 || pic.depth > 64) return false;
  // Worked out in 64 bits so that the limit can be tested: 30000 × 30000 at 32 bits needs
  // 3,600,000,000 bytes, more than INT32_MAX, and is refused.
  const int64_t rowBytes = (static_cast<int64_t>(pic.width) * pic.depth + 31) / 32 * 4;
  return rowBytes * pic.height <= INT32_MAX;
}

#ifdef _WIN32

bool makePictureStorage(PictureRec &pic, uint8_t fill, bool clear) {
  if (!storageFits(pic)) return false;
  // A spare still holds its old pixels, so it serves only callers that did not ask for a fill. Its
  // bytes left the count when it was released and are counted again here.
  if (!clear && takeSpare(pic)) {
    resetGreyTable(pic);
    countStorage(pic);
    return true;
  }
  pic.rowBytes = dibRowBytes(pic.width, pic.depth);
  std::vector<RGBQUAD> table = greyTable(pic.depth);
  if (pic.kind == Kind::Section) {
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + table.size() * sizeof(RGBQUAD) + 16);
    auto *h = reinterpret_cast<BITMAPINFOHEADER *>(info.data());
    fillHeader(*h, pic);
    if (!table.empty()) std::memcpy(info.data() + sizeof(BITMAPINFOHEADER), table.data(), table.size() * sizeof(RGBQUAD));
    void *bits = nullptr;
    // GDI allocates the pixels and returns their address in bits; that memory belongs to the
    // bitmap and goes with DeleteObject.
    HBITMAP bmp = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO *>(info.data()), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bmp != nullptr && bits != nullptr) {
      pic.handle = bmp;
      pic.sectionBits = static_cast<uint8_t *>(bits);
      if (clear) std::memset(bits, fill, pixelBytes(pic));
      countStorage(pic);
      return true;
    }
    if (bmp != nullptr) DeleteObject(bmp);
    // GDI has no sections of some depths (2 bits, odd depths): such a picture
    // is kept as a packed DIB, as a host would have to.
    pic.kind = Kind::Packed;
  }
  size_t size = sizeof(BITMAPINFOHEADER) + table.size() * sizeof(RGBQUAD) + pixelBytes(pic);
  // A moveable block has a handle distinct from its address and keeps a lock count, which
  // globalLockCount reads.
  HGLOBAL g = GlobalAlloc(clear ? GMEM_MOVEABLE | GMEM_ZEROINIT : GMEM_MOVEABLE, size);
  if (g == nullptr) return false;
  auto *p = static_cast<uint8_t *>(GlobalLock(g));
  auto *h = reinterpret_cast<BITMAPINFOHEADER *>(p);
  fillHeader(*h, pic);
  if (!table.empty()) std::memcpy(p + sizeof(BITMAPINFOHEADER), table.data(), table.size() * sizeof(RGBQUAD));
  if (clear) std::memset(p + sizeof(BITMAPINFOHEADER) + table.size() * sizeof(RGBQUAD), fill, pixelBytes(pic));
  // Balances the lock above, so the new picture starts with a lock count of 0.
  GlobalUnlock(g);
  pic.handle = g;
  countStorage(pic);
  return true;
}

// The broken handle sits beside the real one, which stays valid, so the pixels can still be
// reached through withPixels. A second call keeps the first broken handle.
void makeBrokenHandle(PictureRec &pic) {
  if (pic.brokenHandle != nullptr) return;
  if (pic.kind == Kind::Section) {
    // A bitmap handle that no longer exists: GetObjectA answers 0.
    HBITMAP b = CreateBitmap(1, 1, 1, 1, nullptr);
    DeleteObject(b);
    pic.brokenHandle = b;
  } else {
    // A discarded moveable block: GlobalLock answers null.
    pic.brokenHandle = GlobalAlloc(GMEM_MOVEABLE, 0);
  }
}

void PictureRec::freeStorage() {
  uncountStorage(*this);
  // The bytes are uncounted before this, so a picture that becomes a spare no longer counts as
  // alive.
  if (keepSpare(*this)) return;
  if (handle != nullptr) {
    if (kind == Kind::Section) DeleteObject(static_cast<HBITMAP>(handle));
    else GlobalFree(static_cast<HGLOBAL>(handle));
  }
  // A section's broken handle is a bitmap already deleted when it was made; only the global memory
  // handle still has to be freed.
  if (brokenHandle != nullptr && kind == Kind::Packed) GlobalFree(static_cast<HGLOBAL>(brokenHandle));
  handle = nullptr;
  brokenHandle = nullptr;
  sectionBits = nullptr;
}

// Calls f with the address of the first row in memory, or not at all when there is no storage or
// the lock fails. The pointer is good only during f, since a packed block is unlocked afterwards.
void withPixels(PictureRec &pic, const std::function<void(uint8_t *)> &f) {
  if (pic.handle == nullptr) return;
  if (pic.kind == Kind::Section) {
    f(pic.sectionBits);
    return;
  }
  auto *p = static_cast<uint8_t *>(GlobalLock(static_cast<HGLOBAL>(pic.handle)));
  if (p == nullptr) return;
  // A packed DIB is header, colour table, then pixels: at 8 bits they start at 40 + 256 × 4 =
  // 1064, at 24 bits at 40.
  f(p + sizeof(BITMAPINFOHEADER) + paletteEntries(pic.depth) * sizeof(RGBQUAD));
  GlobalUnlock(static_cast<HGLOBAL>(pic.handle));
}

std::vector<uint32_t> readPalette(PictureRec &pic) {
  int32_t n = paletteEntries(pic.depth);
  std::vector<RGBQUAD> t(static_cast<size_t>(n));
  if (n == 0 || pic.handle == nullptr) return {};
  if (pic.kind == Kind::Section) {
    HDC dc = CreateCompatibleDC(nullptr);
    // The colour table of a section is reached only through a device context that has the bitmap
    // selected. The old object goes back before DeleteDC, so the bitmap is not left selected.
    HGDIOBJ old = SelectObject(dc, static_cast<HBITMAP>(pic.handle));
    GetDIBColorTable(dc, 0, static_cast<UINT>(n), t.data());
    SelectObject(dc, old);
    DeleteDC(dc);
  } else {
    auto *p = static_cast<uint8_t *>(GlobalLock(static_cast<HGLOBAL>(pic.handle)));
    std::memcpy(t.data(), p + sizeof(BITMAPINFOHEADER), t.size() * sizeof(RGBQUAD));
    GlobalUnlock(static_cast<HGLOBAL>(pic.handle));
  }
  std::vector<uint32_t> out;
  for (const RGBQUAD &q : t) out.push_back((uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue);
  return out;
}

// Entries are 0xRRGGBB. A list shorter than the table leaves the rest black, extra colours are
// ignored, and a picture without a table is left alone.
void writePalette(PictureRec &pic, const std::vector<uint32_t> &colours) {
  int32_t n = paletteEntries(pic.depth);
  if (n == 0 || pic.handle == nullptr) return;
  std::vector<RGBQUAD> t(static_cast<size_t>(n), RGBQUAD{0, 0, 0, 0});
  for (size_t i = 0; i < t.size() && i < colours.size(); ++i) {
    // RGBQUAD is ordered blue, green, red: 0x112233 becomes 0x33, 0x22, 0x11.
    t[i] = RGBQUAD{static_cast<BYTE>(colours[i]), static_cast<BYTE>(colours[i] >> 8), static_cast<BYTE>(colours[i] >> 16), 0};
  }
  if (pic.kind == Kind::Section) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, static_cast<HBITMAP>(pic.handle));
    SetDIBColorTable(dc, 0, static_cast<UINT>(n), t.data());
    SelectObject(dc, old);
    DeleteDC(dc);
  } else {
    auto *p = static_cast<uint8_t *>(GlobalLock(static_cast<HGLOBAL>(pic.handle)));
    std::memcpy(p + sizeof(BITMAPINFOHEADER), t.data(), t.size() * sizeof(RGBQUAD));
    GlobalUnlock(static_cast<HGLOBAL>(pic.handle));
  }
}

int32_t globalLockCount(PictureRec &pic) {
  if (pic.kind != Kind::Packed || pic.handle == nullptr) return 0;
  // GlobalFlags packs the count together with other flags; the mask keeps the count alone.
  return static_cast<int32_t>(GlobalFlags(static_cast<HGLOBAL>(pic.handle)) & GMEM_LOCKCOUNT);
}

#else  // the emulated handle formats

bool makePictureStorage(PictureRec &pic, uint8_t fill, bool clear) {
  if (!storageFits(pic)) return false;
  if (!clear && takeSpare(pic)) {
    resetGreyTable(pic);
    countStorage(pic);
    return true;
  }
  pic.rowBytes = dibRowBytes(pic.width, pic.depth);
  std::vector<RGBQUAD> table = greyTable(pic.depth);
  if (pic.kind == Kind::Section) {
    auto *s = new EmulatedSection();
    std::memset(s, 0, sizeof *s);
    // A plain new[] leaves the bytes uninitialised, so without clear the pixels have no defined
    // value until they are written.
    pic.storage.reset(new uint8_t[pixelBytes(pic)]);
    if (clear) std::memset(pic.storage.get(), fill, pixelBytes(pic));
    s->section.dsBm.bmType = 0;
    s->section.dsBm.bmWidth = pic.width;
    s->section.dsBm.bmHeight = pic.height;
    s->section.dsBm.bmWidthBytes = pic.rowBytes;
    s->section.dsBm.bmPlanes = 1;
    s->section.dsBm.bmBitsPixel = static_cast<WORD>(pic.depth);
    // The section's bmBits, pic.sectionBits and pic.storage share one pixel block. pic.storage
    // owns it, while the EmulatedSection is a separate allocation owned through pic.handle.
    s->section.dsBm.bmBits = pic.storage.get();
    fillHeader(s->section.dsBmih, pic);
    if (!table.empty()) std::memcpy(s->colours, table.data(), table.size() * sizeof(RGBQUAD));
    pic.handle = s;
    pic.sectionBits = pic.storage.get();
    countStorage(pic);
    return true;
  }
  size_t header = sizeof(BITMAPINFOHEADER) + table.size() * sizeof(RGBQUAD);
  // Header, table and pixels share one block, as in real packed DIBs, and the handle is simply its
  // address.
  pic.storage.reset(new uint8_t[header + pixelBytes(pic)]);
  uint8_t *p = pic.storage.get();
  std::memset(p, 0, header);
  fillHeader(*reinterpret_cast<BITMAPINFOHEADER *>(p), pic);
  if (!table.empty()) std::memcpy(p + sizeof(BITMAPINFOHEADER), table.data(), table.size() * sizeof(RGBQUAD));
  if (clear) std::memset(p + header, fill, pixelBytes(pic));
  pic.handle = p;
  countStorage(pic);
  return true;
}

void makeBrokenHandle(PictureRec &pic) {
  if (pic.brokenHandle != nullptr) return;
  pic.brokenHandle = new EmulatedSection();
  kvt_emu_mark_broken(pic.brokenHandle);
}

void PictureRec::freeStorage() {
  uncountStorage(*this);
  if (keepSpare(*this)) return;
  // Only a section's handle is an allocation of its own; a packed handle points into storage,
  // which the reset below frees.
  if (kind == Kind::Section && handle != nullptr) delete static_cast<EmulatedSection *>(handle);
  if (brokenHandle != nullptr) {
    // Done before the delete, after which a new allocation may be given the same address.
    kvt_emu_forget_handle(brokenHandle);
    delete static_cast<EmulatedSection *>(brokenHandle);
  }
  storage.reset();
  handle = nullptr;
  brokenHandle = nullptr;
  sectionBits = nullptr;
}

void withPixels(PictureRec &pic, const std::function<void(uint8_t *)> &f) {
  if (pic.handle == nullptr) return;
  if (pic.kind == Kind::Section) {
    f(pic.sectionBits);
    return;
  }
  f(pic.storage.get() + sizeof(BITMAPINFOHEADER) + paletteEntries(pic.depth) * sizeof(RGBQUAD));
}

std::vector<uint32_t> readPalette(PictureRec &pic) {
  int32_t n = paletteEntries(pic.depth);
  if (n == 0 || pic.handle == nullptr) return {};
  // A section keeps its table in the EmulatedSection, a packed DIB directly after its header. Both
  // hold paletteEntries(depth) entries.
  const RGBQUAD *t = pic.kind == Kind::Section
                         ? static_cast<EmulatedSection *>(pic.handle)->colours
                         : reinterpret_cast<const RGBQUAD *>(pic.storage.get() + sizeof(BITMAPINFOHEADER));
  std::vector<uint32_t> out;
  for (int32_t i = 0; i < n; ++i)
    out.push_back((uint32_t{t[i].rgbRed} << 16) | (uint32_t{t[i].rgbGreen} << 8) | t[i].rgbBlue);
  return out;
}

void writePalette(PictureRec &pic, const std::vector<uint32_t> &colours) {
  int32_t n = paletteEntries(pic.depth);
  if (n == 0 || pic.handle == nullptr) return;
  RGBQUAD *t = pic.kind == Kind::Section ? static_cast<EmulatedSection *>(pic.handle)->colours
                                         : reinterpret_cast<RGBQUAD *>(pic.storage.get() + sizeof(BITMAPINFOHEADER));
  for (int32_t i = 0; i < n; ++i) {
    uint32_t c = static_cast<size_t>(i) < colours.size() ? colours[static_cast<size_t>(i)] : 0;
    t[i] = RGBQUAD{static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16), 0};
  }
}

int32_t globalLockCount(PictureRec &) { return 0; }

#endif

// A spare picture's palette may have been changed: it starts grey again.
static void resetGreyTable(PictureRec &pic) {
  // Goes through writePalette so that one path serves both kinds and both platforms. The storage
  // must already be attached, since writePalette ignores a picture with no handle.
  std::vector<uint32_t> colours;
  for (const RGBQUAD &q : greyTable(pic.depth)) colours.push_back((uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue);
  if (!colours.empty()) writePalette(pic, colours);
}

// Destroying a record may therefore hand its storage to the spare list instead of freeing it,
// while recycling is on.
PictureRec::~PictureRec() { freeStorage(); }

}  // namespace kvt::standin
