// Holds the shuffle and comparison kernels of the plain colour point members
// to the general codec path value by value, at every instruction-set level
// the processor offers: every stored 16-bit word (bit 15 set and clear) through
// the channel-table members and threshold, and thresholds at and either side
// of every channel value of 24 and 32-bit rows, with selections that leave
// columns and rows outside; and the channel-table members on rows around the
// permute kernels' blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "pixels/dispatch.h"
#include "support/declarations.h"
#include "support/fast_path_cases.h"
#include "support/pictures.h"
#include "unit/in_process.h"

namespace kvt::test {
namespace {

class PointKernels : public FastPathTest {};

using Factors = Obj(Obj, Obj, uint32_t, double, double, double);
using Replace = Obj(Obj, Obj, bool, bool, uint32_t, uint32_t);

// Every 16-bit word, one per pixel: 256 × 256, rows 0 to 127 with bit 15
// clear, the others with it set.
TEST_F(PointKernels, EverySixteenBitWord) {
  auto gamma = host().member<Factors>("picture", decl::kAdjustGamma);
  auto contrast = host().member<Factors>("", decl::kAdjustContrast);
  auto average = host().member<Factors>("picture", decl::kAverageRGB);
  auto adjust = host().member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGB);
  auto inPlace = host().member<void(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGBInPlace);
  auto threshold = host().member<Replace>("", decl::kThreshold);
  auto downsample = host().member<Obj(Obj, int32_t)>("", decl::kDownsample);

  // Two forms (the row walks are the shared ones, held to every form by the
  // other fast-path tests): the values are what matter here.
  const std::vector<PictureOptions> forms = allPictureForms();
  for (const PictureOptions &form : {forms.front(), forms.back()}) {
    Obj src = host().picture(256, 256, 16, form);
    std::vector<uint8_t> bytes = host().bytes(src);
    const size_t stride = bytes.size() / 256;
    for (uint32_t v = 0; v < 65536; ++v) {
      uint8_t *p = &bytes[(v >> 8) * stride + (v & 255) * 2];
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
    }
    host().setBytes(src, bytes);
    // The whole picture, and a selection whose runs start and end off the
    // 32-pixel blocks, with rows above and below it.
    Obj rects[] = {nullptr, rect(3, 5, 250, 240)};
    for (Isa level : levels()) {
      g_kernelIsa = level;
      SCOPED_TRACE("level " + std::to_string(static_cast<int>(level)) + " " + formName(form));
      for (Obj r : rects) {
        for (const uint32_t centre : {0xFFFFFFu, 0x7F3A08u}) {
          expectSame([&] { return gamma(src, r, centre, 0.0, 1.7, 255.0); }, "KVT_AdjustGamma");
          expectSame([&] { return gamma(src, r, centre, 0.3, 1.0, 2.5); }, "KVT_AdjustGamma");
          expectSame([&] { return contrast(src, r, centre, 0.0, 3.3, 255.0); }, "KVT_AdjustContrast");
          expectSame([&] { return average(src, r, centre, 0.0, 7.5, 255.0); }, "KVT_AverageRGB");
        }
        expectSame([&] { return adjust(src, r, -255, 37, 255); }, "KVT_AdjustRGB");
        expectSame([&] { return adjust(src, r, 9, -100, 0); }, "KVT_AdjustRGB");
        // Thresholds on a field's value × 8 and one either side.
        for (const uint32_t t : {0x807F81u, 0xF9F8F7u, 0x080709u}) {
          for (int mode = 0; mode < 4; ++mode) {
            expectSame([&] { return threshold(src, r, mode & 1, mode & 2, t, 0xC0FFEEu); },
                       "KVT_Threshold " + std::to_string(t) + " mode " + std::to_string(mode));
          }
        }
        Obj a = host().picture(256, 256, 16, form), b = host().picture(256, 256, 16, form);
        host().setBytes(a, bytes);
        host().setBytes(b, bytes);
        g_fastPathsEnabled = true;
        inPlace(a, r, 200, -3, -255);
        g_fastPathsEnabled = false;
        inPlace(b, r, 200, -3, -255);
        g_fastPathsEnabled = true;
        EXPECT_TRUE(host().bytes(a) == host().bytes(b)) << "KVT_AdjustRGB_InPlace";
        host().release(a);
        host().release(b);
      }
      for (int32_t bits = 1; bits <= 8; ++bits) {
        expectSame([&] { return downsample(src, bits); }, "KVT_Downsample " + std::to_string(bits));
      }
    }
    for (Obj r : rects) {
      if (r != nullptr) host().release(r);
    }
    host().release(src);
  }
}

// Threshold on 24 and 32-bit rows whose channels run through every value,
// against thresholds at the ends and in the middle, every mode: each pixel
// lies below, on or above the threshold in each channel somewhere. Odd
// widths leave the last pixels of each row outside the 48-byte blocks.
TEST_F(PointKernels, ThresholdAtEveryChannelValue) {
  auto threshold = host().member<Replace>("", decl::kThreshold);
  for (int32_t depth : {24, 32}) {
    for (const int32_t width : {257, 250}) {
      const PictureOptions form = allPictureForms()[width % allPictureForms().size()];
      Obj src = host().picture(width, 3, depth, form);
      std::vector<uint8_t> bytes = host().bytes(src);
      const int32_t bpp = depth / 8;
      const size_t stride = bytes.size() / 3;
      for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < width; ++x) {
          uint8_t *p = &bytes[y * stride + static_cast<size_t>(x) * bpp];
          p[0] = static_cast<uint8_t>(x + y);
          p[1] = static_cast<uint8_t>(255 - x);
          p[2] = static_cast<uint8_t>(x * 5 + 128 * y);
          if (bpp == 4) p[3] = static_cast<uint8_t>(x * 13 + 1);  // kept where the test fails
        }
      }
      host().setBytes(src, bytes);
      Obj selection = rect(1, 1, width - 2, 1);
      for (Isa level : levels()) {
        g_kernelIsa = level;
        SCOPED_TRACE("level " + std::to_string(static_cast<int>(level)) + " depth " + std::to_string(depth) +
                     " width " + std::to_string(width));
        for (const uint32_t t : {0x000000u, 0xFFFFFFu, 0x808080u, 0x01FE7Fu, 0xFF00C3u}) {
          for (int mode = 0; mode < 4; ++mode) {
            for (Obj r : {static_cast<Obj>(nullptr), selection}) {
              expectSame([&] { return threshold(src, r, mode & 1, mode & 2, t, 0xAB123456u); },
                         "KVT_Threshold " + std::to_string(t) + " mode " + std::to_string(mode));
            }
          }
        }
      }
      host().release(selection);
      host().release(src);
    }
  }
}

// AverageRGB on rows of every channel value with weights whose quotients the
// vector kernels first estimate one too low (a channel equal to the
// centre's, 26 / 256) or one too high (the larger weights with a centre of
// 254 or 255 and channels near 40), so that both corrections are held to
// the general path.
TEST_F(PointKernels, AveragingCorrectionsAtEveryChannelValue) {
  auto average = host().member<Factors>("picture", decl::kAverageRGB);
  const double weights[] = {26.0 / 256, 52991.0 / 256, 54783.0 / 256, 59391.0 / 256};
  for (int32_t depth : {24, 32}) {
    const PictureOptions form = allPictureForms()[depth % allPictureForms().size()];
    Obj src = host().picture(256, 1, depth, form);
    std::vector<uint8_t> bytes = host().bytes(src);
    const int32_t bpp = depth / 8;
    for (int32_t x = 0; x < 256; ++x) {
      for (int32_t ch = 0; ch < bpp; ++ch) bytes[static_cast<size_t>(x) * bpp + ch] = static_cast<uint8_t>(x);
    }
    host().setBytes(src, bytes);
    for (Isa level : levels()) {
      g_kernelIsa = level;
      SCOPED_TRACE("level " + std::to_string(static_cast<int>(level)) + " depth " + std::to_string(depth));
      for (const uint32_t centre : {0x010280u, 0xFEFFFEu, 0x7F7F7Fu}) {
        for (const double w : weights) {
          expectSame([&] { return average(src, nullptr, centre, w, w, w); },
                     "KVT_AverageRGB " + std::to_string(centre) + " " + std::to_string(w));
        }
      }
    }
    host().release(src);
  }
}

// AdjustGamma on rows of every channel value (the top byte of 32-bit pixels
// set too), with centres and factors at their ends, where the upper segment
// is steepest and its products largest, against the general path.
TEST_F(PointKernels, GammaAtEveryChannelValue) {
  auto gamma = host().member<Factors>("picture", decl::kAdjustGamma);
  const uint32_t centres[] = {0x000000, 0xFFFFFF, 0xFEFEFE, 0x01FE7F, 0x808080};
  const double factors[][3] = {{0.0, 1.0, 255.0}, {1.0 / 256, 254.999, 0.5}, {255.0, 255.0, 255.0},
                               {3.7, 127.99, 1.0 / 128}, {1.0, 1.0, 1.0}};
  for (int32_t depth : {24, 32}) {
    const PictureOptions form = allPictureForms()[(depth / 8) % allPictureForms().size()];
    Obj src = host().picture(259, 2, depth, form);
    std::vector<uint8_t> bytes = host().bytes(src);
    const int32_t bpp = depth / 8;
    const size_t stride = bytes.size() / 2;
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < 259; ++x) {
        uint8_t *p = &bytes[y * stride + static_cast<size_t>(x) * bpp];
        p[0] = static_cast<uint8_t>(x);
        p[1] = static_cast<uint8_t>(255 - x);
        p[2] = static_cast<uint8_t>(x * 7 + y);
        if (bpp == 4) p[3] = static_cast<uint8_t>(x * 13 + 1);
      }
    }
    host().setBytes(src, bytes);
    Obj selection = rect(2, 1, 250, 1);
    for (Isa level : levels()) {
      g_kernelIsa = level;
      SCOPED_TRACE("level " + std::to_string(static_cast<int>(level)) + " depth " + std::to_string(depth));
      for (const uint32_t centre : centres) {
        for (const auto &f : factors) {
          for (Obj r : {static_cast<Obj>(nullptr), selection}) {
            expectSame([&] { return gamma(src, r, centre, f[0], f[1], f[2]); },
                       "KVT_AdjustGamma " + std::to_string(centre) + " " + std::to_string(f[0]) + " " +
                           std::to_string(f[1]) + " " + std::to_string(f[2]));
          }
        }
      }
    }
    host().release(selection);
    host().release(src);
  }
}

// The channel-table members on random rows at and around the widths of the
// permute kernels' blocks (16 pixels of 32 bits, 32 of 16 bits, 64 of 24
// bits; 48 of 32 bits in the 32-bit build) and their multiples, whole and through selections whose runs start
// and end inside a block, at every level and form.
TEST_F(PointKernels, ChannelTablesAroundBlockEdges) {
  auto gamma = host().member<Factors>("picture", decl::kAdjustGamma);
  auto contrast = host().member<Factors>("", decl::kAdjustContrast);
  auto average = host().member<Factors>("picture", decl::kAverageRGB);
  auto adjust = host().member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGB);
  auto inPlace = host().member<void(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGBInPlace);
  auto downsample = host().member<Obj(Obj, int32_t)>("", decl::kDownsample);
  std::mt19937 rng(20261226);
  const int32_t widths[] = {1,  2,  3,  5,  7,   15,  16,  17,  31,  32,  33,  47,  48,  49,
                            63, 64, 65, 95, 97, 127, 128, 129, 143, 144, 145, 191, 192, 193};
  for (int32_t depth : {16, 24, 32}) {
    for (const PictureOptions &form : allPictureForms()) {
      for (const int32_t w : widths) {
        const int32_t h = 3;
        Obj src = randomPicture(host(), w, h, depth, form, rng);
        const std::vector<uint8_t> bytes = host().bytes(src);
        const int32_t left = static_cast<int32_t>(rng() % w);
        Obj rects[] = {nullptr, rect(left, 1, 1 + static_cast<int32_t>(rng() % w), 1)};
        for (Isa level : levels()) {
          g_kernelIsa = level;
          SCOPED_TRACE("level " + std::to_string(static_cast<int>(level)) + " depth " + std::to_string(depth) +
                       " " + formName(form) + " width " + std::to_string(w));
          for (Obj r : rects) {
            expectSame([&] { return gamma(src, r, 0x7F3A08u, 0.3, 1.0, 2.5); }, "KVT_AdjustGamma");
            expectSame([&] { return contrast(src, r, 0x20C080u, 0.0, 3.3, 255.0); }, "KVT_AdjustContrast");
            expectSame([&] { return average(src, r, 0x01FE7Fu, 0.5, 7.5, 255.0); }, "KVT_AverageRGB");
            expectSame([&] { return adjust(src, r, -255, 37, 255); }, "KVT_AdjustRGB");
            Obj a = host().picture(w, h, depth, form), b = host().picture(w, h, depth, form);
            host().setBytes(a, bytes);
            host().setBytes(b, bytes);
            g_fastPathsEnabled = true;
            inPlace(a, r, 200, -3, -255);
            g_fastPathsEnabled = false;
            inPlace(b, r, 200, -3, -255);
            g_fastPathsEnabled = true;
            EXPECT_TRUE(host().bytes(a) == host().bytes(b)) << "KVT_AdjustRGB_InPlace";
            host().release(a);
            host().release(b);
          }
          expectSame([&] { return downsample(src, 3); }, "KVT_Downsample");
        }
        for (Obj r : rects) {
          if (r != nullptr) host().release(r);
        }
        host().release(src);
      }
    }
  }
}

}  // namespace
}  // namespace kvt::test
