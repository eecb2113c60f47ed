// Holds the fast paths of the stretch, the trim and the convolution to their
// general codec paths: every source depth, both picture kinds and both row
// orders, random pixels, sizes, masks of every depth, rectangles and
// kernels, for pictures and client pictures.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "pixels/loops.h"
#include "support/declarations.h"
#include "support/pictures.h"
#include "unit/in_process.h"

namespace kvt::test {
namespace {

constexpr const char *kClient = "KVT_ClientPicture";
const int32_t kDepths[] = {1, 2, 4, 8, 16, 24, 32};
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
  for (int32_t depth : kDepths) {
    for (const PictureOptions &form : allPictureForms()) {
      if (!formSupported(depth, form)) continue;
      for (int round = 0; round < 4; ++round) {
        const std::string what = "depth " + std::to_string(depth) + " " + formName(form) + " round " +
                                 std::to_string(round);
        SCOPED_TRACE(what);
        randomiseNewPictures(rng);
        // Now and then a long line shrunk a lot, or a result wider than
        // one run of columns.
        const int32_t w = round == 3 ? 150 + size(rng) : size(rng), h = size(rng);
        const int32_t tw = round == 3 ? 1 + size(rng) % 4 : round == 2 ? 120 + 3 * size(rng) : target(rng);
        const int32_t th = target(rng);
        Obj src = source(rng, w, h, depth, form);
        expectSame(bothPaths([&] { return stretch(src, tw, th); }), what);

        Obj cp = wrap(src);
        for (bool asPicture : {false, true}) {
          auto [fast, general] = bothPaths([&] { return stretchClient(cp, tw, th, asPicture); });
          ASSERT_EQ(fast == nullptr, general == nullptr);
          expectSame({toPicture(fast), toPicture(general)}, what + (asPicture ? " client picture" : " client buffer"));
          // And from the buffer form.
          if (fast != nullptr && !asPicture)
            expectSame(bothPaths([&, buffer = fast] { return toPicture(stretchClient(buffer, th, tw, false)); }),
                       what + " from a client buffer");
        }
      }
    }
  }
}

TEST_F(ResizeConvoluteFastPaths, Trim) {
  std::mt19937 rng(20270302);
  auto trim = host().member<Obj(Obj, Obj, uint32_t)>("", decl::kTrim);
  auto trimClient = host().member<Obj(Obj, Obj, uint32_t)>("", decl::kTrimClient);
  std::uniform_int_distribution<int32_t> size(1, 60), coord(-30, 70);
  for (int32_t depth : kDepths) {
    for (const PictureOptions &form : allPictureForms()) {
      if (!formSupported(depth, form)) continue;
      for (int round = 0; round < 4; ++round) {
        const std::string what = "depth " + std::to_string(depth) + " " + formName(form) + " round " +
                                 std::to_string(round);
        SCOPED_TRACE(what);
        randomiseNewPictures(rng);
        const int32_t w = size(rng), h = size(rng);
        Obj src = source(rng, w, h, depth, form);
        Obj r = round == 0 ? nullptr : rect(coord(rng), coord(rng), size(rng), size(rng));
        const uint32_t frame = static_cast<uint32_t>(rng());
        expectSame(bothPaths([&] { return trim(src, r, frame); }), what);
        Obj cp = wrap(src);
        expectSame(bothPaths([&] { return toPicture(trimClient(cp, r, frame)); }), what + " client picture");
      }
    }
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
  for (int32_t depth : kDepths) {
    for (const PictureOptions &form : allPictureForms()) {
      if (!formSupported(depth, form)) continue;
      for (int round = 0; round < 4; ++round) {
        const std::string what = "depth " + std::to_string(depth) + " " + formName(form) + " round " +
                                 std::to_string(round);
        SCOPED_TRACE(what);
        randomiseNewPictures(rng);
        // Rows wider than one run of the fast path now and then.
        const int32_t w = round == 3 ? 250 + size(rng) * 4 : size(rng), h = size(rng);
        Obj src = randomPicture(host(), w, h, depth, form, rng);
        Obj r = round == 0 ? nullptr : rect(coord(rng), coord(rng), size(rng) + (round == 3 ? 300 : 0), size(rng));
        Obj across = kernel(), down = kernel();
        expectSame(bothPaths([&] { return convolute(src, r, across, down); }), what);
      }
    }
  }
}

}  // namespace
}  // namespace kvt::test
