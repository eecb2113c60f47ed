// Reading the values a person types on the command line, by the type a
// declaration gives: integers, doubles, colours, booleans and lists.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kvt::tool {

// Bad input of any kind (arguments, files, options): the message is shown
// as one line and the program exits with kBadInput.
struct BadInput : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr int kBadInput = 2;
constexpr int kMemberFailed = 1;

// Each parser names `what` (usually the parameter) in its message.
int32_t parseInteger(const std::string &text, const std::string &what);  // 12, -3, &hFF
double parseDouble(const std::string &text, const std::string &what);
uint32_t parseColour(const std::string &text, const std::string &what);  // #RRGGBB or &hRRGGBB
bool parseBoolean(const std::string &text, const std::string &what);     // true or false
// "a,b,c" into its items (an empty text gives no items).
std::vector<std::string> splitList(const std::string &text);

std::string lowerCase(std::string s);
bool isNil(const std::string &text);
// The colour as it is typed back: #RRGGBB (the top byte, when set, as &hAARRGGBB).
std::string colourText(uint32_t c);
std::string doubleText(double v);

}  // namespace kvt::tool
