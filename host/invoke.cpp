// Run-time calls of registered members with their exact C types (libffi
// natively, typed thunks per signature in the Windows build), and the
// parameter list of a declaration as written.
#include "invoke.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <utility>

#if defined(KVT_INVOKE_WITH_FFI)
#include <ffi.h>
#endif

namespace kvt::standin {
namespace {

// --- the C type of each declaration letter ---

template <char L>
struct CType;
// Ties each declaration letter to the C type used in the call. The thunks build their function
// types from this table, so an entry must match what the plugin's functions really take and
// return, or the call is undefined. The primary template has no body, so an unknown letter fails
// to compile.
template <> struct CType<'v'> { using type = void; };
template <> struct CType<'i'> { using type = int32_t; };
template <> struct CType<'c'> { using type = uint32_t; };
template <> struct CType<'d'> { using type = double; };
template <> struct CType<'b'> { using type = bool; };
template <> struct CType<'s'> { using type = HostString *; };
template <> struct CType<'o'> { using type = void *; };
template <> struct CType<'I'> { using type = int32_t *; };
template <> struct CType<'D'> { using type = double *; };
template <char L>
using CTypeOf = typename CType<L>::type;

// Doubles come from a.real and the rest from a.word; check() has made sure that the right one was
// filled. For a bool, a nonzero word counts as true, so 256 is true rather than a zero low byte.
template <class T>
T take(const Argument &a) {
  if constexpr (std::is_same_v<T, double>) return a.real;
  else if constexpr (std::is_same_v<T, bool>) return a.word != 0;
  else if constexpr (std::is_pointer_v<T>) return reinterpret_cast<T>(a.word);
  else return static_cast<T>(a.word);
}

// The type picks the field of the outcome. An unsigned result shares the signed field and keeps
// its bit pattern: 0xFFFFFFFF is read back as -1, and a cast to uint32_t restores it.
template <class T>
void store(Outcome &out, T value) {
  if constexpr (std::is_same_v<T, double>) out.real = value;
  else if constexpr (std::is_same_v<T, bool>) out.boolean = value;
  else if constexpr (std::is_pointer_v<T>) out.object = value;
  else out.integer = static_cast<int32_t>(value);
}

// --- typed thunks: one instantiated call per exact signature ---

using ThunkCall = void (*)(void *function, const Argument *args, Outcome &out);

template <char R, char... P>
struct Thunk {
  static constexpr char params[] = {P..., '\0'};
  using Function = CTypeOf<R> (*)(CTypeOf<P>...);

  template <size_t... I>
  static void callWith(void *function, const Argument *args, Outcome &out, std::index_sequence<I...>) {
    auto f = reinterpret_cast<Function>(function);
    // A void call has no value to hand to store(), so it needs a branch of its own, chosen at
    // compile time.
    if constexpr (R == 'v') {
      f(take<CTypeOf<P>>(args[I])...);
    } else {
      store(out, f(take<CTypeOf<P>>(args[I])...));
    }
  }
  static void call(void *function, const Argument *args, Outcome &out) {
    // index_sequence_for counts types, not characters, so each letter is wrapped in a type to get
    // the indices 0 to n - 1.
    callWith(function, args, out, std::index_sequence_for<std::integral_constant<char, P>...>{});
  }
};

struct ThunkEntry {
  const char *params;
  char result;
  ThunkCall call;
};

template <char R, char... P>
constexpr ThunkEntry thunk() {
  return {Thunk<R, P...>::params, R, &Thunk<R, P...>::call};
}

// Every signature the plugin registers (methods, method setters, property
// getters and setters), result first, then the parameters with the instance
// first; and the mixes the invoker's own tests call. The Windows build can
// call only these; the native tests check that every registered signature
// is here.
const ThunkEntry kThunks[] = {
    thunk<'b', 'o', 'i'>(),
    thunk<'b', 'o', 'o', 'o'>(),
    thunk<'b', 'o', 'o'>(),
    thunk<'b', 'o'>(),
    thunk<'d', 'o', 'i', 'i'>(),
    thunk<'i', 'o', 'i'>(),
    thunk<'i', 'o'>(),
    thunk<'o', 'o', 'b', 'b', 'i'>(),
    thunk<'o', 'o', 'd', 'c'>(),
    thunk<'o', 'o', 'd'>(),
    thunk<'o', 'o', 'i', 'i', 'b'>(),
    thunk<'o', 'o', 'i', 'i', 'd', 'c'>(),
    thunk<'o', 'o', 'i', 'i', 'd'>(),
    thunk<'o', 'o', 'i', 'i'>(),
    thunk<'o', 'o', 'i'>(),
    thunk<'o', 'o', 'o', 'b', 'I'>(),
    thunk<'o', 'o', 'o', 'b', 'b', 'c', 'c'>(),
    thunk<'o', 'o', 'o', 'c', 'c', 'i', 'i'>(),
    thunk<'o', 'o', 'o', 'c', 'd', 'd', 'd'>(),
    thunk<'o', 'o', 'o', 'c', 'd'>(),
    thunk<'o', 'o', 'o', 'c'>(),
    thunk<'o', 'o', 'o', 'd', 'd', 'd', 'b'>(),
    thunk<'o', 'o', 'o', 'd', 'd', 'd'>(),
    thunk<'o', 'o', 'o', 'd', 'i', 'i', 'b'>(),
    thunk<'o', 'o', 'o', 'd', 'i', 'i'>(),
    thunk<'o', 'o', 'o', 'i', 'i', 'i'>(),
    thunk<'o', 'o', 'o', 'i'>(),
    thunk<'o', 'o', 'o', 'o', 'd'>(),
    thunk<'o', 'o', 'o', 'o', 'i', 'i'>(),
    thunk<'o', 'o', 'o', 'o', 'o'>(),
    thunk<'o', 'o', 'o', 'o'>(),
    thunk<'o', 'o', 'o'>(),
    thunk<'o', 'o'>(),
    thunk<'o', 's'>(),
    thunk<'s', 'i'>(),
    thunk<'s', 'o'>(),
    thunk<'v', 'o', 'd'>(),
    thunk<'v', 'o', 'i', 'i', 'd'>(),
    thunk<'v', 'o', 'i', 'i'>(),
    thunk<'v', 'o', 'o', 'D', 'D', 'D'>(),
    thunk<'v', 'o', 'o', 'I', 'I', 'I'>(),
    thunk<'v', 'o', 'o', 'c', 'I', 'I', 'I'>(),
    thunk<'v', 'o', 'o', 'i', 'i', 'i'>(),
    thunk<'v', 'o', 'o'>(),
    thunk<'v', 'o'>(),
    // the invoker's own tests
    thunk<'d', 'i', 'd', 'b', 'c', 'd', 'o', 'i', 'd'>(),
    thunk<'d', 'd', 'd', 'd', 'd', 'd', 'd', 'd', 'd'>(),
    thunk<'i', 'i', 'i', 'i', 'i', 'i', 'i', 'i', 'i'>(),
    thunk<'c', 'c'>(),
    thunk<'i'>(),
    thunk<'b', 'i'>(),
    thunk<'b', 'b'>(),
    thunk<'v', 'I', 'D', 'i'>(),
};

// The match must be exact in result and parameters: a result of 'o' with "oii" finds thunk<'o',
// 'o', 'i', 'i'>, and "oi" does not. Null means that no thunk fits.
const ThunkEntry *findThunk(const Signature &sig) {
  for (const ThunkEntry &t : kThunks)
    if (t.result == sig.result && sig.params == t.params) return &t;
  return nullptr;
}

#if defined(KVT_INVOKE_WITH_FFI)
// --- libffi: the call built from the letters at run time ---

ffi_type *ffiType(char letter) {
  switch (letter) {
    case 'v': return &ffi_type_void;
    case 'i': return &ffi_type_sint32;
    case 'c': return &ffi_type_uint32;
    case 'd': return &ffi_type_double;
    case 'b': return &ffi_type_uint8;  // the one-byte boolean, 0 or 1
    default: return &ffi_type_pointer;  // s, o, I, D
  }
}

// Builds the call description from the letters for this one call. The values array points into
// slots, so both must stay in place until ffi_call returns. The letters and the count must have
// passed check(), because ffiType treats unknown letters as pointers.
void callWithFfi(void *function, const Signature &sig, const Argument *args, Outcome &out) {
  const size_t n = sig.params.size();
  ffi_type *types[kMaxInvokeArguments];
  // One slot per argument, of the argument's own C type.
  union Slot {
    int32_t i;
    uint32_t c;
    double d;
    uint8_t b;
    void *p;
  } slots[kMaxInvokeArguments];
  void *values[kMaxInvokeArguments];
  for (size_t k = 0; k < n; ++k) {
    const char l = sig.params[k];
    types[k] = ffiType(l);
    switch (l) {
      case 'i': slots[k].i = take<int32_t>(args[k]); break;
      case 'c': slots[k].c = take<uint32_t>(args[k]); break;
      case 'd': slots[k].d = args[k].real; break;
      // Compared with 0 before narrowing; a plain cast to one byte would turn a word of 256 into
      // false.
      case 'b': slots[k].b = args[k].word != 0 ? 1 : 0; break;
      default: slots[k].p = reinterpret_cast<void *>(args[k].word); break;
    }
    values[k] = &slots[k];
  }
  ffi_cif cif;
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(n), ffiType(sig.result), types) != FFI_OK)
    throw std::invalid_argument("libffi cannot prepare a call of " + sig.params + "->" + sig.result);
  // Integral results narrower than a register come back widened to ffi_arg.
  union {
    ffi_arg word;
    double d;
    void *p;
  } result{};
  ffi_call(&cif, reinterpret_cast<void (*)()>(function), &result, n == 0 ? nullptr : values);
  switch (sig.result) {
    case 'i': out.integer = static_cast<int32_t>(result.word); break;
    case 'c': out.integer = static_cast<int32_t>(static_cast<uint32_t>(result.word)); break;
    // A boolean result is defined in its low byte, so the widened word is cut down before the
    // test.
    case 'b': out.boolean = static_cast<uint8_t>(result.word) != 0; break;
    case 'd': out.real = result.d; break;
    case 's':
    case 'o': out.object = result.p; break;
    default: break;
  }
}
#endif

// Runs before accounted(), so a refused call throws without raising the host's call depth.
void check(void *function, const Signature &sig, const std::vector<Argument> &args) {
  if (function == nullptr) throw std::invalid_argument("no function to call");
  // callWithFfi fills arrays of this fixed size without a test of its own.
  if (sig.params.size() > kMaxInvokeArguments)
    throw std::invalid_argument("more than " + std::to_string(kMaxInvokeArguments) + " parameters");
  if (args.size() != sig.params.size())
    throw std::invalid_argument("expected " + std::to_string(sig.params.size()) + " argument(s), got " +
                                std::to_string(args.size()));
  for (size_t i = 0; i < args.size(); ++i) {
    if (std::string("icdbsoID").find(sig.params[i]) == std::string::npos)
      throw std::invalid_argument(std::string("unsupported parameter type '") + sig.params[i] + "'");
    // A double lies in another field than the other arguments, so a mismatch would read a value
    // nobody set. 'D' is a pointer and counts as not double.
    if ((sig.params[i] == 'd') != args[i].isDouble)
      throw std::invalid_argument("argument " + std::to_string(i + 1) + " is of the wrong class for '" +
                                  sig.params[i] + "'");
  }
  if (std::string("vicbdso").find(sig.result) == std::string::npos)
    throw std::invalid_argument(std::string("unsupported result type '") + sig.result + "'");
}

// Runs one call inside the host's accounting.
template <class Call>
Outcome accounted(Host &host, const Signature &sig, Call call) {
  Outcome out;
  out.kind = sig.result;
  host.beginCall();
  call(out);
  // An object or string result is reported to the host, which moves its reference from the plugin
  // to the caller. Other results carry no reference, hence null.
  host.endCall(sig.result == 's' || sig.result == 'o' ? out.object : nullptr);
  return out;
}

Outcome viaThunk(Host &host, void *function, const Signature &sig, const std::vector<Argument> &args) {
  check(function, sig, args);
  const ThunkEntry *t = findThunk(sig);
  if (t == nullptr)
    throw std::invalid_argument("no typed call for the signature " + sig.params + "->" + sig.result +
                                " (add it to the thunk table in host/invoke.cpp)");
  return accounted(host, sig, [&](Outcome &out) { t->call(function, args.data(), out); });
}

// The cast to unsigned char is needed because isspace is undefined for negative values, which a
// plain char may hold. Text of nothing but blanks gives an empty string.
std::string trim(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// The word must be given in lower case. White space has to follow it, so "byref x" matches
// "byref", while "byrefCount" and a bare "byref" do not.
bool startsWithWord(const std::string &s, const char *word) {
  size_t n = std::char_traits<char>::length(word);
  if (s.size() <= n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != word[i]) return false;
  }
  return std::isspace(static_cast<unsigned char>(s[n])) != 0;
}

// Returns the index of the blank before "as", or npos. Blanks are needed on both sides, so "basis
// as integer" gives 5 and is not split inside "basis".
size_t findAs(const std::string &s) {
  for (size_t i = 0; i + 4 <= s.size(); ++i) {
    if (std::isspace(static_cast<unsigned char>(s[i])) && (s[i + 1] == 'a' || s[i + 1] == 'A') &&
        (s[i + 2] == 's' || s[i + 2] == 'S') && std::isspace(static_cast<unsigned char>(s[i + 3])))
      return i;
  }
  return std::string::npos;
}

// Takes the text apart from the outside in: default, leading keyword, then name and type. "byref
// v() as integer" loses "byref", splits at 3 into "v()" and "integer", and ends as the array v.
// The letter is left for describeDeclaration to fill.
Parameter parameterOf(const std::string &text) {
  Parameter p;
  std::string t = trim(text);
  // The default goes first, or it would end up in the type: "scale as double = 1.5" leaves "scale
  // as double" and the default "1.5".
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
#if defined(KVT_INVOKE_WITH_FFI)
  check(function, sig, args);
  return accounted(host, sig, [&](Outcome &out) { callWithFfi(function, sig, args.data(), out); });
#else
  return viaThunk(host, function, sig, args);
#endif
}

// Uses the typed thunks even in a build with libffi, so both ways of calling can be compared
// there.
Outcome invokeThroughThunk(Host &host, void *function, const Signature &sig, const std::vector<Argument> &args) {
  return viaThunk(host, function, sig, args);
}

bool hasTypedThunk(const Signature &sig) { return findThunk(sig) != nullptr; }

const char *invokeMethod() {
#if defined(KVT_INVOKE_WITH_FFI)
  return "libffi";
#else
  return "typed thunks";
#endif
}

// For a member with a scope, args must begin with the instance, because the parsed signature then
// has it as first parameter.
Outcome invokeMember(Host &host, const MemberInfo &member, const std::vector<Argument> &args) {
  return invoke(host, member.function, parseDeclaration(member.scope, member.declaration), args);
}

Outcome readProperty(Host &host, const PropertyInfo &property, Obj self) {
  if (property.getter == nullptr) throw std::invalid_argument("property " + property.name + " cannot be read");
  Signature sig = parseDeclaration("", "x() as " + property.type);
  // A getter takes the instance and the property's param, which lets one function serve several
  // properties. The made-up declaration above supplies just the result letter.
  sig.params = "oi";
  return invoke(host, property.getter, sig, {Argument::object(self), Argument::integer(property.param)});
}

void writeProperty(Host &host, const PropertyInfo &property, Obj self, const Argument &value) {
  if (property.setter == nullptr) throw std::invalid_argument("property " + property.name + " cannot be set");
  Signature sig;
  // A setter takes the getter's two arguments and then the new value, so a property of type double
  // gives "oid". check() refuses a value of the wrong class.
  sig.params = std::string("oi") + parseDeclaration("", "x() as " + property.type).result;
  sig.result = 'v';
  invoke(host, property.setter, sig, {Argument::object(self), Argument::integer(property.param), value});
}

Declaration describeDeclaration(const std::string &scope, const std::string &declaration) {
  Declaration d;
  d.signature = parseDeclaration(scope, declaration);
  d.name = declarationName(declaration);
  size_t open = declaration.find('(');
  // The last closing parenthesis ends the list, since an array parameter such as "v() as integer"
  // brings its own pair.
  size_t close = declaration.rfind(')');
  std::string inside = declaration.substr(open + 1, close - open - 1);
  int depth = 0;
  std::string current;
  for (char c : inside) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    // A comma splits only outside inner parentheses, so one within a nested pair stays part of its
    // parameter.
    if (c == ',' && depth == 0) {
      d.parameters.push_back(parameterOf(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!trim(current).empty()) d.parameters.push_back(parameterOf(current));
  std::string rest = trim(declaration.substr(close + 1));
  // What follows the list is "as" and the type; skipping three characters turns "as double" into
  // "double".
  if (!rest.empty()) d.resultType = trim(rest.substr(3));
  size_t first = scope.empty() ? 0 : 1;
  // The text was split here and the letters came from parseDeclaration, so the two counts are
  // compared before letters are assigned. With a scope, the letters hold one more, for the
  // instance: "oid" goes with two written parameters, which get 'i' and 'd'.
  if (d.signature.params.size() != d.parameters.size() + first)
    throw std::runtime_error("cannot split the parameters of " + declaration);
  for (size_t i = 0; i < d.parameters.size(); ++i) d.parameters[i].letter = d.signature.params[i + first];
  return d;
}

}  // namespace kvt::standin
