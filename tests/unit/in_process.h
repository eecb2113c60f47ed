// A plugin test whose plugin is linked into the test program, so tests can
// reach internal switches (such as the fast paths) while still calling
// members through the registered declarations.
#pragma once

#include <utility>

#include "pixels/dispatch.h"
#include "support/plugin_test.h"

extern "C" void REALPluginMain(kvt::Resolver resolver);

namespace kvt::test {

class InProcessTest : public PluginTest {
 protected:
  void (*linkedPlugin())(kvt::Resolver) override { return &REALPluginMain; }
};

// An in-process test that holds fast paths to the general path: bothPaths
// runs a call with the fast paths on, then with the general path alone, and
// the switch is back on after every test.
class FastPathTest : public InProcessTest {
 protected:
  void TearDown() override {
    g_fastPathsEnabled = true;
    InProcessTest::TearDown();
  }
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
};

}  // namespace kvt::test
