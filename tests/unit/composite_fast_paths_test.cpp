// Holds the stored loops of the composites to the general codec loop: every
// source and overlay depth, both picture kinds and both row orders for
// source, overlay, masks and result, random pixels, sizes wider than one
// span, random positions and fractions; and the client-picture composite
// with buffer-form inputs and masks, which only the plugin can make.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "classes/client_picture.h"
#include "pixels/loops.h"
#include "support/declarations.h"
#include "support/fast_path_cases.h"
#include "support/pictures.h"
#include "unit/in_process.h"

namespace kvt::test {
namespace {

constexpr const char *kClass = "KVT_ClientPicture";

using CompositeFn = Obj(Obj, Obj, double, int32_t, int32_t);
using TintFn = Obj(Obj, Obj, uint32_t, double);
using MaskedFn = Obj(Obj, Obj, Obj, int32_t, int32_t);
using ClientFn = Obj(Obj, Obj, double, int32_t, int32_t, bool);

class CompositeFastPaths : public FastPathTest {
 protected:
  void TearDown() override {
    g_failClientAllocationAt = 0;
    FastPathTest::TearDown();
  }
  // The same call with the fast paths on, then with the general loop alone;
  // the two results must hold the same stored pixels. `pixels` turns a
  // result into a host picture.
  template <class F, class P>
  void expectSamePaths(F f, P pixels, const std::string &what) {
    auto [fast, general] = bothPaths(f);
    ASSERT_NE(fast, nullptr) << what;
    ASSERT_NE(general, nullptr) << what;
    EXPECT_EQ(pixelDifferences(host(), pixels(fast), pixels(general)), "") << what;
  }
  // A buffer-form client picture with random rows and, when asked, a random
  // mask, made by the factory as an operation would.
  Obj bufferClient(int32_t w, int32_t h, int32_t depth, bool withMask, std::mt19937 &rng) {
    host().beginCall();
    Obj cp = newClientPicture(w, h, depth, withMask, false);
    host().endCall(cp);
    ClientPictureRecord &r = *clientPictureData(cp);
    for (int64_t i = 0; i < int64_t{r.rowBytes} * h; ++i) r.data[i] = static_cast<uint8_t>(rng());
    if (withMask)
      for (int64_t i = 0; i < int64_t{w} * h; ++i) r.maskData[i] = static_cast<uint8_t>(rng());
    return cp;
  }
  Obj wrap(Obj pic) {
    Obj cp = host().instance(kClass);
    host().member<void(Obj, Obj)>(kClass, decl::kConvertFromPicture)(cp, pic);
    return cp;
  }
  Obj toPicture(Obj cp) { return host().member<Obj(Obj)>(kClass, decl::kConvertToPicture)(cp); }
};

TEST_F(CompositeFastPaths, MatchGeneralPath) {
  std::mt19937 rng(20270501);
  auto composite = host().member<CompositeFn>("", decl::kComposite);
  auto tint = host().member<TintFn>("", decl::kCompositeColour);
  auto masked = host().member<MaskedFn>("", decl::kCompositeWithMask);
  auto client = host().member<ClientFn>("", decl::kCompositeClient);
  const std::vector<PictureOptions> forms = allPictureForms();
  std::uniform_int_distribution<int32_t> width(1, 300), height(1, 40);
  auto same = [](Obj o) { return o; };
  auto picked = [&](const auto &list) { return list[rng() % list.size()]; };

  for (const PictureCase &c : pictureCases(4)) {
    // Half the rounds pair the source with an overlay of its own depth.
    const int32_t overlayDepth = c.round % 2 == 0 ? c.depth : anyDepth(rng);
    PictureOptions overlayForm = picked(forms), maskForm = picked(forms);
    if (!formSupported(overlayDepth, overlayForm)) overlayForm = {Kind::Packed, false};
    const std::string what = "source " + std::to_string(c.depth) + " " + formName(c.form) + ", overlay " +
                             std::to_string(overlayDepth) + " round " + std::to_string(c.round);
    SCOPED_TRACE(what);
    const PictureOptions resultForm = picked(forms);
    host().setNewPictureKind(resultForm.kind, resultForm.topDown);

    const int32_t w = width(rng), h = height(rng);
    const int32_t ow = c.round == 3 ? width(rng) + 300 : width(rng), oh = height(rng);
    Obj src = randomPicture(host(), w, h, c.depth, c.form, rng);
    Obj over = randomPicture(host(), ow, oh, overlayDepth, overlayForm, rng);
    // The overlay's own mask, of any depth, on most rounds.
    if (c.round != 1) {
      const int32_t maskDepth = picked(std::vector<int32_t>{1, 4, 8, 16, 24, 32});
      Obj mask = host().addMask(over, maskDepth);
      std::vector<uint8_t> bytes = host().bytes(mask);
      for (uint8_t &b : bytes) b = static_cast<uint8_t>(rng());
      host().setBytes(mask, bytes);
    }
    int32_t maskArgDepth = anyDepth(rng);
    Obj maskArg = randomPicture(host(), ow, oh, maskArgDepth,
                                formSupported(maskArgDepth, maskForm) ? maskForm : PictureOptions{Kind::Packed, false},
                                rng);
    // Positions that overlap the picture, partly or wholly, from any side.
    std::uniform_int_distribution<int32_t> px(-ow + 1, w - 1), py(-oh + 1, h - 1);
    const int32_t left = px(rng), top = py(rng);
    const double fraction = picked(std::vector<double>{0.0, 1.0, 0.5, (rng() % 10000) / 9999.0});
    const uint32_t colour = static_cast<uint32_t>(rng());
    Obj r = rect(static_cast<int32_t>(rng() % (w + 20)) - 10, static_cast<int32_t>(rng() % (h + 20)) - 10,
                 width(rng), height(rng));

    expectSamePaths([&] { return composite(src, over, fraction, left, top); }, same, "KVT_Composite");
    expectSamePaths([&] { return masked(src, over, maskArg, left, top); }, same, "KVT_CompositeWithMask");
    Obj probe = onGeneralPath([&] { return tint(src, r, colour, fraction); });
    if (probe != nullptr) {  // a selection that misses fails on both paths alike
      expectSamePaths([&] { return tint(src, r, colour, fraction); }, same, "colour KVT_Composite");
    }

    Obj cp = wrap(src), ov = wrap(over);
    const bool asPicture = rng() & 1;
    auto flat = [&](Obj o) { return toPicture(o); };
    expectSamePaths([&] { return client(cp, ov, fraction, left, top, asPicture); }, flat,
                    "client KVT_Composite");
    // Buffer-form inputs, with a mask of the plugin's own on the overlay.
    if (c.depth >= 16 && overlayDepth >= 16) {
      Obj bcp = bufferClient(w, h, c.depth, false, rng);
      Obj bov = bufferClient(ow, oh, overlayDepth, c.round != 1, rng);
      expectSamePaths([&] { return client(bcp, bov, fraction, left, top, asPicture); }, flat,
                      "client KVT_Composite of buffers");
    }
  }
}

// A buffer-form overlay weighed by its own mask bytes, white transparent:
// only the pixel under the black mask byte takes the overlay's colour.
TEST_F(CompositeFastPaths, BufferOverlayMask) {
  std::mt19937 rng(1);
  auto client = host().member<ClientFn>("", decl::kCompositeClient);
  for (int32_t depth : {32, 24}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    Obj src = bufferClient(3, 2, depth, false, rng);
    Obj over = bufferClient(3, 2, depth, true, rng);
    ClientPictureRecord &s = *clientPictureData(src), &o = *clientPictureData(over);
    std::memset(s.data, 0, static_cast<size_t>(s.rowBytes) * 2);
    std::memset(o.data, 0xFF, static_cast<size_t>(o.rowBytes) * 2);
    std::memset(o.maskData, 255, 6);
    o.maskData[o.maskRowBytes + 1] = 0;  // (1, 1) opaque
    o.maskData[2] = 128;                 // (2, 0): w = 127 × 256 / 255 = 127
    for (bool fast : {true, false}) {
      g_fastPathsEnabled = fast;
      Obj out = client(src, over, 1.0, 0, 0, false);
      ASSERT_NE(out, nullptr);
      Obj pic = toPicture(out);
      EXPECT_EQ(storedPixels(host(), pic),
                (std::vector<uint32_t>{0x000000, 0x000000, 0x7E7E7E, 0x000000, 0xFFFFFF, 0x000000}))
          << (fast ? "fast" : "general");
    }
    // Over a 16-bit source the mask is ignored.
    Obj src16 = bufferClient(3, 2, 16, false, rng);
    Obj over16 = bufferClient(3, 2, 16, true, rng);
    std::memset(clientPictureData(over16)->data, 0xFF, static_cast<size_t>(clientPictureData(over16)->rowBytes) * 2);
    std::memset(clientPictureData(over16)->maskData, 255, 6);
    Obj out = client(src16, over16, 1.0, 0, 0, false);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(storedPixels(host(), toPicture(out)), std::vector<uint32_t>(6, 0x7FFF));
  }

  // A mask reported but without bytes cannot be read: the call fails.
  Obj src = bufferClient(2, 2, 32, false, rng);
  Obj over = bufferClient(2, 2, 32, false, rng);
  clientPictureData(over)->hasMask = true;
  EXPECT_EQ(client(src, over, 0.5, 0, 0, false), nullptr);
  EXPECT_EQ(host().member<int32_t()>("", decl::kGetLastError)(), 14);
}

TEST_F(CompositeFastPaths, ClientResultThatCannotBeAllocated) {
  std::mt19937 rng(2);
  auto client = host().member<ClientFn>("", decl::kCompositeClient);
  Obj src = bufferClient(4, 4, 24, false, rng);
  g_failClientAllocationAt = 1;
  EXPECT_EQ(client(src, src, 0.5, 0, 0, false), nullptr);
  EXPECT_EQ(host().member<int32_t()>("", decl::kGetLastError)(), 6);
}

}  // namespace
}  // namespace kvt::test
