// A plugin test whose plugin is linked into the test program, so tests can
// reach internal switches (such as the fast paths) while still calling
// members through the registered declarations.
#pragma once

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pixels/dispatch.h"
#include "support/declarations.h"
#include "support/fast_path_cases.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

extern "C" void REALPluginMain(kvt::Resolver resolver);

namespace kvt::test {

class InProcessTest : public PluginTest {
 protected:
  void (*linkedPlugin())(kvt::Resolver) override { return &REALPluginMain; }
  // The string ConvertToString gives for pic (the host's string released).
  std::string pictureString(Obj pic) {
    HostString *s = host().member<HostString *(Obj)>("", decl::kPictureToString)(pic);
    EXPECT_NE(s, nullptr);
    std::string bytes = Host::text(s);
    host().release(s);
    return bytes;
  }
};

// An in-process test that holds fast paths to the general path: bothPaths
// runs a call with the fast paths on, then with the general path alone, and
// the switch is back on after every test. Tests may lower g_kernelIsa to
// each of levels() in turn: the level found at load is back after every test.
class FastPathTest : public InProcessTest {
 protected:
  void SetUp() override {
    InProcessTest::SetUp();
    widest_ = g_kernelIsa;
  }
  void TearDown() override {
    g_fastPathsEnabled = true;
    g_kernelIsa = widest_;
    InProcessTest::TearDown();
  }
  // The level found at load.
  Isa widest() const { return widest_; }
  // Every level from it down to plain C++, widest first.
  std::vector<Isa> levels() const { return levelsUpTo(widest_); }
  template <class F>
  auto bothPaths(F f) {
    g_fastPathsEnabled = true;
    auto fast = f();
    g_fastPathsEnabled = false;
    auto general = f();
    g_fastPathsEnabled = true;
    return std::make_pair(fast, general);
  }
  // f() on the general path alone; the switch is back on afterwards.
  template <class F>
  auto onGeneralPath(F f) {
    struct SwitchBackOn {
      ~SwitchBackOn() { g_fastPathsEnabled = true; }
    } switchBack;
    g_fastPathsEnabled = false;
    return f();
  }
  // A colour matrix holding m, row by row.
  Obj matrix(const double (&m)[9]) {
    Obj cm = host().instance("KVT_ColorMatrix");
    auto set = host().memberSetter<void(Obj, int32_t, int32_t, double)>("KVT_ColorMatrix", decl::kMatrixValue);
    for (int32_t k = 0; k < 9; ++k) set(cm, k / 3, k % 3, m[k]);
    return cm;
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
  // At each level, depth (32, 24, 16), picture form and width in turn: a
  // source of 1 to 3 random rows and a mask of a random kind (see mask()),
  // handed to check(src, mask), both released after it.
  template <class Widths, class Check>
  void eachMaskedCase(const Widths &widths, std::mt19937 &rng, Check check) {
    const int32_t kinds[] = {0, 9, 8, 32, 24, 16, 4, 1};
    for (Isa level : levels()) {
      g_kernelIsa = level;
      for (int32_t depth : {32, 24, 16}) {
        for (const PictureOptions &form : allPictureForms()) {
          for (int32_t w : widths) {
            const int32_t kind = kinds[rng() % std::size(kinds)];
            SCOPED_TRACE(isaName(level) + " depth " + std::to_string(depth) + " " + formName(form) + " width " +
                         std::to_string(w) + " mask " + std::to_string(kind));
            const int32_t h = 1 + static_cast<int32_t>(rng() % 3);
            Obj src = randomPicture(host(), w, h, depth, form, rng);
            Obj owner = nullptr;
            Obj m = mask(kind, w, h, form, rng, &owner);
            check(src, m);
            host().release(owner);
            host().release(src);
          }
        }
      }
    }
  }
  // A 256 × 256 picture of `depth` bits whose pixel (x, y) is the colour
  // colourOf(x, y) (0x00RRGGBB): a 16-bit pixel holds each channel's top
  // five bits, with bit 15, not a channel, set on odd columns; a 32-bit one
  // the top byte topOf(x, y), for the result to keep or clear.
  template <class ColourOf, class TopOf>
  Obj channelGrid(int32_t depth, ColourOf colourOf, TopOf topOf) {
    Obj src = host().picture(256, 256, depth);
    std::vector<uint8_t> bytes = host().bytes(src);
    const size_t rowBytes = bytes.size() / 256;
    for (uint32_t y = 0; y < 256; ++y) {
      uint8_t *p = bytes.data() + y * rowBytes;
      for (uint32_t x = 0; x < 256; ++x) {
        const uint32_t c = colourOf(x, y), r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        if (depth == 16) {
          const uint32_t v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3) | ((x & 1) << 15);
          p[2 * x] = static_cast<uint8_t>(v), p[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        } else {
          const size_t k = static_cast<size_t>(depth / 8) * x;
          p[k] = static_cast<uint8_t>(b), p[k + 1] = static_cast<uint8_t>(g), p[k + 2] = static_cast<uint8_t>(r);
          if (depth == 32) p[k + 3] = static_cast<uint8_t>(topOf(x, y));
        }
      }
    }
    host().setBytes(src, bytes);
    return src;
  }
  // A 256 × 256 8-bit mask whose rows are the weights 0 to 255: the mask of
  // the 24-bit picture *owner, which is what to release.
  Obj weightRows(Obj *owner) {
    *owner = host().picture(256, 256, 24);
    Obj m = host().addMask(*owner, 8);
    std::vector<uint8_t> weights = host().bytes(m);
    const size_t maskRow = weights.size() / 256;
    for (size_t y = 0; y < 256; ++y) {
      for (size_t x = 0; x < 256; ++x) weights[y * maskRow + x] = static_cast<uint8_t>(y);
    }
    host().setBytes(m, weights);
    return m;
  }
  // The picture call() returns on both paths: both made, their pixels and
  // their stored bytes the same.
  void expectSame(const std::function<Obj()> &call, const std::string &what) {
    auto [fast, general] = bothPaths(call);
    EXPECT_NE(fast, nullptr) << what;
    EXPECT_NE(general, nullptr) << what;
    if (fast != nullptr && general != nullptr) {
      EXPECT_EQ(pixelDifferences(host(), fast, general), "") << what;
      EXPECT_TRUE(host().bytes(fast) == host().bytes(general)) << what;
    }
    if (fast != nullptr) host().release(fast);
    if (general != nullptr) host().release(general);
  }
  // The same for a call that may give nil and reports figures as text (the
  // measuring members): equal texts, nil on both paths or equal pixels.
  void expectSame(const std::function<Obj(std::string *)> &call, const std::string &what) {
    std::string fastText, generalText;
    g_fastPathsEnabled = true;
    Obj fast = call(&fastText);
    g_fastPathsEnabled = false;
    Obj general = call(&generalText);
    g_fastPathsEnabled = true;
    EXPECT_EQ(fastText, generalText) << what;
    EXPECT_EQ(fast == nullptr, general == nullptr) << what;
    if (fast != nullptr && general != nullptr) {
      EXPECT_EQ(pixelDifferences(host(), fast, general), "") << what;
    }
    if (fast != nullptr) host().release(fast);
    if (general != nullptr) host().release(general);
  }

 private:
  Isa widest_ = Isa::kScalar;
};

}  // namespace kvt::test
