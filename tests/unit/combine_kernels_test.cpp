// Holds the combine family's SIMD kernels to the general codec path at
// every instruction-set level the processor offers (the scalar stored loops
// too), on same-format 32, 24 and 16-bit pictures of both kinds and row
// orders: widths around the kernels' block sizes and the span length, so
// every tail runs; pixels either random or only 0 and 255, which puts the
// largest numbers in every lane; overlays at every kind of placement
// (clipped on each side, inside, covering), overlay masks and mask arguments
// of every depth, and the fractions at both ends.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "classes/client_picture.h"
#include "pixels/simd/stores.h"
#include "pixels/dispatch.h"
#include "support/declarations.h"
#include "support/fast_path_cases.h"
#include "support/pictures.h"
#include "unit/in_process.h"

namespace kvt::test {
namespace {

constexpr const char *kClass = "KVT_ClientPicture";
constexpr int32_t kWidths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 49, 65, 255, 257, 300};

class CombineKernels : public FastPathTest {
 protected:
  static std::string levelName(Isa isa) {
    return isa == Isa::kScalar ? "scalar" : isaName(isa);
  }
  // The call at each level with the fast paths on, against the general path.
  template <class F, class P>
  void expectSameAtEveryLevel(F f, P pixels, const std::string &what) {
    Obj general = onGeneralPath(f);
    ASSERT_NE(general, nullptr) << what;
    for (Isa isa : levels()) {
      g_kernelIsa = isa;
      Obj fast = f();
      ASSERT_NE(fast, nullptr) << what << " " << levelName(isa);
      EXPECT_EQ(pixelDifferences(host(), pixels(fast), pixels(general)), "") << what << " " << levelName(isa);
    }
    g_kernelIsa = widest();
  }
  template <class F>
  void expectSameAnswerAtEveryLevel(F f, const std::string &what) {
    const bool general = onGeneralPath(f);
    for (Isa isa : levels()) {
      g_kernelIsa = isa;
      EXPECT_EQ(f(), general) << what << " " << levelName(isa);
    }
    g_kernelIsa = widest();
  }
  // Random pixel bytes, or bytes of 0 and 255 only.
  Obj picture(int32_t w, int32_t h, int32_t depth, PictureOptions form, bool extremes, std::mt19937 &rng) {
    Obj pic = randomPicture(host(), w, h, depth, form, rng);
    if (extremes) {
      std::vector<uint8_t> bytes = host().bytes(pic);
      for (uint8_t &b : bytes) b = (rng() & 1) ? 0xFF : 0x00;
      host().setBytes(pic, bytes);
    }
    return pic;
  }
  Obj wrap(Obj pic) {
    Obj cp = host().instance(kClass);
    host().member<void(Obj, Obj)>(kClass, decl::kConvertFromPicture)(cp, pic);
    return cp;
  }
  Obj toPicture(Obj cp) { return host().member<Obj(Obj)>(kClass, decl::kConvertToPicture)(cp); }

};

// Add, subtract, transition, difference and compare: pictures of one size;
// and the copy under the crawling ants.
TEST_F(CombineKernels, PicturesOfOneSize) {
  std::mt19937 rng(20261225);
  auto add = host().member<Obj(Obj, Obj)>("", decl::kAdd);
  auto subtract = host().member<Obj(Obj, Obj)>("", decl::kSubtract);
  auto transition = host().member<Obj(Obj, Obj, Obj, double)>("", decl::kTransition);
  auto difference = host().member<Obj(Obj, Obj)>("picture", decl::kDifference);
  auto compare = host().member<bool(Obj, Obj, Obj)>("picture", decl::kCompare);
  auto ants = host().member<Obj(Obj, Obj, uint32_t, uint32_t, int32_t, int32_t)>("", decl::kCrawlingAnts);
  const std::vector<PictureOptions> forms = allPictureForms();
  auto same = [](Obj o) { return o; };

  for (int32_t depth : {32, 24, 16}) {
    for (int32_t w : kWidths) {
      const std::string what = "depth " + std::to_string(depth) + " width " + std::to_string(w);
      SCOPED_TRACE(what);
      const bool extremes = rng() % 3 == 0;
      const int32_t h = 1 + static_cast<int32_t>(rng() % 4);
      const PictureOptions resultForm = forms[rng() % forms.size()];
      host().setNewPictureKind(resultForm.kind, resultForm.topDown);
      Obj s = picture(w, h, depth, forms[rng() % forms.size()], extremes, rng);
      Obj a = picture(w, h, depth, forms[rng() % forms.size()], extremes, rng);
      Obj b = picture(w, h, depth, forms[rng() % forms.size()], extremes, rng);

      expectSameAtEveryLevel([&] { return add(s, a); }, same, "KVT_Add");
      expectSameAtEveryLevel([&] { return subtract(s, a); }, same, "KVT_Subtract");
      expectSameAtEveryLevel([&] { return ants(a, nullptr, 0x102030, 0xFFEEDD, 2, 3); }, same, "KVT_CrawlingAnts");
      for (double f : {0.0, 1.0, 0.5, 0.3, (rng() % 10000) / 9999.0})
        expectSameAtEveryLevel([&] { return transition(s, a, b, f); }, same, "KVT_Transition " + std::to_string(f));

      // A copy whose pixels differ at a few places, some of them only in
      // bits the codec does not read (a 32-bit top byte, a 16-bit bit 15).
      std::vector<uint8_t> bytes = host().bytes(s);
      const int32_t bpp = depth / 8;
      Obj copy = host().picture(w, h, depth, forms[rng() % forms.size()]);
      const standin::PictureInfo info = host().info(s);
      for (int k = 0; k < 3; ++k) {
        const int32_t x = static_cast<int32_t>(rng() % w), y = static_cast<int32_t>(rng() % h);
        const size_t at = static_cast<size_t>(y) * info.rowBytes + static_cast<size_t>(x) * bpp;
        if (depth == 32) bytes[at + 3] ^= 0x40;
        if (depth == 16) bytes[at + 1] ^= 0x80;
      }
      host().setBytes(copy, bytes);
      expectSameAtEveryLevel([&] { return difference(s, copy); }, same, "KVT_Difference, unread bits");
      // Two pictures of 0 and 255 bytes agree at about one pixel in eight.
      Obj s2 = picture(w, h, depth, forms[rng() % forms.size()], true, rng);
      Obj a2 = picture(w, h, depth, forms[rng() % forms.size()], true, rng);
      expectSameAtEveryLevel([&] { return difference(s2, a2); }, same, "KVT_Difference, pictures of 0 and 255");
      expectSameAnswerAtEveryLevel([&] { return compare(s, copy, nullptr); }, "KVT_Compare, unread bits");
      // One channel byte changed, in a low bit or in its top bit: the last
      // pixel, then any pixel.
      for (const uint8_t bit : {0x08, 0x80})
      for (bool last : {true, false}) {
        std::vector<uint8_t> changed = bytes;
        const int32_t x = last ? w - 1 : static_cast<int32_t>(rng() % w);
        const int32_t y = last ? h - 1 : static_cast<int32_t>(rng() % h);
        const size_t at = static_cast<size_t>(y) * info.rowBytes + static_cast<size_t>(x) * bpp;
        changed[at + rng() % (depth == 16 ? 1 : 3)] ^= bit;
        host().setBytes(copy, changed);
        expectSameAtEveryLevel([&] { return difference(s, copy); }, same, "KVT_Difference, one change");
        expectSameAnswerAtEveryLevel([&] { return compare(s, copy, nullptr); }, "KVT_Compare, one change");
        Obj r = rect(static_cast<int32_t>(rng() % w), 0, static_cast<int32_t>(rng() % (w + 1)), h);
        expectSameAnswerAtEveryLevel([&] { return compare(s, copy, r); }, "KVT_Compare, selection");
      }
      // The last pixel in memory, where every kernel's tail ends: its last
      // colour bit changed differs at every level; only its unread bits
      // changed (a 32-bit top byte, a 16-bit bit 15) agrees.
      const size_t last = static_cast<size_t>(h - 1) * info.rowBytes + static_cast<size_t>(w - 1) * bpp;
      struct Change {
        size_t at;
        uint8_t bits;
        bool same;
      };
      std::vector<Change> changes{{last + (depth == 16 ? 1 : 2), uint8_t(depth == 16 ? 0x40 : 0x80), false}};
      if (depth == 32) changes.push_back({last + 3, 0xFF, true});
      if (depth == 16) changes.push_back({last + 1, 0x80, true});
      for (const Change &c : changes) {
        std::vector<uint8_t> changed = host().bytes(s);
        changed[c.at] ^= c.bits;
        host().setBytes(copy, changed);
        for (Isa isa : levels()) {
          g_kernelIsa = isa;
          EXPECT_EQ(compare(s, copy, nullptr), c.same) << "KVT_Compare, last pixel, " << levelName(isa);
        }
        g_kernelIsa = widest();
      }
    }
  }
}

// Compare of a selection starting at each pixel of a row's first 64 bytes
// (where kernels that align their loads begin with a part block), a change
// in the last colour bit of each pixel near its start: seen at every level
// exactly where it is selected.
TEST_F(CombineKernels, CompareFromEveryStart) {
  std::mt19937 rng(20261228);
  auto compare = host().member<bool(Obj, Obj, Obj)>("picture", decl::kCompare);
  for (int32_t depth : {32, 24, 16}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    const int32_t w = 100, bpp = depth / 8;
    Obj s = picture(w, 2, depth, {}, false, rng);
    Obj copy = host().picture(w, 2, depth);
    const std::vector<uint8_t> bytes = host().bytes(s);
    for (int32_t x = 0; x < 72 / bpp; ++x) {
      std::vector<uint8_t> changed = bytes;
      changed[static_cast<size_t>(x) * bpp + (depth == 16 ? 1 : 2)] ^= depth == 16 ? 0x40 : 0x80;
      host().setBytes(copy, changed);
      for (int32_t left = 0; left < 64 / bpp + 1; ++left) {
        Obj r = rect(left, 0, w - left, 2);
        for (Isa isa : levels()) {
          g_kernelIsa = isa;
          EXPECT_EQ(compare(s, copy, r), x < left) << "change at " << x << ", from " << left << ", " << levelName(isa);
        }
        g_kernelIsa = widest();
      }
    }
  }
}

// Add and subtract whose three pictures' rows lie end to end in one
// direction go as one run over the whole picture: every picture form and row
// order alike for all three, widths whose rows have no padding (and some that
// do, which go row by row), through the cache and streamed (the threshold
// lowered to nothing), where one run's head, middle and tail must match the
// rows' bytes.
TEST_F(CombineKernels, AddSubtractRowsEndToEnd) {
  struct RestoreThreshold {
    simd::StreamThresholds saved = simd::g_streamFrom;
    ~RestoreThreshold() { simd::g_streamFrom = saved; }
  } restore;
  std::mt19937 rng(20261230);
  auto add = host().member<Obj(Obj, Obj)>("", decl::kAdd);
  auto subtract = host().member<Obj(Obj, Obj)>("", decl::kSubtract);
  auto same = [](Obj o) { return o; };
  for (int64_t from : {restore.saved.pointwise, int64_t{0}}) {
    simd::g_streamFrom.pointwise = from;
    for (const PictureOptions &form : allPictureForms()) {
      host().setNewPictureKind(form.kind, form.topDown);
      for (int32_t depth : {32, 24, 16}) {
        for (int32_t w : {4, 8, 17, 24, 40, 64, 300}) {
          SCOPED_TRACE("depth " + std::to_string(depth) + " width " + std::to_string(w) + (from == 0 ? " streamed" : ""));
          const int32_t h = 3 + static_cast<int32_t>(rng() % 5);
          Obj s = picture(w, h, depth, form, false, rng);
          Obj a = picture(w, h, depth, form, rng() % 2 == 0, rng);
          expectSameAtEveryLevel([&] { return add(s, a); }, same, "KVT_Add");
          expectSameAtEveryLevel([&] { return subtract(s, a); }, same, "KVT_Subtract");
        }
      }
    }
  }
}

// Calls that read and write more than the streaming threshold stream their
// results past the cache (add, subtract, transition, the difference map,
// the colour and overlay composites, the copy under the crawling ants):
// the thresholds lowered to 4 MB, pictures of just over 4 MB, of widths
// whose rows start at every 4-byte step modulo 16 and end in a tail, and
// for the ants also 24-bit rows that lie end to end (copied as one run).
TEST_F(CombineKernels, StreamedResults) {
  struct RestoreThreshold {
    simd::StreamThresholds saved = simd::g_streamFrom;
    ~RestoreThreshold() { simd::g_streamFrom = saved; }
  } restore;
  simd::g_streamFrom.pointwise = int64_t{4} << 20;
  simd::g_streamFrom.copies = int64_t{4} << 20;
  std::mt19937 rng(20261227);
  auto add = host().member<Obj(Obj, Obj)>("", decl::kAdd);
  auto subtract = host().member<Obj(Obj, Obj)>("", decl::kSubtract);
  auto difference = host().member<Obj(Obj, Obj)>("picture", decl::kDifference);
  auto tint = host().member<Obj(Obj, Obj, uint32_t, double)>("", decl::kCompositeColour);
  auto transition = host().member<Obj(Obj, Obj, Obj, double)>("", decl::kTransition);
  auto ants = host().member<Obj(Obj, Obj, uint32_t, uint32_t, int32_t, int32_t)>("", decl::kCrawlingAnts);
  auto composite = host().member<Obj(Obj, Obj, double, int32_t, int32_t)>("", decl::kComposite);
  auto same = [](Obj o) { return o; };
  for (int32_t depth : {32, 24, 16}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    const int32_t w = depth == 32 ? 1031 : 1030, h = (4 << 20) / (w * depth / 8) + 8;
    Obj s = picture(w, h, depth, {}, false, rng);
    Obj a = picture(w, h, depth, {Kind::Section, true}, false, rng);
    // A near copy for the difference map, which is 32-bit whatever the depth.
    std::vector<uint8_t> bytes = host().bytes(s);
    for (int k = 0; k < 1000; ++k) bytes[rng() % bytes.size()] ^= 1;
    Obj copy = host().picture(w, h, depth);
    host().setBytes(copy, bytes);
    expectSameAtEveryLevel([&] { return add(s, a); }, same, "KVT_Add");
    expectSameAtEveryLevel([&] { return subtract(s, a); }, same, "KVT_Subtract");
    expectSameAtEveryLevel([&] { return difference(s, copy); }, same, "KVT_Difference");
    for (double f : {0.3, 1.0})
      expectSameAtEveryLevel([&] { return transition(s, a, copy, f); }, same, "KVT_Transition " + std::to_string(f));
    Obj r = rect(3, 1, w - 5, h - 2);
    expectSameAtEveryLevel([&] { return tint(s, r, 0x123456, 0.3); }, same, "colour KVT_Composite");
    expectSameAtEveryLevel([&] { return tint(s, nullptr, 0xFFFFFF, 1.0); }, same, "colour KVT_Composite, whole");
    expectSameAtEveryLevel([&] { return ants(a, r, 0x102030, 0xFFEEDD, 3, 1); }, same, "KVT_CrawlingAnts");
    if (depth == 24) {
      Obj whole = picture(w + 2, h, depth, {}, false, rng);
      expectSameAtEveryLevel([&] { return ants(whole, r, 0x102030, 0xFFEEDD, 3, 1); }, same, "KVT_CrawlingAnts, one run");
      host().release(whole);
    }
    expectSameAtEveryLevel([&] { return composite(s, a, 0.3, 0, 0); }, same, "KVT_Composite, covering");
    expectSameAtEveryLevel([&] { return composite(s, a, 0.7, 3, -1); }, same, "KVT_Composite, shifted");
  }
}

// The composites: an overlay placed anywhere over the picture.
TEST_F(CombineKernels, Composites) {
  std::mt19937 rng(20261226);
  auto composite = host().member<Obj(Obj, Obj, double, int32_t, int32_t)>("", decl::kComposite);
  auto tint = host().member<Obj(Obj, Obj, uint32_t, double)>("", decl::kCompositeColour);
  auto masked = host().member<Obj(Obj, Obj, Obj, int32_t, int32_t)>("", decl::kCompositeWithMask);
  auto client = host().member<Obj(Obj, Obj, double, int32_t, int32_t, bool)>("", decl::kCompositeClient);
  const std::vector<PictureOptions> forms = allPictureForms();
  auto same = [](Obj o) { return o; };
  auto flat = [&](Obj o) { return toPicture(o); };

  for (int32_t depth : {32, 24, 16}) {
    for (int32_t w : kWidths) {
      const std::string what = "depth " + std::to_string(depth) + " width " + std::to_string(w);
      SCOPED_TRACE(what);
      const bool extremes = rng() % 3 == 0;
      const int32_t h = 1 + static_cast<int32_t>(rng() % 4);
      const PictureOptions resultForm = forms[rng() % forms.size()];
      host().setNewPictureKind(resultForm.kind, resultForm.topDown);
      Obj s = picture(w, h, depth, forms[rng() % forms.size()], extremes, rng);
      // An overlay as wide as the picture, narrower, or wider, with its own
      // mask of some depth on most widths.
      const int32_t ow = std::max<int32_t>(1, w + static_cast<int32_t>(rng() % 5) - 2 + (rng() % 3 == 0 ? 20 : 0));
      const int32_t oh = 1 + static_cast<int32_t>(rng() % 4);
      Obj o = picture(ow, oh, depth, forms[rng() % forms.size()], extremes, rng);
      if (rng() % 4 != 0) {
        Obj mask = host().addMask(o, std::vector<int32_t>{8, 16, 24, 32}[rng() % 4]);
        std::vector<uint8_t> bytes = host().bytes(mask);
        for (uint8_t &b : bytes) b = rng() % 3 == 0 ? static_cast<uint8_t>(rng()) : (rng() & 1 ? 0xFF : 0x00);
        host().setBytes(mask, bytes);
      }
      const int32_t maskDepth = std::vector<int32_t>{8, 16, 24, 32}[rng() % 4];
      Obj maskArg = picture(ow, oh, maskDepth, {}, extremes, rng);
      // Placements: at the origin, clipped left and top, clipped right and
      // bottom, and a random one that overlaps.
      const std::vector<std::pair<int32_t, int32_t>> places{
          {0, 0}, {-static_cast<int32_t>(rng() % ow), -static_cast<int32_t>(rng() % oh)},
          {static_cast<int32_t>(rng() % w), static_cast<int32_t>(rng() % h)},
          {static_cast<int32_t>(rng() % (w + ow - 1)) - ow + 1, static_cast<int32_t>(rng() % (h + oh - 1)) - oh + 1}};
      for (const auto &place : places) {
        const int32_t left = place.first, top = place.second;
        const double f = std::vector<double>{0.0, 1.0, 0.5, (rng() % 10000) / 9999.0}[rng() % 4];
        const std::string at = " at " + std::to_string(left) + "," + std::to_string(top) + " f " + std::to_string(f);
        expectSameAtEveryLevel([&] { return composite(s, o, f, left, top); }, same, "KVT_Composite" + at);
        expectSameAtEveryLevel([&] { return masked(s, o, maskArg, left, top); }, same, "KVT_CompositeWithMask" + at);
        Obj cs = wrap(s), co = wrap(o);
        expectSameAtEveryLevel([&] { return client(cs, co, f, left, top, false); }, flat, "client KVT_Composite" + at);
        Obj r = rect(left, top, ow, oh);
        const uint32_t colour = static_cast<uint32_t>(rng());
        expectSameAtEveryLevel([&] { return tint(s, r, colour, f); }, same, "colour KVT_Composite" + at);
      }
    }
  }
}

}  // namespace
}  // namespace kvt::test
