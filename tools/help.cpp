/*
 * Puts together what kvt help prints from two sources: the member's entry on the page built into
 * the program, and the member's own declaration. The entry is found by comparing text, class
 * heading first and then the start of the line, so page and declaration have to agree to the
 * letter. The two example calls take their arguments from exampleArgument with the same picture
 * size, and so show the same values. The command starts a host to learn which members are
 * registered, then prints either a list by class or the full text of each member found.
 */
#include "help.h"

#include <cstdio>
#include <sstream>

#include "demo.h"
#include "values.h"

namespace kvt::tool {

// The size comes as a second symbol because an array declared without bounds has no sizeof here.
extern const unsigned char kMembersPage[];
extern const size_t kMembersPageSize;

namespace {

// Found on the page byte by byte, so a plain hyphen there, or a missing space, does not end a
// declaration.
const char *const kDash = " \xE2\x80\x94 ";  // " — "

// The result has to equal a whole line of the page. helpCommand also uses it, without its first
// three characters, as the title of a group.
std::string headingOf(const std::string &scope) {
  if (scope.empty()) return "## Global methods";
  if (scope == "picture") return "## Extension of picture";
  return "## Class " + scope;
}

// The closing backtick belongs to the text compared, so a declaration matches only as a whole.
std::string entryStart(const Callable &c) {
  return c.property != nullptr ? "- property `" + c.declaration() + "`" : "- `" + c.declaration() + "`";
}

std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Shell quoting where the shell would take the text apart.
std::string shellWord(const std::string &t) {
  // An empty argument is quoted too, since without quotes it would vanish from the command. A
  // colour such as #FF0000 needs them because # can start a comment in the shell.
  if (t.find_first_of("#;&|<>()$`\\\"' *?[]{}~") == std::string::npos && !t.empty()) return t;
  return "'" + t + "'";
}

// Tells whether a global function is called on its first argument, with a dot. For members without
// a scope this shows only in the declaration, whose first parameter is then marked as extending
// its type.
bool isHostExtension(const Callable &c) {
  if (c.scope == "picture") return true;
  if (!c.scope.empty() || c.method == nullptr) return false;
  auto params = standin::describeDeclaration("", c.method->declaration).parameters;
  return !params.empty() && params[0].extends;
}

// Both #FF8000 and &hFF8000 become &cFF8000. Of a longer &h form only the last six digits stay, so
// &h00FF8000 gives the same colour. Text in no known form is returned as it is.
std::string hostColour(const std::string &t) {
  if (t.size() == 7 && t[0] == '#') return "&c" + t.substr(1);
  if (t.size() > 2 && t[0] == '&' && (t[1] == 'h' || t[1] == 'H')) return "&c" + t.substr(t.size() > 8 ? t.size() - 6 : 2);
  return t;
}

}  // namespace

std::string membersPage() { return std::string(reinterpret_cast<const char *>(kMembersPage), kMembersPageSize); }

std::vector<std::string> pageEntry(const std::string &page, const Callable &c) {
  std::vector<std::string> lines = linesOf(page);
  std::string heading = headingOf(c.scope), start = entryStart(c);
  std::vector<std::string> entry;
  // The same declaration can stand under several classes, so lines count only while the last
  // heading seen is the member's own.
  bool inGroup = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("## ", 0) == 0) {
      inGroup = lines[i] == heading;
      continue;
    }
    if (!inGroup || lines[i].rfind(start, 0) != 0) continue;
    std::string rest = lines[i].substr(start.size());
    if (!rest.empty() && rest.rfind(kDash, 0) != 0) continue;  // a longer declaration with the same start
    entry.push_back(lines[i]);
    // The entry ends at the first line not indented by two spaces, an empty line included.
    for (size_t j = i + 1; j < lines.size() && lines[j].rfind("  ", 0) == 0; ++j) entry.push_back(lines[j]);
    break;
  }
  return entry;
}

std::string errorNote(const Callable &c, int32_t code) {
  // The colon is part of the comparison, so code 3 does not pick up the line of code 30.
  std::string start = "  - error " + std::to_string(code) + ": ";
  for (const std::string &line : pageEntry(membersPage(), c)) {
    if (line.rfind(start, 0) == 0) return line.substr(start.size());
  }
  return "";
}

std::string exampleCall(const Callable &c) {
  std::string line = "kvt call " + (c.scope.empty() || c.scope == "picture" ? c.name() : c.scope + "." + c.name());
  for (const Slot &s : inputSlots(c)) line += " " + shellWord(exampleArgument(c, s, kExampleWidth, kExampleHeight));
  std::string result = lowerCase(c.resultType());
  // A member without a result that works on a picture changes that picture in place, so the
  // example saves it as if it were returned.
  bool picture = result == "picture" || result == "kvt_clientpicture" ||
                 (result.empty() && !inputSlots(c).empty() && inputSlots(c)[0].receiver && isPictureType(inputSlots(c)[0].type));
  if (picture) line += " -o out.png";
  else if (result == "memoryblock") line += " -o out.bin";
  else if (result == "string" && !inputSlots(c).empty() && inputSlots(c)[0].receiver) line += " -o picture.str";
  return line;
}

// Goes through the slots once, sorting them into lines that must come first, the receiver and the
// arguments, and then writes the call around them. The text ends with an error check where the
// member reports errors through KVT_GetLastError.
std::string exampleHostCall(const Callable &c) {
  std::vector<std::string> setup;
  std::vector<std::string> args;
  std::string self;
  std::vector<Slot> slots = slotsOf(c);
  std::vector<std::string> outputs;
  for (const Slot &s : slots) {
    std::string name = s.name;
    // A class member's instance: a short variable as a program would name it.
    if (s.receiver && !c.scope.empty() && c.scope != "picture") {
      std::string l = lowerCase(c.scope);
      name = l == "kvt_rectangle" ? "r" : l == "kvt_colormatrix" ? "cm" : l == "kvt_convolution" ? "k" : l == "kvt_clientpicture" ? "cp" : "obj";
    }
    // An output needs a declared variable and no example value, so exampleArgument is not asked
    // for one.
    if (s.byRef) {
      setup.push_back("Dim " + name + " As " + (s.letter == 'D' ? "Double" : "Integer"));
      args.push_back(name);
      outputs.push_back(name);
      continue;
    }
    std::string t = exampleArgument(c, s, kExampleWidth, kExampleHeight);
    std::string type = lowerCase(s.type);
    std::string value;
    if (isNil(t)) {
      value = "Nil";
    } else if (isPictureType(s.type) || type == "kvt_clientpicture" || type == "screen" || type == "string") {
      value = s.receiver ? (isPictureType(s.type) ? "p" : name) : name;  // pictures and values the program has
      if (type == "string" && !s.receiver) value = "\"" + t + "\"";
    } else if (type == "kvt_rectangle") {
      std::vector<std::string> v = splitList(t);
      setup.push_back("Dim " + name + " As New KVT_Rectangle");
      // The four values are left, top, width and height. With any other count the rectangle is
      // only created.
      if (v.size() == 4)
        setup.push_back(name + ".left = " + v[0] + " : " + name + ".top = " + v[1] + " : " + name + ".width = " + v[2] + " : " +
                        name + ".height = " + v[3]);
      value = name;
    } else if (type == "kvt_convolution") {
      setup.push_back("Dim " + name + " As New KVT_Convolution");
      std::string list = t;
      // The step of 2 goes past the comma and the space just put in; otherwise the same comma
      // would be found again without end.
      for (size_t i = 0; (i = list.find(',', i)) != std::string::npos; i += 2) list.replace(i, 1, ", ");
      setup.push_back(name + ".SetCoefficients(Array(" + list + "))");
      value = name;
    } else if (type == "kvt_colormatrix") {
      setup.push_back("Dim " + name + " As New KVT_ColorMatrix  ' the identity");
      // Rows are parted by semicolons, and only cells that differ from the identity get a line:
      // 1,0,0;0,0.5,0;0,0,1 gives just Value(1, 1) = 0.5. The comparison is of text, so 1.0 on the
      // diagonal would be written out.
      size_t i = 0, start = 0;
      while (i < 3) {
        size_t semi = t.find(';', start);
        std::vector<std::string> row = splitList(t.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        for (size_t j = 0; j < row.size(); ++j) {
          if (row[j] != (i == j ? "1" : "0"))
            setup.push_back(name + ".Value(" + std::to_string(i) + ", " + std::to_string(j) + ") = " + row[j]);
        }
        ++i;
        if (semi == std::string::npos) break;
        start = semi + 1;
      }
      value = name;
    } else if (s.letter == 'c') {
      value = hostColour(t);
    } else if (s.letter == 'b') {
      value = t == "true" ? "True" : "False";
    } else {
      value = t;
    }
    if (s.receiver) self = value;
    else args.push_back(value);
  }
  std::string callee = c.name();
  // Members of a class and extensions are written after their receiver and a dot, other functions
  // with the name alone.
  bool method = !c.scope.empty() || isHostExtension(c);
  std::string call;
  if (c.property != nullptr) {
    call = self + "." + c.name();
  } else {
    std::string list;
    for (const std::string &a : args) list += (list.empty() ? "" : ", ") + a;
    call = (method ? self + "." : "") + callee + "(" + list + ")";
  }
  std::string result = c.resultType();
  std::string lresult = lowerCase(result);
  std::string out;
  for (const std::string &l : setup) out += l + "\n";
  std::string check = "MsgBox KVT_GetErrorMessage(KVT_GetLastError)";
  // Members of a class get no check after the call.
  bool reportsErrors = c.scope.empty() || c.scope == "picture";
  if (lresult == "picture" || lresult == "kvt_clientpicture" || lresult == "kvt_colormatrix" || lresult == "memoryblock") {
    std::string var = lresult == "picture" ? "p2" : lresult == "memoryblock" ? "mb" : "result";
    out += "Dim " + var + " As " + (lresult == "picture" ? "Picture" : result) + " = " + call + "\n";
    if (reportsErrors) out += "If " + var + " = Nil Then " + check + "\n";
  } else if (!result.empty()) {
    std::string hostType = lresult == "color" ? "Color" : lresult == "integer" ? "Integer" : lresult == "double" ? "Double" : lresult == "boolean" ? "Boolean" : result;
    out += "Dim result As " + hostType + " = " + call + "\n";
    // The two error functions are left out, since the check is itself made of them.
    if (reportsErrors && c.name() != "KVT_GetLastError" && c.name() != "KVT_GetErrorMessage" && c.property == nullptr)
      out += "If KVT_GetLastError <> 0 Then " + check + "\n";
  } else {
    out += call + "\n";
    if (reportsErrors) out += "If KVT_GetLastError <> 0 Then " + check + "\n";
  }
  return out;
}

std::string helpText(const Callable &c) {
  std::string out = c.qualified() + "\n";
  std::vector<std::string> entry = pageEntry(membersPage(), c);
  if (entry.empty()) {
    out += "  (docs/members.md has no entry for it)\n";
  } else {
    // The first line repeats the declaration already printed above, so only what follows the dash
    // is taken from it.
    size_t dash = entry[0].find(kDash);
    if (dash != std::string::npos) out += "  " + entry[0].substr(dash + std::string(kDash).size()) + "\n";
    for (size_t i = 1; i < entry.size(); ++i) out += entry[i] + "\n";
  }
  out += "  usage:   kvt call " + (c.scope.empty() || c.scope == "picture" ? c.name() : c.scope + "." + c.name()) + " " +
         usageOf(c) + "\n";
  out += "  example: " + exampleCall(c) + "\n";
  out += "  in the host's language:\n";
  for (const std::string &l : linesOf(exampleHostCall(c))) out += "    " + l + "\n";
  return out;
}

int helpCommand(const std::vector<std::string> &args) {
  if (args.size() > 1) throw BadInput("kvt help takes at most one member");
  std::unique_ptr<Host> host = startHost();
  if (args.empty()) {
    std::string page = membersPage();
    // No scope is called this. Starting with an empty string would lose the heading of the global
    // methods, whose scope is empty.
    std::string current = "-";
    for (const Callable &c : callables(*host)) {
      // A heading is printed at each change of scope, so it appears once per class only while
      // callables returns the members grouped.
      if (c.scope != current) {
        current = c.scope;
        std::printf("%s\n", headingOf(current).substr(3).c_str());
      }
      std::vector<std::string> entry = pageEntry(page, c);
      std::string what;
      if (!entry.empty()) {
        size_t dash = entry[0].find(kDash);
        if (dash != std::string::npos) what = entry[0].substr(dash + std::string(kDash).size());
      }
      std::printf("  %s%s%s\n", c.property ? ("property " + c.name()).c_str() : c.name().c_str(), what.empty() ? "" : kDash,
                  what.c_str());
    }
    std::printf("\nkvt help MEMBER tells more of one; kvt --help explains the program.\n");
    return 0;
  }
  std::vector<Callable> found = findCallables(*host, args[0]);
  // One name can match several members; an empty line parts their texts.
  for (size_t i = 0; i < found.size(); ++i) std::printf("%s%s", i ? "\n" : "", helpText(found[i]).c_str());
  return 0;
}

}  // namespace kvt::tool
