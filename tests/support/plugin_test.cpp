#include "support/plugin_test.h"

#include "shell/abi.h"
#include "support/declarations.h"

namespace kvt::test {

::testing::AssertionResult balanced(Host &host, int64_t held) {
  // Problems are gathered, not returned at the first, so one message shows violations, locks and
  // references together.
  std::string problems;
  for (const std::string &v : host.violations()) problems += "\n  " + v;
  if (host.lockedPictures() != 0) problems += "\n  " + std::to_string(host.lockedPictures()) + " picture(s) locked";
  if (host.pluginReferences() != held)
    problems += "\n  plugin holds " + std::to_string(host.pluginReferences()) + " reference(s), expected " +
                std::to_string(held);
  if (problems.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "host accounting:" << problems;
}

void PluginTest::SetUp() {
  host_ = std::make_unique<Host>(hostOptions());
  if (auto *main = linkedPlugin()) {
    host_->start(main);
  } else {
    host_->load();
  }
}

void PluginTest::TearDown() {
  // gtest calls TearDown even after a failed SetUp, so host_ may still be null.
  if (!host_) return;
  host_->destroyInstances();
  EXPECT_TRUE(balanced(*host_));
  host_.reset();
}

Obj PluginTest::rect(int32_t left, int32_t top, int32_t width, int32_t height) {
  Obj r = host().instance("KVT_Rectangle");
  host().set<int32_t>(r, "KVT_Rectangle", "left", left);
  host().set<int32_t>(r, "KVT_Rectangle", "top", top);
  host().set<int32_t>(r, "KVT_Rectangle", "width", width);
  host().set<int32_t>(r, "KVT_Rectangle", "height", height);
  return r;
}

int32_t PluginTest::lastError() {
  return host().member<int32_t()>("", decl::kGetLastError)();
}

std::string PluginTest::errorMessage(int32_t code) {
  HostString *s = host().member<HostString *(int32_t)>("", "KVT_GetErrorMessage(error_code as integer) as String")(code);
  // Copied into a std::string first, as s must not be read after its release.
  std::string text = Host::text(s);
  host().release(s);
  return text;
}

std::vector<PictureOptions> allPictureForms() {
  return {PictureOptions{Kind::Section, false}, PictureOptions{Kind::Section, true},
          PictureOptions{Kind::Packed, false}, PictureOptions{Kind::Packed, true}};
}

std::string formName(const PictureOptions &o) {
  return std::string(o.kind == Kind::Section ? "section" : "packed") + (o.topDown ? "/top-down" : "/bottom-up");
}

}  // namespace kvt::test
