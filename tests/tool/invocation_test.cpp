// Finding members by name or declaration and filling their parameters from
// command-line text, on the loaded plugin and on a host with hand-made
// registrations (overloads the plugin does not have yet).
#include <gtest/gtest.h>

#include "demo.h"
#include "invocation.h"
#include "support/declarations.h"
#include "support/pictures.h"
#include "support/plugin_test.h"
#include "tool/tool_support.h"
#include "values.h"

namespace kvt::test {
namespace {

using tool::BadInput;
using tool::Callable;

// Runs f and hands back the BadInput text, or an empty string if nothing was thrown. Searches for
// an expected phrase then fail by themselves when the error is missing; other exceptions pass
// through and fail the test.
std::string badInputOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const BadInput &e) {
    return e.what();
  }
  return "";
}

// Adds nothing to PluginTest but a suite name of its own; host() comes from the base.
class ToolCall : public PluginTest {};

TEST_F(ToolCall, FindsMembersByNameScopeAndDeclaration) {
  EXPECT_EQ(tool::findCallable(host(), "KVT_AdjustRGB_InPlace").declaration(), decl::kAdjustRGBInPlace);
  // Names are matched without regard to case, and the declaration that comes back has the
  // registered spelling.
  EXPECT_EQ(tool::findCallable(host(), "kvt_adjustrgb_inplace").declaration(), decl::kAdjustRGBInPlace);
  EXPECT_EQ(tool::findCallable(host(), decl::kAdjustRGB).declaration(), decl::kAdjustRGB);
  // A scope and a dot may stand before a full declaration as well as before a bare name.
  EXPECT_EQ(tool::findCallable(host(), std::string("picture.") + decl::kAdjustRGBWithMask).declaration(),
            decl::kAdjustRGBWithMask);
  Callable area = tool::findCallable(host(), "KVT_Rectangle.Area");
  EXPECT_EQ(area.scope, "KVT_Rectangle");
  EXPECT_EQ(area.qualified(), "KVT_Rectangle.Area() as integer");
  // Properties are found the same way as methods; a non-null property tells them apart, and their
  // declaration has no parentheses.
  Callable left = tool::findCallable(host(), "KVT_Rectangle.left");
  ASSERT_NE(left.property, nullptr);
  EXPECT_EQ(left.declaration(), "left as integer");

  EXPECT_NE(badInputOf([&] { tool::findCallable(host(), "KVT_Nothing"); }).find("unknown member 'KVT_Nothing'"),
            std::string::npos);
  // Area does exist, but in KVT_Rectangle, so a wrong scope counts as an unknown member.
  EXPECT_NE(badInputOf([&] { tool::findCallable(host(), "picture.Area"); }).find("unknown member"), std::string::npos);
  // The name is right and the parameter list is not. The error must then offer the real
  // declaration, so that the user can copy it.
  std::string near = badInputOf([&] { tool::findCallable(host(), "KVT_AdjustRGB(rect as KVT_Rectangle)"); });
  EXPECT_NE(near.find("no member is declared exactly"), std::string::npos) << near;
  EXPECT_NE(near.find(decl::kAdjustRGB), std::string::npos) << near;
}

// The receiver is slot 0 and the declared parameters follow, so kAdjustRGB has 5 slots with rect
// at 1 and blue_delta at 4. Later tests that set or parse by index rely on this numbering.
TEST_F(ToolCall, SlotsAndUsageFollowTheDeclaration) {
  Callable c = tool::findCallable(host(), decl::kAdjustRGB);
  EXPECT_EQ(tool::usageOf(c), "picture rect red_delta green_delta blue_delta");
  EXPECT_TRUE(tool::isPictureMember(c));
  EXPECT_FALSE(tool::isPictureMember(tool::findCallable(host(), "KVT_Rectangle.Area")));
  EXPECT_FALSE(tool::isPictureMember(tool::findCallable(host(), "KVT_GetLastError")));
  std::vector<tool::Slot> slots = tool::slotsOf(c);
  // Stops the test on a wrong count, before the indexing below could run past the end.
  ASSERT_EQ(slots.size(), 5u);
  EXPECT_TRUE(slots[0].receiver);
  EXPECT_EQ(slots[1].type, "KVT_Rectangle");
  EXPECT_EQ(slots[4].letter, 'i');
}

// Values are matched to properties by position. Four of the six possible are given, and right and
// bottom follow from them: 10 + 30 - 1 = 39 and -20 + 40 - 1 = 19.
TEST_F(ToolCall, ClassValuesFillSettablePropertiesInOrder) {
  Obj r = tool::classValue(host(), "KVT_Rectangle", {"10", "-20", "30", "40"}, "rect");
  EXPECT_EQ(host().get<int32_t>(r, "KVT_Rectangle", "left"), 10);
  EXPECT_EQ(host().get<int32_t>(r, "KVT_Rectangle", "top"), -20);
  EXPECT_EQ(host().get<int32_t>(r, "KVT_Rectangle", "width"), 30);
  EXPECT_EQ(host().get<int32_t>(r, "KVT_Rectangle", "height"), 40);
  EXPECT_EQ(tool::describeObject(host(), "KVT_Rectangle", r),
            "KVT_Rectangle {left = 10, top = -20, width = 30, height = 40, right = 39, bottom = 19}");
  host().release(r);

  // Seven values are one more than the class can take.
  std::string tooMany = badInputOf([&] { tool::classValue(host(), "KVT_Rectangle", std::vector<std::string>(7, "1"), "rect"); });
  EXPECT_NE(tooMany.find("at most 6 values"), std::string::npos) << tooMany;
  // The third value belongs to width, and the error names both the argument and that property.
  std::string bad = badInputOf([&] { tool::classValue(host(), "KVT_Rectangle", {"1", "2", "x"}, "rect"); });
  EXPECT_EQ(bad, "rect (width): 'x' is not an integer");
  EXPECT_NE(badInputOf([&] { tool::classValue(host(), "KVT_Nothing", {}, "r"); }).find("not a plugin class"),
            std::string::npos);
}

TEST_F(ToolCall, ArgumentsParsedByType) {
  Callable c = tool::findCallable(host(), decl::kAdjustRGBWithMask);
  std::vector<tool::Slot> slots = tool::slotsOf(c);
  std::string shown;
  // parseArgument reports through these two: shown receives the text to display and object the
  // picture it made, if there is one. The test owns that picture and must release it before the
  // variable is used again.
  Obj object = nullptr;
  tool::LoadOptions load;
  EXPECT_EQ(tool::parseArgument(host(), slots[2], "-7", load, shown, object).word, -7);
  // Nil is recognised in upper case too; it becomes a zero word, and the text shown is normalised
  // to lower case.
  EXPECT_EQ(tool::parseArgument(host(), slots[0], "NIL", load, shown, object).word, 0);
  EXPECT_EQ(shown, "nil");

  ScratchDir dir;
  tool::Image colour;
  colour.width = 2;
  colour.height = 1;
  colour.pixels = {0xFF0000, 0x808080};
  tool::writeFileBytes(dir.file("c.png"), tool::encodePng(colour));
  // A parameter named mask loads as a grey picture; the source keeps its colours.
  tool::parseArgument(host(), slots[1], dir.file("c.png"), load, shown, object);
  ASSERT_NE(object, nullptr);
  // The options still ask for 32 bits here, so the mask parameter overrides them with 8-bit grey.
  EXPECT_EQ(host().info(object).depth, 8);
  // Red turns into 77 by the same weighting as masks loaded directly from colour files.
  EXPECT_EQ(storedPixels(host(), object), (std::vector<uint32_t>{77, 0x80}));
  host().release(object);
  // For the source picture, unlike the mask, the depth asked for does count.
  load.depth = 16;
  tool::parseArgument(host(), slots[0], dir.file("c.png"), load, shown, object);
  EXPECT_EQ(host().info(object).depth, 16);
  host().release(object);

  std::string missing = badInputOf([&] { tool::parseArgument(host(), slots[0], dir.file("none.png"), load, shown, object); });
  EXPECT_NE(missing.find("No such file"), std::string::npos) << missing;
  // The slot is built by hand to reach a type that text cannot supply. The error must name the
  // parameter and say that nil still works.
  std::string wrongType = badInputOf([&] {
    tool::Slot block;
    block.name = "data";
    block.type = "MemoryBlock";
    tool::parseArgument(host(), block, "abc", load, shown, object);
  });
  EXPECT_EQ(wrongType, "data: a MemoryBlock cannot be given on the command line; use nil");
}

TEST_F(ToolCall, RunReportsResultCodeAndTime) {
  Callable c = tool::findCallable(host(), decl::kAdjustRGB);
  Obj pic = pictureOf(host(), 2, 1, 24, {0x102030, 0xF0F0F0});
  {
    // The inner blocks end each Invocation before pic is released at the bottom, so no call
    // outlives its picture.
    tool::Invocation call(host(), c);
    call.set(0, tool::Argument::object(pic), "p", pic);
    call.set(1, tool::Argument::object(nullptr), "nil");
    call.set(2, tool::Argument::integer(16), "16");
    call.set(3, tool::Argument::integer(0), "0");
    call.set(4, tool::Argument::integer(-16), "-16");
    tool::Run run = call.run();
    EXPECT_FALSE(run.failed);
    EXPECT_EQ(run.error, 0);
    EXPECT_TRUE(run.violations.empty());
    ASSERT_NE(run.outcome.object, nullptr);
    // Deltas 16, 0 and -16 turn 0x102030 into 0x202020. In the second pixel red would be 0xF0 +
    // 0x10 = 0x100 and is held at 0xFF, while blue drops to 0xE0.
    EXPECT_EQ(storedPixels(host(), run.outcome.object), (std::vector<uint32_t>{0x202020, 0xFFF0E0}));
    // The result is a new picture that belongs to the caller, separate from pic.
    host().release(run.outcome.object);
  }
  {
    tool::Invocation call(host(), c);
    call.set(0, tool::Argument::object(pic), "p", pic);
    call.set(1, tool::Argument::object(nullptr), "nil");
    call.set(2, tool::Argument::integer(0), "0");
    // A delta of -256 is outside the accepted range. The member then reports its error, and run()
    // passes on the code and the text instead of throwing; BadInput is kept for calls that cannot
    // be made at all, as in the last block.
    call.set(3, tool::Argument::integer(-256), "-256");
    call.set(4, tool::Argument::integer(0), "0");
    tool::Run run = call.run();
    EXPECT_TRUE(run.failed);
    EXPECT_EQ(run.error, 41);
    EXPECT_EQ(run.message, "Color Error: green parameter out of bounds");
  }
  {
    tool::Invocation call(host(), c);
    EXPECT_THROW(call.run(), BadInput);  // nothing given
  }
  host().release(pic);
}

// Arguments are chosen from the declaration alone, with no table per member. The shown texts are
// compared as name and text pairs in slot order, which is what a reader of the demo would see.
TEST_F(ToolCall, DemoArgumentsComeFromNamesAndTypes) {
  tool::DemoPictures pictures{tool::samplePicture(tool::kSampleWidth, tool::kSampleHeight),
                              tool::sampleMask(tool::kSampleWidth, tool::kSampleHeight),
                              tool::companionPicture(tool::kSampleWidth, tool::kSampleHeight), {}};
  tool::Invocation call(host(), tool::findCallable(host(), decl::kAdjustRGB));
  for (size_t i = 0; i < call.slots().size(); ++i) tool::fillDemoArgument(host(), call, i, pictures);
  std::vector<std::pair<std::string, std::string>> expected = {
      {"picture", "input.png"}, {"rect", "64,48,128,96"}, {"red_delta", "60"}, {"green_delta", "20"}, {"blue_delta", "-40"}};
  EXPECT_EQ(call.shown(), expected);
  tool::Invocation masked(host(), tool::findCallable(host(), decl::kAdjustRGBWithMask));
  for (size_t i = 0; i < masked.slots().size(); ++i) tool::fillDemoArgument(host(), masked, i, pictures);
  // Slot 1 is declared as a picture like slot 0; its name is what makes it an 8-bit mask.
  EXPECT_EQ(host().info(masked.object(1)).depth, 8);
  EXPECT_EQ(masked.shown()[1].second, "mask.png");
}

// --- a host with hand-made registrations ---

extern "C" {
// The two Twice functions differ in parameter type, which gives the host an overloaded name. They
// really double their argument, so a call through the wrong one would show in the result.
int32_t twiceInteger(int32_t v) { return 2 * v; }
double twiceDouble(double v) { return 2 * v; }
// Registered for lookups by name; the tests here do not run it.
void *echoPicture(void *p) { return p; }

// Holds what the last call to everything received. It is a global because a plain C function has
// no other place to leave its arguments. The pointers are borrowed, without a reference, so look
// at them while the Invocation still exists.
struct Received {
  void *p, *mask, *overlay, *rect;
  uint32_t center;
  double factor;
  bool flag;
} g_received;
// Parameter order and types must agree with the declaration text in HandMadeHost, since the call
// is built from that text and the cast hides the real signature from the compiler. The ByRef
// integer arrives as a pointer, and the 5 written there must come back as an output.
void everything(void *p, void *mask, void *overlay, void *rect, uint32_t center, double factor, bool flag, int32_t *count) {
  g_received = Received{p, mask, overlay, rect, center, factor, flag};
  *count = 5;
}
}

// A host without the plugin, holding just the four members below. KVT_GetLastError and
// KVT_Rectangle are absent, and some tests depend on that.
class HandMadeHost : public ::testing::Test {
 protected:
  Host host;
  // The records are registered by address; as a fixture member they stay in place for the whole
  // test.
  kvt::MethodRecord records[4] = {
      {reinterpret_cast<void *>(&twiceInteger), nullptr, "Twice(v as integer) as integer", 0},
      {reinterpret_cast<void *>(&twiceDouble), nullptr, "Twice(v as double) as double", 0},
      {reinterpret_cast<void *>(&echoPicture), nullptr, "Echo(extends p as picture) as picture", 0},
      {reinterpret_cast<void *>(&everything), nullptr,
       "Everything(extends p as picture, mask as picture, overlay as picture, rect as KVT_Rectangle, center as color, "
       "red_factor as double, flag as boolean, ByRef count as integer)",
       0},
  };
  void SetUp() override {
    // The reference matters: with a copy, &r would point to a loop variable that is gone after
    // each round.
    for (const auto &r : records) host.registerGlobal(&r);
  }
};

TEST_F(HandMadeHost, OverloadedNamesAskForTheDeclaration) {
  std::string m = badInputOf([&] { tool::findCallable(host, "Twice"); });
  EXPECT_EQ(m, "'Twice' names 2 members; call it by one of these declarations (in quotes):\n"
               "  Twice(v as integer) as integer\n  Twice(v as double) as double");
  Callable d = tool::findCallable(host, "Twice(v as double) as double");
  tool::Invocation call(host, d);
  std::string shown;
  Obj object = nullptr;
  call.set(0, tool::parseArgument(host, call.slots()[0], "1.25", {}, shown, object), shown);
  tool::Run run = call.run();
  EXPECT_FALSE(run.failed);  // no KVT_GetLastError registered: no code
  // Both 1.25 and 2.5 are exact in binary, so plain equality will do.
  EXPECT_EQ(run.outcome.real, 2.5);
  EXPECT_TRUE(tool::isPictureMember(tool::findCallable(host, "Echo")));
  // The extends parameter of type picture makes Echo a picture member; Twice has none.
  EXPECT_FALSE(tool::isPictureMember(d));
}

TEST_F(HandMadeHost, OverloadsAreNarrowedByTheValuesGiven) {
  // The text 3 would also parse as a double, yet the integer overload wins. With 3.5 the double is
  // the one left.
  EXPECT_EQ(tool::chooseCallable(host, "Twice", {"3"}).declaration(), "Twice(v as integer) as integer");
  EXPECT_EQ(tool::chooseCallable(host, "Twice", {"3.5"}).declaration(), "Twice(v as double) as double");
  EXPECT_EQ(tool::chooseCallable(host, "Echo", {}).name(), "Echo");  // not overloaded: counts are checked later
  // No overload takes zero values, so the message lists the parameters of both, which happen to be
  // named v in each.
  EXPECT_EQ(badInputOf([&] { tool::chooseCallable(host, "Twice", {}); }), "Twice takes v; or v (0 given)");
  // Here the number of values fits both overloads and x parses as neither type, so the choice
  // stays open. Just the start of the message is compared.
  EXPECT_EQ(badInputOf([&] { tool::chooseCallable(host, "Twice", {"x"}); }).rfind("'Twice' names 2 members that could take these values", 0), 0u);
}

}  // namespace
}  // namespace kvt::test

namespace kvt::test {
namespace {

// Whatever a later member declares, the demo finds a value for every
// parameter from its name and type; classes this host does not have are nil.
TEST_F(HandMadeHost, DemoFillsEveryKindOfParameter) {
  tool::DemoPictures pictures{tool::samplePicture(tool::kSampleWidth, tool::kSampleHeight),
                              tool::sampleMask(tool::kSampleWidth, tool::kSampleHeight),
                              tool::companionPicture(tool::kSampleWidth, tool::kSampleHeight), {}};
  Callable c = tool::findCallable(host, "Everything");
  EXPECT_TRUE(tool::isPictureMember(c));
  tool::Invocation call(host, c);
  for (size_t i = 0; i < call.slots().size(); ++i) {
    // The ByRef parameter is an output: it gets no value here, and run() must accept the call all
    // the same.
    if (!call.slots()[i].byRef) tool::fillDemoArgument(host, call, i, pictures);
  }
  tool::Run run = call.run();
  EXPECT_FALSE(run.failed);
  EXPECT_EQ(host.info(g_received.p).depth, 32);
  EXPECT_EQ(host.info(g_received.p).width, tool::kSampleWidth);
  EXPECT_EQ(host.info(g_received.mask).depth, 8);
  EXPECT_EQ(host.info(g_received.overlay).depth, 32);
  // The class is not registered on this host, so the demo passes nil instead of giving up.
  EXPECT_EQ(g_received.rect, nullptr);
  EXPECT_EQ(g_received.center, 0x808080u);
  // The value is handed through unchanged, so comparing doubles for equality is sound.
  EXPECT_EQ(g_received.factor, 1.8);
  EXPECT_FALSE(g_received.flag);
  ASSERT_EQ(run.outputs.size(), 1u);
  // ByRef results come back as a parameter name with its value as text.
  EXPECT_EQ(run.outputs[0], (std::pair<std::string, std::string>{"count", "5"}));
}

}  // namespace
}  // namespace kvt::test

namespace kvt::test {
namespace {

// A class that converts from and to a picture, as a client picture does.
kvt::ClassDefinition g_boxClass{};
// A box keeps one picture pointer, hostData bytes past the start of the object. The offset is read
// from g_boxClass at each call, so that definition must be set up before a box is used.
void **boxData(void *self) { return reinterpret_cast<void **>(static_cast<char *>(self) + g_boxClass.hostData); }
// References are taken and released through the host's entry points, as a
// plugin does.
void hostCall(const char *name, void *object) {
  // Looks up the entry point by name and calls it as a function taking one object and returning
  // nothing; use it only for entry points of that shape.
  reinterpret_cast<void (*)(void *)>(Host::resolver()(name))(object);
}
extern "C" {
// The box takes its own reference, so the picture lives on when the caller releases theirs. Meant
// for a fresh box, since the stored pointer is simply replaced.
void boxFromPicture(void *self, void *pic) {
  hostCall("REALLockObject", pic);
  *boxData(self) = pic;
}
// Locks before returning, so the caller gets a reference of its own to release while the box keeps
// the one it holds.
void *boxToPicture(void *self) {
  hostCall("REALLockObject", *boxData(self));
  return *boxData(self);
}
// Gives back the reference taken in boxFromPicture; a box with a null pointer has nothing to
// return.
void boxDestruct(void *self) {
  if (*boxData(self) != nullptr) hostCall("REALUnlockObject", *boxData(self));
}
}

TEST_F(HandMadeHost, ClassesThatConvertFromPicturesAreGivenAsFiles) {
  // Static because g_boxClass is a global that keeps a pointer to this array after the test body
  // ends. The two operators share a name: one takes a picture, the other returns one.
  static const kvt::MethodRecord methods[] = {
      {reinterpret_cast<void *>(&boxFromPicture), nullptr, "operator_convert(p as picture)", 0},
      {reinterpret_cast<void *>(&boxToPicture), nullptr, "operator_convert() as picture", 0},
  };
  // The instance size covers the single pointer that boxData reaches, and the 2 must match the
  // number of records in methods.
  g_boxClass = kvt::ClassDefinition{9, "Box", nullptr, static_cast<int32_t>(sizeof(void *)), 0, nullptr,
                                    reinterpret_cast<void *>(&boxDestruct), nullptr, 0, methods, 2, {}};
  host.registerClassDefinition(&g_boxClass, false);
  ASSERT_NE(tool::conversionFromPicture(host, "Box"), nullptr);
  ASSERT_NE(tool::conversionToPicture(host, "Box"), nullptr);
  // An unknown class gives null here and not an exception.
  EXPECT_EQ(tool::conversionToPicture(host, "Nothing"), nullptr);

  ScratchDir dir;
  tool::Image image;
  image.width = 3;
  image.height = 2;
  // Six different values, so pixels that changed places on the way would be noticed.
  image.pixels = {1, 2, 3, 4, 5, 6};
  tool::writeFileBytes(dir.file("b.png"), tool::encodePng(image));
  tool::Slot slot;
  slot.name = "cp";
  slot.type = "Box";
  std::string shown;
  Obj box = nullptr;
  // The path becomes a picture first and then a Box through operator_convert; the box comes back
  // in the object parameter.
  tool::parseArgument(host, slot, dir.file("b.png"), {}, shown, box);
  ASSERT_NE(box, nullptr);
  Obj pic = tool::convertToPicture(host, "Box", box);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(tool::imageOfPicture(host, pic).pixels, image.pixels);
  host.release(pic);
  host.release(box);
  // Comes after both releases, since the picture and the box each hold a reference until then. A
  // lock without its unlock in the conversions would show up here.
  EXPECT_TRUE(balanced(host));
}

}  // namespace
}  // namespace kvt::test
