// Calling any registered member by its declaration, with no code of its own:
// finding it by name or declaration, filling its parameters, running it
// inside the host's accounting, and telling what it gave back.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "invoke.h"
#include "pictures.h"
#include "standin_host.h"

namespace kvt::tool {

using standin::Argument;
using standin::Outcome;

// The host the tool runs the plugin in: the plugin loaded from beside the
// program, new pictures top-down like the ones the tool makes.
std::unique_ptr<Host> startHost();

// A method or a property of one scope: "" (global), "picture" (the class
// extension) or a plugin class.
struct Callable {
  std::string scope;
  const standin::MemberInfo *method = nullptr;
  const standin::PropertyInfo *property = nullptr;

  std::string name() const;
  // The registered declaration; a property reads "name as type".
  std::string declaration() const;
  // The declaration with its scope: "KVT_Rectangle.Area() as integer".
  std::string qualified() const;
  std::string resultType() const;  // empty for none
};

// Every member in listing order: global methods, the picture extension, then
// each class; properties before methods within a scope.
std::vector<Callable> callables(const Host &host);
// By name ("KVT_AdjustRGB", "KVT_Rectangle.Area"), or by exact declaration
// (optionally "Scope." first). Throws BadInput for an unknown member and for
// an overloaded name, listing the declarations to choose from.
Callable findCallable(const Host &host, const std::string &what);
// Every member `what` names (more than one for an overloaded name); throws
// BadInput when it names none.
std::vector<Callable> findCallables(const Host &host, const std::string &what);
// The one member that `what` names and that takes these command-line
// values: an overloaded name is narrowed by the number of values, then by
// which values read as their parameters' types.
Callable chooseCallable(const Host &host, const std::string &what, const std::vector<std::string> &values);

// A member that works on a picture: the extension's members and the global
// methods declared "extends p as picture".
bool isPictureMember(const Callable &c);
bool isPictureType(const std::string &type);
bool isMaskName(const std::string &name);

// One value a call needs: the instance (receiver) or a declared parameter.
struct Slot {
  std::string name;
  std::string type;
  char letter = 'o';
  bool receiver = false;
  bool byRef = false;
  bool array = false;
  bool hasDefault = false;
  std::string defaultText;
};
std::vector<Slot> slotsOf(const Callable &c);
// The slots a person gives values for (all but ByRef outputs).
std::vector<Slot> inputSlots(const Callable &c);
// "picture rect red_delta green_delta blue_delta"
std::string usageOf(const Callable &c);

struct Run {
  Outcome outcome;
  bool failed = false;     // an error code, or nil where an object was declared
  int32_t error = 0;       // KVT_GetLastError after the call
  std::string message;     // its KVT_GetErrorMessage
  double seconds = 0.0;
  std::vector<std::pair<std::string, std::string>> outputs;  // ByRef values
  std::vector<std::string> violations;  // what the host's accounting saw during the call
  std::vector<std::string> messages;    // message boxes the member showed
};

class Invocation {
 public:
  Invocation(Host &host, Callable callable);
  Invocation(const Invocation &) = delete;
  Invocation &operator=(const Invocation &) = delete;

  const Callable &callable() const { return callable_; }
  const std::vector<Slot> &slots() const { return slots_; }
  // Gives slot i (not a ByRef one) its value; `shown` is how it is written
  // back in messages and the gallery.
  void set(size_t i, const Argument &value, const std::string &shown, Obj object = nullptr);
  Obj object(size_t i) const { return objects_[i]; }
  // "name = value" for every input slot set, in order.
  std::vector<std::pair<std::string, std::string>> shown() const;
  Run run();

 private:
  Host &host_;
  Callable callable_;
  std::vector<Slot> slots_;
  std::vector<Argument> args_;
  std::vector<std::string> shown_;
  std::vector<Obj> objects_;
  std::vector<bool> given_;
  int32_t refIntegers_[standin::kMaxInvokeArguments] = {};
  double refDoubles_[standin::kMaxInvokeArguments] = {};
};

// A value for slot from the command line: a picture file, nil, a class
// value (a picture file for a class that converts from a picture), a
// number, a colour, a boolean or a text (@FILE reads one).
Argument parseArgument(Host &host, const Slot &slot, const std::string &text, const LoadOptions &load,
                       std::string &shown, Obj &object);
// A fresh instance of a plugin class, its settable properties filled in
// order from values ("10,20,30,40" fills a rectangle's left, top, width,
// height).
Obj classValue(Host &host, const std::string &className, const std::vector<std::string> &values, const std::string &what);

// A kernel from "1,4,6,4,1" through the class's integer-array loader; a
// matrix from "a,b,c;d,e,f;g,h,i" (row i, column j) through its element
// setter.
Obj kernelValue(Host &host, const std::string &className, const standin::MemberInfo &load, const std::string &text,
                const std::string &what);
Obj matrixValue(Host &host, const std::string &className, const standin::MemberInfo &set, const std::string &text,
                const std::string &what);

// A class's conversions from and to a picture, by the host's convention:
// "operator_convert(p as picture)" and "operator_convert() as picture";
// null when the class has none.
const standin::MemberInfo *conversionFromPicture(const Host &host, const std::string &className);
const standin::MemberInfo *conversionToPicture(const Host &host, const std::string &className);
// The instance as a new picture through its conversion (the caller owns the
// reference), or null.
Obj convertToPicture(Host &host, const std::string &className, Obj instance);

// The text form of what a member returned.
std::string describeOutcome(Host &host, const std::string &type, const Outcome &outcome);
std::string describeObject(Host &host, const std::string &type, Obj object);

int32_t lastError(Host &host);
std::string errorMessage(Host &host, int32_t code);

}  // namespace kvt::tool
