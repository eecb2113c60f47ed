/*
 * Turns command-line text into typed values and formats colours and doubles back into text. Each
 * parser accepts its whole text or throws BadInput with `what` at the front of the message, so a
 * caller never gets a half-read value. The integer and colour parsers share the &h prefix test and
 * the hex digit reader. No state is kept between calls.
 */
#include "values.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kvt::tool {
namespace {

// Reads from `from` to the end of the text. An empty tail, a non-hex character or a 17th digit
// gives false, so the 64-bit value cannot overflow; on false, `value` may hold a partial result.
bool hexDigits(const std::string &s, size_t from, uint64_t &value) {
  if (from >= s.size()) return false;
  value = 0;
  for (size_t i = from; i < s.size(); ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    if (i - from >= 16) return false;
    value = value * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(s[i]))
                                                   ? s[i] - '0'
                                                   : std::tolower(static_cast<unsigned char>(s[i])) - 'a' + 10);
  }
  return true;
}

bool hexPrefix(const std::string &s) { return s.size() >= 2 && s[0] == '&' && (s[1] == 'h' || s[1] == 'H'); }

}  // namespace

std::string lowerCase(std::string s) {
  // The cast matters because std::tolower is undefined for negative char values.
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool isNil(const std::string &text) { return lowerCase(text) == "nil"; }

int32_t parseInteger(const std::string &text, const std::string &what) {
  if (hexPrefix(text)) {
    uint64_t v = 0;
    if (!hexDigits(text, 2, v) || v > 0xFFFFFFFFull)
      throw BadInput(what + ": '" + text + "' is not an integer (&h with up to 8 hex digits)");
    // Hex input is a bit pattern, so &hFFFFFFFF becomes -1, while decimal 4294967295 is rejected
    // below.
    return static_cast<int32_t>(static_cast<uint32_t>(v));
  }
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  if (i == text.size()) throw BadInput(what + ": '" + text + "' is not an integer");
  // strtoll would skip leading blanks and stop quietly at the first stray character, so the digits
  // are checked first.
  for (size_t j = i; j < text.size(); ++j) {
    if (!std::isdigit(static_cast<unsigned char>(text[j]))) throw BadInput(what + ": '" + text + "' is not an integer");
  }
  errno = 0;
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
    throw BadInput(what + ": " + text + " does not fit a 32-bit integer");
  return static_cast<int32_t>(v);
}

double parseDouble(const std::string &text, const std::string &what) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
    throw BadInput(what + ": '" + text + "' is not a number");
  char *end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0') throw BadInput(what + ": '" + text + "' is not a number");
  // ERANGE can also signal underflow, so only an infinite result is refused: 1e999 throws, 1e-400
  // passes.
  if (errno == ERANGE && std::isinf(v)) throw BadInput(what + ": " + text + " is too large for a double");
  return v;
}

uint32_t parseColour(const std::string &text, const std::string &what) {
  uint64_t v = 0;
  if (text.size() == 7 && text[0] == '#' && hexDigits(text, 1, v)) return static_cast<uint32_t>(v);
  // Ten characters leave at most eight digits after &h, so the value fits 32 bits and may carry a
  // top byte.
  if (hexPrefix(text) && text.size() <= 10 && hexDigits(text, 2, v)) return static_cast<uint32_t>(v);
  throw BadInput(what + ": '" + text + "' is not a colour (#RRGGBB or &hRRGGBB)");
}

bool parseBoolean(const std::string &text, const std::string &what) {
  std::string l = lowerCase(text);
  if (l == "true") return true;
  if (l == "false") return false;
  throw BadInput(what + ": '" + text + "' is not a boolean (true or false)");
}

std::vector<std::string> splitList(const std::string &text) {
  std::vector<std::string> items;
  // Only a wholly empty text gives no items; "a,,b" gives three, the middle one empty.
  if (text.empty()) return items;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t b = 0, e = item.size();
    while (b < e && std::isspace(static_cast<unsigned char>(item[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(item[e - 1]))) --e;
    items.push_back(item.substr(b, e - b));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

std::string colourText(uint32_t c) {
  char buf[16];
  // 0xFF gives #0000FF and 0x80FF0000 gives &h80FF0000; parseColour reads both forms back.
  if (c > 0xFFFFFF) std::snprintf(buf, sizeof buf, "&h%08X", static_cast<unsigned>(c));
  else std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(c));
  return buf;
}

std::string doubleText(double v) {
  char buf[40];
  // Ten significant digits keep 0.1 short, but a third becomes 0.3333333333, so reading the text
  // back can give a different double.
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

}  // namespace kvt::tool
