// A plugin test whose plugin is linked into the test program, so tests can
// reach internal switches (such as the fast paths) while still calling
// members through the registered declarations.
#pragma once

#include "support/plugin_test.h"

extern "C" void REALPluginMain(kvt::Resolver resolver);

namespace kvt::test {

class InProcessTest : public PluginTest {
 protected:
  void (*linkedPlugin())(kvt::Resolver) override { return &REALPluginMain; }
};

}  // namespace kvt::test
