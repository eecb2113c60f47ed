// Holds the stored-format mask kernels of the colour point members
// (AdjustRGB, contrast, gamma, averaging and threshold with a mask) to the
// general codec path at every instruction-set level the processor offers:
// 32, 24 and 16-bit sources of every form, masks of every kind a kernel
// reads (8-bit pictures with a colour table, a picture's own 8-bit mask,
// 32, 24 and 16-bit pictures, and the 1 and 4-bit ones the codec reads),
// widths around every vector and span length, and parameters at their ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "pixels/dispatch.h"
#include "support/declarations.h"
#include "support/fast_path_cases.h"
#include "support/pictures.h"
#include "unit/in_process.h"

namespace kvt::test {
namespace {

using MaskedColourKernels = FastPathTest;

TEST_F(MaskedColourKernels, MatchGeneralPathAtEveryLevel) {
  std::mt19937 rng(20261226);
  auto adjust = host().member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGBWithMask);
  using Factors = Obj(Obj, Obj, uint32_t, double, double, double);
  auto contrast = host().member<Factors>("", decl::kAdjustContrastWithMask);
  auto gamma = host().member<Factors>("picture", decl::kAdjustGammaWithMask);
  auto average = host().member<Factors>("picture", decl::kAverageRGBWithMask);
  auto threshold = host().member<Obj(Obj, Obj, bool, bool, uint32_t, uint32_t)>("", decl::kThresholdWithMask);

  // Around 4, 8, 16, 32 and 64 pixels (the vectors), 16, 32 and 64-pixel
  // blocks of 24-bit pixels, and the 256-pixel span.
  const int32_t widths[] = {1, 2, 3, 5, 7, 9, 15, 17, 31, 33, 47, 63, 65, 127, 129, 255, 257, 300};
  std::uniform_int_distribution<int32_t> delta(-255, 255);
  std::uniform_real_distribution<double> factor(0.0, 4.0);

  eachMaskedCase(widths, rng, [&](Obj src, Obj m) {
    // Deltas, factors and colours at their ends as well as inside.
    const int32_t dr = rng() % 4 == 0 ? -255 : delta(rng), dg = rng() % 4 == 0 ? 255 : delta(rng),
                  db = rng() % 4 == 0 ? 0 : delta(rng);
    const uint32_t centre = rng() % 5 == 0 ? 0xFFFFFFu : static_cast<uint32_t>(rng());
    const uint32_t limit = rng() % 5 == 0 ? 0u : static_cast<uint32_t>(rng());
    const uint32_t target = static_cast<uint32_t>(rng());
    const double fr = rng() % 5 == 0 ? 0.0 : factor(rng), fg = rng() % 5 == 0 ? 1.0 : factor(rng),
                 fb = rng() % 5 == 0 ? 255.0 : factor(rng);
    expectSame([&] { return adjust(src, m, dr, dg, db); }, "KVT_AdjustRGBWithMask");
    expectSame([&] { return contrast(src, m, centre, fr, fg, fb); }, "KVT_AdjustContrastWithMask");
    expectSame([&] { return gamma(src, m, centre, fr, fg, fb); }, "KVT_AdjustGammaWithMask");
    expectSame([&] { return average(src, m, centre, fr, fg, std::min(fb * 40.0, 255.0)); }, "KVT_AverageRGBWithMask");
    for (int test = 0; test < 4; ++test) {
      expectSame([&] { return threshold(src, m, test & 1, test & 2, limit, target); }, "KVT_ThresholdWithMask");
    }
  });
}

// Every weight with every channel value (a 256 × 256 picture whose rows
// are weights and whose columns are channel values, in each channel at
// once) against the general path at each level: the exact quotients by 255
// and 256, the 127 / 128 step of contrast's weights, contrast's computed
// targets, and the clamps of the largest deltas.
TEST_F(MaskedColourKernels, EveryWeightWithEveryChannelValue) {
  auto adjust = host().member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGBWithMask);
  using Factors = Obj(Obj, Obj, uint32_t, double, double, double);
  auto contrast = host().member<Factors>("", decl::kAdjustContrastWithMask);
  auto gamma = host().member<Factors>("picture", decl::kAdjustGammaWithMask);
  auto average = host().member<Factors>("picture", decl::kAverageRGBWithMask);
  auto threshold = host().member<Obj(Obj, Obj, bool, bool, uint32_t, uint32_t)>("", decl::kThresholdWithMask);

  for (Isa level : levels()) {
    g_kernelIsa = level;
    for (int32_t depth : {32, 24, 16}) {
      SCOPED_TRACE("level " + std::to_string(static_cast<int>(level)) + " depth " + std::to_string(depth));
      // Every channel at once the column's value; a top byte to keep or clear.
      Obj src = channelGrid(
          depth, [](uint32_t x, uint32_t) { return x * 0x010101u; }, [](uint32_t x, uint32_t) { return 255 - x; });
      Obj owner = nullptr;
      Obj m = weightRows(&owner);

      for (int32_t d : {-255, -1, 1, 254, 255}) {
        expectSame([&] { return adjust(src, m, d, -d, d / 2); }, "KVT_AdjustRGBWithMask " + std::to_string(d));
      }
      for (double f : {0.0, 0.5, 2.0, 255.0}) {
        expectSame([&] { return contrast(src, m, 0x80407F, f, f / 2.0 + 0.1, 3.0); }, "KVT_AdjustContrastWithMask");
        expectSame([&] { return gamma(src, m, 0xFF0080, f, 0.25, 2.5); }, "KVT_AdjustGammaWithMask");
        expectSame([&] { return average(src, m, 0x00FF40, f, 255.0 - f, 7.5); }, "KVT_AverageRGBWithMask");
      }
      // Limits with channels either side of a 16-bit field's steps of 8,
      // and at 0 and 255.
      for (uint32_t limit : {0x7F80FFu, 0x000000u, 0x010708u, 0xF9F8F7u}) {
        for (int test = 0; test < 4; ++test) {
          expectSame([&] { return threshold(src, m, test & 1, test & 2, limit, 0x12EDFF); },
                     "KVT_ThresholdWithMask " + std::to_string(limit));
        }
      }
      // Contrast computes its targets: factors either side of each step of
      // the factor's high byte that matters, with black, white and mid
      // centres.
      for (uint32_t centre : {0x000000u, 0xFFFFFFu, 0x01FE80u}) {
        for (double f : {0.999, 1.0, 1.004, 1.996, 2.0, 63.99, 64.0, 128.0, 254.996}) {
          expectSame([&] { return contrast(src, m, centre, f, f / 3.0, 255.0 - f); },
                     "KVT_AdjustContrastWithMask " + std::to_string(f));
        }
      }
      host().release(owner);
      host().release(src);
    }
  }
}

// Gamma and averaging compute their targets in vectors on 32 and 24-bit
// sources: rows of every channel value (blue, green and red different, the
// top byte of 32-bit pixels set), 259 wide (past the 256-pixel span, with
// pixels left after the last whole block), blended by weights at their ends
// and between, against the general path at each level. Gamma's centres and
// factors at their ends (the steepest upper segments, those whose products
// pass 32 bits and go back to the tables, a factor of 1 left as it is);
// averaging's weights that need each correction of the corrected form and
// those the direct form takes.
TEST_F(MaskedColourKernels, ComputedTargetsAtTheirEnds) {
  using Factors = Obj(Obj, Obj, uint32_t, double, double, double);
  auto gamma = host().member<Factors>("picture", decl::kAdjustGammaWithMask);
  auto average = host().member<Factors>("picture", decl::kAverageRGBWithMask);
  const uint32_t gammaCentres[] = {0x000000, 0xFFFFFF, 0xFEFEFE, 0x01FE7F, 0x808080};
  const double gammaFactors[][3] = {{0.0, 1.0, 255.0}, {1.0 / 256, 254.999, 0.5}, {255.0, 255.0, 255.0},
                                    {3.7, 127.99, 1.0 / 128}, {1.0, 1.0, 1.0}};
  const uint32_t averageCentres[] = {0x010280u, 0xFEFFFEu, 0x7F7F7Fu, 0x000000u, 0xFFFFFFu};
  const double averageWeights[][3] = {{26.0 / 256, 52991.0 / 256, 54783.0 / 256},
                                      {59391.0 / 256, 0.0, 255.0},
                                      {1.0, 2.5, 7.5}};
  const uint8_t weights[] = {0, 1, 2, 127, 128, 200, 254, 255};
  const int32_t w = 259, h = static_cast<int32_t>(std::size(weights));
  for (int32_t depth : {32, 24}) {
    const PictureOptions form = allPictureForms()[(depth / 8) % allPictureForms().size()];
    Obj src = host().picture(w, h, depth, form);
    std::vector<uint8_t> bytes = host().bytes(src);
    const int32_t bpp = depth / 8;
    const size_t stride = bytes.size() / static_cast<size_t>(h);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        uint8_t *p = &bytes[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bpp];
        p[0] = static_cast<uint8_t>(x);
        p[1] = static_cast<uint8_t>(255 - x);
        p[2] = static_cast<uint8_t>(x * 7 + y);
        if (bpp == 4) p[3] = static_cast<uint8_t>(x * 13 + 1);
      }
    }
    host().setBytes(src, bytes);
    Obj owner = host().picture(w, h, 24, form);
    Obj m = host().addMask(owner, 8);
    std::vector<uint8_t> mb = host().bytes(m);
    const size_t maskRow = mb.size() / static_cast<size_t>(h);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        // Each row's weight, and on odd columns its neighbour's in the list.
        mb[static_cast<size_t>(y) * maskRow + static_cast<size_t>(x)] = weights[(y + (x & 1)) % h];
      }
    }
    host().setBytes(m, mb);
    for (Isa level : levels()) {
      g_kernelIsa = level;
      SCOPED_TRACE("level " + std::to_string(static_cast<int>(level)) + " depth " + std::to_string(depth));
      for (const uint32_t centre : gammaCentres) {
        for (const auto &f : gammaFactors) {
          expectSame([&] { return gamma(src, m, centre, f[0], f[1], f[2]); },
                     "KVT_AdjustGammaWithMask " + std::to_string(centre) + " " + std::to_string(f[0]) + " " +
                         std::to_string(f[1]) + " " + std::to_string(f[2]));
        }
      }
      for (const uint32_t centre : averageCentres) {
        for (const auto &f : averageWeights) {
          expectSame([&] { return average(src, m, centre, f[0], f[1], f[2]); },
                     "KVT_AverageRGBWithMask " + std::to_string(centre) + " " + std::to_string(f[0]) + " " +
                         std::to_string(f[1]) + " " + std::to_string(f[2]));
        }
      }
    }
    host().release(owner);
    host().release(src);
  }
}

}  // namespace
}  // namespace kvt::test
