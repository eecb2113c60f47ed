// Reading the host's declaration strings: which C types a member takes and
// returns, so a call made through the stand-in host is checked against what
// the plugin declared.
#include <cctype>
#include <stdexcept>

#include "standin_host.h"

namespace kvt::standin {
namespace {

std::string trim(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

char letterOf(const std::string &type, bool byRef, bool array) {
  if (array) return 'o';
  std::string t = lower(trim(type));
  char c = 'o';
  if (t == "integer") c = 'i';
  else if (t == "double") c = 'd';
  else if (t == "color") c = 'c';
  else if (t == "boolean") c = 'b';
  else if (t == "string") c = 's';
  if (byRef) {
    if (c == 'i') return 'I';
    if (c == 'd') return 'D';
    throw std::runtime_error("ByRef of an unsupported type: " + type);
  }
  return c;
}

// "ByRef x as integer", "extends p as picture", "coeffs() as integer",
// "as_picture as boolean = false".
char parameterLetter(const std::string &text) {
  std::string p = trim(text);
  size_t eq = p.find('=');
  if (eq != std::string::npos) p = trim(p.substr(0, eq));
  bool byRef = false;
  std::string l = lower(p);
  if (l.rfind("byref ", 0) == 0) {
    byRef = true;
    p = trim(p.substr(6));
  } else if (l.rfind("extends ", 0) == 0) {
    p = trim(p.substr(8));
  }
  size_t as = lower(p).find(" as ");
  if (as == std::string::npos) throw std::runtime_error("parameter without a type: " + text);
  std::string name = trim(p.substr(0, as));
  bool array = name.size() >= 2 && name.compare(name.size() - 2, 2, "()") == 0;
  return letterOf(p.substr(as + 4), byRef, array);
}

}  // namespace

std::string declarationName(const std::string &declaration) {
  size_t open = declaration.find('(');
  return trim(declaration.substr(0, open));
}

Signature parseDeclaration(const std::string &scope, const std::string &declaration) {
  size_t open = declaration.find('(');
  size_t close = declaration.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open)
    throw std::runtime_error("not a declaration: " + declaration);
  Signature sig;
  if (!scope.empty()) sig.params += 'o';
  std::string inside = declaration.substr(open + 1, close - open - 1);
  // Parameter names may end in "()" (arrays), so split on commas at depth 0.
  int depth = 0;
  std::string current;
  for (char c : inside) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      sig.params += parameterLetter(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!trim(current).empty()) sig.params += parameterLetter(current);
  std::string rest = trim(declaration.substr(close + 1));
  if (!rest.empty()) {
    if (lower(rest).rfind("as ", 0) != 0) throw std::runtime_error("bad result type: " + declaration);
    sig.result = letterOf(rest.substr(3), false, false);
  }
  return sig;
}

}  // namespace kvt::standin
