// The line shears on open buffers, held pixel by pixel to a plain model of
// their rules over many small sizes, shears and placements, on the fast
// paths and on the general path.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "ops/geometry/line_shear.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"
#include "support/pictures.h"
#include "unit/in_process.h"

namespace kvt::test {
namespace {

using geometry::shearHorizontal;
using geometry::shearVertical;

// Blends each 8-bit channel with weights f for b and 65535 - f for a, truncating the quotient.
// With f from 0 to 65535, f = 0 gives a exactly and 65535 gives b exactly; channels 0 and 255 at f
// = 32768 give 8355840 / 65535 = 127. The top byte of both colours is dropped.
uint32_t mix(uint32_t a, uint32_t b, int64_t f) {
  const int64_t g = 65535 - f;
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const int64_t ca = (a >> shift) & 255, cb = (b >> shift) & 255;
    out |= static_cast<uint32_t>((ca * g + cb * f) / 65535) << shift;
  }
  return out;
}

// What lies beyond the source line: kFramed blends its ends with the frame colour, kMask with
// white, while kPicture repeats the end pixel, so its colours never mix with the 0x888888
// background.
enum class Mode { kFramed, kPicture, kMask };

// One destination line from one source line, pixel by pixel from the rules.
std::vector<uint32_t> modelLine(const std::vector<uint32_t> &s, int64_t start, int32_t m, Mode mode, uint32_t frame) {
  const int64_t n = static_cast<int64_t>(s.size());
  // Floor, not truncation, keeps f in 0..65535 for a negative start too: start = -1 gives first =
  // -1 and f = 65535.
  const int64_t first = static_cast<int64_t>(std::floor(static_cast<double>(start) / 65536.0));
  const int64_t f = start - first * 65536;
  const uint32_t background = mode == Mode::kFramed ? frame : (mode == Mode::kPicture ? 0x888888 : 0xFFFFFF);
  std::vector<uint32_t> out(static_cast<size_t>(m), background);
  for (int32_t c = 0; c < m; ++c) {
    const int64_t k = c - first;
    auto at = [&](int64_t i) -> uint32_t {
      if (i >= 0 && i < n) return s[static_cast<size_t>(i)];
      if (mode == Mode::kFramed) return frame;
      if (mode == Mode::kMask) return 0xFFFFFF;
      return s[i < 0 ? 0 : static_cast<size_t>(n - 1)];
    };
    // Each pixel takes f of its left neighbour, so a fractional start spreads n pixels over n + 1.
    // With start = 98304 (1.5 pixels), first is 1 and f is 32768: c = 1 mixes s[0] with what lies
    // before it, and c = n + 1 mixes what lies after the line with s[n - 1]. When f is 0 that
    // extra pixel stays background.
    if ((k >= 0 && k < n) || (k == n && f > 0)) out[static_cast<size_t>(c)] = mix(at(k), at(k - 1), f);
  }
  return out;
}

// The whole shear, lines being rows (horizontal) or columns.
std::vector<uint32_t> model(const std::vector<uint32_t> &src, int32_t w, int32_t h, int32_t wr, int32_t hr, double s,
                            bool rows, Mode mode, uint32_t frame) {
  const int32_t lines = rows ? h : w, length = rows ? w : h, dstLines = rows ? hr : wr, dstLength = rows ? wr : hr;
  // Floor rounds a negative shear away from zero: -0.3 gives -19661, not -19660.
  const int64_t step = static_cast<int64_t>(std::floor(s * 65536.0));
  const int64_t sheared = static_cast<int64_t>(std::floor(length + lines * std::fabs(s)));
  // Lines are centred across the shear: spare destination lines split around the source, or
  // surplus source lines are cut at both ends. At most one of firstDst and firstSrc is nonzero,
  // and likewise offset and cut along the line.
  const int32_t firstDst = dstLines > lines ? (dstLines - lines) / 2 : 0;
  const int32_t firstSrc = lines > dstLines ? (lines - dstLines) / 2 : 0;
  const int64_t offset = dstLength > sheared ? (dstLength - sheared) / 2 : 0;
  const int64_t cut = sheared > dstLength ? (sheared - dstLength) / 2 : 0;
  const uint32_t background = mode == Mode::kFramed ? frame : (mode == Mode::kPicture ? 0x888888 : 0xFFFFFF);
  std::vector<uint32_t> out(static_cast<size_t>(wr * hr), background);
  for (int32_t j = firstDst; j < std::min(firstDst + lines, dstLines); ++j) {
    const int32_t i = firstSrc + (j - firstDst);
    std::vector<uint32_t> line;
    for (int32_t k = 0; k < length; ++k) line.push_back(src[static_cast<size_t>(rows ? i * w + k : k * w + i)]);
    // The shift follows the source line i, not j, so cutting lines leaves the slant in place. The
    // max term keeps shifts from going negative before centring: s = 0.5 over 3 lines gives 1.5, 1
    // and 0.5 pixels, s = -0.5 gives 0, 0.5 and 1.
    const int64_t start = (offset - cut) * 65536 + std::max<int64_t>(step, 0) * lines - step * i;
    const std::vector<uint32_t> got = modelLine(line, start, dstLength, mode, frame);
    for (int32_t c = 0; c < dstLength; ++c) out[static_cast<size_t>(rows ? j * wr + c : c * wr + j)] = got[static_cast<size_t>(c)];
  }
  return out;
}

class LineShear : public InProcessTest {
 protected:
  // The flag is global and the test leaves it at its last round's value, so it is put back for
  // later tests.
  void TearDown() override {
    g_fastPathsEnabled = true;
    InProcessTest::TearDown();
  }
};

TEST_F(LineShear, MatchesTheRulesPixelByPixel) {
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int32_t> small(1, 6), large(1, 11);
  const double shears[] = {-1.0, -0.77, -0.5, -0.3, 0.0, 0.1, 0.5, 0.99999, 1.0};
  for (int round = 0; round < 400; ++round) {
    const int32_t w = small(rng), h = small(rng), wr = large(rng), hr = large(rng);
    // The 9 must stay equal to the number of entries in shears.
    const double s = round % 3 == 0 ? std::uniform_real_distribution<double>(-1.0, 1.0)(rng) : shears[rng() % 9];
    // Four successive rounds cover rows and columns on both paths; since 3 and 4 share no factor,
    // the random shears reach all four combinations as well.
    const bool rows = round % 2 == 0, fast = round % 4 < 2;
    const uint32_t frame = static_cast<uint32_t>(rng()) & 0xFFFFFF;
    SCOPED_TRACE(::testing::Message() << w << "x" << h << " -> " << wr << "x" << hr << " s " << s
                                      << (rows ? " rows" : " columns") << (fast ? " fast" : " general"));
    g_fastPathsEnabled = fast;

    std::vector<uint32_t> pixels, values, valueGreys;
    for (int32_t i = 0; i < w * h; ++i) {
      pixels.push_back(static_cast<uint32_t>(rng()) & 0xFFFFFF);
      values.push_back(static_cast<uint32_t>(rng()) & 0xFF);
      // Mask values are repeated in all three channels so the colour model can blend them; the low
      // byte is the mask result.
      valueGreys.push_back(values.back() * 0x010101);
    }
    Obj src = pictureOf(host(), w, h, 24, pixels);
    Obj srcMask = host().addMask(src, 8);
    for (int32_t i = 0; i < w * h; ++i) host().setPixel(srcMask, i % w, i / w, values[static_cast<size_t>(i)]);
    Obj framedOut = host().picture(wr, hr, 24);
    Obj out = host().picture(wr, hr, 24);
    Obj outMask = host().addMask(out, 8);
    {
      // The inner scope ends the buffers' lifetime before the stored pixels are read and the
      // pictures released.
      PixelBuffer s1, s1m, d1, d2, d2m;
      ASSERT_TRUE(s1.openPicture(src));
      ASSERT_TRUE(s1m.openPictureMask(src));
      ASSERT_TRUE(d1.openPicture(framedOut));
      ASSERT_TRUE(d2.openPicture(out));
      ASSERT_TRUE(d2m.openPictureMask(out));
      if (rows) {
        // The frame is passed with its top byte set but modelled without it, so that byte must not
        // reach the stored 24-bit pixels.
        shearHorizontal(s1, d1, s, frame | 0xFF000000);
        shearHorizontal(s1, s1m, d2, d2m, s);
      } else {
        shearVertical(s1, d1, s, frame | 0xFF000000);
        shearVertical(s1, s1m, d2, d2m, s);
      }
    }
    EXPECT_EQ(storedPixels(host(), framedOut), model(pixels, w, h, wr, hr, s, rows, Mode::kFramed, frame));
    EXPECT_EQ(storedPixels(host(), out), model(pixels, w, h, wr, hr, s, rows, Mode::kPicture, frame));
    std::vector<uint32_t> maskValues = model(valueGreys, w, h, wr, hr, s, rows, Mode::kMask, frame);
    for (uint32_t &v : maskValues) v &= 0xFF;
    EXPECT_EQ(storedPixels(host(), outMask), maskValues);
    for (Obj o : {src, framedOut, out}) host().release(o);
    // One failing round is enough: its trace gives the sizes, shear, direction and path.
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace kvt::test
