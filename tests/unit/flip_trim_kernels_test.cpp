// Holds the flips' row kernels and the trim's copies to the general codec
// path at every instruction-set level the processor offers (the widest,
// SSE2 alone, plain C++), each both through the caches and with streamed
// stores (the sizes from which results stream lowered to nothing): 32, 24
// and 16-bit pictures of both kinds and row orders, with and without masks,
// widths around the vector lengths and the streamed rows' alignment heads.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "pixels/dispatch.h"
#include "pixels/simd/stores.h"
#include "support/declarations.h"
#include "support/pictures.h"
#include "unit/in_process.h"

namespace kvt::test {
namespace {

class FlipTrimKernels : public FastPathTest {
 protected:
  void SetUp() override {
    FastPathTest::SetUp();
    streamed_ = simd::g_streamFrom;
  }
  void TearDown() override {
    simd::g_streamFrom = streamed_;
    FastPathTest::TearDown();
  }
  // Every level, each through the caches and streamed, with its name.
  template <class F>
  void eachLevel(F f) {
    for (Isa level : levels()) {
      for (bool stream : {false, true}) {
        g_kernelIsa = level;
        simd::g_streamFrom = stream ? simd::StreamThresholds{0, 0} : streamed_;
        f("level " + std::to_string(static_cast<int>(level)) + (stream ? " streamed" : ""));
      }
    }
    g_kernelIsa = widest();
    simd::g_streamFrom = streamed_;
  }
  // The same call with the fast paths on, then with the general path alone;
  // the two results must hold the same stored pixels, masks included.
  template <class F>
  void expectSamePaths(F f, const std::string &what) {
    auto [fast, general] = bothPaths(f);
    ASSERT_NE(fast, nullptr) << what;
    ASSERT_NE(general, nullptr) << what;
    EXPECT_EQ(pixelDifferences(host(), fast, general), "") << what;
    Obj fastMask = host().mask(fast), generalMask = host().mask(general);
    EXPECT_EQ(fastMask != nullptr, generalMask != nullptr) << what;
    if (fastMask && generalMask) {
      EXPECT_EQ(pixelDifferences(host(), fastMask, generalMask), "") << what << " (mask)";
    }
    host().release(fast);
    host().release(general);
  }
  // A random picture and the same pixels with a random mask of 8 bits or
  // of the picture's depth.
  std::pair<Obj, Obj> plainAndMasked(int32_t w, int32_t h, int32_t depth, const PictureOptions &form,
                                     std::mt19937 &rng) {
    Obj plain = randomPicture(host(), w, h, depth, form, rng);
    Obj masked = host().picture(w, h, depth, form);
    host().setBytes(masked, host().bytes(plain));
    const int32_t maskDepth = rng() & 1 ? 8 : depth;
    host().setMaskDepth(maskDepth);
    Obj mask = host().addMask(masked, maskDepth);
    Obj noise = randomPicture(host(), w, h, maskDepth, form, rng);
    host().setBytes(mask, host().bytes(noise));
    host().release(noise);
    return {plain, masked};
  }
  simd::StreamThresholds streamed_{};
};

const int32_t kWidths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 65, 100, 131};

TEST_F(FlipTrimKernels, FlipsMatchGeneralPath) {
  std::mt19937 rng(20271227);
  auto flipRotate = host().member<Obj(Obj, bool, bool, int32_t)>("", decl::kFlipRotate);
  eachLevel([&](const std::string &level) {
    for (int32_t depth : {16, 24, 32}) {
      for (const PictureOptions &form : allPictureForms()) {
        if (!formSupported(depth, form)) continue;
        host().setNewPictureKind(form.kind, (rng() & 1) != 0);
        for (int32_t w : kWidths) {
          const int32_t h = 1 + static_cast<int32_t>(rng() % 4);
          auto [plain, masked] = plainAndMasked(w, h, depth, form, rng);
          const std::string what = level + " depth " + std::to_string(depth) + " " + formName(form) + " " +
                                   std::to_string(w) + "x" + std::to_string(h);
          for (Obj pic : {plain, masked}) {
            // Mirrored columns, mirrored rows, both.
            for (int t = 1; t < 4; ++t) {
              expectSamePaths([&] { return flipRotate(pic, (t & 1) != 0, (t & 2) != 0, 0); },
                              what + (pic == masked ? " masked" : "") + " flip " + std::to_string(t));
            }
          }
          host().release(plain);
          host().release(masked);
        }
      }
    }
  });
}

// The trim's copies (streamed under Windows) with rectangles inside the
// picture, along its edges and past every side, where the frame fills in.
TEST_F(FlipTrimKernels, TrimsMatchGeneralPath) {
  std::mt19937 rng(20271228);
  auto trim = host().member<Obj(Obj, Obj, uint32_t)>("", decl::kTrim);
  eachLevel([&](const std::string &level) {
    for (int32_t depth : {16, 24, 32}) {
      for (const PictureOptions &form : allPictureForms()) {
        if (!formSupported(depth, form)) continue;
        host().setNewPictureKind(form.kind, (rng() & 1) != 0);
        for (int32_t w : kWidths) {
          const int32_t h = 1 + static_cast<int32_t>(rng() % 6);
          auto [plain, masked] = plainAndMasked(w, h, depth, form, rng);
          Obj rects[] = {nullptr, rect(1, 0, w, h), rect(-3, -1, w + 7, h + 2),
                         rect(static_cast<int32_t>(rng() % (w + 2)) - 1, static_cast<int32_t>(rng() % h),
                              1 + static_cast<int32_t>(rng() % (w + 40)), 1 + static_cast<int32_t>(rng() % 4))};
          const uint32_t frame = static_cast<uint32_t>(rng());
          const std::string what = level + " depth " + std::to_string(depth) + " " + formName(form) + " " +
                                   std::to_string(w) + "x" + std::to_string(h);
          for (Obj pic : {plain, masked}) {
            for (size_t k = 0; k < std::size(rects); ++k) {
              expectSamePaths([&] { return trim(pic, rects[k], frame); },
                              what + (pic == masked ? " masked" : "") + " rect " + std::to_string(k));
            }
          }
          host().release(plain);
          host().release(masked);
        }
      }
    }
  });
}

}  // namespace
}  // namespace kvt::test
