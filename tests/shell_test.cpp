// Loading, the host-version gate and registration.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

std::vector<std::string> declarations(const standin::ClassInfo &c) {
  std::vector<std::string> out;
  for (const standin::MemberInfo &m : c.methods) out.push_back(m.declaration);
  return out;
}

// The value classes: order, data sizes, method tables and property tables.
TEST(Registration, ValueClasses) {
  Host host;
  host.load();
  ASSERT_GE(host.classes().size(), 5u);
  const char *names[] = {"KVT_Rectangle", "KVT_ColorMatrix", "KVT_Convolution", "KVT_ClientPicture", "picture"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(host.classes()[i].name, names[i]);

  const standin::ClassInfo &matrix = host.classes()[1];
  EXPECT_EQ(matrix.dataSize, 72);
  EXPECT_NE(matrix.constructor, nullptr);
  EXPECT_NE(matrix.destructor, nullptr);
  EXPECT_TRUE(matrix.properties.empty());
  EXPECT_EQ(declarations(matrix),
            (std::vector<std::string>{decl::kMatrixValue, decl::kMatrixCopyFrom, decl::kMatrixMultiplyFactor,
                                      decl::kMatrixMultiplyMatrix, decl::kMatrixInvert, decl::kMessageBox}));
  EXPECT_NE(matrix.methods[0].setter, nullptr);
  for (size_t i = 1; i < matrix.methods.size(); ++i) EXPECT_EQ(matrix.methods[i].setter, nullptr);

  const standin::ClassInfo &kernel = host.classes()[2];
  EXPECT_EQ(kernel.dataSize, 92);
  EXPECT_EQ(declarations(kernel), (std::vector<std::string>{decl::kSetCoefficients, decl::kMessageBox}));

  const standin::ClassInfo &client = host.classes()[3];
  EXPECT_EQ(client.dataSize, sizeof(void *) == 4 ? 44 : 72);
  EXPECT_EQ(declarations(client), (std::vector<std::string>{decl::kConvertFromPicture, decl::kConvertToPicture}));

  struct Property {
    const char *group, *name, *type;
    int32_t param;
  };
  const Property kernelProperties[] = {{"Convolution", "sum", "integer", 2}, {"Convolution", "width", "integer", 3}};
  const Property clientProperties[] = {
      {"ClientPicture", "width", "integer", 1},       {"ClientPicture", "height", "integer", 2},
      {"ClientPicture", "depth", "integer", 3},       {"ClientPicture", "rowBytes", "integer", 5},
      {"ClientPicture", "hasMask", "boolean", 6},     {"ClientPicture", "maskDepth", "integer", 7},
      {"ClientPicture", "maskRowBytes", "integer", 9}, {"ClientPicture", "pic", "picture", 10},
  };
  auto compare = [](const standin::ClassInfo &c, const Property *expected, size_t n) {
    ASSERT_EQ(c.properties.size(), n) << c.name;
    for (size_t i = 0; i < n; ++i) {
      const standin::PropertyInfo &p = c.properties[i];
      EXPECT_EQ(p.group, expected[i].group);
      EXPECT_EQ(p.name, expected[i].name);
      EXPECT_EQ(p.type, expected[i].type);
      EXPECT_EQ(p.flags, 0u);
      EXPECT_EQ(p.param, expected[i].param);
      EXPECT_NE(p.getter, nullptr);
      EXPECT_EQ(p.setter, nullptr);
    }
  };
  compare(kernel, kernelProperties, 2);
  compare(client, clientProperties, 8);
  // The integer properties of a client picture share one getter.
  EXPECT_EQ(client.properties[0].getter, client.properties[6].getter);
  EXPECT_NE(client.properties[0].getter, client.properties[4].getter);
  EXPECT_NE(kernel.properties[0].getter, kernel.properties[1].getter);
  EXPECT_TRUE(balanced(host));
}

TEST(Registration, ColourMatrixMembersFollowTheRgbOffsets) {
  Host host;
  host.load();
  const standin::ClassInfo &ext = host.classes().back();
  std::vector<std::string> d = declarations(ext);
  auto at = [&](const char *decl) { return std::find(d.begin(), d.end(), decl) - d.begin(); };
  ASSERT_LT(at(decl::kAdjustRGBMatrixWithMask), static_cast<long>(d.size()));
  EXPECT_EQ(at(decl::kAdjustRGBMatrix), at(decl::kAdjustRGBWithMask) + 1);
  EXPECT_EQ(at(decl::kAdjustRGBMatrixWithMask), at(decl::kAdjustRGBMatrix) + 1);
}

// A 5.5 host reads 12-byte method records: the value classes still work,
// the Value setter included.
TEST(Registration, OldHostCallsValueClassMembers) {
  Host::Options o;
  o.version = 5.5;
  Host host(o);
  host.load();
  ASSERT_GE(host.classes().size(), 4u);
  EXPECT_EQ(host.classes()[1].methodRecordSize, sizeof(kvt::OldMethodRecord));  // 12 bytes on 32-bit
  Obj m = host.instance("KVT_ColorMatrix");
  host.memberSetter<void(Obj, int32_t, int32_t, double)>("KVT_ColorMatrix", decl::kMatrixValue)(m, 2, 1, 4.5);
  EXPECT_EQ(host.member<double(Obj, int32_t, int32_t)>("KVT_ColorMatrix", decl::kMatrixValue)(m, 2, 1), 4.5);
  Obj k = host.instance("KVT_Convolution");
  host.member<void(Obj, Obj)>("KVT_Convolution", decl::kSetCoefficients)(k, host.intArray({1, 2, 1}));
  EXPECT_EQ(host.get<int32_t>(k, "KVT_Convolution", "width"), 3);
  Obj cp = host.instance("KVT_ClientPicture");
  Obj p = host.picture(2, 2, 24);
  host.member<void(Obj, Obj)>("KVT_ClientPicture", decl::kConvertFromPicture)(cp, p);
  Obj back = host.member<Obj(Obj)>("KVT_ClientPicture", decl::kConvertToPicture)(cp);
  EXPECT_EQ(back, p);
  host.release(back);
  host.release(cp);
  EXPECT_TRUE(balanced(host));
}

}  // namespace
}  // namespace kvt::test
