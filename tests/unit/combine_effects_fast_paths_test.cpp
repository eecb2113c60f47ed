// Holds the fast paths of add, subtract, transition, difference, compare,
// crawling ants and pixelate to the general codec path: every depth, both
// picture kinds and both row orders for every input and the result, random
// pixels, selections and arguments.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "pixels/dispatch.h"
#include "pixels/loops.h"
#include "support/declarations.h"
#include "support/fast_path_cases.h"
#include "support/pictures.h"
#include "unit/in_process.h"

namespace kvt::test {
namespace {

class CombineEffectsFastPaths : public FastPathTest {
 protected:
  template <class F>
  void expectSamePictures(F f, const std::string &what) {
    auto [fast, general] = bothPaths(f);
    ASSERT_NE(fast, nullptr) << what;
    EXPECT_EQ(pixelDifferences(host(), fast, general), "") << what;
  }
  // A copy of pic (same depth, form and colour table) with `changes` random
  // bytes of its pixel memory changed.
  Obj alteredCopy(Obj pic, PictureOptions form, int changes, std::mt19937 &rng) {
    const standin::PictureInfo i = host().info(pic);
    Obj copy = host().picture(i.width, i.height, i.depth, form);
    std::vector<uint8_t> bytes = host().bytes(pic);
    for (int k = 0; k < changes; ++k) bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    host().setBytes(copy, bytes);
    if (i.depth == 8) host().setPalette(copy, host().palette(pic));
    return copy;
  }
};


TEST_F(CombineEffectsFastPaths, MatchGeneralPath) {
  std::mt19937 rng(20270301);
  auto add = host().member<Obj(Obj, Obj)>("", decl::kAdd);
  auto subtract = host().member<Obj(Obj, Obj)>("", decl::kSubtract);
  auto transition = host().member<Obj(Obj, Obj, Obj, double)>("", decl::kTransition);
  auto difference = host().member<Obj(Obj, Obj)>("picture", decl::kDifference);
  auto compare = host().member<bool(Obj, Obj, Obj)>("picture", decl::kCompare);
  auto ants = host().member<Obj(Obj, Obj, uint32_t, uint32_t, int32_t, int32_t)>("", decl::kCrawlingAnts);
  auto pixelate = host().member<Obj(Obj, Obj, int32_t)>("", decl::kPixelate);

  std::uniform_int_distribution<int32_t> size(1, 300), coord(-20, 320), antSize(1, 12), blocks(1, 40);
  std::uniform_real_distribution<double> fraction(0.0, 1.0);
  const std::vector<PictureOptions> forms = allPictureForms();
  auto someForm = [&](int32_t depth) {
    for (;;) {
      const PictureOptions &f = forms[rng() % forms.size()];
      if (formSupported(depth, f)) return f;
    }
  };
  // Mostly the round's depth, so the fast paths run; sometimes any other.
  auto partnerDepth = [&](int32_t depth) { return rng() % 4 == 0 ? anyDepth(rng) : depth; };

  for (const PictureCase &c : pictureCases(3)) {
    SCOPED_TRACE(c.name);
    const PictureOptions resultForm = forms[rng() % forms.size()];
    host().setNewPictureKind(resultForm.kind, resultForm.topDown);

    const int32_t w = size(rng), h = size(rng) / 4 + 1;
    Obj src = randomPicture(host(), w, h, c.depth, c.form, rng);
    const int32_t d1 = partnerDepth(c.depth), d2 = partnerDepth(c.depth);
    Obj second = randomPicture(host(), w, h, d1, someForm(d1), rng);
    Obj third = randomPicture(host(), w, h, d2, someForm(d2), rng);

    expectSamePictures([&] { return add(src, second); }, "KVT_Add");
    expectSamePictures([&] { return subtract(src, second); }, "KVT_Subtract");
    const double f = rng() % 5 == 0 ? double(rng() % 2) : fraction(rng);
    expectSamePictures([&] { return transition(src, second, third, f); }, "KVT_Transition");

    // Difference: a near copy of the same size (white and red), and a
    // picture of another size (the tinted margins).
    Obj nearCopy = alteredCopy(src, someForm(c.depth), static_cast<int>(rng() % 20), rng);
    expectSamePictures([&] { return difference(src, nearCopy); }, "KVT_Difference near copy");
    const int32_t d3 = partnerDepth(c.depth);
    Obj other = randomPicture(host(), size(rng), size(rng) / 4 + 1, d3, someForm(d3), rng);
    expectSamePictures([&] { return difference(src, other); }, "KVT_Difference other size");
    expectSamePictures([&] { return difference(other, src); }, "KVT_Difference other size, reversed");

    Obj r = rect(coord(rng) % (w + 1), coord(rng) % (h + 1), size(rng), size(rng) / 4 + 1);
    Obj sameCopy = alteredCopy(src, someForm(c.depth), static_cast<int>(rng() % 2), rng);
    for (Obj c : {nearCopy, sameCopy}) {
      auto [fastAnswer, generalAnswer] = bothPaths([&] { return compare(src, c, r); });
      EXPECT_EQ(fastAnswer, generalAnswer) << "KVT_Compare";
      auto [fastWhole, generalWhole] = bothPaths([&] { return compare(src, c, nullptr); });
      EXPECT_EQ(fastWhole, generalWhole) << "KVT_Compare, whole picture";
    }

    // A selection that misses the picture fails alike on both paths.
    const int32_t ant = antSize(rng), state = static_cast<int32_t>(rng() % (4 * ant)) - ant;
    const uint32_t antColour = static_cast<uint32_t>(rng()), shadowColour = static_cast<uint32_t>(rng());
    auto [fastAnts, generalAnts] = bothPaths([&] { return ants(src, r, antColour, shadowColour, ant, state); });
    EXPECT_EQ(pixelDifferences(host(), fastAnts, generalAnts), "") << "KVT_CrawlingAnts";
    const int32_t n = rng() % 8 == 0 ? 1000 : blocks(rng);
    auto [fastBlocks, generalBlocks] = bothPaths([&] { return pixelate(src, r, n); });
    EXPECT_EQ(pixelDifferences(host(), fastBlocks, generalBlocks), "") << "KVT_Pixelate " << n;
    expectSamePictures([&] { return pixelate(src, nullptr, n); }, "KVT_Pixelate, whole picture");
  }
}

// Crawling ants and pixelate at every instruction-set level the processor
// has, over widths around the SSE2 steps, selections at and across the
// picture's edges and blocks that reach past the selection.
TEST_F(CombineEffectsFastPaths, EffectsMatchGeneralPathAtEveryLevel) {
  struct RestoreLevel {
    Isa loaded = g_kernelIsa;
    ~RestoreLevel() { g_kernelIsa = loaded; }
  } restore;
  std::mt19937 rng(20270302);
  auto ants = host().member<Obj(Obj, Obj, uint32_t, uint32_t, int32_t, int32_t)>("", decl::kCrawlingAnts);
  auto pixelate = host().member<Obj(Obj, Obj, int32_t)>("", decl::kPixelate);
  static const int32_t kWidths[] = {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 33, 47};
  const std::vector<PictureOptions> forms = allPictureForms();
  for (Isa isa : levelsUpTo(restore.loaded)) {
    g_kernelIsa = isa;
    for (const PictureCase &c : pictureCases(6)) {
      SCOPED_TRACE(c.name + " " + isaName(isa));
      const PictureOptions resultForm = forms[rng() % forms.size()];
      host().setNewPictureKind(resultForm.kind, resultForm.topDown);
      const int32_t w = kWidths[rng() % std::size(kWidths)], h = static_cast<int32_t>(1 + rng() % 20);
      Obj src = randomPicture(host(), w, h, c.depth, c.form, rng);
      // Corners before, on and inside the picture; sizes to past its edge.
      const int32_t left = static_cast<int32_t>(rng() % (w + 2)) - 1, top = static_cast<int32_t>(rng() % (h + 2)) - 1;
      Obj r = c.round == 0 ? nullptr
                           : rect(left, top, static_cast<int32_t>(1 + rng() % (w + 2)), static_cast<int32_t>(1 + rng() % (h + 2)));
      const int32_t ant = static_cast<int32_t>(1 + rng() % 5), state = static_cast<int32_t>(rng() % (2 * ant));
      auto [fastAnts, generalAnts] = bothPaths([&] { return ants(src, r, 0x123456, 0xFEDCBA, ant, state); });
      ASSERT_EQ(fastAnts == nullptr, generalAnts == nullptr) << "KVT_CrawlingAnts";
      if (fastAnts != nullptr) {
        EXPECT_EQ(pixelDifferences(host(), fastAnts, generalAnts), "") << "KVT_CrawlingAnts";
      }
      for (int32_t n : {1, 2, 3, static_cast<int32_t>(1 + rng() % 9), 1000}) {
        auto [fastBlocks, generalBlocks] = bothPaths([&] { return pixelate(src, r, n); });
        ASSERT_EQ(fastBlocks == nullptr, generalBlocks == nullptr) << "KVT_Pixelate " << n;
        if (fastBlocks != nullptr) {
          EXPECT_EQ(pixelDifferences(host(), fastBlocks, generalBlocks), "") << "KVT_Pixelate " << n;
        }
      }
    }
  }
}

// Pixelate on rows wide enough for the band path's working memory to come
// from the heap, with blocks of the largest height the bands take (256) and
// one more (the block walk), tall enough for both, and selections that end
// inside a block and at the picture's edges.
TEST_F(CombineEffectsFastPaths, PixelateWideRowsAndTallBlocks) {
  std::mt19937 rng(20270305);
  auto pixelate = host().member<Obj(Obj, Obj, int32_t)>("", decl::kPixelate);
  for (int32_t depth : {16, 24, 32}) {
    Obj src = randomPicture(host(), 1101, 300, depth, PictureOptions{}, rng);
    for (int32_t n : {1, 3, 8, 256, 257}) {
      const std::string what = "depth " + std::to_string(depth) + " KVT_Pixelate " + std::to_string(n);
      expectSamePictures([&] { return pixelate(src, nullptr, n); }, what + ", whole picture");
      Obj r = rect(5, 7, 1090, 280);
      expectSamePictures([&] { return pixelate(src, r, n); }, what + ", inside");
    }
  }
}

}  // namespace
}  // namespace kvt::test
