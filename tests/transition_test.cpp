// KVT_Transition: a two-stage blend from overlay_b (fraction 0) to
// overlay_a (fraction 1) through the picture p.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

using TransitionFn = Obj(Obj, Obj, Obj, double);

// The function is looked up in the host, which is ready only after PluginTest::SetUp, so the
// member starts empty and is filled for each test.
class Transition : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    transition = host().member<TransitionFn>("", decl::kTransition);
  }
  std::optional<standin::Member<TransitionFn>> transition;
};

// Packs three 5-bit fields with red highest: rgb16(31, 0, 0) is 0x7C00. The arguments are not
// masked, so a value above 31 would spill into the next field.
uint32_t rgb16(uint32_t r5, uint32_t g5, uint32_t b5) { return (r5 << 10) | (g5 << 5) | b5; }

struct FrameCase {
  const char *what;
  double fraction;
  uint32_t p, a, b, expected;  // one 24-bit pixel each
};

// The expected values follow one formula per channel: t1 = (p × fa + b × fb) >> 8, t2 = (p × fb +
// a × fa) >> 8, result = (t1 × fb + t2 × fa) >> 8. The weights are the fraction and its complement
// times 256, cut to whole numbers, so 0.3 gives 76 and 179. At fraction 1 the weights are 256 and
// 0, and overlay_a comes through exactly.
TEST_F(Transition, Frames) {
  const FrameCase cases[] = {
      {"fraction 1 gives overlay_a", 1.0, 0x123456, 0xABCDEF, 0x654321, 0xABCDEF},
      {"fraction 0 gives overlay_b", 0.0, 0x123456, 0xABCDEF, 0x654321, 0x654321},
      // fa = fb = 128: t1 = t2 = 127, then (127 × 128 + 127 × 128) >> 8.
      {"middle: dark p, white overlays", 0.5, 0x000000, 0xFFFFFF, 0xFFFFFF, 0x7F7F7F},
      {"middle: white p, dark overlays", 0.5, 0xFFFFFF, 0x000000, 0x000000, 0x7F7F7F},
      // fa = 76, fb = 179 add up to 255: t1 = t2 = 254, result 253.
      {"white at 0.3 is not white", 0.3, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFDFDFD},
      // fa = 64, fb = 192. Red: only a (s 0, b 0) → 15; green: only b → 143;
      // blue: only p → (63 × 192 + 191 × 64) >> 8 = 95.
      {"a quarter of the way", 0.25, 0x0000FF, 0xFF0000, 0x00FF00, 0x0F8F5F},
  };
  for (const FrameCase &c : cases) {
    SCOPED_TRACE(c.what);
    Obj p = pictureOf(host(), 1, 1, 24, {c.p});
    Obj a = pictureOf(host(), 1, 1, 24, {c.a});
    Obj b = pictureOf(host(), 1, 1, 24, {c.b});
    Obj out = (*transition)(p, a, b, c.fraction);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(host().info(out).depth, 24);
    EXPECT_EQ(host().pixel(out, 0, 0), c.expected);
  }
}

// The inputs carry different non-zero top bytes, so one that leaked from p or from either overlay
// would show in the result. Even at fraction 1, where the colour is overlay_a's unchanged, its
// 0xEE must not be copied.
TEST_F(Transition, ThirtyTwoBitsGiveTopByteZero) {
  Obj p = pictureOf(host(), 2, 1, 32, {0xFF000000, 0x80FFFFFF});
  Obj a = pictureOf(host(), 2, 1, 32, {0xEE112233, 0x01FFFFFF});
  Obj b = pictureOf(host(), 2, 1, 32, {0xDD445566, 0x02FFFFFF});
  Obj out = (*transition)(p, a, b, 1.0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 32);
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{0x00112233, 0x00FFFFFF}));
  out = (*transition)(p, a, b, 0.3);
  ASSERT_NE(out, nullptr);
  // The colour bytes are white in all three pictures, so the two truncating stages lose the same
  // as at 24 bits: 255 becomes 254, then 253.
  EXPECT_EQ(host().pixel(out, 1, 0), 0x00FDFDFDu);
}

TEST_F(Transition, SixteenBits) {
  // Channels 248 at 0.3: t1 = t2 = (255 × 248) >> 8 = 247, result
  // (247 × 255) >> 8 = 246, stored as field 30; bit 15 is 0.
  Obj p = pictureOf(host(), 2, 1, 16, {0xFFFF, 0x8000});
  // Pixel 0 is white in all three pictures, but bit 15 is set in p and overlay_b and clear here,
  // which shows that the bit takes no part in the blend. Pixel 1 is black in p, so its red comes
  // from overlay_a alone and its green from overlay_b alone.
  Obj a = pictureOf(host(), 2, 1, 16, {0x7FFF, rgb16(31, 0, 0)});
  Obj b = pictureOf(host(), 2, 1, 16, {0xFFFF, rgb16(0, 31, 0)});
  Obj out = (*transition)(p, a, b, 0.3);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  // Pixel 1 at fa = 76, fb = 179: red (0, 248, 0) → t2 = 73, (73 × 76) >> 8 = 21
  // → field 2; green (0, 0, 248) → t1 = 173, (173 × 179) >> 8 = 120 → 15.
  EXPECT_EQ(storedPixels(host(), out), (std::vector<uint32_t>{rgb16(30, 30, 30), rgb16(2, 15, 0)}));
}

// Mixed depths go through the codec: the result takes p's depth when it is
// writable, else 16 bits.
TEST_F(Transition, ResultDepths) {
  Obj p32 = pictureOf(host(), 1, 1, 32, {0x7F000000});
  Obj a24 = pictureOf(host(), 1, 1, 24, {0x102030});
  Obj b16 = pictureOf(host(), 1, 1, 16, {rgb16(1, 2, 3)});
  Obj out = (*transition)(p32, a24, b16, 1.0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 32);
  EXPECT_EQ(host().pixel(out, 0, 0), 0x00102030u);
  out = (*transition)(p32, a24, b16, 0.0);
  ASSERT_NE(out, nullptr);
  // At fraction 0 only overlay_b counts. Its 5-bit fields 1, 2 and 3 widen to 8, 16 and 24 by a
  // shift of three, with zeros in the low bits, hence 0x081018.
  EXPECT_EQ(host().pixel(out, 0, 0), 0x00081018u);

  // The single pixel is index 1, so p reads as white through the colour table. An 8-bit picture is
  // not a writable depth here, so the result falls back to 16 bits.
  Obj pal = pictureOf(host(), 1, 1, 8, {1});
  host().setPalette(pal, {0, 0xFFFFFF});
  out = (*transition)(pal, a24, b16, 0.5);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  // Red (255, 16, 8): t1 = (128 × 255 + 128 × 8) >> 8 = 131, t2 = 135,
  // result 133 → field 16. Green (255, 32, 16): 135, 143 → 139 → 17.
  // Blue (255, 48, 24): 139, 151 → 145 → 18.
  EXPECT_EQ(host().pixel(out, 0, 0), rgb16(16, 17, 18));

  // The same picture serves as all three arguments, so it must be possible to open one picture
  // three times within a call.
  Obj bits = host().picture(1, 1, 1);
  host().fill(bits, 1);
  out = (*transition)(bits, bits, bits, 0.7);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host().info(out).depth, 16);
  EXPECT_EQ(host().pixel(out, 0, 0), 0u) << "1-bit pixels read black";
}

// The rows fix the order of the checks as well as the codes: p nil, an overlay nil, the fraction,
// the locks, and last the sizes. Several rows break two rules at once, and the earlier check has
// to win; a change of order in the function shows up here.
TEST_F(Transition, Failures) {
  // The three good pictures share a size but not a depth, so code 17 can come only from a
  // differing width or height, never from mixed depths.
  Obj p = host().picture(3, 2, 24);
  Obj a = host().picture(3, 2, 32);
  Obj b = host().picture(3, 2, 16);
  Obj locked = host().picture(3, 2, 24);
  host().setLockBehaviour(locked, LockBehaviour::CannotLock);
  Obj shorter = host().picture(3, 1, 24);
  Obj narrower = host().picture(2, 2, 24);
  // Every ordered comparison with NaN is false, so a range check written as "below 0 or above 1"
  // would let it pass; the NaN row guards against that.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *what;
    Obj p, a, b;
    double fraction;
    int32_t code;
  } cases[] = {
      {"nil p", nullptr, a, b, 0.5, 2},
      {"nil p wins over everything", nullptr, nullptr, nullptr, 2.0, 2},
      {"nil overlay_a", p, nullptr, b, 0.5, 13},
      {"nil overlay_b", p, a, nullptr, 0.5, 13},
      {"nil overlay before the fraction", p, a, nullptr, -1.0, 13},
      {"fraction below 0", p, a, b, -0.01, 15},
      {"fraction above 1", p, a, b, 1.01, 15},
      {"fraction NaN", p, a, b, nan, 15},
      {"fraction infinite", p, a, b, inf, 15},
      {"fraction before the locks", locked, a, b, -inf, 15},
      {"p cannot be locked", locked, a, b, 0.5, 4},
      {"overlay_a cannot be locked", p, locked, b, 0.5, 14},
      {"overlay_b cannot be locked", p, a, locked, 0.5, 14},
      {"locks before the sizes", p, shorter, locked, 0.5, 14},
      {"overlay_b one row shorter", p, a, shorter, 0.5, 17},
      {"overlay_a narrower", p, narrower, b, 0.5, 17},
      {"overlays alike but p different", shorter, a, b, 0.5, 17},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ((*transition)(c.p, c.a, c.b, c.fraction), nullptr);
    EXPECT_EQ(lastError(), c.code);
  }
  // All arguments are good here, so the failure can come only from creating the result. The repeat
  // after clearFaults shows that the failed call left nothing locked or broken, and that success
  // sets the code back to 0.
  host().failCallOf("newPicture", 1);
  EXPECT_EQ((*transition)(p, a, b, 0.5), nullptr);
  EXPECT_EQ(lastError(), 6);
  host().clearFaults();
  EXPECT_NE((*transition)(p, a, b, 0.5), nullptr);
  EXPECT_EQ(lastError(), 0);
}

TEST_F(Transition, FaultSweep) {
  Obj p = nullptr, a = nullptr, b = nullptr, out = nullptr;
  faultSweep(
      host(),
      [&] {
        p = pictureOf(host(), 2, 2, 24, {1, 2, 3, 4});
        // A packed overlay and a 32-bit one beside a 24-bit p bring more than one way of reading
        // pixels into the sweep.
        a = pictureOf(host(), 2, 2, 24, {5, 6, 7, 8}, {Kind::Packed, true});
        b = pictureOf(host(), 2, 2, 32, {9, 10, 11, 12});
      },
      [&] { out = (*transition)(p, a, b, 0.4); },
      [&](int64_t, bool) {
        if (out != nullptr) {
          EXPECT_EQ(lastError(), 0);
        } else {
          const int32_t code = lastError();
          // Only three failures are possible with good arguments: p cannot be locked (4), an
          // overlay cannot be locked (14), or the result cannot be made (6). Any other code would
          // mean a fault was reported as a mistake of the caller.
          EXPECT_TRUE(code == 4 || code == 14 || code == 6) << "code " << code;
        }
      });
}

}  // namespace
}  // namespace kvt::test
