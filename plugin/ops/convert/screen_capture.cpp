// KVT_ScreenCapture: what the Windows desktop shows, as a new picture.
//
// capture_rect nil captures the whole desktop; a rectangle captures that area
// in desktop pixels, (0, 0) the desktop's top-left pixel, clipped to the
// desktop, and one with nothing left after clipping captures nothing (nil).
// The area is copied into a compatible bitmap with BitBlt, read back as
// top-down 24-bit DIB rows with GetDIBits and handed to the host, which
// builds the picture from those rows. No error code is ever set: a capture
// that cannot be made gives nil. Every GDI object made here is deleted on
// every path, and the bitmap is out of the memory DC before it is read.
#include <cstdint>
#include <cstdlib>

#include "classes/rectangle.h"
#include "ops/convert/convert.h"
#include "pixels/selection.h"
#include "platform/platform.h"
#include "shell/errors.h"
#include "shell/host_api.h"

namespace kvt::convert {
namespace {

// REALBuildPictureFromBuffer's format of rows of blue, green, red bytes,
// top row first.
constexpr int32_t kBufferFormatBgr = 2;

// The bitmap's pixels as a picture, or nil.
HostObject pictureOfBitmap(HDC memory, HBITMAP bitmap, int32_t width, int32_t height) {
  // The DIB row of 24 bits: 3 × width rounded up to a multiple of 4.
  const int64_t stride = (int64_t{width} * 3 + 3) / 4 * 4;
  const int64_t size = stride * height;
  if (size > INT32_MAX) return nullptr;
  // Zeroed, so that rows GetDIBits does not fill are black, not whatever the
  // heap held.
  auto *buffer = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(size), 1));
  if (buffer == nullptr) return nullptr;

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  const int lines = GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), buffer, &info, DIB_RGB_COLORS);

  // Nothing read is nothing captured.
  HostObject picture = lines > 0 ? host::buildPictureFromBuffer(width, height, kBufferFormatBgr, buffer,
                                                                static_cast<int32_t>(stride))
                                 : nullptr;
  std::free(buffer);
  return picture;
}

}  // namespace

HostObject ScreenCapture(HostObject /*screen: not read*/, HostObject captureRect) {
  clearLastError();
  HWND desktop = GetDesktopWindow();
  if (desktop == nullptr) return nullptr;
  RECT area{};
  if (!GetWindowRect(desktop, &area)) return nullptr;
  const int64_t w = int64_t{area.right} - area.left, h = int64_t{area.bottom} - area.top;
  // A desktop without pixels has nothing to capture.
  if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX) return nullptr;
  // The captured area, clipped to the desktop as a selection is clipped to a
  // picture (wide arithmetic, so no rectangle can wrap around).
  Selection sel;
  if (!selectionFromRect(captureRect, static_cast<int32_t>(w), static_cast<int32_t>(h), &sel)) return nullptr;
  const int32_t width = sel.right - sel.left + 1, height = sel.bottom - sel.top + 1;
  // Desktop pixel (0, 0) is at the desktop rectangle's origin on the screen.
  const int64_t fromX = int64_t{area.left} + sel.left, fromY = int64_t{area.top} + sel.top;
  if (fromX < INT32_MIN || fromX > INT32_MAX || fromY < INT32_MIN || fromY > INT32_MAX) return nullptr;

  HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);

  // A bitmap that cannot be selected is read without the copy.
  HGDIOBJ old = SelectObject(memory, bitmap);
  if (old != nullptr && old != HGDI_ERROR) {
    BitBlt(memory, 0, 0, width, height, screen, static_cast<int>(fromX), static_cast<int>(fromY), SRCCOPY);
    SelectObject(memory, old);
  }

  HostObject picture = pictureOfBitmap(memory, bitmap, width, height);

  if (bitmap != nullptr) DeleteObject(bitmap);
  if (screen != nullptr) DeleteDC(screen);
  if (memory != nullptr) DeleteDC(memory);
  return picture;
}

}  // namespace kvt::convert
