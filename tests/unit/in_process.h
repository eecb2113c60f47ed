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
