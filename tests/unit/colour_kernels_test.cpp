// Holds the SSE2 and table kernels of the colour members to the general
// codec path at every instruction-set level the processor offers (the
// widest, SSE2 alone, plain C++): 32, 24 and 16-bit sources of both kinds
// and row orders, widths around the vector lengths (where the last pixels
// of a run leave the vector loop), selections that touch and cross every
// edge, masks of 8 bits with and without a colour table and of other
// depths, and every member's parameters at and inside their range ends.
// A second test runs every 24-bit colour through the HSV kernels.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <cstring>
#include <sstream>

#include "pixels/dispatch.h"
#include "support/declarations.h"
#include "support/fast_path_cases.h"
#include "support/pictures.h"
#include "unit/in_process.h"

namespace kvt::test {
namespace {

using ColourKernels = FastPathTest;

// Turns results into text so that the two paths can be compared as strings. With 17 significant
// digits, two different finite doubles cannot print alike, so a kernel's answer has to be equal,
// not merely close.
std::string figures(std::initializer_list<double> values) {
  std::ostringstream out;
  out.precision(17);
  for (double v : values) out << v << ' ';
  return out.str();
}

TEST_F(ColourKernels, MatchGeneralPathAtEveryLevel) {
  // The fixed seed makes the draws repeat from run to run. Adding, removing or moving a draw
  // changes every case after it.
  std::mt19937 rng(20261225);
  auto adjust = host().member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGB);
  auto inPlace = host().member<void(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGBInPlace);
  auto adjustMasked = host().member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGBWithMask);
  auto byMatrix = host().member<Obj(Obj, Obj, Obj)>("picture", decl::kAdjustRGBMatrix);
  auto byMatrixMasked = host().member<Obj(Obj, Obj, Obj)>("picture", decl::kAdjustRGBMatrixWithMask);
  using Factors = Obj(Obj, Obj, uint32_t, double, double, double);
  // Contrast, gamma and averaging share one signature: two objects, a colour and three factors.
  // The second object is a selection for the plain members and a mask for the masked ones.
  auto contrast = host().member<Factors>("", decl::kAdjustContrast);
  auto contrastMasked = host().member<Factors>("", decl::kAdjustContrastWithMask);
  auto averageContrast =
      host().member<void(Obj, Obj, uint32_t, int32_t *, int32_t *, int32_t *)>("", decl::kGetAverageContrast);
  auto gamma = host().member<Factors>("picture", decl::kAdjustGamma);
  auto gammaMasked = host().member<Factors>("picture", decl::kAdjustGammaWithMask);
  auto hsv = host().member<Obj(Obj, Obj, double, double, double, bool)>("picture", decl::kAdjustHSV);
  auto hsvMasked = host().member<Obj(Obj, Obj, double, double, double)>("picture", decl::kAdjustHSVWithMask);
  auto averageHsv = host().member<void(Obj, Obj, double *, double *, double *)>("picture", decl::kGetAverageHSV);
  auto averageRgb = host().member<void(Obj, Obj, int32_t *, int32_t *, int32_t *)>("picture", decl::kGetAverageRGB);
  auto average = host().member<Factors>("picture", decl::kAverageRGB);
  auto averageMasked = host().member<Factors>("picture", decl::kAverageRGBWithMask);
  auto threshold = host().member<Obj(Obj, Obj, bool, bool, uint32_t, uint32_t)>("", decl::kThreshold);
  auto thresholdMasked = host().member<Obj(Obj, Obj, bool, bool, uint32_t, uint32_t)>("", decl::kThresholdWithMask);
  auto downsample = host().member<Obj(Obj, int32_t)>("", decl::kDownsample);

  const int32_t widths[] = {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 33, 47, 49, 65, 300};
  // 8 is listed twice, so two draws in seven pick it. The index is taken modulo 7 further down and
  // has to follow the length of this list.
  const int32_t maskDepths[] = {8, 8, 1, 4, 16, 24, 32};
  // Three kinds of matrix: here each coefficient lies between 0 and 1.
  const double small[9] = {0.393, 0.349, 0.272, 0.769, 0.686, 0.534, 0.189, 0.168, 0.131};
  // Signs are mixed and there are zeros, with the largest magnitude at 31.99, just short of 32.
  const double mixed[9] = {-1.5, 2.25, 0.0, 31.99, -31.99, 0.5, -0.001, 1.0, -2.75};
  // Three coefficients (40, 33 and -60) go beyond 32 in magnitude, which the matrix above stays
  // under.
  const double wide[9] = {40.0, -0.5, 1.0, 0.25, 33.0, -60.0, 1.0, 2.0, 3.0};
  // Both ends can be drawn, so a shift can take a channel from 0 to 255 or back.
  std::uniform_int_distribution<int32_t> delta(-255, 255);
  std::uniform_real_distribution<double> factor(0.0, 4.0), degrees(-359.9, 359.9);

  for (Isa level : levels()) {
    // The level is a global, so it holds for each call below until the next turn of the loop
    // replaces it.
    g_kernelIsa = level;
    for (int32_t depth : {16, 24, 32}) {
      for (const PictureOptions &form : allPictureForms()) {
        for (int32_t w : widths) {
          const std::string what = "level " + std::to_string(static_cast<int>(level)) + " depth " +
                                   std::to_string(depth) + " " + formName(form) + " width " + std::to_string(w);
          SCOPED_TRACE(what);
          // One to five rows: a single row is tried as well as several, where the step from row to
          // row matters.
          const int32_t h = 1 + static_cast<int32_t>(rng() % 5);
          Obj src = randomPicture(host(), w, h, depth, form, rng);
          // Selections: the whole picture, one column at either edge, and a
          // random one that may run past any edge.
          Obj rects[] = {nullptr, rect(0, 0, 1, h), rect(w - 1, 0, 5, h),
                         rect(static_cast<int32_t>(rng() % (w + 1)) - 2, static_cast<int32_t>(rng() % h) - 1,
                              static_cast<int32_t>(rng() % (w + 4)) + 1, static_cast<int32_t>(rng() % 4) + 1)};
          const int32_t maskDepth = maskDepths[rng() % 7];
          // Not every depth exists in every form. Where the mask's depth does not, a packed
          // picture stands in and keeps the row order, so top-down and bottom-up masks are both
          // still met.
          PictureOptions maskForm = formSupported(maskDepth, form) ? form : PictureOptions{Kind::Packed, form.topDown};
          Obj maskPicture = randomPicture(host(), w, h, maskDepth, maskForm, rng);
          // mask is what the members are given, maskPicture what is released at the end. They are
          // the same object unless the branch below replaces both.
          Obj mask = maskPicture;
          if (rng() % 3 == 0) {
            // A picture's own 8-bit mask: greys without a colour table.
            host().release(maskPicture);
            maskPicture = host().picture(w, h, 24, form);
            mask = host().addMask(maskPicture, 8);
            // The bytes are read only to learn how many there are; each one is then overwritten,
            // row padding included.
            std::vector<uint8_t> greys = host().bytes(mask);
            for (uint8_t &g : greys) g = static_cast<uint8_t>(rng());
            host().setBytes(mask, greys);
          }

          // A quarter of the rounds force green to its upper end and a quarter blue to its lower
          // end, which a uniform draw from 511 values would rarely hit. The declarators are
          // evaluated in the order written, so the sequence of draws is fixed.
          const int32_t dr = delta(rng), dg = rng() % 4 == 0 ? 255 : delta(rng), db = rng() % 4 == 0 ? -255 : delta(rng);
          // All 32 bits are random, so the colours also carry a top byte that is not part of any
          // channel.
          const uint32_t centre = static_cast<uint32_t>(rng()), target = static_cast<uint32_t>(rng());
          // One round in five pins each factor to a special value, namely 0, 1 or 255; the others
          // fall between 0 and 4.
          const double fr = rng() % 5 == 0 ? 0.0 : factor(rng), fg = rng() % 5 == 0 ? 1.0 : factor(rng),
                       fb = rng() % 5 == 0 ? 255.0 : factor(rng);
          // Saturation is 0 or reaches up to 8, and brightness is 999 or stays below 4, so both
          // strong clamping and ordinary scaling occur.
          const double hue = degrees(rng), saturation = rng() % 4 == 0 ? 0.0 : factor(rng) * 2.0,
                       brightness = rng() % 4 == 0 ? 999.0 : factor(rng);
          // Three separate draws, each tested on a different bit, so the flags vary independently
          // of one another.
          const bool darker = rng() & 1, all = rng() & 2, negative = rng() & 4;

          // The first entry is null, which selects the whole picture.
          for (Obj r : rects) {
            // Members that return a picture leave the lambda's text argument alone; those that
            // return numbers write them into it and return null instead.
            expectSame([&](std::string *) { return adjust(src, r, dr, dg, db); }, "KVT_AdjustRGB");
            expectSame([&](std::string *) { return contrast(src, r, centre, fr, fg, fb); }, "KVT_AdjustContrast");
            expectSame([&](std::string *) { return gamma(src, r, centre, fr, fg, fb); }, "KVT_AdjustGamma");
            // The last factor is stretched to reach far past the others: up to 160 normally, and
            // 255 * 40 = 10200 when fb is pinned.
            expectSame([&](std::string *) { return average(src, r, centre, fr, fg, fb * 40.0); }, "KVT_AverageRGB");
            expectSame([&](std::string *) { return threshold(src, r, darker, all, centre, target); }, "KVT_Threshold");
            expectSame([&](std::string *) { return hsv(src, r, hue, saturation, brightness, negative); },
                       "KVT_AdjustHSV");
            // Pointers keep the arrays' full type, so matrix receives nine doubles and not a bare
            // pointer.
            for (const auto *m : {&small, &mixed, &wide}) {
              Obj cm = matrix(*m);
              expectSame([&](std::string *) { return byMatrix(src, r, cm); }, "KVT_AdjustRGB (matrix)");
              // Released only now because both paths use the same matrix object.
              host().release(cm);
            }
            expectSame(
                [&](std::string *text) {
                  // -1 is no channel value, so an output that just one path fills in shows up as a
                  // difference and not as leftover stack contents.
                  int32_t v[3] = {-1, -1, -1};
                  averageRgb(src, r, &v[0], &v[1], &v[2]);
                  *text = figures({double(v[0]), double(v[1]), double(v[2])});
                  return nullptr;
                },
                "KVT_GetAverageRGB");
            expectSame(
                [&](std::string *text) {
                  int32_t v[3] = {-1, -1, -1};
                  averageContrast(src, r, centre, &v[0], &v[1], &v[2]);
                  *text = figures({double(v[0]), double(v[1]), double(v[2])});
                  return nullptr;
                },
                "KVT_GetAverageContrast");
            expectSame(
                [&](std::string *text) {
                  // These averages are doubles printed in full, so a kernel that adds up in
                  // another way and rounds differently fails here.
                  double v[3] = {-1, -1, -1};
                  averageHsv(src, r, &v[0], &v[1], &v[2]);
                  *text = figures({v[0], v[1], v[2]});
                  return nullptr;
                },
                "KVT_GetAverageHSV");
            // In place: two copies of the source, one rewritten on each path.
            Obj a = host().picture(w, h, depth, form), b = host().picture(w, h, depth, form);
            // The member overwrites its picture, so each path needs its own copy, and src has to
            // stay intact for the calls that follow.
            host().setBytes(a, host().bytes(src));
            host().setBytes(b, host().bytes(src));
            g_fastPathsEnabled = true;
            inPlace(a, r, dr, dg, db);
            // The switch is a global. It is off only for the second copy and goes back on straight
            // afterwards, or the later direct calls would no longer take the fast path.
            g_fastPathsEnabled = false;
            inPlace(b, r, dr, dg, db);
            g_fastPathsEnabled = true;
            EXPECT_EQ(pixelDifferences(host(), a, b), "") << "KVT_AdjustRGB_InPlace";
            host().release(a);
            host().release(b);
          }
          // The masked members take the mask where the others take a selection, so they run once
          // per picture, outside the loop over rects.
          expectSame([&](std::string *) { return adjustMasked(src, mask, dr, dg, db); }, "KVT_AdjustRGBWithMask");
          expectSame([&](std::string *) { return contrastMasked(src, mask, centre, fr, fg, fb); },
                     "KVT_AdjustContrastWithMask");
          expectSame([&](std::string *) { return gammaMasked(src, mask, centre, fr, fg, fb); },
                     "KVT_AdjustGammaWithMask");
          expectSame([&](std::string *) { return averageMasked(src, mask, centre, fr, fg, fb * 40.0); },
                     "KVT_AverageRGBWithMask");
          expectSame([&](std::string *) { return thresholdMasked(src, mask, darker, all, centre, target); },
                     "KVT_ThresholdWithMask");
          // This member is given smaller numbers: saturation halves to at most 4, a brightness of
          // 999 becomes 9.99, and the rest fall below 0.04.
          expectSame([&](std::string *) { return hsvMasked(src, mask, hue, saturation / 2.0, brightness / 100.0); },
                     "KVT_AdjustHSVWithMask");
          for (const auto *m : {&small, &mixed, &wide}) {
            Obj cm = matrix(*m);
            expectSame([&](std::string *) { return byMatrixMasked(src, mask, cm); }, "KVT_AdjustRGBWithMask (matrix)");
            host().release(cm);
          }
          // Gives 1 to 8 bits, the same span the next test walks in full.
          const int32_t bits = 1 + static_cast<int32_t>(rng() % 8);
          expectSame([&](std::string *) { return downsample(src, bits); }, "KVT_Downsample");
          for (Obj r : rects) {
            // The whole-picture entry is null and has nothing to release.
            if (r != nullptr) host().release(r);
          }
          // mask needs no release of its own: it is either this very object or was added to it.
          host().release(maskPicture);
          host().release(src);
        }
      }
    }
  }
}

// Every channel value in each channel (257 pixels, so the last leaves the
// vector loop) through the contrast, averaging and downsample kernels, which compute
// their formulas rather than look them up, at each level against the
// general path: centres and factors at their ends, where products and
// clamps are largest, and either side of 64, where contrast changes form.
TEST_F(ColourKernels, ContrastAveragingAndDownsampleOfEveryChannelValue) {
  using Factors = Obj(Obj, Obj, uint32_t, double, double, double);
  auto contrast = host().member<Factors>("", decl::kAdjustContrast);
  auto average = host().member<Factors>("picture", decl::kAverageRGB);
  auto downsample = host().member<Obj(Obj, int32_t)>("", decl::kDownsample);
  // Black, white and the middle, then two colours whose channels all differ (1, 254, 127 and 255,
  // 0, 195), so that a kernel mixing up its channels is caught.
  const uint32_t centres[] = {0x000000, 0xFFFFFF, 0x808080, 0x01FE7F, 0xFF00C3};
  // Each row gives one factor per channel. 63.996, 63.999, 64.0 and 64.01 sit closely around the
  // change of form.
  const double factors[][3] = {{0.0, 1.0, 255.0},        {1.0 / 256, 0.5, 254.999},
                               {127.99, 128.0, 0.99},    {3.7, 64.01, 200.5},
                               {255.0, 255.0, 255.0},    {0.0, 0.0, 0.0},
                               {63.996, 63.999, 1.0},    {64.0, 0.0, 1.0}};
  // 16-bit pixels are left out because their five bits per channel cannot hold 256 different
  // values.
  for (int32_t depth : {24, 32}) {
    for (const PictureOptions &form : allPictureForms()) {
      Obj src = host().picture(257, 2, depth, form);
      std::vector<uint8_t> bytes = host().bytes(src);
      const int32_t bpp = depth / 8;
      // The picture has two rows, so half the buffer is one row with its padding. At 24 bits the
      // pixels alone take 257 * 3 = 771 bytes.
      const size_t stride = bytes.size() / 2;
      for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 257; ++x) {
          uint8_t *p = &bytes[y * stride + static_cast<size_t>(x) * bpp];
          // At x = 256 the cast wraps to 0, and the next channel wraps from -1 to 255, so the
          // extra pixel repeats the first one in these two channels.
          p[0] = static_cast<uint8_t>(x);
          p[1] = static_cast<uint8_t>(255 - x);
          // 7 is odd, so x * 7 modulo 256 still passes through all 256 values, in another order
          // than the other channels. At x = 37, 259 wraps to 3 in the first row and gives 4 in the
          // second.
          p[2] = static_cast<uint8_t>(x * 7 + y);
          if (bpp == 4) p[3] = static_cast<uint8_t>(x * 13);  // a top byte the members must ignore
        }
      }
      host().setBytes(src, bytes);
      // The levels are the inner loop here, so all of them read the same source picture.
      for (Isa level : levels()) {
        g_kernelIsa = level;
        const std::string what = "level " + std::to_string(static_cast<int>(level)) + " depth " +
                                 std::to_string(depth) + " " + formName(form);
        SCOPED_TRACE(what);
        for (uint32_t centre : centres) {
          for (const auto &f : factors) {
            // The null selection takes in the whole picture, so all 257 columns pass through each
            // of the 40 pairs of centre and factors.
            expectSame([&](std::string *) { return contrast(src, nullptr, centre, f[0], f[1], f[2]); },
                       "KVT_AdjustContrast " + figures({double(centre), f[0], f[1], f[2]}));
            expectSame([&](std::string *) { return average(src, nullptr, centre, f[0], f[1], f[2]); },
                       "KVT_AverageRGB " + figures({double(centre), f[0], f[1], f[2]}));
          }
        }
        for (int32_t bits = 1; bits <= 8; ++bits) {
          expectSame([&](std::string *) { return downsample(src, bits); }, "KVT_Downsample " + std::to_string(bits));
        }
      }
      host().release(src);
    }
  }
}

// Every 24-bit colour once, in a 4096 × 4096 picture, through the HSV
// kernels at each level and the general path, for turns of the hue both ways, saturation
// and brightness raised, lowered and zero, and the negative.
TEST_F(ColourKernels, HsvOfEveryColour) {
  // 4096 * 4096 is exactly 2^24, one pixel for each colour.
  Obj src = host().picture(4096, 4096, 32);
  // Rows of 4096 four-byte pixels need no padding, so colour c can be stored at byte c * 4 without
  // working out a row.
  std::vector<uint8_t> bytes(size_t{4096} * 4096 * 4);
  for (uint32_t c = 0; c < (1u << 24); ++c) {
    // The shift keeps only the low 8 bits of the product and leaves the colour untouched: c = 7
    // gives 259, which wraps to 3, and so 0x03000007.
    const uint32_t stored = c | ((c * 37u) << 24);  // a top byte the members must ignore
    std::memcpy(&bytes[size_t{c} * 4], &stored, 4);
  }
  host().setBytes(src, bytes);
  auto hsv = host().member<Obj(Obj, Obj, double, double, double, bool)>("picture", decl::kAdjustHSV);
  struct Case {
    double hue, saturation, brightness;
    bool negative;
  };
  // The second case comes close to a full backward turn with both factors very large; the last
  // barely turns the hue and removes all saturation.
  const Case cases[] = {{37.0, 1.2, 0.9, false}, {-359.5, 999.9, 999.9, true}, {180.0, 0.3, 2.5, false},
                        {-0.01, 0.0, 1.0, false}};
  for (Isa level : levels()) {
   g_kernelIsa = level;
   for (const Case &c : cases) {
    SCOPED_TRACE("level " + std::to_string(static_cast<int>(level)) + " " + figures({c.hue, c.saturation, c.brightness}));
    auto [fast, general] = bothPaths([&] { return hsv(src, nullptr, c.hue, c.saturation, c.brightness, c.negative); });
    // Stops the test here, since the lines below read the picture's bytes.
    ASSERT_NE(fast, nullptr);
    // Compares the raw bytes, so the two results must also agree in bits that carry no colour.
    EXPECT_TRUE(host().bytes(fast) == host().bytes(general));
    // Each result holds over 16 million pixels, so both are freed before the next case makes two
    // more.
    host().release(fast);
    host().release(general);
   }
  }
}

}  // namespace
}  // namespace kvt::test
