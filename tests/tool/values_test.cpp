// Values typed on the command line, read by the type a declaration gives.
#include <gtest/gtest.h>

#include <cmath>

#include "values.h"

namespace kvt::test {
namespace {

using tool::BadInput;

// Hex input is taken as a 32-bit pattern, so &hFFFFFFFF is -1 and &h80000000 is INT32_MIN, while
// decimal input has to fit the signed range.
TEST(ToolValues, IntegersInDecimalAndHex) {
  struct Case {
    const char *text;
    int32_t value;
  } cases[] = {{"0", 0},     {"12", 12}, {"-3", -3}, {"+7", 7}, {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
               {"&hFF", 255}, {"&Hff", 255}, {"&hFFFFFFFF", -1}, {"&h80000000", INT32_MIN}};
  for (const Case &c : cases) EXPECT_EQ(tool::parseInteger(c.text, "n"), c.value) << c.text;
}

TEST(ToolValues, BadIntegersNameTheParameter) {
  for (const char *text : {"", "-", "1.5", "12x", " 1", "1 ", "2147483648", "-2147483649", "99999999999999999999",
                           "&h", "&h123456789", "&hG", "0x10", "nil"}) {
    // A plain EXPECT_THROW would not show the message, which must start with the parameter's name;
    // rfind with position 0 matches at the start only.
    try {
      tool::parseInteger(text, "red_delta");
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const BadInput &e) {
      EXPECT_EQ(std::string(e.what()).rfind("red_delta: ", 0), 0u) << e.what();
    }
  }
}

TEST(ToolValues, Doubles) {
  EXPECT_EQ(tool::parseDouble("0.5", "f"), 0.5);
  EXPECT_EQ(tool::parseDouble("-1e3", "f"), -1000.0);
  EXPECT_EQ(tool::parseDouble("3", "f"), 3.0);
  // NaN compares unequal even to itself, so it needs isnan instead of EXPECT_EQ.
  EXPECT_TRUE(std::isnan(tool::parseDouble("nan", "f")));
  for (const char *text : {"", "x", "1.5.2", "1e999", " 1", "1,5", "0.5x"}) {
    EXPECT_THROW(tool::parseDouble(text, "f"), BadInput) << text;
  }
}

// After # exactly six digits are accepted; after &h the limit is eight, which is how a non-zero
// top byte can be given.
TEST(ToolValues, ColoursInBothForms) {
  EXPECT_EQ(tool::parseColour("#FF8000", "c"), 0xFF8000u);
  EXPECT_EQ(tool::parseColour("#00ff7f", "c"), 0x00FF7Fu);
  EXPECT_EQ(tool::parseColour("&h123456", "c"), 0x123456u);
  EXPECT_EQ(tool::parseColour("&HFF123456", "c"), 0xFF123456u);
  for (const char *text : {"", "#", "#12345", "#1234567", "#GG0000", "FF0000", "&h", "&h123456789", "red", "0xFF0000"}) {
    EXPECT_THROW(tool::parseColour(text, "c"), BadInput) << text;
  }
  // The # form is used while the top byte is zero; otherwise the text switches to &h with all
  // eight digits.
  EXPECT_EQ(tool::colourText(0x00FF80), "#00FF80");
  EXPECT_EQ(tool::colourText(0xFF000001), "&hFF000001");
}

TEST(ToolValues, Booleans) {
  EXPECT_TRUE(tool::parseBoolean("true", "b"));
  EXPECT_TRUE(tool::parseBoolean("TRUE", "b"));
  EXPECT_FALSE(tool::parseBoolean("False", "b"));
  for (const char *text : {"", "1", "0", "yes", "t"}) EXPECT_THROW(tool::parseBoolean(text, "b"), BadInput) << text;
}

// Blanks around an item are dropped and an empty item between commas is kept, yet an empty text
// gives no items at all, not one empty item.
TEST(ToolValues, Lists) {
  EXPECT_EQ(tool::splitList("1,2, 3 ,4"), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(tool::splitList(""), std::vector<std::string>{});
  EXPECT_EQ(tool::splitList("1,,2"), (std::vector<std::string>{"1", "", "2"}));
}

}  // namespace
}  // namespace kvt::test
