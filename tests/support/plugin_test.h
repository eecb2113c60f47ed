// The fixture every plugin test builds on: a fresh stand-in host with a
// fresh copy of the plugin loaded, and the accounting checked at the end of
// every test (nothing left locked, no reference gained or lost).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "standin_host.h"

namespace kvt::test {

using standin::Host;
using standin::Kind;
using standin::LockBehaviour;
using standin::Obj;
using standin::PictureOptions;

// Asserts the host saw no violation, no picture is locked and the plugin
// holds exactly `held` references.
::testing::AssertionResult balanced(Host &host, int64_t held = 0);

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Override to load the plugin into a host set up differently.
  virtual Host::Options hostOptions() { return {}; }
  // Override to start a REALPluginMain linked into the program instead of
  // loading the library.
  virtual void (*linkedPlugin())(kvt::Resolver) { return nullptr; }

  Host &host() { return *host_; }

  // A KVT_Rectangle made and filled through its registered properties.
  Obj rect(int32_t left, int32_t top, int32_t width, int32_t height);
  int32_t lastError();
  std::string errorMessage(int32_t code);

  std::unique_ptr<Host> host_;
};

// Every (kind, row order) a host picture can have.
std::vector<PictureOptions> allPictureForms();
std::string formName(const PictureOptions &o);

}  // namespace kvt::test
