// Calling a registered member whose C signature is known only at run time.
//
// A tool that works with whatever the plugin registers (and a test that
// walks every declaration) cannot name each member's C type in its source.
// The declaration gives the type letters (parseDeclaration), and each letter
// names one C type exactly: integer int32_t, color uint32_t, double double,
// boolean the host's one-byte bool, String HostString *, objects void *,
// ByRef integer int32_t *, ByRef double double *. Every call is made with
// those types, never through a function type that only resembles the
// member's:
//
// - natively, libffi builds the call from the type letters, so any
//   signature works;
// - in the 32-bit Windows build (Debian has no libffi for mingw-w64), the
//   call goes through a thunk instantiated for that exact signature, from a
//   table in invoke.cpp that holds every signature the plugin registers. A
//   test checks the table against the registration; a signature missing from
//   it is refused with std::invalid_argument rather than called by guess.
//
// Calls run inside the stand-in host's accounting (beginCall / endCall), as
// Member calls do, so a returned object's reference passes to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "standin_host.h"

namespace kvt::standin {

constexpr size_t kMaxInvokeArguments = 8;

// One argument as the machine passes it.
struct Argument {
  bool isDouble = false;
  intptr_t word = 0;
  double real = 0.0;

  static Argument integer(int32_t v) { return {false, static_cast<intptr_t>(v), 0.0}; }
  static Argument colour(uint32_t v) { return {false, static_cast<intptr_t>(v), 0.0}; }
  static Argument boolean(bool v) { return {false, v ? 1 : 0, 0.0}; }
  static Argument number(double v) { return {true, 0, v}; }
  static Argument object(const void *p) { return {false, reinterpret_cast<intptr_t>(p), 0.0}; }
};

// What a call gave back; `kind` is the declaration's result letter.
struct Outcome {
  char kind = 'v';
  int32_t integer = 0;   // 'i', and 'c' (as its bits)
  bool boolean = false;  // 'b'
  double real = 0.0;     // 'd'
  void *object = nullptr;  // 's' and 'o'

  uint32_t colour() const { return static_cast<uint32_t>(integer); }
};

// Calls function with args as sig describes (instance first for class
// members). Throws std::invalid_argument when the arguments do not fit the
// signature (count, integer-class against double) or the signature has more
// parameters than kMaxInvokeArguments.
Outcome invoke(Host &host, void *function, const Signature &sig, const std::vector<Argument> &args);

// The same call through the typed thunk table alone, whatever the build
// normally uses: lets the native tests hold the table to libffi. Throws
// std::invalid_argument for a signature the table does not have.
Outcome invokeThroughThunk(Host &host, void *function, const Signature &sig, const std::vector<Argument> &args);

// Whether the typed thunk table has a call of exactly this signature.
bool hasTypedThunk(const Signature &sig);

// How invoke makes calls in this build: "libffi" or "typed thunks".
const char *invokeMethod();

// A registered method, by its record.
Outcome invokeMember(Host &host, const MemberInfo &member, const std::vector<Argument> &args);

// A property getter: T get(self, param).
Outcome readProperty(Host &host, const PropertyInfo &property, Obj self);
// A property setter: void set(self, param, T value).
void writeProperty(Host &host, const PropertyInfo &property, Obj self, const Argument &value);

// One parameter of a declaration, as written.
struct Parameter {
  std::string name;  // without "()" for arrays
  std::string type;  // as written: "integer", "KVT_Rectangle", "picture"
  char letter = 'o';  // as parseDeclaration gives it
  bool byRef = false;
  bool extends = false;
  bool array = false;
  bool hasDefault = false;
  std::string defaultText;  // the text after "=", trimmed
};

struct Declaration {
  std::string name;
  std::vector<Parameter> parameters;  // as declared; no instance parameter
  std::string resultType;  // empty for none
  Signature signature;     // instance first for class members
};

// Splits a declaration into its parameters; throws std::runtime_error for
// one that is not a declaration.
Declaration describeDeclaration(const std::string &scope, const std::string &declaration);

}  // namespace kvt::standin
