// Emulation of the few Windows memory and GDI calls the plugin makes, for the
// native build. The handle formats are fixed by the host contract: a DIB
// section handle points to an EmulatedSection, a global memory handle is the
// address of the packed DIB it holds. Shared by the plugin and the stand-in
// host so that both see the same handles.
//
// It also holds the emulated desktop that screen captures read: a rectangle
// and its pixels, which tests size and paint, with device contexts and
// compatible bitmaps over it, and failure hooks that make a named function
// fail as a real call can.
#include "platform.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

struct EmulatedDC {
  unsigned magic;
  HGDIOBJ selected;
  bool display;  // a DC on the desktop, from CreateDCA("DISPLAY")
};
constexpr unsigned kDcMagic = 0x4B564443u;  // "KVDC"

// A bitmap from CreateCompatibleBitmap: top row first, 0x00RRGGBB.
struct EmulatedBitmap {
  int width;
  int height;
  std::vector<DWORD> pixels;
};

// Windows refuses bitmaps it has no memory for; so does the emulation,
// beyond this many pixels.
constexpr long long kMaxBitmapPixels = 64ll << 20;

struct Desktop {
  LONG left = 0, top = 0, width = 1024, height = 768;
  std::vector<DWORD> pixels = std::vector<DWORD>(1024 * 768, 0);
};

// The desktop window's handle: any fixed, non-null address.
char g_desktopWindow;

struct GdiState {
  std::mutex mutex;
  Desktop desktop;
  std::set<std::string> failing;
  std::set<EmulatedDC *> dcs;
  std::set<EmulatedBitmap *> bitmaps;
};

// Never destroyed: the plugin keeps a DC until it is unloaded, which for a
// plugin linked into a program is at exit, after this state would be gone.
GdiState &gdi() {
  static GdiState *s = new GdiState;
  return *s;
}

// Whether tests made this function fail. Call with the state locked.
bool failing(const char *name) { return gdi().failing.count(name) != 0; }

EmulatedDC *liveDC(HDC dc) {
  auto *d = static_cast<EmulatedDC *>(dc);
  return d != nullptr && gdi().dcs.count(d) != 0 ? d : nullptr;
}

EmulatedBitmap *liveBitmap(HGDIOBJ object) {
  auto *b = static_cast<EmulatedBitmap *>(object);
  return b != nullptr && gdi().bitmaps.count(b) != 0 ? b : nullptr;
}

bool selectedAnywhere(const EmulatedBitmap *b) {
  for (const EmulatedDC *d : gdi().dcs)
    if (d->selected == b) return true;
  return false;
}

// Whether a DC other than `except` has this object selected.
bool selectedElsewhere(const void *object, const EmulatedDC *except) {
  for (const EmulatedDC *d : gdi().dcs)
    if (d != except && d->selected == object) return true;
  return false;
}

std::mutex &brokenMutex() {
  static std::mutex m;
  return m;
}
std::set<HANDLE> &brokenHandles() {
  static std::set<HANDLE> s;
  return s;
}
bool isBroken(HANDLE h) {
  std::lock_guard<std::mutex> lock(brokenMutex());
  return brokenHandles().count(h) != 0;
}

}  // namespace

extern "C" {

int GetObjectA(HANDLE h, int size, void *out) {
  if (h == nullptr || size <= 0 || isBroken(h)) return 0;
  size_t n = static_cast<size_t>(size);
  if (n > sizeof(DIBSECTION)) n = sizeof(DIBSECTION);
  if (out != nullptr) std::memcpy(out, &static_cast<EmulatedSection *>(h)->section, n);
  return static_cast<int>(n);
}

LPVOID GlobalLock(HGLOBAL h) {
  if (h == nullptr || isBroken(h)) return nullptr;
  return h;
}

BOOL GlobalUnlock(HGLOBAL) { return 0; }

HDC CreateCompatibleDC(HDC) {
  std::lock_guard<std::mutex> lock(gdi().mutex);
  if (failing("CreateCompatibleDC")) return nullptr;
  auto *d = new EmulatedDC{kDcMagic, nullptr, false};
  gdi().dcs.insert(d);
  return d;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard<std::mutex> lock(gdi().mutex);
  auto *d = liveDC(dc);
  if (d == nullptr || d->magic != kDcMagic || object == nullptr || failing("SelectObject")) return nullptr;
  // A bitmap goes into one memory DC at a time, never into a display DC; so
  // does a DIB section.
  if (EmulatedBitmap *b = liveBitmap(object)) {
    if (d->display || selectedAnywhere(b)) return nullptr;
  } else if (selectedElsewhere(object, d)) {
    return nullptr;
  }
  HGDIOBJ old = d->selected;
  d->selected = object;
  // Windows hands back the DC's stock bitmap on the first selection; any
  // non-null value serves the caller, who only selects it back.
  return old != nullptr ? old : dc;
}

UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD *out) {
  std::unique_lock<std::mutex> lock(gdi().mutex);
  auto *d = liveDC(dc);
  if (d == nullptr || d->magic != kDcMagic || d->selected == nullptr || d->selected == dc ||
      failing("GetDIBColorTable"))
    return 0;
  if (liveBitmap(d->selected) != nullptr) return 0;  // no colour table
  lock.unlock();
  if (isBroken(d->selected)) return 0;
  const auto *s = static_cast<const EmulatedSection *>(d->selected);
  unsigned bits = s->section.dsBmih.biBitCount;
  if (bits > 8) return 0;
  UINT entries = s->section.dsBmih.biClrUsed != 0 ? s->section.dsBmih.biClrUsed : (1u << bits);
  if (entries > 256) entries = 256;
  if (start >= entries) return 0;
  UINT n = entries - start < count ? entries - start : count;
  std::memcpy(out, s->colours + start, n * sizeof(RGBQUAD));
  return n;
}

BOOL DeleteDC(HDC dc) {
  std::lock_guard<std::mutex> lock(gdi().mutex);
  auto *d = liveDC(dc);
  if (d == nullptr || d->magic != kDcMagic) return 0;
  gdi().dcs.erase(d);
  d->magic = 0;
  delete d;
  return 1;
}

HWND GetDesktopWindow() {
  std::lock_guard<std::mutex> lock(gdi().mutex);
  return failing("GetDesktopWindow") ? nullptr : &g_desktopWindow;
}

BOOL GetWindowRect(HWND window, RECT *rect) {
  std::lock_guard<std::mutex> lock(gdi().mutex);
  if (window != &g_desktopWindow || rect == nullptr || failing("GetWindowRect")) return 0;
  const Desktop &d = gdi().desktop;
  *rect = RECT{d.left, d.top, d.left + d.width, d.top + d.height};
  return 1;
}

HDC CreateDCA(LPCSTR driver, LPCSTR, LPCSTR, const DEVMODEA *) {
  std::lock_guard<std::mutex> lock(gdi().mutex);
  if (driver == nullptr || failing("CreateDCA")) return nullptr;
  std::string name(driver);
  for (char &c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name != "DISPLAY") return nullptr;
  auto *d = new EmulatedDC{kDcMagic, nullptr, true};
  gdi().dcs.insert(d);
  return d;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  std::lock_guard<std::mutex> lock(gdi().mutex);
  if (liveDC(dc) == nullptr || width < 1 || height < 1 || failing("CreateCompatibleBitmap")) return nullptr;
  if (static_cast<long long>(width) * height > kMaxBitmapPixels) return nullptr;
  auto *b = new EmulatedBitmap{width, height, std::vector<DWORD>(static_cast<size_t>(width) * height, 0)};
  gdi().bitmaps.insert(b);
  return b;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) {
  std::lock_guard<std::mutex> lock(gdi().mutex);
  EmulatedDC *to = liveDC(dest), *from = liveDC(source);
  if (to == nullptr || from == nullptr || !from->display || rop != SRCCOPY || failing("BitBlt")) return 0;
  EmulatedBitmap *b = liveBitmap(to->selected);
  if (b == nullptr) return 0;
  const Desktop &d = gdi().desktop;
  for (int j = 0; j < height; ++j) {
    long long by = static_cast<long long>(y) + j;
    if (by < 0 || by >= b->height) continue;
    long long dy = static_cast<long long>(sourceY) + j - d.top;
    for (int i = 0; i < width; ++i) {
      long long bx = static_cast<long long>(x) + i;
      if (bx < 0 || bx >= b->width) continue;
      long long dx = static_cast<long long>(sourceX) + i - d.left;
      bool inside = dx >= 0 && dx < d.width && dy >= 0 && dy < d.height && !d.pixels.empty();
      b->pixels[static_cast<size_t>(by * b->width + bx)] =
          inside ? d.pixels[static_cast<size_t>(dy * d.width + dx)] : 0;
    }
  }
  return 1;
}

// Rows of 24 or 32-bit BI_RGB pixels, in the row order the header asks
// for. As on Windows, the bitmap must not be selected into a DC.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO *info, UINT usage) {
  std::lock_guard<std::mutex> lock(gdi().mutex);
  EmulatedBitmap *b = liveBitmap(bitmap);
  if (liveDC(dc) == nullptr || b == nullptr || info == nullptr || usage != DIB_RGB_COLORS || failing("GetDIBits"))
    return 0;
  if (selectedAnywhere(b)) return 0;
  const BITMAPINFOHEADER &h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biCompression != BI_RGB || (h.biBitCount != 24 && h.biBitCount != 32) ||
      h.biWidth < 1 || h.biHeight == 0 || h.biHeight == INT32_MIN)
    return 0;
  const long long rows = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
  if (bits == nullptr) return static_cast<int>(rows);
  const int bytes = h.biBitCount / 8;
  const long long stride = (static_cast<long long>(h.biWidth) * h.biBitCount + 31) / 32 * 4;
  int written = 0;
  for (long long line = start; line < static_cast<long long>(start) + lines && line < rows; ++line, ++written) {
    uint8_t *out = static_cast<uint8_t *>(bits) + (line - start) * stride;
    std::memset(out, 0, static_cast<size_t>(stride));
    long long row = h.biHeight < 0 ? line : rows - 1 - line;  // from the top
    if (row >= b->height) continue;
    for (long long x = 0; x < h.biWidth && x < b->width; ++x) {
      DWORD c = b->pixels[static_cast<size_t>(row * b->width + x)];
      uint8_t *p = out + x * bytes;
      p[0] = static_cast<uint8_t>(c);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c >> 16);
    }
  }
  return written;
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::mutex> lock(gdi().mutex);
  EmulatedBitmap *b = liveBitmap(object);
  // Windows does not delete a bitmap that is still selected into a DC.
  if (b == nullptr || selectedAnywhere(b)) return 0;
  gdi().bitmaps.erase(b);
  delete b;
  return 1;
}

void kvt_emu_mark_broken(HANDLE h) {
  std::lock_guard<std::mutex> lock(brokenMutex());
  brokenHandles().insert(h);
}

void kvt_emu_forget_handle(HANDLE h) {
  std::lock_guard<std::mutex> lock(brokenMutex());
  brokenHandles().erase(h);
}

void kvt_emu_set_desktop(LONG left, LONG top, LONG width, LONG height) {
  std::lock_guard<std::mutex> lock(gdi().mutex);
  Desktop &d = gdi().desktop;
  d.left = left;
  d.top = top;
  d.width = width > 0 ? width : 0;
  d.height = height > 0 ? height : 0;
  // A desktop too large to hold keeps its size but has no pixels to read.
  long long n = static_cast<long long>(d.width) * d.height;
  d.pixels.assign(n <= kMaxBitmapPixels ? static_cast<size_t>(n) : 0, 0);
}

void kvt_emu_set_desktop_pixel(LONG x, LONG y, DWORD colour) {
  std::lock_guard<std::mutex> lock(gdi().mutex);
  Desktop &d = gdi().desktop;
  size_t i = static_cast<size_t>(static_cast<long long>(y) * d.width + x);
  if (x >= 0 && y >= 0 && x < d.width && y < d.height && i < d.pixels.size()) d.pixels[i] = colour & 0xFFFFFFu;
}

void kvt_emu_fail_function(const char *name) {
  std::lock_guard<std::mutex> lock(gdi().mutex);
  if (name != nullptr) gdi().failing.insert(name);
}

void kvt_emu_clear_failures() {
  std::lock_guard<std::mutex> lock(gdi().mutex);
  gdi().failing.clear();
}

int kvt_emu_live_gdi_objects() {
  std::lock_guard<std::mutex> lock(gdi().mutex);
  return static_cast<int>(gdi().dcs.size() + gdi().bitmaps.size());
}

}  // extern "C"
