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
#include "support/pictures.h"
#include "unit/in_process.h"

namespace kvt::test {
namespace {

class MaskedColourKernels : public FastPathTest {
 protected:
  void SetUp() override {
    FastPathTest::SetUp();
    widest_ = g_kernelIsa;
  }
  void TearDown() override {
    g_kernelIsa = widest_;
    FastPathTest::TearDown();
  }
  std::vector<Isa> levels() const {
    std::vector<Isa> l{widest_};
    if (widest_ > Isa::kSse2) l.push_back(Isa::kSse2);
    if (widest_ > Isa::kScalar) l.push_back(Isa::kScalar);
    return l;
  }
  void expectSame(const std::function<Obj()> &call, const std::string &what) {
    auto [fast, general] = bothPaths(call);
    ASSERT_NE(fast, nullptr) << what;
    ASSERT_NE(general, nullptr) << what;
    EXPECT_EQ(pixelDifferences(host(), fast, general), "") << what;
    host().release(fast);
    host().release(general);
  }
  // A mask of the given kind: 0 a picture's own 8-bit mask, 9 an 8-bit
  // picture with its first, grey colour table, otherwise a picture of that
  // depth with random pixels (and colour table). *owner is what to release.
  Obj mask(int32_t kind, int32_t w, int32_t h, const PictureOptions &form, std::mt19937 &rng, Obj *owner) {
    if (kind == 9) {
      *owner = host().picture(w, h, 8, formSupported(8, form) ? form : PictureOptions{Kind::Packed, form.topDown});
      std::vector<uint8_t> indices = host().bytes(*owner);
      for (uint8_t &i : indices) i = static_cast<uint8_t>(rng());
      host().setBytes(*owner, indices);
      return *owner;
    }
    if (kind == 0) {
      *owner = host().picture(w, h, 24, form);
      Obj m = host().addMask(*owner, 8);
      std::vector<uint8_t> greys = host().bytes(m);
      for (uint8_t &g : greys) g = static_cast<uint8_t>(rng());
      host().setBytes(m, greys);
      return m;
    }
    const PictureOptions f = formSupported(kind, form) ? form : PictureOptions{Kind::Packed, form.topDown};
    *owner = randomPicture(host(), w, h, kind, f, rng);
    return *owner;
  }

 private:
  Isa widest_ = Isa::kScalar;
};

TEST_F(MaskedColourKernels, MatchGeneralPathAtEveryLevel) {
  std::mt19937 rng(20261226);
  auto adjust = host().member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGBWithMask);
  using Factors = Obj(Obj, Obj, uint32_t, double, double, double);
  auto contrast = host().member<Factors>("", decl::kAdjustContrastWithMask);
  auto gamma = host().member<Factors>("picture", decl::kAdjustGammaWithMask);
  auto average = host().member<Factors>("picture", decl::kAverageRGBWithMask);
  auto threshold = host().member<Obj(Obj, Obj, bool, bool, uint32_t, uint32_t)>("", decl::kThresholdWithMask);

  // Around 4, 8, 16 and 32 pixels (the vectors), 16 and 32-pixel blocks of
  // 24-bit pixels, and the 256-pixel span.
  const int32_t widths[] = {1, 2, 3, 5, 7, 9, 15, 17, 31, 33, 47, 65, 255, 257, 300};
  const int32_t maskKinds[] = {0, 9, 8, 32, 24, 16, 4, 1};
  std::uniform_int_distribution<int32_t> delta(-255, 255);
  std::uniform_real_distribution<double> factor(0.0, 4.0);

  for (Isa level : levels()) {
    g_kernelIsa = level;
    for (int32_t depth : {32, 24, 16}) {
      for (const PictureOptions &form : allPictureForms()) {
        for (int32_t w : widths) {
          const int32_t maskKind = maskKinds[rng() % std::size(maskKinds)];
          SCOPED_TRACE("level " + std::to_string(static_cast<int>(level)) + " depth " + std::to_string(depth) + " " +
                       formName(form) + " width " + std::to_string(w) + " mask " + std::to_string(maskKind));
          const int32_t h = 1 + static_cast<int32_t>(rng() % 3);
          Obj src = randomPicture(host(), w, h, depth, form, rng);
          Obj owner = nullptr;
          Obj m = mask(maskKind, w, h, form, rng, &owner);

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
          host().release(owner);
          host().release(src);
        }
      }
    }
  }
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
      Obj src = host().picture(256, 256, depth);
      std::vector<uint8_t> bytes = host().bytes(src);
      const size_t rowBytes = bytes.size() / 256;
      for (size_t y = 0; y < 256; ++y) {
        for (size_t x = 0; x < 256; ++x) {
          uint8_t *p = bytes.data() + y * rowBytes;
          if (depth == 16) {
            // The field x / 8, bit 15 set on odd columns.
            const uint32_t f = x >> 3, v = (f << 10) | (f << 5) | f | ((x & 1) << 15);
            p[2 * x] = static_cast<uint8_t>(v), p[2 * x + 1] = static_cast<uint8_t>(v >> 8);
          } else {
            const size_t k = static_cast<size_t>(depth / 8) * x;
            p[k] = p[k + 1] = p[k + 2] = static_cast<uint8_t>(x);
            if (depth == 32) p[k + 3] = static_cast<uint8_t>(255 - x);  // a top byte to keep or clear
          }
        }
      }
      host().setBytes(src, bytes);
      Obj owner = host().picture(256, 256, 24);
      Obj m = host().addMask(owner, 8);
      std::vector<uint8_t> weights = host().bytes(m);
      const size_t maskRow = weights.size() / 256;
      for (size_t y = 0; y < 256; ++y) {
        for (size_t x = 0; x < 256; ++x) weights[y * maskRow + x] = static_cast<uint8_t>(y);
      }
      host().setBytes(m, weights);

      for (int32_t d : {-255, -1, 1, 254, 255}) {
        expectSame([&] { return adjust(src, m, d, -d, d / 2); }, "KVT_AdjustRGBWithMask " + std::to_string(d));
      }
      for (double f : {0.0, 0.5, 2.0, 255.0}) {
        expectSame([&] { return contrast(src, m, 0x80407F, f, f / 2.0 + 0.1, 3.0); }, "KVT_AdjustContrastWithMask");
        expectSame([&] { return gamma(src, m, 0xFF0080, f, 0.25, 2.5); }, "KVT_AdjustGammaWithMask");
        expectSame([&] { return average(src, m, 0x00FF40, f, 255.0 - f, 7.5); }, "KVT_AverageRGBWithMask");
      }
      for (int test = 0; test < 4; ++test) {
        expectSame([&] { return threshold(src, m, test & 1, test & 2, 0x7F80FF, 0x12EDFF); }, "KVT_ThresholdWithMask");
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

}  // namespace
}  // namespace kvt::test
