// Loading, the host-version gate, registration and the host entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/declarations.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

// This is compared character for character with the second message of a refusal, so an edit here
// has to match the plugin's own string.
const char *const kRefusalNotice =
    "This verion of Kavetra is qualified for REALbasic REALbasic 2005 only. If you are using a previous or future "
    "version of REALbasic, please visit http://www.kavetra.com/versions for information on other versions.";

// Host options that differ from the defaults in the version alone.
Host::Options version(double v) {
  Host::Options o;
  o.version = v;
  return o;
}

struct GateCase {
  double version;
  bool accepted;
};

// The fixture is empty: each test builds its own Host, because the version has to be in the
// options before load() runs the plugin's entry code.
class VersionGate : public ::testing::TestWithParam<GateCase> {};

TEST_P(VersionGate, AcceptsOnlyQualifiedHosts) {
  Host host(version(GetParam().version));
  host.load();
  // Checked before the two branches because it holds in both: a refused host has still been told
  // the plugin's version number, and only the methods and classes are withheld.
  EXPECT_EQ(host.registeredPluginVersion(), 9);
  if (GetParam().accepted) {
    EXPECT_TRUE(host.messages().empty());
    EXPECT_FALSE(host.globalMethods().empty());
    EXPECT_FALSE(host.classes().empty());
  } else {
    EXPECT_TRUE(host.globalMethods().empty());
    EXPECT_TRUE(host.classes().empty());
    // A refusal shows two messages in a fixed order, the version found and then the notice. The
    // count is asserted so that the index below cannot run past the end.
    ASSERT_EQ(host.messages().size(), 2u);
    EXPECT_EQ(host.messages()[1], kRefusalNotice);
  }
  // Checked after a refusal too: giving up early must still return whatever the plugin took from
  // the host.
  EXPECT_TRUE(balanced(host));
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionGate,
                         ::testing::Values(GateCase{2005.0, true}, GateCase{2005.99, true}, GateCase{2006.9, true},
                                           GateCase{2007.5, true}, GateCase{5.5, true}, GateCase{2008.0, false},
                                           GateCase{2004.999, false}, GateCase{5.9, false}, GateCase{5.51, false},
                                           GateCase{5.6, false}, GateCase{0.0, false}, GateCase{-2005.0, false}));

TEST(VersionGate, RefusalShowsTheVersionWithSixDecimals) {
  Host host(version(2008.0));
  host.load();
  ASSERT_EQ(host.messages().size(), 2u);
  EXPECT_EQ(host.messages()[0], "rb_version: 2008.000000");
  EXPECT_TRUE(balanced(host));
}

TEST(VersionGate, AbsurdVersionIsCutToTheMessageBuffer) {
  // "%f" of 1e300 is 308 characters: the text is cut at the 200-byte buffer.
  Host host(version(1e300));
  host.load();
  ASSERT_EQ(host.messages().size(), 2u);
  // The prefix takes 12 characters and the digits the next 187, which makes 199; the terminating
  // zero fills the 200th byte. The 13 characters compared below are the prefix and the first
  // digit.
  EXPECT_EQ(host.messages()[0].size(), 199u);
  EXPECT_EQ(host.messages()[0].substr(0, 13), "rb_version: 1");
  EXPECT_EQ(host.messages()[1], kRefusalNotice);
  EXPECT_TRUE(balanced(host));
}

// NaN compares false with any number, so the gate has to accept on a comparison that is true; one
// that refuses on a true comparison would let NaN in. Only the number of messages is checked,
// since the way %f spells NaN depends on the C library.
TEST(VersionGate, NotANumberIsRefused) {
  Host host(version(std::numeric_limits<double>::quiet_NaN()));
  host.load();
  EXPECT_TRUE(host.classes().empty());
  ASSERT_EQ(host.messages().size(), 2u);
  EXPECT_TRUE(balanced(host));
}

// Without the entry point the version counts as 0, which is refused like any other unqualified
// number, with both messages shown.
TEST(VersionGate, MissingVersionEntryPointRefuses) {
  Host::Options o;
  o.removedEntryPoints = {"REALGetRBVersion"};
  Host host(o);
  host.load();
  EXPECT_TRUE(host.globalMethods().empty());
  ASSERT_EQ(host.messages().size(), 2u);
  EXPECT_EQ(host.messages()[0], "rb_version: 0.000000");
  EXPECT_TRUE(balanced(host));
}

// The messages are built as host strings, so without the function that builds them neither can be
// shown. The refusal still has to finish and leave the host balanced.
TEST(VersionGate, RefusalWithoutStringsShowsNothingAndDoesNotCrash) {
  Host::Options o = version(2008.0);
  o.removedEntryPoints = {"REALBuildString"};
  Host host(o);
  host.load();
  EXPECT_TRUE(host.messages().empty());
  EXPECT_TRUE(balanced(host));
}

TEST(Registration, OrderOfGlobalsAndClasses) {
  Host host;
  host.load();
  ASSERT_GE(host.globalMethods().size(), 2u);
  EXPECT_EQ(host.globalMethods()[0].declaration, "KVT_GetLastError() as integer");
  EXPECT_EQ(host.globalMethods()[1].declaration, "KVT_GetErrorMessage(error_code as integer) as String");
  ASSERT_GE(host.classes().size(), 2u);
  EXPECT_EQ(host.classes()[0].name, "KVT_Rectangle");
  // The extension of picture comes after every class.
  EXPECT_EQ(host.classes().back().name, "picture");
  EXPECT_TRUE(host.classes().back().extension);
  // The bound is written as i + 1 < size so that the last entry, the extension, is left out
  // without subtracting from an unsigned size.
  for (size_t i = 0; i + 1 < host.classes().size(); ++i) EXPECT_FALSE(host.classes()[i].extension);
  for (const auto &c : host.classes()) {
    EXPECT_EQ(c.version, 9) << c.name;
    // The host steps through a method table by this size, so it must equal the size of the record
    // the plugin really laid out; compare the 5.5 host below.
    EXPECT_EQ(c.methodRecordSize, sizeof(kvt::MethodRecord)) << c.name;
    for (uint32_t r : c.reservedWords) EXPECT_EQ(r, 0u) << c.name;
  }
  EXPECT_TRUE(balanced(host));
}

TEST(Registration, RectangleClassDefinition) {
  Host host;
  host.load();
  const standin::ClassInfo *r = host.classInfo("KVT_Rectangle");
  ASSERT_NE(r, nullptr);
  // Sixteen bytes hold four 32-bit integers, while six integer properties are registered, so not
  // all six can have a field of their own.
  EXPECT_EQ(r->dataSize, 16);
  EXPECT_NE(r->constructor, nullptr);
  EXPECT_NE(r->destructor, nullptr);
  ASSERT_EQ(r->properties.size(), 6u);
  const char *names[] = {"left", "top", "width", "height", "right", "bottom"};
  for (size_t i = 0; i < 6; ++i) {
    const standin::PropertyInfo &p = r->properties[i];
    EXPECT_EQ(p.name, names[i]);
    EXPECT_EQ(p.group, "Rectangle");
    EXPECT_EQ(p.type, "integer");
    EXPECT_EQ(p.flags, 0u);
    // As the accessors are shared, this number, 1 for left up to 6 for bottom, is what tells them
    // which property is meant. Reordering the names without the numbers would swap values
    // silently.
    EXPECT_EQ(p.param, static_cast<int32_t>(i + 1));
    // One getter and one setter serve all six.
    EXPECT_EQ(p.getter, r->properties[0].getter);
    EXPECT_EQ(p.setter, r->properties[0].setter);
  }
  // The count together with the first and last declarations pins both ends of the table; the size
  // is asserted before index 13 is used.
  ASSERT_EQ(r->methods.size(), 14u);
  EXPECT_EQ(r->methods[0].declaration, "IsValid() as Boolean");
  EXPECT_EQ(r->methods[13].declaration, "MessageBox()");
  EXPECT_TRUE(balanced(host));
}

TEST(Registration, OldHostGetsTwelveByteClassTablesAndSixteenByteGlobals) {
  Host host(version(5.5));
  host.load();
  ASSERT_FALSE(host.classes().empty());
  for (const auto &c : host.classes()) EXPECT_EQ(c.methodRecordSize, sizeof(kvt::OldMethodRecord)) << c.name;
  // The host read the 12-byte records: every declaration and function came through intact.
  const standin::ClassInfo *r = host.classInfo("KVT_Rectangle");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->methods.size(), 14u);
  // An entry well inside the table is read on purpose: with the wrong record size the first record
  // could still look right while later ones would be read from shifted positions.
  EXPECT_EQ(r->methods[8].declaration, "Area() as integer");
  EXPECT_EQ(host.globalMethods()[1].declaration, "KVT_GetErrorMessage(error_code as integer) as String");

  // Declarations alone do not show that the function pointers survived, so members are called
  // through the tables: 6 · 7 = 42 for the area, and offsets 1, 2 and 3 on a black picture give
  // 0x010203.
  Obj rect = host.instance("KVT_Rectangle");
  host.member<void(Obj, int32_t, int32_t)>("KVT_Rectangle", "Resize(width as integer, height as integer)")(rect, 6, 7);
  EXPECT_EQ(host.member<int32_t(Obj)>("KVT_Rectangle", "Area() as integer")(rect), 42);
  Obj pic = host.picture(2, 2, 32);
  Obj out = host.member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGB)(pic, nullptr, 1, 2, 3);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(host.pixel(out, 1, 1), 0x00010203u);
  host.release(out);
  // The rectangle made above is destroyed before the balance is checked.
  host.destroyInstances();
  EXPECT_TRUE(balanced(host));
}

// Each case takes away one registration function and expects only what goes through it to be
// absent. Losing RegisterPluginVersion costs none of the three. A missing function must not stop
// the registrations that come after it.
TEST(Registration, MissingRegistrationEntryPointsAreSkipped) {
  struct Case {
    const char *removed;
    bool globals, classes, extension;
  };
  const Case cases[] = {
      {"PluginRegisterMethod", false, true, true},
      {"PluginRegisterClass", true, false, true},
      {"PluginRegisterClassExtension", true, true, false},
      {"RegisterPluginVersion", true, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.removed);
    Host::Options o;
    o.removedEntryPoints = {c.removed};
    Host host(o);
    host.load();
    EXPECT_EQ(!host.globalMethods().empty(), c.globals);
    EXPECT_EQ(host.classInfo("KVT_Rectangle") != nullptr, c.classes);
    // The emptiness test comes first because back() on an empty list is undefined. When plain
    // classes cannot be registered, the picture extension is still in this list.
    bool extension = !host.classes().empty() && host.classes().back().extension;
    EXPECT_EQ(extension, c.extension);
    EXPECT_TRUE(balanced(host));
  }
}

// The plugin asks again for an entry point it did not get: one that
// appears later is found and used.
TEST(HostEntryPoints, MissingEntryPointIsAskedForAgain) {
  Host::Options o;
  o.removedEntryPoints = {"newPicture"};
  Host host(o);
  host.load();
  // Both members are looked up once and kept, so the second call runs the same function as the
  // first; the only change between them is the restored entry point.
  auto adjust = host.member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGB);
  auto lastError = host.member<int32_t()>("", "KVT_GetLastError() as integer");
  Obj pic = host.picture(2, 2, 24);
  EXPECT_EQ(adjust(pic, nullptr, 0, 0, 0), nullptr);
  // Code 6 is the failure to create the result picture. The successful call further down must also
  // reset it to 0.
  EXPECT_EQ(lastError(), 6);
  host.restoreEntryPoint("newPicture");
  Obj out = adjust(pic, nullptr, 0, 0, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(lastError(), 0);
  host.release(out);
  EXPECT_TRUE(balanced(host));
}

// The declarations in table order, so that a whole method table can be compared in one step, its
// order and length included.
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
  // Value is the one matrix member that can be assigned to, so its record carries a second
  // function; the others must leave that field null.
  EXPECT_NE(matrix.methods[0].setter, nullptr);
  for (size_t i = 1; i < matrix.methods.size(); ++i) EXPECT_EQ(matrix.methods[i].setter, nullptr);

  const standin::ClassInfo &kernel = host.classes()[2];
  EXPECT_EQ(kernel.dataSize, 92);
  EXPECT_EQ(declarations(kernel), (std::vector<std::string>{decl::kSetCoefficients, decl::kMessageBox}));

  const standin::ClassInfo &client = host.classes()[3];
  // The size depends on the pointer width, 44 bytes with 4-byte pointers and 72 with 8-byte ones,
  // so a change to the plugin's data has to be worked out for both. The matrix and convolution
  // sizes above are the same on either.
  EXPECT_EQ(client.dataSize, sizeof(void *) == 4 ? 44 : 72);
  EXPECT_EQ(declarations(client), (std::vector<std::string>{decl::kConvertFromPicture, decl::kConvertToPicture}));

  struct Property {
    const char *group, *name, *type;
    int32_t param;
  };
  // The last column is the number handed to the getter. It is not the position in the table: these
  // start at 2, and the client picture's skip 4 and 8, so the numbers are listed and not computed
  // from the index.
  const Property kernelProperties[] = {{"Convolution", "sum", "integer", 2}, {"Convolution", "width", "integer", 3}};
  const Property clientProperties[] = {
      {"ClientPicture", "width", "integer", 1},       {"ClientPicture", "height", "integer", 2},
      {"ClientPicture", "depth", "integer", 3},       {"ClientPicture", "rowBytes", "integer", 5},
      {"ClientPicture", "hasMask", "boolean", 6},     {"ClientPicture", "maskDepth", "integer", 7},
      {"ClientPicture", "maskRowBytes", "integer", 9}, {"ClientPicture", "pic", "picture", 10},
  };
  auto compare = [](const standin::ClassInfo &c, const Property *expected, size_t n) {
    // A failed ASSERT returns from the lambda only. That is enough to keep the loop inside the
    // property list, and the test goes on with the next class.
    ASSERT_EQ(c.properties.size(), n) << c.name;
    for (size_t i = 0; i < n; ++i) {
      const standin::PropertyInfo &p = c.properties[i];
      EXPECT_EQ(p.group, expected[i].group);
      EXPECT_EQ(p.name, expected[i].name);
      EXPECT_EQ(p.type, expected[i].type);
      EXPECT_EQ(p.flags, 0u);
      EXPECT_EQ(p.param, expected[i].param);
      EXPECT_NE(p.getter, nullptr);
      // A null setter makes the property read-only for the host, unlike the rectangle's six.
      EXPECT_EQ(p.setter, nullptr);
    }
  };
  compare(kernel, kernelProperties, 2);
  compare(client, clientProperties, 8);
  // The integer properties of a client picture share one getter.
  EXPECT_EQ(client.properties[0].getter, client.properties[6].getter);
  // Index 4 is hasMask, the boolean, which has a getter apart from the one the integers at index 0
  // and 6 share. The two convolution properties have one each.
  EXPECT_NE(client.properties[0].getter, client.properties[4].getter);
  EXPECT_NE(kernel.properties[0].getter, kernel.properties[1].getter);
  EXPECT_TRUE(balanced(host));
}

TEST(Registration, ColourMatrixMembersFollowTheRgbOffsets) {
  Host host;
  host.load();
  const standin::ClassInfo &ext = host.classes().back();
  std::vector<std::string> d = declarations(ext);
  // The position of a declaration in the extension, or d.size() when it is not there.
  auto at = [&](const char *decl) { return std::find(d.begin(), d.end(), decl) - d.begin(); };
  // One check covers all three members: if the last is found at k, the two equalities below put
  // the others at k − 1 and k − 2, which are inside the list as well.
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
  // The setter is a second function in the same method record, so this also shows that the short
  // record carries both. 4.5 is exact in binary, which allows comparing for equality.
  host.memberSetter<void(Obj, int32_t, int32_t, double)>("KVT_ColorMatrix", decl::kMatrixValue)(m, 2, 1, 4.5);
  EXPECT_EQ(host.member<double(Obj, int32_t, int32_t)>("KVT_ColorMatrix", decl::kMatrixValue)(m, 2, 1), 4.5);
  Obj k = host.instance("KVT_Convolution");
  host.member<void(Obj, Obj)>("KVT_Convolution", decl::kSetCoefficients)(k, host.intArray({1, 2, 1}));
  // Three coefficients go in and the width reads back as 3, so the method and the property getter
  // work on the same object data.
  EXPECT_EQ(host.get<int32_t>(k, "KVT_Convolution", "width"), 3);
  Obj cp = host.instance("KVT_ClientPicture");
  Obj p = host.picture(2, 2, 24);
  host.member<void(Obj, Obj)>("KVT_ClientPicture", decl::kConvertFromPicture)(cp, p);
  Obj back = host.member<Obj(Obj)>("KVT_ClientPicture", decl::kConvertToPicture)(cp);
  // The conversion back returns the very object that was put in, not a copy. It counts as a new
  // reference and is released separately from the client picture.
  EXPECT_EQ(back, p);
  host.release(back);
  host.release(cp);
  EXPECT_TRUE(balanced(host));
}

}  // namespace
}  // namespace kvt::test

namespace kvt::test {
namespace {

TEST(HostEntryPoints, OperationsWithoutLockOrCreateEntryPoints) {
  struct Case {
    std::vector<std::string> removed;
    Kind kind;
    int32_t code;
  };
  // Either lock function will do for a section, so taking one away changes nothing. A packed
  // picture can only be locked through lockPictureDescription and fails with 4 without it, though
  // the other one is still there. With both gone a section fails too. Without newPicture the
  // source opens but no result can be made, hence 6.
  const Case cases[] = {
      {{"REALLockPictureDescription"}, Kind::Section, 0},  // the fallback lock serves
      {{"lockPictureDescription"}, Kind::Section, 0},
      {{"lockPictureDescription"}, Kind::Packed, 4},
      {{"REALLockPictureDescription", "lockPictureDescription"}, Kind::Section, 4},
      {{"newPicture"}, Kind::Section, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.removed[0] + (c.kind == Kind::Packed ? " packed" : " section"));
    Host::Options o;
    o.removedEntryPoints = c.removed;
    // New pictures get the same form as the source, so the result is locked by the same route and
    // a case does not mix the two forms.
    o.newPictureKind = c.kind;
    Host host(o);
    host.load();
    Obj pic = host.picture(2, 2, 24, PictureOptions{c.kind, false});
    Obj out =
        host.member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGB)(pic, nullptr, 1, 1, 1);
    EXPECT_EQ(host.member<int32_t()>("", "KVT_GetLastError() as integer")(), c.code);
    EXPECT_EQ(out != nullptr, c.code == 0);
    if (out) host.release(out);
    EXPECT_TRUE(balanced(host));
  }
}

}  // namespace
}  // namespace kvt::test

#include "support/registration_order.h"

namespace kvt::test {
namespace {

// Whether `got` lists members of `order` only, each once, in its order.
::testing::AssertionResult inOrder(const std::vector<std::string> &got, const std::vector<std::string> &order) {
  size_t at = 0;
  for (const std::string &d : got) {
    size_t found = at;
    while (found < order.size() && order[found] != d) ++found;
    if (found == order.size()) return ::testing::AssertionFailure() << "out of order or unknown: " << d;
    // Stepping past the match is what catches a duplicate: its second copy is searched for only in
    // the rest of the order and is not found.
    at = found + 1;
  }
  return ::testing::AssertionSuccess();
}

// Every member is built: the tables are registered whole, in order.
TEST(Registration, MembersFollowTheTableOrder) {
  Host host;
  host.load();
  std::vector<std::string> globals, extension;
  for (const auto &m : host.globalMethods()) globals.push_back(m.declaration);
  for (const auto &c : host.classes())
    if (c.extension)
      for (const auto &m : c.methods) extension.push_back(m.declaration);
  // inOrder accepts missing members but names the first one out of place or unknown, which is
  // easier to read than two long lists that differ. The equalities below then require the tables
  // to be complete.
  EXPECT_TRUE(inOrder(globals, globalMethodOrder()));
  EXPECT_TRUE(inOrder(extension, pictureExtensionOrder()));
  EXPECT_EQ(globals, globalMethodOrder());
  EXPECT_EQ(extension, pictureExtensionOrder());
  EXPECT_TRUE(balanced(host));
}

}  // namespace
}  // namespace kvt::test
