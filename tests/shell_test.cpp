// Loading, the host-version gate and registration.
#include <gtest/gtest.h>

#include "support/declarations.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

TEST(Registration, AcceptedHostRegistersInOrder) {
  Host host;
  host.load();
  EXPECT_EQ(host.registeredPluginVersion(), 9);
  ASSERT_GE(host.globalMethods().size(), 2u);
  EXPECT_EQ(host.globalMethods()[0].declaration, "KVT_GetLastError() as integer");
  EXPECT_EQ(host.globalMethods()[1].declaration, "KVT_GetErrorMessage(error_code as integer) as String");
  ASSERT_GE(host.classes().size(), 2u);
  EXPECT_EQ(host.classes()[0].name, "KVT_Rectangle");
  EXPECT_EQ(host.classes().back().name, "picture");
  EXPECT_TRUE(host.classes().back().extension);
  EXPECT_TRUE(balanced(host));
}

}  // namespace
}  // namespace kvt::test
