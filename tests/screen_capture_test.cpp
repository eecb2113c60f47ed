// KVT_ScreenCapture: the desktop as a new 24-bit picture, top row first.
//
// Natively the desktop is the emulation's, which tests size and paint and
// whose GDI calls can be made to fail. Under Wine it is the real one: with a
// display (the test command runs under Xvfb) a window painted here is read
// back; without one only what needs no display is checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

class ScreenCapture : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    capture.emplace(host().member<Obj(Obj, Obj)>("", decl::kScreenCapture));
  }
  std::optional<standin::Member<Obj(Obj, Obj)>> capture;
};

TEST_F(ScreenCapture, RegisteredLastOfAll) {
  ASSERT_FALSE(host().globalMethods().empty());
  EXPECT_EQ(host().globalMethods().back().declaration, decl::kScreenCapture);
}

#ifndef _WIN32

// The emulated desktop is put back as every test found it.
class EmulatedScreenCapture : public ScreenCapture {
 protected:
  void SetUp() override {
    ScreenCapture::SetUp();
    gdiObjects = kvt_emu_live_gdi_objects();
  }
  void TearDown() override {
    kvt_emu_clear_failures();
    kvt_emu_set_desktop(0, 0, 1024, 768);
    ScreenCapture::TearDown();
  }
  // Paints the desktop with colour(x, y) after giving it this rectangle.
  template <class F>
  void paint(LONG left, LONG top, LONG width, LONG height, F colour) {
    kvt_emu_set_desktop(left, top, width, height);
    for (LONG y = 0; y < height; ++y)
      for (LONG x = 0; x < width; ++x) kvt_emu_set_desktop_pixel(x, y, colour(x, y));
  }
  ::testing::AssertionResult gdiReleased() {
    int now = kvt_emu_live_gdi_objects();
    if (now == gdiObjects) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << now - gdiObjects << " GDI object(s) not deleted";
  }
  int gdiObjects = 0;
};

TEST_F(EmulatedScreenCapture, LiteralDesktop) {
  const std::vector<uint32_t> colours = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF,
                                         0x123456, 0x654321, 0xABCDEF, 0x010203, 0xFEDCBA,
                                         0x808080, 0x7F7F7F, 0x00FFFF, 0xFF00FF, 0xFFFF00};
  paint(0, 0, 5, 3, [&](LONG x, LONG y) { return colours[static_cast<size_t>(y * 5 + x)]; });
  // A nil rectangle is the whole desktop; the screen argument is not read.
  for (Obj screen : {Obj{nullptr}, rect(1, 1, 1, 1)}) {
    Obj pic = (*capture)(screen, nullptr);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(host().info(pic).width, 5);
    EXPECT_EQ(host().info(pic).height, 3);
    EXPECT_EQ(host().info(pic).depth, 24);
    EXPECT_EQ(storedPixels(host(), pic), colours) << "memory row 0 is the desktop's top row";
    EXPECT_EQ(lastError(), 0);
    EXPECT_TRUE(gdiReleased());
  }
}

// A rectangle captures that area in desktop pixels, (0, 0) the desktop's
// top-left pixel wherever the desktop lies on the screen, clipped to the
// desktop; nothing left after clipping is nil. Extreme rectangles are
// clipped without overflow.
TEST_F(EmulatedScreenCapture, RectangleInDesktopPixels) {
  constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  struct Case {
    const char *what;
    int32_t left, top, width, height;
    int32_t x0, y0, x1, y1;  // the desktop pixels captured, inclusive; x0 > x1 for nil
  };
  const std::vector<Case> cases = {
      {"inside", 1, 1, 3, 2, 1, 1, 3, 2},
      {"one pixel", 4, 0, 1, 1, 4, 0, 4, 0},
      {"over the top-left corner", -2, -1, 4, 3, 0, 0, 1, 1},
      {"over the bottom-right corner", 3, 2, 100, 100, 3, 2, 4, 2},
      {"larger than the desktop", -1, -1, 7, 5, 0, 0, 4, 2},
      {"right of the desktop", 5, 0, 1, 1, 1, 0, 0, 0},
      {"below the desktop", 0, 3, 5, 1, 1, 0, 0, 0},
      {"left of the desktop", -3, 0, 3, 3, 1, 0, 0, 0},
      {"zero width", 0, 0, 0, 3, 1, 0, 0, 0},
      {"negative height", 0, 2, 5, -2, 1, 0, 0, 0},
      {"largest left and top", kMax, kMax, kMax, kMax, 1, 0, 0, 0},
      {"smallest left and top, largest size", kMin, kMin, kMax, kMax, 1, 0, 0, 0},
      {"smallest left, largest width, from row 1", kMin, 1, kMax, 1, 1, 0, 0, 0},
      {"-1 with the largest size: whole desktop", -1, -1, kMax, kMax, 0, 0, 4, 2},
      {"largest width from column 2", 2, 1, kMax, 1, 2, 1, 4, 1},
      {"smallest sizes", 1, 1, kMin, kMin, 1, 0, 0, 0},
      {"smallest everything", kMin, kMin, kMin, kMin, 1, 0, 0, 0},
      {"largest left, size 1", kMax, 0, 1, 1, 1, 0, 0, 0},
  };
  auto colour = [](LONG x, LONG y) { return static_cast<DWORD>(0x010000 * (x + 1) + 0x000100 * (y + 1) + 0x40); };
  // The same desktop pixels at the screen's origin and away from it.
  for (LONG origin : {0, -40, 1000}) {
    paint(origin, -origin / 2, 5, 3, colour);
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", desktop at " + std::to_string(origin));
      Obj pic = (*capture)(nullptr, rect(c.left, c.top, c.width, c.height));
      EXPECT_EQ(lastError(), 0);
      EXPECT_TRUE(gdiReleased());
      if (c.x0 > c.x1) {
        EXPECT_EQ(pic, nullptr);
        continue;
      }
      ASSERT_NE(pic, nullptr);
      std::vector<uint32_t> expected;
      for (int32_t y = c.y0; y <= c.y1; ++y)
        for (int32_t x = c.x0; x <= c.x1; ++x) expected.push_back(colour(x, y));
      EXPECT_EQ(host().info(pic).width, c.x1 - c.x0 + 1);
      EXPECT_EQ(host().info(pic).height, c.y1 - c.y0 + 1);
      EXPECT_EQ(storedPixels(host(), pic), expected);
    }
  }
}

// 1366 pixels make rows of 4098 bytes, 4100 as DIB rows: the picture's rows
// must not drift by the two bytes of padding.
TEST_F(EmulatedScreenCapture, RowsOfAnOddWidthAreNotSkewed) {
  auto colour = [](LONG x, LONG y) { return static_cast<DWORD>((x * 7919 + y * 104729) & 0xFFFFFF); };
  paint(0, 0, 1366, 5, colour);
  Obj pic = (*capture)(nullptr, nullptr);
  ASSERT_NE(pic, nullptr);
  ASSERT_EQ(host().info(pic).width, 1366);
  ASSERT_EQ(host().info(pic).height, 5);
  int wrong = 0;
  for (LONG y = 0; y < 5; ++y)
    for (LONG x = 0; x < 1366; ++x) wrong += host().pixel(pic, x, y) != colour(x, y);
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(gdiReleased());
}

// The copy starts at the desktop's own origin.
TEST_F(EmulatedScreenCapture, DesktopAwayFromTheOrigin) {
  paint(-40, 25, 3, 2, [](LONG x, LONG y) { return static_cast<DWORD>(0x100000 * (x + 1) + y); });
  Obj pic = (*capture)(nullptr, nullptr);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(storedPixels(host(), pic),
            (std::vector<uint32_t>{0x100000, 0x200000, 0x300000, 0x100001, 0x200001, 0x300001}));
}

// What each failing GDI call gives: nil, or, where only the copy is lost, a
// black picture of the desktop's size. Never a code; every GDI object made
// is deleted.
TEST_F(EmulatedScreenCapture, FailingCalls) {
  const struct {
    const char *function;
    bool picture;  // a (black) picture is still made
  } cases[] = {
      {"GetDesktopWindow", false}, {"GetWindowRect", false},    {"CreateDCA", false},
      {"CreateCompatibleDC", false}, {"CreateCompatibleBitmap", false}, {"SelectObject", true},
      {"BitBlt", true},           {"GetDIBits", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.function);
    paint(0, 0, 3, 2, [](LONG, LONG) { return 0x4080C0u; });
    kvt_emu_fail_function(c.function);
    (*capture)(nullptr, nullptr);
    host().failCallOf("newPicture", 1);  // leaves a code behind it
    host().member<Obj(Obj, int32_t)>("", decl::kDownsample)(host().picture(1, 1, 24), 4);
    host().clearFaults();
    ASSERT_EQ(lastError(), 6);
    Obj pic = (*capture)(nullptr, nullptr);
    kvt_emu_clear_failures();
    EXPECT_EQ(lastError(), 0);
    EXPECT_TRUE(gdiReleased());
    if (!c.picture) {
      EXPECT_EQ(pic, nullptr);
      continue;
    }
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(storedPixels(host(), pic), std::vector<uint32_t>(6, 0));
  }
}

TEST_F(EmulatedScreenCapture, DesktopsWithoutAPicture) {
  kvt_emu_set_desktop(0, 0, 0, 768);
  EXPECT_EQ((*capture)(nullptr, nullptr), nullptr);
  kvt_emu_set_desktop(0, 0, 1024, 0);
  EXPECT_EQ((*capture)(nullptr, nullptr), nullptr);
  // Rows of 24-bit pixels for 40000 × 40000 are more bytes than a buffer can
  // be asked for.
  kvt_emu_set_desktop(0, 0, 40000, 40000);
  EXPECT_EQ((*capture)(nullptr, nullptr), nullptr);
  EXPECT_EQ(lastError(), 0);
  EXPECT_TRUE(gdiReleased());
}

TEST_F(EmulatedScreenCapture, FaultSweep) {
  paint(0, 0, 2, 2, [](LONG x, LONG y) { return static_cast<DWORD>(x + 2 * y + 1); });
  Obj pic = nullptr;
  faultSweep(
      host(), nullptr, [&] { pic = (*capture)(nullptr, nullptr); },
      [&](int64_t, bool fired) {
        EXPECT_TRUE(gdiReleased());
        EXPECT_EQ(lastError(), 0);
        EXPECT_EQ(pic == nullptr, fired);
        if (pic != nullptr) {
          EXPECT_EQ(storedPixels(host(), pic), (std::vector<uint32_t>{1, 2, 3, 4}));
        }
      });
}

// The same with a rectangle: the right column only.
TEST_F(EmulatedScreenCapture, FaultSweepWithARectangle) {
  paint(0, 0, 2, 2, [](LONG x, LONG y) { return static_cast<DWORD>(x + 2 * y + 1); });
  Obj area = rect(1, -1, 5, 5);
  Obj pic = nullptr;
  faultSweep(
      host(), nullptr, [&] { pic = (*capture)(nullptr, area); },
      [&](int64_t, bool fired) {
        EXPECT_TRUE(gdiReleased());
        EXPECT_EQ(lastError(), 0);
        EXPECT_EQ(pic == nullptr, fired);
        if (pic != nullptr) {
          EXPECT_EQ(storedPixels(host(), pic), (std::vector<uint32_t>{2, 4}));
        }
      });
}

#else  // Windows: the real desktop

RECT desktopRect() {
  RECT r{};
  GetWindowRect(GetDesktopWindow(), &r);
  return r;
}

// Whether the desktop can be read: without a display Wine's BitBlt from it
// fails and a capture is black.
bool desktopReadable() {
  HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 1, 1);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BOOL copied = old != nullptr && BitBlt(memory, 0, 0, 1, 1, screen, 0, 0, SRCCOPY);
  if (old != nullptr) SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  DeleteDC(screen);
  return copied != FALSE;
}

// A borderless topmost window painted as a grid of cells of distinct
// colours, shown until destroyed.
class GridWindow {
 public:
  static constexpr int kColumns = 6, kRows = 4;
  static COLORREF cell(int column, int row) { return RGB(20 + 40 * column, 20 + 50 * row, 200 - 30 * column); }

  GridWindow(int left, int top, int width, int height) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &GridWindow::proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KavetraCaptureGrid";
    RegisterClassA(&wc);
    window_ = CreateWindowExA(WS_EX_TOPMOST, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, left, top, width, height,
                              nullptr, nullptr, wc.hInstance, nullptr);
    UpdateWindow(window_);
    // Let the window be mapped and painted before anything reads the screen.
    const DWORD until = GetTickCount() + 400;
    MSG msg;
    while (GetTickCount() < until) {
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      Sleep(10);
    }
    GdiFlush();
  }
  ~GridWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  bool shown() const { return window_ != nullptr; }

 private:
  static LRESULT CALLBACK proc(HWND h, UINT message, WPARAM w, LPARAM l) {
    if (message != WM_PAINT) return DefWindowProcA(h, message, w, l);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT area;
    GetClientRect(h, &area);
    for (int row = 0; row < kRows; ++row) {
      for (int column = 0; column < kColumns; ++column) {
        RECT r{area.right * column / kColumns, area.bottom * row / kRows, area.right * (column + 1) / kColumns,
               area.bottom * (row + 1) / kRows};
        HBRUSH brush = CreateSolidBrush(cell(column, row));
        FillRect(dc, &r, brush);
        DeleteObject(brush);
      }
    }
    EndPaint(h, &ps);
    return 0;
  }
  HWND window_ = nullptr;
};

TEST_F(ScreenCapture, TheDesktopsSize) {
  const RECT d = desktopRect();
  Obj pic = (*capture)(nullptr, nullptr);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(host().info(pic).width, d.right - d.left);
  EXPECT_EQ(host().info(pic).height, d.bottom - d.top);
  EXPECT_EQ(host().info(pic).depth, 24);
  EXPECT_EQ(lastError(), 0);
}

// A painted window read back at the centre of every cell: rows in order and,
// on a desktop 1366 pixels wide (rows of 4098 bytes padded to 4100), not
// drifting by the padding.
TEST_F(ScreenCapture, PaintedWindowComesBack) {
  if (!desktopReadable()) GTEST_SKIP() << "no display: the desktop cannot be read (run under xvfb-run)";
  const RECT d = desktopRect();
  const int width = d.right - d.left, height = d.bottom - d.top;
  ASSERT_GE(width, 640);
  ASSERT_GE(height, 480);
  const int left = 40, top = 30, w = width - 80, h = height - 60;
  GridWindow grid(d.left + left, d.top + top, w, h);
  ASSERT_TRUE(grid.shown());

  Obj pic = (*capture)(nullptr, nullptr);
  ASSERT_NE(pic, nullptr);
  ASSERT_EQ(host().info(pic).width, width);
  for (int row = 0; row < GridWindow::kRows; ++row) {
    for (int column = 0; column < GridWindow::kColumns; ++column) {
      const int x = left + w * (2 * column + 1) / (2 * GridWindow::kColumns);
      const int y = top + h * (2 * row + 1) / (2 * GridWindow::kRows);
      const COLORREF c = GridWindow::cell(column, row);
      const uint32_t expected = (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c);
      EXPECT_EQ(host().pixel(pic, x, y), expected) << "cell " << column << ", " << row << " at " << x << ", " << y;
    }
  }
}

// A rectangle of the painted window, in desktop pixels, comes back cell for
// cell at its own origin.
TEST_F(ScreenCapture, RectangleOfAPaintedWindow) {
  if (!desktopReadable()) GTEST_SKIP() << "no display: the desktop cannot be read (run under xvfb-run)";
  const RECT d = desktopRect();
  const int width = d.right - d.left, height = d.bottom - d.top;
  ASSERT_GE(width, 640);
  ASSERT_GE(height, 480);
  const int left = 40, top = 30, w = width - 80, h = height - 60;
  GridWindow grid(d.left + left, d.top + top, w, h);
  ASSERT_TRUE(grid.shown());

  // From inside the second column and row to the middle of the window.
  const int rx = left + w / GridWindow::kColumns + 7, ry = top + h / GridWindow::kRows + 5;
  const int rw = w / 2, rh = h / 2;
  Obj pic = (*capture)(nullptr, rect(rx, ry, rw, rh));
  ASSERT_NE(pic, nullptr);
  ASSERT_EQ(host().info(pic).width, rw);
  ASSERT_EQ(host().info(pic).height, rh);
  EXPECT_EQ(lastError(), 0);
  int checked = 0;
  for (int row = 0; row < GridWindow::kRows; ++row) {
    for (int column = 0; column < GridWindow::kColumns; ++column) {
      const int x = left + w * (2 * column + 1) / (2 * GridWindow::kColumns) - rx;
      const int y = top + h * (2 * row + 1) / (2 * GridWindow::kRows) - ry;
      if (x < 0 || y < 0 || x >= rw || y >= rh) continue;
      const COLORREF c = GridWindow::cell(column, row);
      const uint32_t expected = (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c);
      EXPECT_EQ(host().pixel(pic, x, y), expected) << "cell " << column << ", " << row << " at " << x << ", " << y;
      ++checked;
    }
  }
  EXPECT_GE(checked, 4);
}

// The clipping to the real desktop: sizes only, so no display is needed
// (without one the pixels are black but the picture is made).
TEST_F(ScreenCapture, RectangleClippedToTheDesktop) {
  const RECT d = desktopRect();
  const int32_t width = d.right - d.left, height = d.bottom - d.top;
  ASSERT_GE(width, 16);
  ASSERT_GE(height, 16);
  constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  const struct {
    const char *what;
    int32_t left, top, w, h;
    int32_t width, height;  // 0 for nil
  } cases[] = {
      {"inside", 3, 4, 5, 6, 5, 6},
      {"over the bottom-right corner", width - 10, height - 5, 100, 100, 10, 5},
      {"over the top-left corner", -7, -9, 10, 12, 3, 3},
      {"largest size from -1", -1, -1, kMax, kMax, width, height},
      {"right of the desktop", width, 0, 10, 10, 0, 0},
      {"largest left and top", kMax, kMax, kMax, kMax, 0, 0},
      {"smallest left and top, largest size", kMin, kMin, kMax, kMax, 0, 0},
      {"smallest sizes", 1, 1, kMin, kMin, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Obj pic = (*capture)(nullptr, rect(c.left, c.top, c.w, c.h));
    EXPECT_EQ(lastError(), 0);
    if (c.width == 0) {
      EXPECT_EQ(pic, nullptr);
      continue;
    }
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(host().info(pic).width, c.width);
    EXPECT_EQ(host().info(pic).height, c.height);
  }
}

TEST_F(ScreenCapture, FaultSweep) {
  // The whole desktop, then a rectangle over its top-left corner.
  for (Obj area : {Obj{nullptr}, rect(-5, -5, 20, 10)}) {
    Obj pic = nullptr;
    faultSweep(
        host(), nullptr, [&] { pic = (*capture)(nullptr, area); },
        [&](int64_t, bool fired) {
          EXPECT_EQ(lastError(), 0);
          EXPECT_EQ(pic == nullptr, fired);
          if (pic != nullptr && area != nullptr) {
            EXPECT_EQ(host().info(pic).width, 15);
            EXPECT_EQ(host().info(pic).height, 5);
          }
        });
  }
}

#endif

}  // namespace
}  // namespace kvt::test
