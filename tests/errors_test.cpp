// The last error and its messages.
#include <gtest/gtest.h>

#include "support/declarations.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class Errors : public PluginTest {};

// Samples messages from several methods, then checks that gaps in the numbering, the first code
// past the end, negative codes and both 32-bit limits all give the fallback text.
TEST_F(Errors, MessagesOfTheTable) {
  struct Case {
    int32_t code;
    const char *message;
  };
  const Case cases[] = {
      {0, "General Error: No Error"},
      {2, "General Error: \"source\" parameter is nil"},
      {4, "General Error: can't lock \"source\" picture"},
      {7, "General Error: can't get DIB object"},
      {10, "General Error: \"mask\" is not same size as \"source\""},
      {11, "General Error: \"mask\" is not greyscale (1, 2, 4, or 8 bit)"},
      {26, "KVT_Pixelate Error: \"start_row\" parameter is out of bounds"},
      {31, "Rotate Error: \"rotation\" parameter is out of bounds"},
      {38, "Color Error: invalid selection"},
      {42, "Color Error: blue parameter out of bounds"},
      {50, "Compare Error: can't lock \"compare\" picture"},
      {1, "Unknown Error"},
      {3, "Unknown Error"},
      {51, "Unknown Error"},
      {-1, "Unknown Error"},
      {INT32_MIN, "Unknown Error"},
      {INT32_MAX, "Unknown Error"},
  };
  for (const Case &c : cases) EXPECT_EQ(errorMessage(c.code), c.message) << c.code;
}

TEST_F(Errors, EveryCodeUpToFiftyButOneAndThreeHasItsOwnMessage) {
  for (int32_t code = 0; code <= 50; ++code) {
    // Codes 1 and 3 are gaps inside the range 0 to 50 and give the fallback text like a code
    // beyond 50.
    bool known = code != 1 && code != 3;
    EXPECT_EQ(errorMessage(code) != "Unknown Error", known) << code;
  }
}

TEST_F(Errors, LastErrorIsKeptUntilTheNextOperation) {
  EXPECT_EQ(lastError(), 0);
  auto adjust = host().member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGB);
  EXPECT_EQ(adjust(nullptr, nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(lastError(), 2);
  // Read a second time on purpose: reading the code must not reset it.
  EXPECT_EQ(lastError(), 2);
  // Asking for a message does not touch the code.
  EXPECT_EQ(errorMessage(38), "Color Error: invalid selection");
  EXPECT_EQ(lastError(), 2);
  // A success clears it.
  Obj pic = host().picture(1, 1, 32);
  // Zero for all three channels is a valid request, so the call succeeds and replaces the 2 left
  // by the nil picture.
  Obj out = adjust(pic, nullptr, 0, 0, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(lastError(), 0);
  host().release(out);
}

TEST_F(Errors, MessageWithoutStringsIsNil) {
  // The message text is handed over as a host string made by REALBuildString, so when that call
  // fails there is nothing to return.
  host().failCallOf("REALBuildString", 1);
  auto message = host().member<HostString *(int32_t)>("", "KVT_GetErrorMessage(error_code as integer) as String");
  // Code 2 has a message in the table, so nil here comes from the failed string and not from an
  // unknown code.
  EXPECT_EQ(message(2), nullptr);
}

}  // namespace
}  // namespace kvt::test
