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

#define BI_RGB 0u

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

// Test hooks of the emulation: a handle marked broken makes GetObjectA return
// 0 and GlobalLock return null, as a stale handle does on Windows.
KVT_PLATFORM_API void kvt_emu_mark_broken(HANDLE h);
KVT_PLATFORM_API void kvt_emu_forget_handle(HANDLE h);
}
#endif
