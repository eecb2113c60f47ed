// The Windows API the plugin calls to reach a locked picture's pixels.
//
// On Windows this is <windows.h> itself. Elsewhere it declares the same types
// (Windows' field order, natural alignment) and the same functions, which a
// small emulation library provides: a DIB section handle points to
// `EmulatedSection` and a packed-DIB global handle is the DIB's own address.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cstdint>

typedef int32_t LONG;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef int BOOL;
typedef unsigned int UINT;
typedef void *HANDLE;
typedef void *LPVOID;
typedef HANDLE HBITMAP;
typedef HANDLE HGLOBAL;
typedef HANDLE HDC;
typedef HANDLE HGDIOBJ;
typedef HANDLE HWND;
typedef const char *LPCSTR;

#define BI_RGB 0u
#define DIB_RGB_COLORS 0u
#define SRCCOPY 0x00CC0020u
#define HGDI_ERROR (reinterpret_cast<HGDIOBJ>(~uintptr_t{0}))

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct DIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

// Only ever passed as a null pointer.
struct DEVMODEA;

// What an emulated DIB section handle points to.
struct EmulatedSection {
  DIBSECTION section;
  RGBQUAD colours[256];
};

#if defined(KVT_PLATFORM_BUILD)
#define KVT_PLATFORM_API __attribute__((visibility("default")))
#else
#define KVT_PLATFORM_API
#endif

extern "C" {
KVT_PLATFORM_API int GetObjectA(HANDLE h, int size, void *out);
KVT_PLATFORM_API LPVOID GlobalLock(HGLOBAL h);
KVT_PLATFORM_API BOOL GlobalUnlock(HGLOBAL h);
KVT_PLATFORM_API HDC CreateCompatibleDC(HDC dc);
KVT_PLATFORM_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
KVT_PLATFORM_API UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD *out);
KVT_PLATFORM_API BOOL DeleteDC(HDC dc);

// The desktop and the GDI calls of a screen capture, over an emulated
// desktop that tests size and paint.
KVT_PLATFORM_API HWND GetDesktopWindow();
KVT_PLATFORM_API BOOL GetWindowRect(HWND window, RECT *rect);
KVT_PLATFORM_API HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR port, const DEVMODEA *mode);
KVT_PLATFORM_API HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
KVT_PLATFORM_API BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                             DWORD rop);
KVT_PLATFORM_API int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO *info,
                               UINT usage);
KVT_PLATFORM_API BOOL DeleteObject(HGDIOBJ object);

// Test hooks of the emulation: a handle marked broken makes GetObjectA return
// 0 and GlobalLock return null, as a stale handle does on Windows.
KVT_PLATFORM_API void kvt_emu_mark_broken(HANDLE h);
KVT_PLATFORM_API void kvt_emu_forget_handle(HANDLE h);

// The emulated desktop: its rectangle (origin and size, every pixel black
// after a change) and its pixels as 0x00RRGGBB, (0, 0) its top-left pixel.
// At load it is 1024 × 768 at (0, 0), black.
KVT_PLATFORM_API void kvt_emu_set_desktop(LONG left, LONG top, LONG width, LONG height);
KVT_PLATFORM_API void kvt_emu_set_desktop_pixel(LONG x, LONG y, DWORD colour);
// Makes every call of the named function fail ("GetDesktopWindow",
// "SelectObject", ...) until the failures are cleared.
KVT_PLATFORM_API void kvt_emu_fail_function(const char *name);
KVT_PLATFORM_API void kvt_emu_clear_failures();
// Device contexts and bitmaps made through the emulation and not yet
// deleted, so tests can see that a capture released its GDI objects.
KVT_PLATFORM_API int kvt_emu_live_gdi_objects();
}
#endif
