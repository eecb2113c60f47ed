// The colour table of an 8-bit DIB section, which GDI hands out only through
// a memory DC that has the section selected. A bitmap can be selected into
// one DC at a time, so while a host keeps the section selected into a DC of
// its own (a host drawing into the picture may) the plugin cannot read the
// table: the open fails with the member's "cannot be locked" code rather
// than every pixel reading as black. The picture properties read no colour
// and answer all the same.
//
// The section is selected here into a DC of the test's own; under Wine that
// is real GDI, natively the emulation, which refuses the second selection as
// Windows does.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/declarations.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

// A picture's section selected into a memory DC for the object's lifetime.
class SelectedElsewhere {
 public:
  explicit SelectedElsewhere(void *section) : dc_(CreateCompatibleDC(nullptr)) {
    if (dc_ != nullptr && section != nullptr) old_ = SelectObject(dc_, static_cast<HGDIOBJ>(section));
  }
  ~SelectedElsewhere() {
    if (held()) SelectObject(dc_, old_);
    if (dc_ != nullptr) DeleteDC(dc_);
  }
  SelectedElsewhere(const SelectedElsewhere &) = delete;
  SelectedElsewhere &operator=(const SelectedElsewhere &) = delete;
  bool held() const { return old_ != nullptr && old_ != HGDI_ERROR; }

 private:
  HDC dc_;
  HGDIOBJ old_ = nullptr;
};

using MakeBlock = Obj(Obj, Obj, bool, int32_t *);
using AdjustRGB = Obj(Obj, Obj, int32_t, int32_t, int32_t);
using FlipRotate = Obj(Obj, bool, bool, int32_t);

class SectionPalette : public PluginTest {
 protected:
  // A 2 × 1 8-bit section of palette entries 1 and 0: blue, then red.
  Obj palettePicture() {
    Obj pic = pictureOf(host(), 2, 1, 8, {1, 0}, {Kind::Section, false});
    host().setPalette(pic, {0xF80000, 0x0000F8});
    return pic;
  }

  // One member on an 8-bit section, with the code it reports when that
  // picture cannot be opened and a check of its result when it can.
  struct Call {
    const char *what;
    int32_t lockCode;
    // Calls the member with the 8-bit picture in its place; true when the
    // member gave a result (released here), with ok set by its check.
    std::function<bool(Obj pal, bool *ok)> run;
  };

  std::vector<Call> calls() {
    return {
        {"KVT_MakeMemoryBlock, the source", 4,
         [this](Obj pal, bool *ok) {
           int32_t rowBytes = 99;
           Obj b = host().member<MakeBlock>("", decl::kMakeMemoryBlock)(pal, nullptr, false, &rowBytes);
           if (b == nullptr) {
             EXPECT_EQ(rowBytes, 0);
             return false;
           }
           // 16-bit words of the table's colours: 0x0000F8 is 0x001F, 0xF80000 is 0x7C00.
           *ok = host().memoryBytes(b) == std::vector<uint8_t>{0x1F, 0x00, 0x00, 0x7C} && rowBytes == 4;
           host().release(b);
           return true;
         }},
        {"KVT_AdjustRGB, the source", 4,
         [this](Obj pal, bool *ok) {
           Obj r = host().member<AdjustRGB>("picture", decl::kAdjustRGB)(pal, nullptr, 0, 0, 0);
           if (r == nullptr) return false;
           *ok = host().info(r).depth == 16 && storedPixels(host(), r) == std::vector<uint32_t>{0x001F, 0x7C00};
           host().release(r);
           return true;
         }},
        {"KVT_FlipRotate, the source", 4,
         [this](Obj pal, bool *ok) {
           Obj r = host().member<FlipRotate>("", decl::kFlipRotate)(pal, true, false, 0);
           if (r == nullptr) return false;
           *ok = storedPixels(host(), r) == std::vector<uint32_t>{0x7C00, 0x001F};
           host().release(r);
           return true;
         }},
        {"KVT_AdjustRGBWithMask, the mask argument", 9,
         [this](Obj pal, bool *ok) {
           // Entry 1 (0x0000F8) weighs the first pixel 248; entry 0 (blue byte 0) none.
           Obj src = pictureOf(host(), 2, 1, 24, {0x101010, 0x101010});
           Obj r = host().member<AdjustRGB>("picture", decl::kAdjustRGBWithMask)(src, pal, 0, 0, 0x20);
           if (r == nullptr) return false;
           *ok = storedPixels(host(), r) == std::vector<uint32_t>{0x101010 + 0x20 * 0xF8 / 255, 0x101010};
           host().release(r);
           return true;
         }},
    };
  }
};

// Selected into another DC: nil (or nothing) and the member's code, never a
// black result; released again, the same call reads the table.
TEST_F(SectionPalette, SelectedIntoAnotherDCFailsTheOpen) {
  for (const Call &c : calls()) {
    SCOPED_TRACE(c.what);
    Obj pal = palettePicture();
    ASSERT_NE(host().sectionHandle(pal), nullptr);
    {
      SelectedElsewhere held(host().sectionHandle(pal));
      ASSERT_TRUE(held.held()) << "the test could not select the section";
      bool ok = false;
      EXPECT_FALSE(c.run(pal, &ok)) << "a result from a colour table that could not be read";
      EXPECT_EQ(lastError(), c.lockCode);
      EXPECT_EQ(host().lockCount(pal), 0);
    }
    bool ok = false;
    EXPECT_TRUE(c.run(pal, &ok));
    EXPECT_TRUE(ok) << "colours not those of the table";
    EXPECT_EQ(lastError(), 0);
  }
}

// The picture properties read no colour: an 8-bit section selected
// elsewhere still reports its depth, its row bytes and whether it has a
// mask, with no error and nothing left locked.
TEST_F(SectionPalette, PropertiesOfASectionSelectedElsewhere) {
  for (bool withMask : {false, true}) {
    SCOPED_TRACE(withMask ? "with a mask" : "without a mask");
    Obj pal = palettePicture();
    if (withMask) host().addMask(pal, 8);
    SelectedElsewhere held(host().sectionHandle(pal));
    ASSERT_TRUE(held.held()) << "the test could not select the section";
    EXPECT_EQ(host().get<int32_t>(pal, "picture", "KVT_BitDepth"), 8);
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(host().get<int32_t>(pal, "picture", "KVT_RowBytes"), 4);
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(host().get<bool>(pal, "picture", "KVT_HasMask"), withMask);
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(host().lockCount(pal), 0);
  }
}

// A picture's own mask reads its bytes as greys and never needs the table:
// an 8-bit mask selected elsewhere still gives its alpha.
TEST_F(SectionPalette, OwnMaskSelectedElsewhereStillReads) {
  Obj pic = pictureOf(host(), 2, 1, 32, {0x112233, 0x445566});
  Obj mask = host().addMask(pic, 8);
  host().setPixel(mask, 0, 0, 0xFF);
  host().setPixel(mask, 1, 0, 0x40);
  void *section = host().sectionHandle(mask);
  ASSERT_NE(section, nullptr);
  SelectedElsewhere held(section);
  ASSERT_TRUE(held.held());
  int32_t rowBytes = 0;
  Obj b = host().member<MakeBlock>("", decl::kMakeMemoryBlock)(pic, nullptr, true, &rowBytes);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(lastError(), 0);
  EXPECT_EQ(host().memoryBytes(b), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0x00, 0x66, 0x55, 0x44, 0xBF}));
  host().release(b);
}

#ifndef _WIN32

// Every GDI call on the way to the table can fail; each fails the open. A
// packed 8-bit picture carries its table and makes no GDI call.
TEST_F(SectionPalette, FailingGdiCallsFailTheOpen) {
  for (const char *function : {"CreateCompatibleDC", "SelectObject", "GetDIBColorTable"}) {
    SCOPED_TRACE(function);
    Obj section = palettePicture();
    Obj packed = pictureOf(host(), 2, 1, 8, {1, 0}, {Kind::Packed, false});
    host().setPalette(packed, {0xF80000, 0x0000F8});
    kvt_emu_fail_function(function);
    for (const Call &c : calls()) {
      SCOPED_TRACE(c.what);
      bool ok = false;
      EXPECT_FALSE(c.run(section, &ok));
      EXPECT_EQ(lastError(), c.lockCode);
      EXPECT_TRUE(c.run(packed, &ok));
      EXPECT_TRUE(ok);
      EXPECT_EQ(lastError(), 0);
    }
    kvt_emu_clear_failures();
  }
}

// The properties make none of the GDI calls that read the colour table.
TEST_F(SectionPalette, PropertiesNeedNoGdiCall) {
  for (const char *function : {"CreateCompatibleDC", "SelectObject", "GetDIBColorTable"}) {
    SCOPED_TRACE(function);
    Obj pal = palettePicture();
    kvt_emu_fail_function(function);
    EXPECT_EQ(host().get<int32_t>(pal, "picture", "KVT_BitDepth"), 8);
    EXPECT_EQ(host().get<int32_t>(pal, "picture", "KVT_RowBytes"), 4);
    EXPECT_FALSE(host().get<bool>(pal, "picture", "KVT_HasMask"));
    EXPECT_EQ(lastError(), 0);
    kvt_emu_clear_failures();
  }
}

#endif

}  // namespace
}  // namespace kvt::test
