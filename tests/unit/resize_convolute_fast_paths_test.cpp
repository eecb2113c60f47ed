// Holds the fast paths of the stretch, the trim and the convolution to their
// general codec paths: every source depth, both picture kinds and both row
// orders, random pixels, sizes, masks of every depth, rectangles and
// kernels, for pictures and client pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <random>

#include "ops/effects/convolute_kernels.h"
#include "pixels/dispatch.h"
#include "pixels/loops.h"
#include "pixels/simd/stores.h"
#include "support/declarations.h"
#include "support/fast_path_cases.h"
#include "support/pictures.h"
#include "unit/in_process.h"

namespace kvt::test {
namespace {

constexpr const char *kClient = "KVT_ClientPicture";
const int32_t kMaskDepths[] = {1, 4, 8, 16, 24, 32};

class ResizeConvoluteFastPaths : public FastPathTest {
 protected:
  // Both results nil, or both with the same pixels and the same mask.
  void expectSame(std::pair<Obj, Obj> results, const std::string &what) {
    auto [fast, general] = results;
    ASSERT_EQ(fast == nullptr, general == nullptr) << what;
    if (fast == nullptr) return;
    EXPECT_EQ(pixelDifferences(host(), fast, general), "") << what;
    EXPECT_EQ(pixelDifferences(host(), host().mask(fast), host().mask(general)), "") << what << " (mask)";
  }
  PictureOptions randomForm(std::mt19937 &rng, int32_t depth) {
    const std::vector<PictureOptions> forms = allPictureForms();
    PictureOptions form = forms[rng() % forms.size()];
    if (!formSupported(depth, form)) form.kind = Kind::Packed;
    return form;
  }
  // A random picture, often with a random mask of its own.
  Obj source(std::mt19937 &rng, int32_t w, int32_t h, int32_t depth, const PictureOptions &form) {
    Obj pic = randomPicture(host(), w, h, depth, form, rng);
    if (rng() % 3 != 0) {
      const int32_t maskDepth = kMaskDepths[rng() % std::size(kMaskDepths)];
      if (formSupported(maskDepth, form)) {
        Obj mask = host().addMask(pic, maskDepth);
        std::vector<uint8_t> bytes = host().bytes(mask);
        for (uint8_t &b : bytes) b = static_cast<uint8_t>(rng());
        host().setBytes(mask, bytes);
      }
    }
    return pic;
  }
  // Results and their host-made masks in random forms and depths.
  void randomiseNewPictures(std::mt19937 &rng) {
    const PictureOptions form = randomForm(rng, 32);
    host().setNewPictureKind(form.kind, form.topDown);
    const int32_t maskDepths[] = {1, 8, 16, 24, 32};
    host().setMaskDepth(maskDepths[rng() % std::size(maskDepths)]);
  }
  Obj wrap(Obj pic) {
    Obj cp = host().instance(kClient);
    host().member<void(Obj, Obj)>(kClient, decl::kConvertFromPicture)(cp, pic);
    return cp;
  }
  Obj toPicture(Obj cp) {
    if (cp == nullptr) return nullptr;
    return host().member<Obj(Obj)>(kClient, decl::kConvertToPicture)(cp);
  }
};

TEST_F(ResizeConvoluteFastPaths, Stretch) {
  std::mt19937 rng(20270301);
  auto stretch = host().member<Obj(Obj, int32_t, int32_t)>("", decl::kStretch);
  auto stretchClient = host().member<Obj(Obj, int32_t, int32_t, bool)>("", decl::kStretchClient);
  std::uniform_int_distribution<int32_t> size(1, 40), target(1, 70);
  for (const PictureCase &c : pictureCases(4)) {
    SCOPED_TRACE(c.name);
    randomiseNewPictures(rng);
    // Now and then a long line shrunk a lot, or a result wider than
    // one run of columns.
    const int32_t w = c.round == 3 ? 150 + size(rng) : size(rng), h = size(rng);
    const int32_t tw = c.round == 3 ? 1 + size(rng) % 4 : c.round == 2 ? 120 + 3 * size(rng) : target(rng);
    const int32_t th = target(rng);
    Obj src = source(rng, w, h, c.depth, c.form);
    expectSame(bothPaths([&] { return stretch(src, tw, th); }), c.name);

    Obj cp = wrap(src);
    for (bool asPicture : {false, true}) {
      // Plain variables, not a structured binding: the lambda below captures
      // fast, which C++17 allows only for variables.
      const std::pair<Obj, Obj> results = bothPaths([&] { return stretchClient(cp, tw, th, asPicture); });
      const Obj fast = results.first, general = results.second;
      ASSERT_EQ(fast == nullptr, general == nullptr);
      expectSame({toPicture(fast), toPicture(general)}, c.name + (asPicture ? " client picture" : " client buffer"));
      // And from the buffer form.
      if (fast != nullptr && !asPicture)
        expectSame(bothPaths([&] { return toPicture(stretchClient(fast, th, tw, false)); }),
                   c.name + " from a client buffer");
    }
  }
}

// The ratios the engine's narrow kernels take (halving, integer ratios,
// 3/4, 5/4, enlarging by whole numbers, the same size) and odd lengths
// around them, at every kernel level the processor has, every source depth
// and form, with and without masks: each must give the general path's
// bytes.
TEST_F(ResizeConvoluteFastPaths, StretchRatiosAtEveryKernelLevel) {
  std::mt19937 rng(20270304);
  auto stretch = host().member<Obj(Obj, int32_t, int32_t)>("", decl::kStretch);
  struct Case {
    int32_t w, h, tw, th;
  };
  const Case cases[] = {
      {34, 18, 17, 9},  {66, 6, 33, 3},   {30, 30, 15, 10},  {2, 2, 1, 1},    {4, 1, 2, 1},    {45, 9, 15, 3},
      {20, 16, 15, 12}, {16, 20, 20, 25}, {12, 8, 15, 10},   {7, 5, 14, 15},  {3, 2, 9, 6},    {17, 5, 17, 5},
      {33, 15, 66, 30}, {5, 7, 1, 1},     {40, 32, 30, 24},  {64, 4, 16, 1},  {1, 1, 7, 3},    {15, 17, 5, 17},
      {24, 3, 18, 2},   {21, 7, 28, 35},  {100, 2, 35, 2},   {19, 3, 38, 6},  {8, 40, 8, 10},  {2, 7, 3, 2},
      {70, 12, 35, 6},  {200, 4, 100, 2}, {6, 6, 3, 3},      {14, 2, 7, 1},   {38, 4, 19, 2},  {12, 4, 6, 2},
  };
  for (const PictureCase &pc : pictureCases(1)) {
    for (const Case &c : cases) {
      randomiseNewPictures(rng);
      Obj src = source(rng, c.w, c.h, pc.depth, pc.form);
      for (Isa level : levels()) {
        const std::string what = pc.name + " " + std::to_string(c.w) + "x" + std::to_string(c.h) + " to " +
                                 std::to_string(c.tw) + "x" + std::to_string(c.th) + " level " +
                                 std::to_string(static_cast<int>(level));
        SCOPED_TRACE(what);
        g_kernelIsa = level;
        expectSame(bothPaths([&] { return stretch(src, c.tw, c.th); }), what);
        g_kernelIsa = widest();
      }
    }
  }
}

// A source row of millions of pixels would need a workspace beyond the
// engine's bound: the general path does the work, with the same bytes.
TEST_F(ResizeConvoluteFastPaths, StretchOfAVeryLongRow) {
  std::mt19937 rng(20270305);
  auto stretch = host().member<Obj(Obj, int32_t, int32_t)>("", decl::kStretch);
  Obj src = randomPicture(host(), 17000000, 1, 1, PictureOptions{}, rng);
  expectSame(bothPaths([&] { return stretch(src, 600, 2); }), "17000000 x 1 at 1 bit to 600 x 2");
}

TEST_F(ResizeConvoluteFastPaths, Trim) {
  std::mt19937 rng(20270302);
  auto trim = host().member<Obj(Obj, Obj, uint32_t)>("", decl::kTrim);
  auto trimClient = host().member<Obj(Obj, Obj, uint32_t)>("", decl::kTrimClient);
  std::uniform_int_distribution<int32_t> size(1, 60), coord(-30, 70);
  for (const PictureCase &c : pictureCases(4)) {
    SCOPED_TRACE(c.name);
    randomiseNewPictures(rng);
    const int32_t w = size(rng), h = size(rng);
    Obj src = source(rng, w, h, c.depth, c.form);
    Obj r = c.round == 0 ? nullptr : rect(coord(rng), coord(rng), size(rng), size(rng));
    const uint32_t frame = static_cast<uint32_t>(rng());
    expectSame(bothPaths([&] { return trim(src, r, frame); }), c.name);
    Obj cp = wrap(src);
    expectSame(bothPaths([&] { return toPicture(trimClient(cp, r, frame)); }), c.name + " client picture");
  }
}

TEST_F(ResizeConvoluteFastPaths, Convolute) {
  std::mt19937 rng(20270303);
  auto convolute = host().member<Obj(Obj, Obj, Obj, Obj)>("", decl::kConvolute);
  auto setCoefficients = host().member<void(Obj, Obj)>("KVT_Convolution", decl::kSetCoefficients);
  std::uniform_int_distribution<int32_t> size(1, 45), coord(-10, 50), coefficient(-30, 60);
  auto kernel = [&]() -> Obj {
    switch (rng() % 8) {
      case 0: return nullptr;
      case 1: return host().instance("KVT_Convolution");  // never loaded
      default: break;
    }
    const int32_t n = 1 + 2 * static_cast<int32_t>(rng() % 11);
    std::vector<int32_t> c(static_cast<size_t>(n));
    const uint32_t kind = rng() % 6;
    // 0: huge coefficients; 2: too large for 16 bits, small enough for 32-bit sums.
    std::uniform_int_distribution<int32_t> large(-100000, 100000);
    for (int32_t &v : c) v = kind == 0 ? static_cast<int32_t>(rng()) : kind == 2 ? large(rng) : coefficient(rng);
    if (kind == 1) {  // coefficients summing to 0
      int64_t sum = 0;
      for (size_t i = 1; i < c.size(); ++i) sum += c[i];
      c[0] = static_cast<int32_t>(-sum);
    }
    Obj k = host().instance("KVT_Convolution");
    setCoefficients(k, host().intArray(c));
    return k;
  };
  for (const PictureCase &c : pictureCases(4)) {
    SCOPED_TRACE(c.name);
    randomiseNewPictures(rng);
    // Rows wider than one run of the fast path now and then.
    const int32_t w = c.round == 3 ? 250 + size(rng) * 4 : size(rng), h = size(rng);
    Obj src = randomPicture(host(), w, h, c.depth, c.form, rng);
    Obj r = c.round == 0 ? nullptr : rect(coord(rng), coord(rng), size(rng) + (c.round == 3 ? 300 : 0), size(rng));
    Obj across = kernel(), down = kernel();
    expectSame(bothPaths([&] { return convolute(src, r, across, down); }), c.name);
  }
}

// The vector passes at every instruction-set level the processor has, with
// plain and with streaming stores, held to the general path over the
// kernels that choose between their forms
// (16-bit sums, 32-bit sums from pairs of taps, coefficients beyond 16 bits,
// sums beyond 32 bits, divisors of 0 and below), every width up to past two
// vector blocks and selections touching each edge.
TEST_F(ResizeConvoluteFastPaths, ConvoluteVectorKernels) {
  std::mt19937 rng(20270304);
  auto convolute = host().member<Obj(Obj, Obj, Obj, Obj)>("", decl::kConvolute);
  auto setCoefficients = host().member<void(Obj, Obj)>("KVT_Convolution", decl::kSetCoefficients);
  const std::vector<std::vector<int32_t>> kernels = {
      {1, 2, 1},
      {1, 6, 15, 20, 15, 6, 1},
      {1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1},
      {-1, 3, -1},                      // sharpening: sums below 0 and above 255 × S
      {-1, 0, 1},                       // S = 0
      {-1, -2, -1},                     // S < 0
      {3, -7, 11, 2, 5},                // not symmetric
      {1, 2, 3},                        // not symmetric, no coefficient below 0
      {1, 1, 1, 1, 1, 1, 1, 1, 1},      // longer than the byte kernels take
      {100, 50, 100},                   // symmetric, 32-bit sums
      {7},
      {0},
      {30, 31, 33, 2, 40},              // 255 × magnitudes just above 2^15: 32-bit sums
      {300, -200, 500, 1000, 7, 1, 9},  // 32-bit sums
      {32767, -32768, 32767},           // the 16-bit limits
      {100000, 1, 100000},              // beyond 16 bits, sums within 32
      {INT32_MAX, INT32_MAX, 5},        // sums beyond 32 bits
      {-8421504, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8421504},
  };
  std::vector<Obj> k;
  for (const std::vector<int32_t> &c : kernels) {
    k.push_back(host().instance("KVT_Convolution"));
    setCoefficients(k.back(), host().intArray(c));
  }
  k.push_back(host().instance("KVT_Convolution"));  // never loaded
  k.push_back(nullptr);
  const int32_t widths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 31, 33, 40, 47, 65};
  const int32_t depths[] = {16, 24, 32};
  std::vector<Isa> vectorLevels;
  for (Isa level : levels()) {
    if (level >= Isa::kSse2) vectorLevels.push_back(level);
  }
  // The threshold put back however the test ends, a failed assertion too.
  struct RestoreThreshold {
    simd::StreamThresholds saved = simd::g_streamFrom;
    ~RestoreThreshold() { simd::g_streamFrom = saved; }
  } restore;
  const int64_t streamed = restore.saved.copies;
  const std::vector<PictureOptions> forms = allPictureForms();
  for (Isa level : vectorLevels) {
    for (int64_t streamFrom : {streamed, int64_t{0}}) {
      g_kernelIsa = level;
      simd::g_streamFrom.copies = streamFrom;
      for (int32_t depth : depths) {
        for (int32_t w : widths) {
          for (size_t i = 0; i < k.size(); ++i) {
            const int32_t h = 1 + static_cast<int32_t>(rng() % 9);
            const PictureOptions form = forms[rng() % forms.size()];
            host().setNewPictureKind(form.kind, form.topDown);
            Obj src = randomPicture(host(), w, h, depth, form, rng);
            Obj across = k[i], down = k[(i * 7 + 3) % k.size()];
            // The whole picture; a run from the second column to the last;
            // the first column alone; a rectangle reaching past the right
            // and bottom edges; one inside, with neighbours on every side.
            const std::array<int32_t, 4> areas[] = {{0, 0, w, h},
                                                    {1, 0, w - 1, h},
                                                    {0, 1, 1, h},
                                                    {w / 2, h / 2, w, h},
                                                    {w / 3, 1, std::max(1, w - w / 3 - 1), std::max(1, h - 2)}};
            for (size_t r = 0; r < std::size(areas); ++r) {
              const auto [left, top, aw, ah] = areas[r];
              const bool empty = left > std::min(w - 1, left + aw - 1) || top > std::min(h - 1, top + ah - 1);
              Obj area = r == 0 ? nullptr : rect(left, top, aw, ah);
              const std::string what = "level " + std::to_string(static_cast<int>(level)) +
                                       (streamFrom == 0 ? " streamed" : "") + " depth " + std::to_string(depth) +
                                       " width " + std::to_string(w) + " kernel " + std::to_string(i) + " rect " +
                                       std::to_string(r);
              const std::pair<Obj, Obj> results = bothPaths([&] { return convolute(src, area, across, down); });
              expectSame(results, what);
              EXPECT_EQ(lastError(), empty ? 38 : 0) << what;
              // Released as they go: the host checks every live picture after each call.
              for (Obj o : {results.first, results.second, area}) {
                if (o != nullptr) host().release(o);
              }
            }
            host().release(src);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kvt::test
