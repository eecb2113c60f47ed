// Run-time calls of registered members: thunks for every mix of
// integer-class and double parameters, and the parameter list of a
// declaration as written.
#include "invoke.h"

#include <cctype>
#include <stdexcept>
#include <utility>

#if !defined(__x86_64__) && !defined(__i386__)
#error "invoke.cpp relies on the x86-64 System V or i386 cdecl calling convention"
#endif

namespace kvt::standin {
namespace {

using Word = intptr_t;

template <class T>
T take(const Argument &a) {
  if constexpr (std::is_same_v<T, double>) return a.real;
  else return a.word;
}

template <class... A>
struct Types {};

template <class R, class... A, size_t... I>
R callWith(Types<A...>, void *function, const Argument *args, std::index_sequence<I...>) {
  return reinterpret_cast<R (*)(A...)>(function)(take<A>(args[I])...);
}

// Picks the parameter types one by one from the arguments' classes; each
// complete list of N types is one instantiated call.
template <class R, size_t N, class... A>
R build(void *function, const Argument *args) {
  if constexpr (sizeof...(A) == N) {
    return callWith<R>(Types<A...>{}, function, args, std::index_sequence_for<A...>{});
  } else {
    if (args[sizeof...(A)].isDouble) return build<R, N, A..., double>(function, args);
    return build<R, N, A..., Word>(function, args);
  }
}

template <class R>
R dispatch(void *function, const Argument *args, size_t n) {
  static_assert(kMaxInvokeArguments == 8, "dispatch covers 0 to 8 parameters");
  switch (n) {
    case 0: return build<R, 0>(function, args);
    case 1: return build<R, 1>(function, args);
    case 2: return build<R, 2>(function, args);
    case 3: return build<R, 3>(function, args);
    case 4: return build<R, 4>(function, args);
    case 5: return build<R, 5>(function, args);
    case 6: return build<R, 6>(function, args);
    case 7: return build<R, 7>(function, args);
    default: return build<R, 8>(function, args);
  }
}

std::string trim(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

bool startsWithWord(const std::string &s, const char *word) {
  size_t n = std::char_traits<char>::length(word);
  if (s.size() <= n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != word[i]) return false;
  }
  return std::isspace(static_cast<unsigned char>(s[n])) != 0;
}

size_t findAs(const std::string &s) {
  for (size_t i = 0; i + 4 <= s.size(); ++i) {
    if (std::isspace(static_cast<unsigned char>(s[i])) && (s[i + 1] == 'a' || s[i + 1] == 'A') &&
        (s[i + 2] == 's' || s[i + 2] == 'S') && std::isspace(static_cast<unsigned char>(s[i + 3])))
      return i;
  }
  return std::string::npos;
}

Parameter parameterOf(const std::string &text) {
  Parameter p;
  std::string t = trim(text);
  size_t eq = t.find('=');
  if (eq != std::string::npos) {
    p.hasDefault = true;
    p.defaultText = trim(t.substr(eq + 1));
    t = trim(t.substr(0, eq));
  }
  if (startsWithWord(t, "byref")) {
    p.byRef = true;
    t = trim(t.substr(5));
  } else if (startsWithWord(t, "extends")) {
    p.extends = true;
    t = trim(t.substr(7));
  }
  size_t as = findAs(t);
  if (as == std::string::npos) throw std::runtime_error("parameter without a type: " + text);
  p.name = trim(t.substr(0, as));
  p.type = trim(t.substr(as + 4));
  if (p.name.size() >= 2 && p.name.compare(p.name.size() - 2, 2, "()") == 0) {
    p.array = true;
    p.name = trim(p.name.substr(0, p.name.size() - 2));
  }
  return p;
}

}  // namespace

Outcome invoke(Host &host, void *function, const Signature &sig, const std::vector<Argument> &args) {
  if (function == nullptr) throw std::invalid_argument("no function to call");
  if (sig.params.size() > kMaxInvokeArguments)
    throw std::invalid_argument("more than " + std::to_string(kMaxInvokeArguments) + " parameters");
  if (args.size() != sig.params.size())
    throw std::invalid_argument("expected " + std::to_string(sig.params.size()) + " argument(s), got " +
                                std::to_string(args.size()));
  for (size_t i = 0; i < args.size(); ++i) {
    if ((sig.params[i] == 'd') != args[i].isDouble)
      throw std::invalid_argument("argument " + std::to_string(i + 1) + " is of the wrong class for '" +
                                  sig.params[i] + "'");
  }
  if (std::string("vicbdso").find(sig.result) == std::string::npos)
    throw std::invalid_argument(std::string("unsupported result type '") + sig.result + "'");
  const Argument *a = args.data();
  size_t n = args.size();
  Outcome out;
  out.kind = sig.result;
  host.beginCall();
  switch (sig.result) {
    case 'v':
      dispatch<void>(function, a, n);
      host.endCall(nullptr);
      break;
    case 'i':
    case 'c':
      out.integer = dispatch<int32_t>(function, a, n);
      host.endCall(nullptr);
      break;
    case 'b':
      out.boolean = dispatch<bool>(function, a, n);
      host.endCall(nullptr);
      break;
    case 'd':
      out.real = dispatch<double>(function, a, n);
      host.endCall(nullptr);
      break;
    default:  // 's' and 'o'
      out.object = dispatch<void *>(function, a, n);
      host.endCall(out.object);
      break;
  }
  return out;
}

Outcome invokeMember(Host &host, const MemberInfo &member, const std::vector<Argument> &args) {
  return invoke(host, member.function, parseDeclaration(member.scope, member.declaration), args);
}

Outcome readProperty(Host &host, const PropertyInfo &property, Obj self) {
  if (property.getter == nullptr) throw std::invalid_argument("property " + property.name + " cannot be read");
  Signature sig = parseDeclaration("", "x() as " + property.type);
  sig.params = "oi";
  return invoke(host, property.getter, sig, {Argument::object(self), Argument::integer(property.param)});
}

void writeProperty(Host &host, const PropertyInfo &property, Obj self, const Argument &value) {
  if (property.setter == nullptr) throw std::invalid_argument("property " + property.name + " cannot be set");
  Signature sig;
  sig.params = std::string("oi") + parseDeclaration("", "x() as " + property.type).result;
  sig.result = 'v';
  invoke(host, property.setter, sig, {Argument::object(self), Argument::integer(property.param), value});
}

Declaration describeDeclaration(const std::string &scope, const std::string &declaration) {
  Declaration d;
  d.signature = parseDeclaration(scope, declaration);
  d.name = declarationName(declaration);
  size_t open = declaration.find('(');
  size_t close = declaration.rfind(')');
  std::string inside = declaration.substr(open + 1, close - open - 1);
  int depth = 0;
  std::string current;
  for (char c : inside) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      d.parameters.push_back(parameterOf(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!trim(current).empty()) d.parameters.push_back(parameterOf(current));
  std::string rest = trim(declaration.substr(close + 1));
  if (!rest.empty()) d.resultType = trim(rest.substr(3));
  size_t first = scope.empty() ? 0 : 1;
  if (d.signature.params.size() != d.parameters.size() + first)
    throw std::runtime_error("cannot split the parameters of " + declaration);
  for (size_t i = 0; i < d.parameters.size(); ++i) d.parameters[i].letter = d.signature.params[i + first];
  return d;
}

}  // namespace kvt::standin
