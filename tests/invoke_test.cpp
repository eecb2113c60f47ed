// Calls made from a declaration alone, with no C type written for the
// member: every mix of integer-class and double parameters, each result
// kind, and the registered members of the loaded plugin. This suite runs in
// the 32-bit Windows build too, where it proves the cdecl side.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "invoke.h"
#include "support/declarations.h"
#include "support/pictures.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

using standin::Argument;
using standin::invoke;
using standin::Outcome;
using standin::Signature;

extern "C" {
// Each parameter lands in a different decimal place, so a swapped, dropped
// or misread argument changes the answer.
double mixedEight(int32_t a, double b, bool c, uint32_t d, double e, void *f, int32_t g, double h) {
  // Only the low four bits of d count, so 0xFFFFFF03 adds 3e4. f must point to a digit character:
  // "5" adds 500.
  return a * 1e7 + b * 1e6 + (c ? 1e5 : 0) + (d & 0xF) * 1e4 + e * 1e3 + (static_cast<const char *>(f)[0] - '0') * 1e2 +
         g * 10 + h;
}
// The alternating signs make a swap of two neighbouring, unequal arguments change the sum.
double doublesOnly(double a, double b, double c, double d, double e, double f, double g, double h) {
  return a - b + c - d + e - f + g - h;
}
int32_t integersOnly(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h) {
  return a - b + c - d + e - f + g - h;
}
// Returning the value untouched shows whether bit 31 survives both the argument and the result.
uint32_t topColour(uint32_t c) { return c; }
int32_t seven() { return 7; }
bool isNegative(int32_t v) { return v < 0; }
bool negatedBool(bool v) { return !v; }
// The two addresses come before the value, and the outputs differ in width, so writing through the
// wrong one would show.
void writeOutputs(int32_t *i, double *d, int32_t v) {
  *i = v * 2;
  *d = v / 4.0;
}
}

class Invoke : public PluginTest {};

TEST_F(Invoke, EveryParameterArrivesInPlace) {
  const char *text = "5";
  // The address carries no type, so the letters must match the C function exactly: i integer, d
  // double, b boolean, c colour, o object, with the result letter given separately. Any pointer
  // can travel as an object, here a string.
  Outcome o = invoke(host(), reinterpret_cast<void *>(&mixedEight), Signature{"idbcdoid", 'd'},
                     {Argument::integer(1), Argument::number(2.0), Argument::boolean(true), Argument::colour(0xFFFFFF03),
                      Argument::number(4.0), Argument::object(text), Argument::integer(-6), Argument::number(0.25)});
  EXPECT_DOUBLE_EQ(o.real, 1e7 + 2e6 + 1e5 + 3e4 + 4e3 + 500 - 60 + 0.25);
  EXPECT_DOUBLE_EQ(invoke(host(), reinterpret_cast<void *>(&doublesOnly), Signature{"dddddddd", 'd'},
                          {Argument::number(1), Argument::number(2), Argument::number(4), Argument::number(8),
                           Argument::number(16), Argument::number(32), Argument::number(64), Argument::number(128.5)})
                       .real,
                   1 - 2 + 4 - 8 + 16 - 32 + 64 - 128.5);
  // The first argument is close to the lowest 32-bit value to exercise the full width, yet the
  // running sum stays in range: it is lowest at the end, INT32_MIN + 918.
  EXPECT_EQ(invoke(host(), reinterpret_cast<void *>(&integersOnly), Signature{"iiiiiiii", 'i'},
                   {Argument::integer(INT32_MIN + 1000), Argument::integer(-2), Argument::integer(4), Argument::integer(8),
                    Argument::integer(16), Argument::integer(32), Argument::integer(64), Argument::integer(128)})
                .integer,
            INT32_MIN + 1000 + 2 + 4 - 8 + 16 - 32 + 64 - 128);
}

TEST_F(Invoke, ResultKinds) {
  EXPECT_EQ(invoke(host(), reinterpret_cast<void *>(&seven), Signature{"", 'i'}, {}).integer, 7);
  // With bit 31 set, this colour would turn up as a negative number if it were read back as
  // signed.
  EXPECT_EQ(invoke(host(), reinterpret_cast<void *>(&topColour), Signature{"c", 'c'}, {Argument::colour(0xFF123456)}).colour(),
            0xFF123456u);
  EXPECT_TRUE(invoke(host(), reinterpret_cast<void *>(&isNegative), Signature{"i", 'b'}, {Argument::integer(-1)}).boolean);
  EXPECT_FALSE(invoke(host(), reinterpret_cast<void *>(&isNegative), Signature{"i", 'b'}, {Argument::integer(1)}).boolean);
  EXPECT_TRUE(invoke(host(), reinterpret_cast<void *>(&negatedBool), Signature{"b", 'b'}, {Argument::boolean(false)}).boolean);
  int32_t i = 0;
  double d = 0;
  Outcome v = invoke(host(), reinterpret_cast<void *>(&writeOutputs), Signature{"IDi", 'v'},
                     {Argument::object(&i), Argument::object(&d), Argument::integer(-3)});
  EXPECT_EQ(v.kind, 'v');
  EXPECT_EQ(i, -6);
  EXPECT_EQ(d, -0.75);
}

TEST_F(Invoke, ArgumentsThatDoNotFitAreRefused) {
  void *f = reinterpret_cast<void *>(&isNegative);
  // An integer is not converted to a double or the reverse; a wrong kind is refused just like a
  // missing argument.
  EXPECT_THROW(invoke(host(), f, Signature{"i", 'b'}, {}), std::invalid_argument);
  EXPECT_THROW(invoke(host(), f, Signature{"i", 'b'}, {Argument::number(1.0)}), std::invalid_argument);
  EXPECT_THROW(invoke(host(), f, Signature{"d", 'b'}, {Argument::integer(1)}), std::invalid_argument);
  // Nine arguments match nine letters here, so it is the length that is refused; the calls with
  // eight above are accepted.
  EXPECT_THROW(invoke(host(), f, Signature{"iiiiiiiii", 'b'}, std::vector<Argument>(9, Argument::integer(0))),
               std::invalid_argument);
  // A by-reference letter is valid for a parameter but not as a result.
  EXPECT_THROW(invoke(host(), f, Signature{"i", 'I'}, {Argument::integer(0)}), std::invalid_argument);
  EXPECT_THROW(invoke(host(), nullptr, Signature{"", 'v'}, {}), std::invalid_argument);
}

TEST_F(Invoke, RegisteredMembersGiveWhatTheirTypedCallsGive) {
  std::mt19937 rng(11);
  Obj pic = randomPicture(host(), 6, 5, 24, {}, rng);
  Obj r = rect(1, 1, 3, 3);
  const standin::MemberInfo *adjust = host().findMember("picture", decl::kAdjustRGB);
  ASSERT_NE(adjust, nullptr);
  Outcome o = standin::invokeMember(host(), *adjust,
                                    {Argument::object(pic), Argument::object(r), Argument::integer(40),
                                     Argument::integer(-30), Argument::integer(20)});
  ASSERT_NE(o.object, nullptr);
  // The typed call takes the same picture, selection and offsets, so the two results must agree
  // pixel by pixel.
  Obj typed = host().member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGB)(pic, r, 40, -30, 20);
  EXPECT_EQ(pixelDifferences(host(), o.object, typed), "");
  // Results belong to the caller and are released here, before o is reused for the next call.
  host().release(o.object);
  host().release(typed);

  // Out of range: nil and the code, as the typed call gives.
  o = standin::invokeMember(host(), *adjust,
                            {Argument::object(pic), Argument::object(r), Argument::integer(256), Argument::integer(0),
                             Argument::integer(0)});
  // 256 is one past the largest offset, 255, which another test here passes successfully.
  EXPECT_EQ(o.object, nullptr);
  EXPECT_EQ(lastError(), 40);

  // An empty class name looks among the global members.
  const standin::MemberInfo *message = host().findMember("", "KVT_GetErrorMessage(error_code as integer) as String");
  ASSERT_NE(message, nullptr);
  o = standin::invokeMember(host(), *message, {Argument::integer(38)});
  // A string result arrives in the object field too, so it is cast to be read and then released
  // like a picture.
  EXPECT_EQ(Host::text(static_cast<HostString *>(o.object)), "Color Error: invalid selection");
  host().release(o.object);
  host().release(pic);
  host().release(r);
}

// The Windows build calls members only through the typed thunk table: every
// signature the plugin registers must be in it.
TEST_F(Invoke, EveryRegisteredSignatureHasATypedCall) {
  // A set reports each signature once, however many members share it, and all the gaps appear in a
  // single failure.
  std::set<std::string> missing;
  auto need = [&](const Signature &sig) {
    if (standin::hasTypedThunk(sig)) return;
    // The text is the table entry itself: parameters "oi" with result v read thunk<'v', 'o',
    // 'i'>(), ready to be added.
    std::string entry = "thunk<'" + std::string(1, sig.result) + "'";
    for (char c : sig.params) entry += std::string(", '") + c + "'";
    missing.insert(entry + ">(),");
  };
  auto methods = [&](const std::vector<standin::MemberInfo> &list) {
    for (const standin::MemberInfo &m : list) {
      Signature sig = standin::parseDeclaration(m.scope, m.declaration);
      if (m.function != nullptr) need(sig);
      // A setter takes the method's own parameters followed by the new value, whose letter is the
      // result letter, and returns nothing.
      if (m.setter != nullptr) need(Signature{sig.params + sig.result, 'v'});
    }
  };
  methods(host().globalMethods());
  for (const auto &c : host().classes()) {
    methods(c.methods);
    for (const standin::PropertyInfo &p : c.properties) {
      // Only declarations can be parsed, so the property's type is wrapped in a made-up one to
      // obtain its letter.
      const char letter = standin::parseDeclaration("", "x() as " + p.type).result;
      // Property accessors take the object and an integer, and a setter the value after them. An
      // integer property therefore needs "oi" with result i and "oii" with result v.
      if (p.getter != nullptr) need(Signature{"oi", letter});
      if (p.setter != nullptr) need(Signature{std::string("oi") + letter, 'v'});
    }
  }
  std::string list;
  for (const std::string &m : missing) list += "\n    " + m;
  EXPECT_TRUE(missing.empty()) << "signatures missing from the thunk table in host/invoke.cpp:" << list;
}

// Natively, libffi makes the calls; the typed thunks must give the same.
TEST_F(Invoke, TypedThunksGiveWhatTheDefaultCallGives) {
  std::mt19937 rng(5);
  Obj pic = randomPicture(host(), 7, 4, 32, {}, rng);
  Obj r = rect(0, 1, 5, 2);
  const standin::MemberInfo *adjust = host().findMember("picture", decl::kAdjustRGB);
  ASSERT_NE(adjust, nullptr);
  // Both paths share one parsed signature and one argument list, so a difference can only come
  // from how the call is made.
  Signature sig = standin::parseDeclaration(adjust->scope, adjust->declaration);
  std::vector<Argument> args = {Argument::object(pic), Argument::object(r), Argument::integer(-12),
                                Argument::integer(30), Argument::integer(255)};
  Outcome a = standin::invoke(host(), adjust->function, sig, args);
  Outcome b = standin::invokeThroughThunk(host(), adjust->function, sig, args);
  // Both results are needed before their pixels can be compared, so a nil ends the test here.
  ASSERT_TRUE(a.object != nullptr && b.object != nullptr);
  EXPECT_EQ(pixelDifferences(host(), a.object, b.object), "");
  host().release(a.object);
  host().release(b.object);

  const char *text = "9";
  std::vector<Argument> mixed = {Argument::integer(-3), Argument::number(0.5),  Argument::boolean(false),
                                 Argument::colour(0xFFFFFFFF), Argument::number(-2.0), Argument::object(text),
                                 Argument::integer(7), Argument::number(1e-3)};
  // Exact equality is right even for doubles, as the same function does the same arithmetic on the
  // same arguments.
  EXPECT_EQ(invoke(host(), reinterpret_cast<void *>(&mixedEight), Signature{"idbcdoid", 'd'}, mixed).real,
            standin::invokeThroughThunk(host(), reinterpret_cast<void *>(&mixedEight), Signature{"idbcdoid", 'd'}, mixed)
                .real);
  // Seven arguments are within the accepted length and match the signature, so the refusal comes
  // from the table having no such entry.
  EXPECT_THROW(standin::invokeThroughThunk(host(), reinterpret_cast<void *>(&seven), Signature{"iiiiiii", 'o'},
                                           std::vector<Argument>(7, Argument::integer(0))),
               std::invalid_argument);
  host().release(pic);
  host().release(r);
}

TEST_F(Invoke, ClassMembersAndProperties) {
  Obj r = rect(2, 3, 10, 20);
  const standin::MemberInfo *scale = host().findMember("KVT_Rectangle", "ScaleBy(factor as double)");
  const standin::MemberInfo *area = host().findMember("KVT_Rectangle", "Area() as integer");
  const standin::MemberInfo *contains = host().findMember("KVT_Rectangle", "Contains(rect as KVT_Rectangle) as Boolean");
  ASSERT_TRUE(scale && area && contains);
  // The object goes first, ahead of the declared parameters, and is changed in place: 10 by 20
  // becomes 15 by 30 with the corner still at (2, 3).
  standin::invokeMember(host(), *scale, {Argument::object(r), Argument::number(1.5)});
  EXPECT_EQ(standin::invokeMember(host(), *area, {Argument::object(r)}).integer, 15 * 30);
  Obj inner = rect(3, 4, 2, 2);
  EXPECT_TRUE(standin::invokeMember(host(), *contains, {Argument::object(r), Argument::object(inner)}).boolean);
  // Swapping the two rectangles must give the opposite answer, which shows that the object and the
  // parameter keep their places.
  EXPECT_FALSE(standin::invokeMember(host(), *contains, {Argument::object(inner), Argument::object(r)}).boolean);

  const standin::PropertyInfo *right = host().findProperty("KVT_Rectangle", "right");
  const standin::PropertyInfo *left = host().findProperty("KVT_Rectangle", "left");
  ASSERT_TRUE(right && left);
  // The right edge is the last column inside the rectangle, so left 2 and width 15 give 16.
  EXPECT_EQ(standin::readProperty(host(), *right, r).integer, 2 + 15 - 1);
  standin::writeProperty(host(), *left, r, Argument::integer(-7));
  EXPECT_EQ(host().get<int32_t>(r, "KVT_Rectangle", "left"), -7);
  host().release(r);
  host().release(inner);
}

// Parsing needs no loaded plugin, so these checks run without the fixture.
TEST(InvokeDeclarations, ParametersAsWritten) {
  standin::Declaration d = standin::describeDeclaration(
      "", "F(extends p as picture, ByRef n as integer, coeffs() as integer, x as double, as_picture as boolean = false) as KVT_ClientPicture");
  ASSERT_EQ(d.parameters.size(), 5u);
  EXPECT_EQ(d.name, "F");
  EXPECT_EQ(d.resultType, "KVT_ClientPicture");
  // The letters follow the parameters in order: object, integer by reference, array, double,
  // boolean. An array travels as an object, and as_picture must not be split at its "as".
  EXPECT_EQ(d.signature.params, "oIodb");
  EXPECT_TRUE(d.parameters[0].extends);
  EXPECT_EQ(d.parameters[0].name, "p");
  EXPECT_EQ(d.parameters[0].type, "picture");
  EXPECT_TRUE(d.parameters[1].byRef);
  EXPECT_EQ(d.parameters[1].letter, 'I');
  EXPECT_TRUE(d.parameters[2].array);
  EXPECT_EQ(d.parameters[2].name, "coeffs");
  EXPECT_EQ(d.parameters[3].letter, 'd');
  EXPECT_TRUE(d.parameters[4].hasDefault);
  EXPECT_EQ(d.parameters[4].defaultText, "false");

  standin::Declaration m = standin::describeDeclaration("KVT_Rectangle", "MessageBox()");
  EXPECT_TRUE(m.parameters.empty());
  // A class method receives its object as a hidden first argument: it is in the signature but not
  // in the parameter list.
  EXPECT_EQ(m.signature.params, "o");
  EXPECT_EQ(m.resultType, "");
  standin::Declaration c = standin::describeDeclaration(
      "", "KVT_Convolute(extends p as picture, rect as KVT_Rectangle, horiz_convolution as KVT_Convolution,vert_convolution as KVT_Convolution) as picture");
  ASSERT_EQ(c.parameters.size(), 4u);
  // There is no space after the comma before this parameter, and its name must still come out
  // whole.
  EXPECT_EQ(c.parameters[3].name, "vert_convolution");
}

}  // namespace
}  // namespace kvt::test
