/*
 * Turns a member name and typed values into one call of the plugin and describes what came back.
 * callables() lists what the host offers, chooseCallable() and findCallable() narrow a name to one
 * Callable, and slotsOf() lays out its receiver and parameters in the order the call passes them.
 * parseArgument() makes the Argument for a slot, Invocation::set() stores it, and
 * Invocation::run() makes the call and gathers the error code, by-reference outputs, violations
 * and messages. A Callable points into the host's own lists, so the host has to outlive it.
 */
#include "invocation.h"

#include <chrono>
#include <cstdio>

#include "values.h"

namespace kvt::tool {
namespace {

using standin::describeDeclaration;

// Both functions are looked up among the global methods by their whole declaration. When the
// lookup finds nothing, lastError() answers 0 and errorMessage() an empty text, so a changed
// spelling here would silence error reports rather than fail.
constexpr const char *kGetLastError = "KVT_GetLastError() as integer";
constexpr const char *kGetErrorMessage = "KVT_GetErrorMessage(error_code as integer) as String";

// Makes a plugin string printable on one line: quotes and backslashes are escaped, and bytes
// outside printable ASCII become \xNN, so a two-byte UTF-8 letter shows as two escapes. Only the
// first 200 bytes are shown; a longer text ends in "..." and is followed by its full size.
std::string quoted(const std::string &text) {
  std::string out = "\"";
  size_t shown = 0;
  // The bytes are taken as unsigned: with a signed char, values from 0x80 up would be negative and
  // %02X would print them sign-extended, overrunning the four characters meant for each.
  for (unsigned char c : text) {
    if (++shown > 200) {
      out += "...";
      break;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += "\"";
  if (text.size() > 200) out += " (" + std::to_string(text.size()) + " bytes)";
  return out;
}

// Each declaration starts with a line break, so the result can be appended straight after the
// colon of a message.
std::string joinDeclarations(const std::vector<Callable> &found) {
  std::string s;
  for (const Callable &c : found) s += "\n  " + c.qualified();
  return s;
}

// Reads text as the type the letter stands for and sets shown to the value as it was understood,
// not as it was typed. The parsers throw BadInput for text they cannot read, and mayFit() relies
// on that to test a value. Letters for strings and objects end in the default case.
Argument scalarArgument(char letter, const std::string &text, const std::string &what, std::string &shown) {
  switch (letter) {
    case 'i':
      shown = std::to_string(parseInteger(text, what));
      return Argument::integer(parseInteger(text, what));
    case 'c':
      shown = colourText(parseColour(text, what));
      return Argument::colour(parseColour(text, what));
    case 'd':
      shown = doubleText(parseDouble(text, what));
      return Argument::number(parseDouble(text, what));
    case 'b':
      shown = parseBoolean(text, what) ? "true" : "false";
      return Argument::boolean(parseBoolean(text, what));
    default: throw BadInput(what + ": cannot be given as a number");
  }
}

// A class whose value is typed as numbers rather than its properties: a
// kernel (a method that loads an integer array, "SetCoefficients(coeffs()
// as integer)") or a matrix (a method that can be assigned to, "Value(i as
// integer, j as integer) as double").
const standin::MemberInfo *arrayLoader(const Host &host, const std::string &className) {
  const standin::ClassInfo *cls = host.classInfo(className);
  if (cls == nullptr) return nullptr;
  for (const standin::MemberInfo &m : cls->methods) {
    standin::Declaration d = describeDeclaration(className, m.declaration);
    // The empty result type matters as much as the single array parameter: a method that returns
    // something is not taken for a loader. The first match in declaration order wins.
    if (d.parameters.size() == 1 && d.parameters[0].array && !d.parameters[0].byRef &&
        lowerCase(d.parameters[0].type) == "integer" && d.resultType.empty())
      return &m;
  }
  return nullptr;
}

const standin::MemberInfo *elementSetter(const Host &host, const std::string &className) {
  const standin::ClassInfo *cls = host.classInfo(className);
  if (cls == nullptr) return nullptr;
  for (const standin::MemberInfo &m : cls->methods) {
    if (m.setter == nullptr) continue;
    standin::Declaration d = describeDeclaration(className, m.declaration);
    if (d.parameters.size() == 2 && d.parameters[0].letter == 'i' && d.parameters[1].letter == 'i' &&
        lowerCase(d.resultType) == "double")
      return &m;
  }
  return nullptr;
}

// "a,b,c;d,e,f;g,h,i" into rows of numbers; every row as long as there are rows.
std::vector<std::vector<double>> matrixRows(const std::string &text, const std::string &what, bool quiet, bool &ok) {
  // With quiet set, bad input is reported by ok staying false and the rows returned are then
  // incomplete; otherwise it throws. The text "1,2;3,4" gives two rows of two and passes, while
  // "1,2,3" is one row of three and does not. Any square size passes here; matrixValue() insists
  // on three.
  std::vector<std::vector<double>> rows;
  ok = false;
  size_t start = 0;
  while (true) {
    size_t semi = text.find(';', start);
    std::vector<double> row;
    for (const std::string &item : splitList(text.substr(start, semi == std::string::npos ? std::string::npos : semi - start))) {
      try {
        row.push_back(parseDouble(item, what));
      } catch (const BadInput &) {
        if (quiet) return rows;
        throw;
      }
    }
    rows.push_back(row);
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  for (const auto &r : rows) {
    if (r.size() != rows.size()) {
      if (quiet) return rows;
      throw BadInput(what + ": a matrix is given row by row, " + std::to_string(rows.size()) + " rows of " +
                     std::to_string(rows.size()) + " numbers (a,b,c;d,e,f;g,h,i), '" + text + "' given");
    }
  }
  ok = true;
  return rows;
}

}  // namespace

// Whatever standard exception loading raises is turned into BadInput, so a plugin that does not
// load is reported like any other wrong input. The host is returned only once the plugin is
// loaded.
std::unique_ptr<Host> startHost() {
  Host::Options options;
  options.newPictureKind = standin::Kind::Section;
  options.newPictureTopDown = true;
  auto host = std::make_unique<Host>(options);
  try {
    host->load();
  } catch (const std::exception &e) {
    throw BadInput(std::string("cannot load the plugin: ") + e.what());
  }
  return host;
}

// --- members ---

std::string Callable::name() const {
  return property != nullptr ? property->name : standin::declarationName(method->declaration);
}

// A property has no declaration of its own, so one is put together as "Name as Type". It has no
// parenthesis, which is how findCallables() tells a bare name from a declaration.
std::string Callable::declaration() const {
  return property != nullptr ? property->name + " as " + property->type : method->declaration;
}

std::string Callable::qualified() const { return scope.empty() ? declaration() : scope + "." + declaration(); }

// Empty for a method that returns nothing.
std::string Callable::resultType() const {
  if (property != nullptr) return property->type;
  return describeDeclaration(scope, method->declaration).resultType;
}

// Global methods come first, then the members of extension classes under the scope "picture", then
// those of the other classes. Within a class, properties precede methods. The addresses kept are
// those of the host's own entries, not of copies.
std::vector<Callable> callables(const Host &host) {
  std::vector<Callable> out;
  for (const standin::MemberInfo &m : host.globalMethods()) out.push_back(Callable{"", &m, nullptr});
  for (int pass = 0; pass < 2; ++pass) {
    for (const standin::ClassInfo &c : host.classes()) {
      if (c.extension != (pass == 0)) continue;
      std::string scope = c.extension ? "picture" : c.name;
      for (const standin::PropertyInfo &p : c.properties) out.push_back(Callable{scope, nullptr, &p});
      for (const standin::MemberInfo &m : c.methods) out.push_back(Callable{scope, &m, nullptr});
    }
  }
  return out;
}

// Accepts a name or a full declaration, either one with a scope in front. The result is never
// empty, since finding nothing throws; findCallable() and chooseCallable() take front() on the
// strength of that.
std::vector<Callable> findCallables(const Host &host, const std::string &what) {
  std::vector<Callable> all = callables(host);
  size_t open = what.find('(');
  size_t dot = what.find('.');
  std::string scope, rest = what;
  // Only a dot before the parenthesis separates a scope. One further on belongs to the parameter
  // list, as in a default of 0.5, and must not split the text.
  bool scoped = dot != std::string::npos && (open == std::string::npos || dot < open);
  if (scoped) {
    scope = what.substr(0, dot);
    rest = what.substr(dot + 1);
  }
  std::vector<Callable> found;
  // A parenthesis means a declaration, which has to match to the letter, case and spacing
  // included, because it is what tells overloads apart.
  if (open != std::string::npos) {
    for (const Callable &c : all) {
      if ((!scoped || c.scope == scope) && c.declaration() == rest) found.push_back(c);
    }
    // Before giving up, the name alone is tried, so that a slip in the parameters is answered with
    // the declarations that do exist.
    if (found.empty()) {
      std::string name = standin::declarationName(rest);
      std::vector<Callable> named;
      for (const Callable &c : all) {
        if ((!scoped || c.scope == scope) && c.name() == name) named.push_back(c);
      }
      if (named.empty()) throw BadInput("unknown member '" + what + "' (kvt list shows every member)");
      throw BadInput("no member is declared exactly '" + what + "'; " + name + " is declared:" + joinDeclarations(named));
    }
  } else {
    // The first pass wants the name in its exact case and the second ignores case, but runs only
    // if the first found nothing. Members that differ only in case can thus still be told apart.
    // The scope ignores case in both passes.
    for (int exact = 1; exact >= 0 && found.empty(); --exact) {
      for (const Callable &c : all) {
        if (scoped && lowerCase(c.scope) != lowerCase(scope)) continue;
        if (exact ? c.name() == rest : lowerCase(c.name()) == lowerCase(rest)) found.push_back(c);
      }
    }
    if (found.empty()) throw BadInput("unknown member '" + what + "' (kvt list shows every member)");
  }
  return found;
}

Callable findCallable(const Host &host, const std::string &what) {
  std::vector<Callable> found = findCallables(host, what);
  if (found.size() > 1)
    throw BadInput("'" + what + "' names " + std::to_string(found.size()) +
                   " members; call it by one of these declarations (in quotes):" + joinDeclarations(found));
  return found.front();
}

namespace {

// Whether text could be a value of slot, without making anything.
bool mayFit(const Host &host, const Slot &slot, const std::string &text) {
  // Only BadInput means "does not fit"; any other exception passes through.
  auto parses = [&](char letter, const std::string &t) {
    try {
      std::string ignored;
      scalarArgument(letter, t, slot.name, ignored);
      return true;
    } catch (const BadInput &) {
      return false;
    }
  };
  if (slot.array) {
    if (isNil(text)) return true;
    for (const std::string &item : splitList(text)) {
      if (!parses('i', item)) return false;
    }
    return true;
  }
  switch (slot.letter) {
    case 'i':
    case 'c':
    case 'd':
    case 'b': return parses(slot.letter, text);
    case 's': return true;
    default: break;
  }
  if (isNil(text) || isPictureType(slot.type)) return true;
  const standin::ClassInfo *cls = host.classInfo(slot.type);
  if (cls == nullptr) return false;
  // Any text passes for a class that converts from a picture, since it is then taken as a picture
  // to load.
  if (lowerCase(text) == "new" || conversionFromPicture(host, slot.type) != nullptr) return true;
  if (arrayLoader(host, slot.type) != nullptr) {
    std::vector<std::string> items = splitList(text);
    // These are the limits of kernelValue(): an odd count from 1 to 21. The remainder test also
    // refuses an empty list, whose size is 0.
    if (items.size() % 2 == 0 || items.size() > 21) return false;
    for (const std::string &item : items) {
      if (!parses('i', item)) return false;
    }
    return true;
  }
  if (elementSetter(host, slot.type) != nullptr) {
    bool ok = false;
    matrixRows(text, slot.name, true, ok);
    return ok;
  }
  std::vector<std::string> items = splitList(text);
  // Values are assigned to the properties that have a setter, in order, so there may be fewer
  // values than such properties but not more. An empty list does not fit; "new" is the way to ask
  // for an instance without values.
  size_t settable = 0;
  for (const standin::PropertyInfo &p : cls->properties) settable += p.setter != nullptr ? 1 : 0;
  if (items.empty() || items.size() > settable) return false;
  for (const std::string &item : items) {
    if (!parses('d', item) && !parses('i', item)) return false;
  }
  return true;
}

// The receiver counts as an input and by-reference parameters do not, as the plugin fills those
// in. A receiver with one required and one defaulted parameter takes 2 or 3 values.
bool takesCount(const Callable &c, size_t n) {
  size_t inputs = 0, required = 0;
  for (const Slot &s : slotsOf(c)) {
    if (s.byRef) continue;
    ++inputs;
    if (!s.hasDefault) ++required;
  }
  return n >= required && n <= inputs;
}

}  // namespace

// Narrows the overloads by the number of values first and by their types only if several remain. A
// single candidate is returned without looking at the values, so a wrong value is then reported
// when it is parsed, by the name of its parameter.
Callable chooseCallable(const Host &host, const std::string &what, const std::vector<std::string> &values) {
  std::vector<Callable> found = findCallables(host, what);
  if (found.size() == 1) return found.front();
  std::vector<Callable> byCount;
  for (const Callable &c : found) {
    if (takesCount(c, values.size())) byCount.push_back(c);
  }
  if (byCount.empty()) {
    std::string usages;
    for (const Callable &c : found) usages += (usages.empty() ? "" : "; or ") + usageOf(c);
    throw BadInput(found.front().name() + " takes " + usages + " (" + std::to_string(values.size()) + " given)");
  }
  if (byCount.size() == 1) return byCount.front();
  // Among the overloads whose parameters can all read the values, an
  // integer written for a double parameter counts against it, so "3" picks
  // the integer overload and "3.5" the double one.
  std::vector<Callable> byType;
  // Starting below zero lets an overload in even when none of its values scores, as when its one
  // double parameter is given "3".
  int best = -1;
  for (const Callable &c : byCount) {
    std::vector<Slot> inputs = inputSlots(c);
    bool fits = true;
    int score = 0;
    for (size_t i = 0; i < values.size() && fits; ++i) {
      // The index is within inputs because takesCount() has already refused overloads with fewer
      // inputs than values.
      fits = mayFit(host, inputs[i], values[i]);
      Slot integer;
      integer.letter = 'i';
      bool integerText = mayFit(host, integer, values[i]);
      // A picture file fits a picture parameter better than a class that
      // converts from a picture (the client-picture overloads).
      bool converted = inputs[i].letter == 'o' && !isPictureType(inputs[i].type) && !isNil(values[i]) &&
                       conversionFromPicture(host, inputs[i].type) != nullptr;
      // A value scores a point unless it is an integer for a double parameter or a picture for a
      // converting class. Given 3 and 3.5, an overload taking (integer, double) scores 2 and one
      // taking (double, double) scores 1, so the first is chosen.
      if (!(inputs[i].letter == 'd' && integerText) && !converted) ++score;
    }
    // A better score discards the overloads kept so far and an equal one joins them, so more than
    // one left at the end is a real tie.
    if (!fits || score < best) continue;
    if (score > best) byType.clear();
    best = score;
    byType.push_back(c);
  }
  if (byType.size() == 1) return byType.front();
  // When no overload can read the values, the message lists those that matched by count instead.
  std::vector<Callable> &left = byType.empty() ? byCount : byType;
  throw BadInput("'" + what + "' names " + std::to_string(left.size()) +
                 " members that could take these values; call it by one of these declarations (in quotes):" +
                 joinDeclarations(left));
}

bool isPictureType(const std::string &type) { return lowerCase(type) == "picture"; }

// True for "mask" itself and names ending in it, in any case, but not for "masked".
// parseArgument() uses it to load a picture as grey. The length is tested first because the
// subtraction would wrap around on a shorter name.
bool isMaskName(const std::string &name) {
  std::string l = lowerCase(name);
  return l.size() >= 4 && l.compare(l.size() - 4, 4, "mask") == 0;
}

// Besides the members of extension classes, a global method counts when its first parameter is a
// picture marked as extends.
bool isPictureMember(const Callable &c) {
  if (c.scope == "picture") return true;
  if (!c.scope.empty() || c.method == nullptr) return false;
  std::vector<standin::Parameter> params = describeDeclaration("", c.method->declaration).parameters;
  return !params.empty() && params[0].extends && isPictureType(params[0].type);
}

// The order of the slots is the order of the arguments in the call, with the instance first for a
// scoped member; run() depends on this when it reads a property from args_[0]. A property has no
// slot but its receiver. By-reference parameters stay in the list, and inputSlots() leaves them
// out.
std::vector<Slot> slotsOf(const Callable &c) {
  std::vector<Slot> slots;
  if (!c.scope.empty()) {
    Slot self;
    self.name = c.scope == "picture" ? "picture" : c.scope;
    self.type = c.scope;
    self.receiver = true;
    slots.push_back(self);
  }
  if (c.method == nullptr) return slots;
  for (const standin::Parameter &p : describeDeclaration(c.scope, c.method->declaration).parameters) {
    Slot s;
    s.name = p.name;
    s.type = p.type;
    s.letter = p.letter;
    s.receiver = p.extends;
    s.byRef = p.byRef;
    s.array = p.array;
    s.hasDefault = p.hasDefault;
    s.defaultText = p.defaultText;
    slots.push_back(s);
  }
  return slots;
}

std::vector<Slot> inputSlots(const Callable &c) {
  std::vector<Slot> in;
  for (const Slot &s : slotsOf(c)) {
    if (!s.byRef) in.push_back(s);
  }
  return in;
}

// Parameters with a default are put in brackets, giving for instance "picture [radius]".
std::string usageOf(const Callable &c) {
  std::string u;
  for (const Slot &s : inputSlots(c)) {
    if (!u.empty()) u += ' ';
    u += s.hasDefault ? "[" + s.name + "]" : s.name;
  }
  return u.empty() ? "(no arguments)" : u;
}

// --- one call ---

Invocation::Invocation(Host &host, Callable callable)
    : host_(host), callable_(std::move(callable)), slots_(slotsOf(callable_)) {
  // Too many slots are refused before anything is sized by them. The vectors then run parallel to
  // slots_, one entry for each slot, by-reference ones included.
  if (slots_.size() > standin::kMaxInvokeArguments)
    throw BadInput(callable_.name() + " has more parameters than the tool can pass");
  args_.resize(slots_.size());
  shown_.resize(slots_.size());
  objects_.resize(slots_.size(), nullptr);
  given_.resize(slots_.size(), false);
}

// The index counts all slots, not only inputs, and one out of range throws. A value set for a
// by-reference slot is replaced when run() starts.
void Invocation::set(size_t i, const Argument &value, const std::string &shown, Obj object) {
  args_.at(i) = value;
  shown_.at(i) = shown;
  objects_.at(i) = object;
  given_.at(i) = true;
}

std::vector<std::pair<std::string, std::string>> Invocation::shown() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (given_[i]) out.emplace_back(slots_[i].name, shown_[i]);
  }
  return out;
}

// Slots without a value are refused before the plugin is called, even those whose parameter has a
// default: the default has to be set like any other value. The result object, if there is one,
// stays in outcome and is not released here.
Run Invocation::run() {
  for (size_t i = 0; i < slots_.size(); ++i) {
    const Slot &s = slots_[i];
    if (s.byRef) {
      refIntegers_[i] = 0;
      refDoubles_[i] = 0.0;
      // The plugin is given the address of a field of this Invocation, zeroed first so that an
      // output it never writes reads as 0. The letter 'D' marks a by-reference double; the others
      // are passed as integers.
      args_[i] = s.letter == 'D' ? Argument::object(&refDoubles_[i]) : Argument::object(&refIntegers_[i]);
    } else if (!given_[i]) {
      throw BadInput(callable_.name() + ": no value for " + s.name);
    }
  }
  // The host's lists hold entries from earlier calls too. Their lengths now mark where this call's
  // own entries begin, which works as long as the lists only grow in the meantime.
  size_t seen = host_.violations().size();
  size_t shownBoxes = host_.messages().size();
  Run run;
  auto start = std::chrono::steady_clock::now();
  if (callable_.property != nullptr) {
    run.outcome = standin::readProperty(host_, *callable_.property, reinterpret_cast<Obj>(args_[0].word));
  } else {
    run.outcome = standin::invokeMember(host_, *callable_.method, args_);
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The error code is read straight after the call, before another call into the plugin could
  // change it. The clock has stopped by then, so seconds covers the call alone.
  run.error = lastError(host_);
  if (run.error != 0) run.message = errorMessage(host_, run.error);
  // A nil object or string counts as a failure even when the error code is 0. A method that
  // returns nothing fails only by its error code.
  bool nilObject = (run.outcome.kind == 'o' || run.outcome.kind == 's') && run.outcome.object == nullptr;
  run.failed = run.error != 0 || nilObject;
  for (size_t i = 0; i < slots_.size(); ++i) {
    const Slot &s = slots_[i];
    if (!s.byRef) continue;
    run.outputs.emplace_back(s.name, s.letter == 'D' ? doubleText(refDoubles_[i]) : std::to_string(refIntegers_[i]));
  }
  const std::vector<std::string> &v = host_.violations();
  run.violations.assign(v.begin() + static_cast<std::ptrdiff_t>(seen), v.end());
  const std::vector<std::string> &m = host_.messages();
  run.messages.assign(m.begin() + static_cast<std::ptrdiff_t>(shownBoxes), m.end());
  return run;
}

// --- values ---

Obj classValue(Host &host, const std::string &className, const std::vector<std::string> &values, const std::string &what) {
  const standin::ClassInfo *cls = host.classInfo(className);
  if (cls == nullptr) throw BadInput(what + ": " + className + " is not a plugin class");
  std::vector<const standin::PropertyInfo *> settable;
  for (const standin::PropertyInfo &p : cls->properties) {
    if (p.setter != nullptr) settable.push_back(&p);
  }
  if (values.size() > settable.size()) {
    std::string names;
    for (const standin::PropertyInfo *p : settable) names += (names.empty() ? "" : ",") + p->name;
    if (settable.empty()) throw BadInput(what + ": a " + className + " is given as new or nil");
    throw BadInput(what + ": a " + className + " takes at most " + std::to_string(settable.size()) + " values (" + names +
                   "), " + std::to_string(values.size()) + " given");
  }
  // Parse everything before anything is made.
  std::vector<Argument> args;
  for (size_t i = 0; i < values.size(); ++i) {
    // A made-up declaration returning the property's type is parsed just to learn the letter of
    // that type.
    char letter = standin::parseDeclaration("", "x() as " + settable[i]->type).result;
    std::string ignored;
    args.push_back(scalarArgument(letter, values[i], what + " (" + settable[i]->name + ")", ignored));
  }
  // From here on no text is left to parse, so a bad value cannot leave an instance behind.
  Obj instance = host.instance(className);
  for (size_t i = 0; i < args.size(); ++i) standin::writeProperty(host, *settable[i], instance, args[i]);
  return instance;
}

Obj kernelValue(Host &host, const std::string &className, const standin::MemberInfo &load, const std::string &text,
                const std::string &what) {
  std::vector<int32_t> values;
  for (const std::string &item : splitList(text)) values.push_back(parseInteger(item, what));
  // The class refuses other lengths silently, leaving an empty kernel that
  // filters nothing: say so here instead.
  if (values.empty() || values.size() > 21 || values.size() % 2 == 0)
    throw BadInput(what + ": a " + className + " takes an odd number of integer coefficients, 1 to 21 (1,4,6,4,1 has five); " +
                   std::to_string(values.size()) + " given");
  // The temporary array is only needed for the load call and is released after it; the instance
  // goes to the caller.
  Obj array = host.intArray(values);
  Obj instance = host.instance(className);
  standin::invokeMember(host, load, {Argument::object(instance), Argument::object(array)});
  host.release(array);
  return instance;
}

Obj matrixValue(Host &host, const std::string &className, const standin::MemberInfo &set, const std::string &text,
                const std::string &what) {
  bool ok = false;
  std::vector<std::vector<double>> rows = matrixRows(text, what, false, ok);
  // matrixRows() has already made sure that the rows are as long as there are rows, so three rows
  // means three by three.
  if (rows.size() != 3)
    throw BadInput(what + ": a " + className + " is given as three rows of three numbers, a,b,c;d,e,f;g,h,i (row: input channel, column: output channel), '" +
                   text + "' given");
  Obj instance = host.instance(className);
  standin::Signature sig = standin::parseDeclaration(className, set.declaration);
  // The setter takes the same parameters as the getter followed by the new value, and returns
  // nothing: hence the added 'd' and the 'v'. Indexes start at 0, so in 1,2,3;4,5,6;7,8,9 the
  // element (1, 2) is set to 6.
  standin::Signature setterSig{sig.params + "d", 'v'};
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) {
      standin::invoke(host, set.setter, setterSig,
                      {Argument::object(instance), Argument::integer(static_cast<int32_t>(i)),
                       Argument::integer(static_cast<int32_t>(j)), Argument::number(rows[i][j])});
    }
  }
  return instance;
}

Argument parseArgument(Host &host, const Slot &slot, const std::string &text, const LoadOptions &load,
                       std::string &shown, Obj &object) {
  // object ends up as whatever was made for this value and stays null for scalars and nil, so the
  // caller knows what it holds. shown starts as the typed text and is replaced where the value has
  // a clearer form.
  object = nullptr;
  shown = text;
  if (slot.array) {
    if (isNil(text)) return Argument::object(nullptr);
    if (lowerCase(slot.type) != "integer") throw BadInput(slot.name + ": an array of " + slot.type + " cannot be given");
    std::vector<int32_t> values;
    for (const std::string &item : splitList(text)) values.push_back(parseInteger(item, slot.name));
    object = host.intArray(values);
    return Argument::object(object);
  }
  switch (slot.letter) {
    case 'i':
    case 'c':
    case 'd':
    case 'b': return scalarArgument(slot.letter, text, slot.name, shown);
    // A leading @ takes the contents of a file, and "@-" those of standard input; shown keeps the
    // text as typed. Strings are handled before the nil test below, so the word nil is passed as
    // an ordinary string.
    case 's': {
      std::string bytes = text;
      if (!text.empty() && text[0] == '@') {
        std::vector<uint8_t> file = readFileBytes(text.substr(1));
        bytes.assign(file.begin(), file.end());
      }
      HostString *s = host.string(bytes);
      object = s;
      return Argument::object(s);
    }
    default: break;
  }
  if (isNil(text)) {
    shown = "nil";
    return Argument::object(nullptr);
  }
  if (isPictureType(slot.type)) {
    LoadOptions o = load;
    o.grey = isMaskName(slot.name);
    object = loadPicture(host, text, o);
    return Argument::object(object);
  }
  // "new" skips the conversion, kernel and matrix readings, so it gives an empty instance of any
  // plugin class instead of being taken for a file name or a number.
  if (host.classInfo(slot.type) != nullptr && lowerCase(text) != "new") {
    if (const standin::MemberInfo *from = conversionFromPicture(host, slot.type)) {
      LoadOptions o = load;
      o.grey = isMaskName(slot.name);
      Obj pic = loadPicture(host, text, o);
      object = host.instance(slot.type);
      standin::invokeMember(host, *from, {Argument::object(object), Argument::object(pic)});
      host.release(pic);  // the instance keeps what it needs
      return Argument::object(object);
    }
  }
  if (host.classInfo(slot.type) != nullptr && lowerCase(text) != "new") {
    // Inside this condition load is the loading method and hides the LoadOptions parameter of the
    // same name.
    if (const standin::MemberInfo *load = arrayLoader(host, slot.type)) {
      object = kernelValue(host, slot.type, *load, text, slot.name);
      return Argument::object(object);
    }
    if (const standin::MemberInfo *set = elementSetter(host, slot.type)) {
      object = matrixValue(host, slot.type, *set, text, slot.name);
      return Argument::object(object);
    }
  }
  if (host.classInfo(slot.type) != nullptr) {
    object = classValue(host, slot.type, lowerCase(text) == "new" ? std::vector<std::string>{} : splitList(text),
                        slot.name);
    return Argument::object(object);
  }
  throw BadInput(slot.name + ": a " + slot.type + " cannot be given on the command line; use nil");
}

namespace {

// A class may have several methods called operator_convert, so the direction is told by shape: no
// parameters and a picture result converts to a picture, one picture parameter and no result
// converts from one.
const standin::MemberInfo *conversion(const Host &host, const std::string &className, bool toPicture) {
  const standin::ClassInfo *cls = host.classInfo(className);
  if (cls == nullptr) return nullptr;
  for (const standin::MemberInfo &m : cls->methods) {
    if (standin::declarationName(m.declaration) != "operator_convert") continue;
    standin::Declaration d = describeDeclaration(className, m.declaration);
    if (toPicture ? d.parameters.empty() && isPictureType(d.resultType)
                  : d.parameters.size() == 1 && isPictureType(d.parameters[0].type) && d.resultType.empty())
      return &m;
  }
  return nullptr;
}

}  // namespace

const standin::MemberInfo *conversionFromPicture(const Host &host, const std::string &className) {
  return conversion(host, className, false);
}

const standin::MemberInfo *conversionToPicture(const Host &host, const std::string &className) {
  return conversion(host, className, true);
}

// Returns nil both for a nil instance and for a class without such a conversion. The instance is
// not released here.
Obj convertToPicture(Host &host, const std::string &className, Obj instance) {
  const standin::MemberInfo *to = conversionToPicture(host, className);
  if (to == nullptr || instance == nullptr) return nullptr;
  return standin::invokeMember(host, *to, {Argument::object(instance)}).object;
}

// Pictures and memory blocks are recognised before the class lookup because they are summarised
// rather than listed. Other classes show each property that has a getter, and objects inside them
// are described by the same function.
std::string describeObject(Host &host, const std::string &type, Obj object) {
  if (object == nullptr) return "nil";
  if (host.isPicture(object)) return "picture " + pictureSummary(host, object);
  if (lowerCase(type) == "memoryblock") return "MemoryBlock of " + std::to_string(host.memoryBytes(object).size()) + " bytes";
  const standin::ClassInfo *cls = host.classInfo(type);
  if (cls == nullptr) return "a " + type;
  std::string s = type + " {";
  bool first = true;
  for (const standin::PropertyInfo &p : cls->properties) {
    if (p.getter == nullptr) continue;
    Outcome o = standin::readProperty(host, p, object);
    std::string value;
    if (o.kind == 'o' || o.kind == 's') {
      value = o.kind == 's' ? (o.object ? quoted(Host::text(static_cast<HostString *>(o.object))) : "nil")
                            : describeObject(host, p.type, o.object);
      // The text in value is finished by now, so nothing refers to the object any more when its
      // reference is given back.
      if (o.object != nullptr) host.release(o.object);  // the getter handed over a reference
    } else {
      value = describeOutcome(host, p.type, o);
    }
    s += (first ? "" : ", ") + p.name + " = " + value;
    first = false;
  }
  return first ? "a " + type + " (it has no properties to show)" : s + "}";
}

// Only describes: an object or string in the outcome is not released, which remains with whoever
// holds the outcome. A method without a result gives an empty text.
std::string describeOutcome(Host &host, const std::string &type, const Outcome &o) {
  switch (o.kind) {
    case 'v': return "";
    case 'i': return std::to_string(o.integer);
    case 'c': return colourText(o.colour());
    case 'b': return o.boolean ? "true" : "false";
    case 'd': return doubleText(o.real);
    case 's': return o.object ? quoted(Host::text(static_cast<HostString *>(o.object))) : "nil";
    default: return describeObject(host, type, o.object);
  }
}

// A plugin without this function always reports 0, and run() can then recognise a failure only by
// a nil result.
int32_t lastError(Host &host) {
  const standin::MemberInfo *m = host.findMember("", kGetLastError);
  if (m == nullptr) return 0;
  return standin::invokeMember(host, *m, {}).integer;
}

std::string errorMessage(Host &host, int32_t code) {
  const standin::MemberInfo *m = host.findMember("", kGetErrorMessage);
  if (m == nullptr) return "";
  Outcome o = standin::invokeMember(host, *m, {Argument::integer(code)});
  // The text is copied before the string is released.
  std::string text = Host::text(static_cast<HostString *>(o.object));
  if (o.object != nullptr) host.release(o.object);
  return text;
}

}  // namespace kvt::tool
