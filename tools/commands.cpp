#include "commands.h"

#include <cstdio>
#include <exception>

#include "invocation.h"
#include "values.h"

namespace kvt::tool {
namespace {

enum class Output { None, Picture, Converted, Bytes, Receiver };

Output outputOf(const Host &host, const Callable &c, const std::vector<Slot> &slots) {
  std::string result = lowerCase(c.resultType());
  if (isPictureType(result)) return Output::Picture;
  if (conversionToPicture(host, c.resultType()) != nullptr) return Output::Converted;
  if (result == "string" || result == "memoryblock") return Output::Bytes;
  if (result.empty() && !slots.empty() && slots[0].receiver && isPictureType(slots[0].type)) return Output::Receiver;
  return Output::None;
}

void writeBytesOf(Host &host, const Outcome &o, const std::string &path) {
  std::vector<uint8_t> bytes;
  if (o.kind == 's') {
    std::string t = Host::text(static_cast<HostString *>(o.object));
    bytes.assign(t.begin(), t.end());
  } else {
    bytes = host.memoryBytes(o.object);
  }
  writeFileBytes(path, bytes);
}

std::string millis(double seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f ms", seconds * 1000.0);
  return buf;
}

}  // namespace

const char *const kUsage =
    "usage:\n"
    "  kvt list                      every registered member, by class, with its declaration\n"
    "  kvt call [options] MEMBER ARG...\n"
    "                                call one member on picture files and values\n"
    "  kvt demo [DIR]                run every picture member on a sample picture and write\n"
    "                                a gallery to DIR (default demo-out), DIR/index.html\n"
    "\n"
    "kvt call:\n"
    "  MEMBER   a name (KVT_AdjustRGB, KVT_Rectangle.Area); an overloaded name is narrowed by\n"
    "           the arguments given, or give the exact declaration in quotes\n"
    "  ARG      one per parameter in declaration order, the picture (or instance) first;\n"
    "           ByRef parameters are outputs and take none. By type:\n"
    "             picture        a PNG or BMP file, or nil (a parameter named ...mask loads as grey)\n"
    "             integer        12, -3, &hFF        double   0.5, -1e3\n"
    "             color          #RRGGBB or &hRRGGBB  boolean  true, false\n"
    "             KVT_Rectangle  left,top,width,height, or nil\n"
    "             other classes  new, nil, or values for their settable properties in order;\n"
    "                            a class that converts from a picture: a PNG or BMP file\n"
    "             String         text, or @FILE for a file's bytes\n"
    "  -o, --output FILE   where a returned picture (.png or .bmp; also a returned instance that\n"
    "                      converts to a picture), string or memory block goes;\n"
    "                      for a member that returns nothing, the picture after the call\n"
    "  --depth 16|24|32    convert loaded pictures to this depth\n"
    "  --alpha-mask        a PNG's alpha channel becomes the picture's mask (white = transparent)\n"
    "\n"
    "exit status: 0 done, 1 the member failed (its error code is shown), 2 bad input\n";

int listCommand(const std::vector<std::string> &args) {
  if (!args.empty()) throw BadInput("kvt list takes no arguments");
  std::unique_ptr<Host> host = startHost();
  std::string current = "-";
  for (const Callable &c : callables(*host)) {
    if (c.scope != current) {
      current = c.scope;
      if (current.empty()) std::printf("Global methods\n");
      else if (current == "picture") std::printf("Extension of picture\n");
      else std::printf("Class %s\n", current.c_str());
    }
    if (c.property != nullptr) {
      std::printf("  property %s%s\n", c.declaration().c_str(), c.property->setter ? "" : " (read-only)");
    } else {
      std::printf("  %s\n", c.declaration().c_str());
    }
  }
  return 0;
}

int callCommand(const std::vector<std::string> &args) {
  std::string output;
  LoadOptions load;
  std::vector<std::string> positional;
  bool optionsDone = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    if (!optionsDone && a == "--") {
      optionsDone = true;
    } else if (!optionsDone && (a == "-o" || a == "--output")) {
      if (i + 1 >= args.size()) throw BadInput(a + " needs a file name");
      if (!output.empty()) throw BadInput("more than one output file");
      output = args[++i];
      if (output.empty()) throw BadInput(a + " needs a file name");
    } else if (!optionsDone && a == "--depth") {
      if (i + 1 >= args.size()) throw BadInput("--depth needs 16, 24 or 32");
      std::string d = args[++i];
      if (d != "16" && d != "24" && d != "32") throw BadInput("--depth: '" + d + "' is not 16, 24 or 32");
      load.depth = std::stoi(d);
    } else if (!optionsDone && a == "--alpha-mask") {
      load.alphaMask = true;
    } else if (!optionsDone && a.size() > 2 && a[0] == '-' && a[1] == '-') {
      throw BadInput("unknown option " + a + " (kvt --help shows the options)");
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty()) throw BadInput("kvt call needs a member (kvt list shows them)");

  std::unique_ptr<Host> host = startHost();
  std::vector<std::string> values(positional.begin() + 1, positional.end());
  Callable callable = chooseCallable(*host, positional[0], values);
  std::vector<Slot> slots = slotsOf(callable);
  size_t inputs = 0, required = 0;
  for (const Slot &s : slots) {
    if (s.byRef) continue;
    ++inputs;
    if (!s.hasDefault) ++required;
  }
  if (values.size() < required || values.size() > inputs) {
    std::string count = required == inputs ? std::to_string(inputs) : std::to_string(required) + " to " + std::to_string(inputs);
    throw BadInput(callable.name() + " takes " + count + " argument" + (inputs == 1 ? "" : "s") + " (" +
                   usageOf(callable) + "), " + std::to_string(values.size()) + " given");
  }
  Output out = outputOf(*host, callable, slots);
  if (!output.empty()) {
    if (out == Output::None) throw BadInput(callable.name() + " gives nothing to write to " + output);
    if (out != Output::Bytes) formatOfName(output);
  }

  Invocation call(*host, callable);
  size_t next = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    const Slot &s = slots[i];
    if (s.byRef) continue;
    std::string text = next < values.size() ? values[next] : s.defaultText;
    ++next;
    std::string shown;
    Obj object = nullptr;
    Argument a = parseArgument(*host, s, text, load, shown, object);
    call.set(i, a, shown, object);
  }
  Run run = call.run();
  for (const std::string &v : run.violations) std::fprintf(stderr, "kvt: warning: host accounting: %s\n", v.c_str());
  for (const std::string &m : run.messages) std::printf("message box: %s\n", m.c_str());

  std::string written;
  if (!output.empty()) {
    if (out == Output::Picture && run.outcome.object != nullptr) {
      savePicture(*host, run.outcome.object, output);
      written = output;
    } else if (out == Output::Converted && run.outcome.object != nullptr && !run.failed) {
      Obj pic = convertToPicture(*host, callable.resultType(), run.outcome.object);
      if (pic == nullptr) throw BadInput("the " + callable.resultType() + " it returned gives no picture to write");
      savePicture(*host, pic, output);
      host->release(pic);
      written = output;
    } else if (out == Output::Bytes && run.outcome.object != nullptr && !run.failed) {
      writeBytesOf(*host, run.outcome, output);
      written = output;
    } else if (out == Output::Receiver && !run.failed && call.object(0) != nullptr) {
      savePicture(*host, call.object(0), output);
      written = output;
    }
  }

  if (run.failed) {
    if (run.error != 0) {
      std::fprintf(stderr, "kvt: %s failed: error %d: %s\n", callable.name().c_str(), static_cast<int>(run.error),
                   run.message.c_str());
    } else {
      std::fprintf(stderr, "kvt: %s failed: it returned nil without an error code\n", callable.name().c_str());
    }
    if (!written.empty()) std::fprintf(stderr, "kvt: the picture it returned anyway was written to %s\n", written.c_str());
    return kMemberFailed;
  }

  std::string result = describeOutcome(*host, callable.resultType(), run.outcome);
  if (!result.empty()) {
    std::printf("result = %s%s\n", result.c_str(), out != Output::Receiver && !written.empty() ? (" (written to " + written + ")").c_str() : "");
  }
  for (const auto &o : run.outputs) std::printf("%s = %s\n", o.first.c_str(), o.second.c_str());
  if (run.outcome.kind == 'v' && !slots.empty() && slots[0].receiver && call.object(0) != nullptr) {
    std::string after = describeObject(*host, slots[0].type, call.object(0));
    std::printf("%s after the call = %s%s\n", slots[0].name.c_str(), after.c_str(),
                written.empty() ? "" : (" (written to " + written + ")").c_str());
  }
  std::printf("took %s\n", millis(run.seconds).c_str());
  return 0;
}

int runKvt(const std::vector<std::string> &args) {
  try {
    if (args.empty() || args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
      std::fputs(kUsage, args.empty() ? stderr : stdout);
      return args.empty() ? kBadInput : 0;
    }
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "list") return listCommand(rest);
    if (args[0] == "call") return callCommand(rest);
    if (args[0] == "demo") return demoCommand(rest);
    throw BadInput("unknown command '" + args[0] + "' (list, call or demo; kvt --help explains them)");
  } catch (const BadInput &e) {
    std::fprintf(stderr, "kvt: %s\n", e.what());
    return kBadInput;
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "kvt: out of memory\n");
    return kBadInput;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "kvt: %s\n", e.what());
    return kBadInput;
  }
}

}  // namespace kvt::tool
