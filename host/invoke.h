// Calling a registered member whose C signature is known only at run time.
//
// A tool that works with whatever the plugin registers (and a test that
// walks every declaration) cannot name each member's C type in its source.
// The declaration gives the type letters (parseDeclaration), and that is
// enough to make the call: every parameter is either integer-class (int32,
// uint32, bool, pointers, all passed as one intptr_t) or a double, and the
// result is void, int32, bool, a pointer or a double. The call thunks for
// every mix of those classes, up to kMaxInvokeArguments parameters, are
// instantiated by template recursion, so no foreign-function library is
// needed.
//
// This relies on the calling conventions we build for: on x86-64 (System V)
// an integer-class argument travels in a 64-bit register or stack slot whose
// low bits the callee reads, and a double in an SSE register or stack slot;
// on i386 (cdecl) every integer-class argument takes one 4-byte stack slot,
// exactly as intptr_t does, and a double takes 8 bytes. A bool result is read
// as bool because only its low byte is defined. Other architectures are not
// supported by this file.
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
