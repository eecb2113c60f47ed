// Downsample: every channel quantised to fewer bits, rounding to the
// nearest multiple of the step, halves upward, capped at 255.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

class Downsample : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    downsample = host().member<Obj(Obj, int32_t)>("", decl::kDownsample);
  }
  std::optional<standin::Member<Obj(Obj, int32_t)>> downsample;
};

struct LevelCase {
  int32_t bits;
  uint32_t in, out;  // 0xRRGGBB
};

TEST_F(Downsample, Levels) {
  const LevelCase cases[] = {
      {1, 0x003F40, 0x000080},  // 0-63 → 0, 64-191 → 128
      {1, 0xBFC0FF, 0x80FFFF},  // 192-255 → 256, capped
      {2, 0x1F20DF, 0x0040C0},
      {2, 0xE0E0E0, 0xFFFFFF},
      {4, 0x0708F7, 0x0010F0},  // 7 → 0, 8 → 16, 247 → 240
      {4, 0xF8F8F8, 0xFFFFFF},  // 248 → 256, capped
      {7, 0x01FEFF, 0x02FEFF},
      {8, 0x123456, 0x123456},
      {8, 0x00FF01, 0x00FF01},
  };
  for (const LevelCase &c : cases) {
    SCOPED_TRACE(::testing::Message() << "bits " << c.bits << " colour " << std::hex << c.in);
    Obj src = pictureOf(host(), 1, 1, 24, {c.in});
    Obj out = (*downsample)(src, c.bits);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(host().pixel(out, 0, 0), c.out);
    EXPECT_EQ(lastError(), 0);
  }
}

// Every pixel is quantised, so every pixel is a computed colour: a 32-bit
// pixel's top byte is not carried over, even at 8 bits per channel.
TEST_F(Downsample, WholePictureOn32Bits) {
  Obj src = pictureOf(host(), 2, 2, 32, {0xAB123456, 0x00000000, 0xFFFFFFFF, 0x7F808080}, {Kind::Packed, true});
  Obj out = (*downsample)(src, 8);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 32);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x123456, 0x000000, 0xFFFFFF, 0x808080}));
  out = (*downsample)(src, 3);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x204060, 0x000000, 0xFFFFFF, 0x808080}));
}

TEST_F(Downsample, ResultDepths) {
  // Five bits on a 16-bit picture change nothing but bit 15.
  Obj px16 = pictureOf(host(), 3, 1, 16, {0x7FFF, 0x8421, 0x1234});
  Obj out = (*downsample)(px16, 5);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x7FFF, 0x0421, 0x1234}));

  // An 8-bit picture: quantised through its colour table, then reduced to
  // 5 bits: (15, 143, 79) at 3 bits → (0, 128, 64).
  Obj pal = host().picture(2, 1, 8);
  host().setPalette(pal, {0xFFFFFF, 0x0F8F4F});
  host().setPixel(pal, 0, 0, 1);
  out = (*downsample)(pal, 3);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{(16u << 5) | 8u, 0x7FFF}));

  // A depth outside the codec's table reads black and gives 16 bits.
  Obj odd = host().picture(2, 2, 48, {Kind::Packed, false});
  out = (*downsample)(odd, 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0, 0, 0, 0}));

  Obj px24 = pictureOf(host(), 1, 1, 24, {0x808080});
  out = (*downsample)(px24, 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 24);
}

TEST_F(Downsample, Failures) {
  Obj src = host().picture(2, 2, 24);
  Obj locked = host().picture(2, 2, 24);
  host().setLockBehaviour(locked, LockBehaviour::BrokenHandle);
  struct Case {
    const char *what;
    Obj pic;
    int32_t bits, code;
  } cases[] = {
      {"nil picture", nullptr, 4, 2},
      {"nil picture wins over the bits", nullptr, 0, 2},
      {"no bits", src, 0, 48},
      {"nine bits", src, 9, 48},
      {"negative", src, -1, 48},
      {"smallest integer", src, std::numeric_limits<int32_t>::min(), 48},
      {"cannot lock", locked, 4, 4},
      {"cannot lock, bad bits", locked, 9, 48},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ((*downsample)(c.pic, c.bits), nullptr);
    EXPECT_EQ(lastError(), c.code);
  }
  host().failCallOf("newPicture", 1);
  EXPECT_EQ((*downsample)(src, 4), nullptr);
  EXPECT_EQ(lastError(), 6);
}

TEST_F(Downsample, FaultSweep) {
  Obj src = nullptr, out = nullptr;
  faultSweep(
      host(), [&] { src = pictureOf(host(), 2, 2, 16, {1, 2, 3, 4}); }, [&] { out = (*downsample)(src, 2); },
      [&](int64_t, bool) {
        if (out != nullptr) {
          EXPECT_EQ(lastError(), 0);
        } else {
          EXPECT_TRUE(lastError() == 4 || lastError() == 6) << "code " << lastError();
        }
      });
}

}  // namespace
}  // namespace kvt::test
