/*
 * Runs the kvt command line: runKvt picks a command by its first word and turns the exceptions it
 * catches into a line on the error stream and an exit status. The call and convert commands share
 * one option parser, whose settings travel unchanged to loading and saving. A call starts a host,
 * chooses the member, checks the argument count and the output, and only then loads pictures, runs
 * the member and saves. A batch repeats that whole path for each file, with a new host each time.
 * Bad input travels as an exception, while a member that fails comes back as a status, so the two
 * stay apart up to the exit code.
 */
#include "commands.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

#include <dirent.h>
#include <sys/stat.h>

#include "help.h"

#include "invocation.h"
#include "values.h"

namespace kvt::tool {
namespace {

// Where the data for the output file comes from. None makes callOnce refuse an output name before
// it loads anything.
enum class Output { None, Picture, Converted, Bytes, Receiver };

// The tests run from the most direct source to the least: a returned picture, then a returned
// instance that converts to one, then raw bytes. The receiver is considered only when the member
// has no result at all, so a picture member that returns an integer ends as None even though it
// has a picture to work on.
Output outputOf(const Host &host, const Callable &c, const std::vector<Slot> &slots) {
  std::string result = lowerCase(c.resultType());
  if (isPictureType(result)) return Output::Picture;
  if (conversionToPicture(host, c.resultType()) != nullptr) return Output::Converted;
  if (result == "string" || result == "memoryblock") return Output::Bytes;
  if (result.empty() && !slots.empty() && slots[0].receiver && isPictureType(slots[0].type)) return Output::Receiver;
  return Output::None;
}

// Expects an outcome with an object in it, which callOnce checks first. Kind 's' is a string; the
// only other case sent here is a memory block. The bytes go out as they are, with no line end
// added to text.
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

// Takes seconds: 0.0125 gives "12.500 ms". An absurdly long number would be cut to the buffer, not
// run past it.
std::string millis(double seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f ms", seconds * 1000.0);
  return buf;
}

}  // namespace

// The option ranges are repeated by hand in parseCallArgs (0 to 9 for the PNG level, 1 to 100 for
// quality, the three depths), so a change to one needs the same change in the other.
const char *const kUsage =
    "usage:\n"
    "  kvt list                      every registered member, by class, with its declaration\n"
    "  kvt help [MEMBER]             what a member does: parameters, ranges, result, errors, examples\n"
    "                                (kvt help alone lists every member in one line each)\n"
    "  kvt call [options] MEMBER ARG...\n"
    "                                call one member on picture files and values\n"
    "  kvt call [options] MEMBER ARG... --each 'in/*.jpg' -o out/\n"
    "                                the same call on every file the pattern names, the file\n"
    "                                taking the picture's place (the first argument)\n"
    "  kvt convert [options] IN OUT  read a picture file and write it in another format\n"
    "  kvt demo [--input PHOTO] [DIR]\n"
    "                                run every picture member on PHOTO (default: a picture made\n"
    "                                in code) and write a gallery to DIR (default demo-out)\n"
    "\n"
    "kvt call:\n"
    "  MEMBER   a name (KVT_AdjustRGB, KVT_Rectangle.Area); an overloaded name is narrowed by\n"
    "           the arguments given, or give the exact declaration in quotes\n"
    "  ARG      one per parameter in declaration order, the picture (or instance) first;\n"
    "           ByRef parameters are outputs and take none. By type:\n"
    "             picture        a picture file (PNG, JPEG, TIFF, WebP, GIF, BMP or PAM, found by\n"
    "                            its content; - reads standard input), or nil; a parameter named\n"
    "                            ...mask loads as an 8-bit grey picture\n"
    "             integer        12, -3, &hFF        double   0.5, -1e3\n"
    "             color          '#RRGGBB' (quoted: the shell takes # for a comment) or &hRRGGBB\n"
    "             boolean        true, false\n"
    "             KVT_Rectangle  left,top,width,height, or nil\n"
    "             KVT_Convolution  its coefficients, an odd number from 1 to 21: 1,4,6,4,1\n"
    "             KVT_ColorMatrix  three rows of three: 'a,b,c;d,e,f;g,h,i' (quoted: ; ends a\n"
    "                            shell command); row i, column j: output j = sum of input i x (i,j)\n"
    "             other classes  new, nil, or values for their settable properties in order;\n"
    "                            a class that converts from a picture: a picture file\n"
    "             String         text, or @FILE for a file's bytes\n"
    "  -o, --output FILE   where a returned picture (also a returned instance that converts to a\n"
    "                      picture), string or memory block goes; for a member that returns\n"
    "                      nothing, the picture after the call. The format follows the name:\n"
    "                      .png .jpg .tif .webp .bmp .pam; - is standard output (PNG)\n"
    "  --format F          png, jpeg, tiff, webp, bmp or pam, whatever the output's name\n"
    "  --depth 16|24|32    the depth every picture is loaded at (default 32, as the host's new\n"
    "                      pictures); masks are 8-bit grey\n"
    "  --no-alpha          drop the files' alpha channels (by default alpha becomes the\n"
    "                      picture's mask, white = transparent, and is written back as alpha)\n"
    "  --png-level 0-9     PNG compression (default 1: fast; 9: smallest)\n"
    "  --quality 1-100     JPEG and WebP quality (default 90; WebP at 100 is lossless)\n"
    "  --each PATTERN      see above: -o names a folder, each output keeps its input's name\n"
    "                      (and format, or --format's); a line per file and a summary\n"
    "  --help              kvt help MEMBER\n"
    "\n"
    "exit status: 0 done, 1 the member failed (its error code is shown), 2 bad input\n";

int listCommand(const std::vector<std::string> &args) {
  if (!args.empty()) throw BadInput("kvt list takes no arguments");
  std::unique_ptr<Host> host = startHost();
  // The start value can't be an empty string, because an empty scope is a real one (the global
  // methods) and would then get no heading. A heading is printed whenever the scope changes, so
  // members of one class must come one after another to share it.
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

namespace {

// Empty strings mean "not given" for output and each. With each set, output names a folder instead
// of a file. The first positional word is the member for kvt call and the input file for kvt
// convert.
struct CallSettings {
  std::string output;
  LoadOptions load;
  SaveOptions save;
  std::string each;
  bool help = false;
  std::vector<std::string> positional;
};

// Reads the value after the option at i and moves i onto it, so the caller's loop goes on with the
// word after the value. Both limits are allowed values: with 1 to 100, "100" passes and "101" is
// refused.
int optionNumber(const std::vector<std::string> &args, size_t &i, int low, int high) {
  const std::string &a = args[i];
  if (i + 1 >= args.size()) throw BadInput(a + " needs a number from " + std::to_string(low) + " to " + std::to_string(high));
  std::string v = args[++i];
  int32_t n = 0;
  try {
    n = parseInteger(v, a);
  } catch (const BadInput &) {
    // The parser's own message is replaced so that the user sees the option's name and its range.
    throw BadInput(a + ": '" + v + "' is not a number from " + std::to_string(low) + " to " + std::to_string(high));
  }
  if (n < low || n > high) throw BadInput(a + ": " + v + " is outside " + std::to_string(low) + " to " + std::to_string(high));
  return n;
}

// Options may stand before, between or after the positional words. A second -o or --each is
// refused; for the other options the last one given wins, so --no-alpha after --alpha-mask drops
// the alpha.
CallSettings parseCallArgs(const std::vector<std::string> &args) {
  CallSettings c;
  bool optionsDone = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    if (!optionsDone && a == "--") {
      // The first "--" is dropped and ends the options. Everything after it is positional, even a
      // second "--" or a value that looks like an option.
      optionsDone = true;
    } else if (!optionsDone && (a == "-o" || a == "--output")) {
      if (i + 1 >= args.size()) throw BadInput(a + " needs a file name");
      if (!c.output.empty()) throw BadInput("more than one output file");
      c.output = args[++i];
      // An empty name would look like no -o at all to the code that follows, and to the check for
      // a second one, so it is refused here.
      if (c.output.empty()) throw BadInput(a + " needs a file name");
    } else if (!optionsDone && a == "--depth") {
      if (i + 1 >= args.size()) throw BadInput("--depth needs 16, 24 or 32");
      std::string d = args[++i];
      if (d != "16" && d != "24" && d != "32") throw BadInput("--depth: '" + d + "' is not 16, 24 or 32");
      // The check above leaves only three possible strings, so this conversion can't throw.
      c.load.depth = std::stoi(d);
    } else if (!optionsDone && a == "--alpha-mask") {
      c.load.alphaMask = true;  // the default now; kept so older command lines still run
    } else if (!optionsDone && a == "--no-alpha") {
      c.load.alphaMask = false;
    } else if (!optionsDone && a == "--png-level") {
      c.save.pngLevel = optionNumber(args, i, 0, 9);
    } else if (!optionsDone && a == "--quality") {
      c.save.quality = optionNumber(args, i, 1, 100);
    } else if (!optionsDone && a == "--format") {
      if (i + 1 >= args.size()) throw BadInput("--format needs png, jpeg, tiff, webp, bmp or pam");
      c.save.format = formatOfOption(args[++i]);
      // Records that the user chose the format. outputNameFor needs this to decide between the
      // chosen extension and the input's own.
      c.save.hasFormat = true;
    } else if (!optionsDone && a == "--each") {
      if (i + 1 >= args.size()) throw BadInput("--each needs a pattern such as 'in/*.jpg'");
      if (!c.each.empty()) throw BadInput("--each is given once");
      c.each = args[++i];
      if (c.each.empty()) throw BadInput("--each needs a pattern such as 'in/*.jpg'");
    } else if (!optionsDone && (a == "--help" || a == "-h")) {
      // Parsing goes on after --help, so a wrong option later on the line is still reported
      // instead of the help.
      c.help = true;
    } else if (!optionsDone && a.size() > 2 && a[0] == '-' && a[1] == '-') {
      // Only words that begin with two dashes and have something after them are refused. Words
      // such as -3, -12 or a lone - go on to the positional list, where they serve as numbers or
      // as standard input.
      throw BadInput("unknown option " + a + " (kvt --help shows the options)");
    } else {
      c.positional.push_back(a);
    }
  }
  return c;
}

// The result of a call that got as far as running the member; bad input throws instead. Status is
// 0 or kMemberFailed, written is empty when nothing was saved and "-" for standard output, and the
// times are in seconds.
struct CallResult {
  int status = 0;
  std::string written;
  double load = 0, member = 0, save = 0;
};

// Uses the steady clock, so a change of the system time during a call can't bend the result.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One call. verbose prints the result, the outputs and the times; a batch
// prints its own line per file.
CallResult callOnce(const CallSettings &settings, const std::string &member, const std::vector<std::string> &values,
                    const std::string &output, bool verbose) {
  CallResult result;
  // Declared ahead of the invocation that refers to it, so it is destroyed after it. Keep that
  // order.
  std::unique_ptr<Host> host = startHost();
  Callable callable = chooseCallable(*host, member, values);
  std::vector<Slot> slots = slotsOf(callable);
  // ByRef slots take no value and are not counted. For a picture, an integer with a default and a
  // ByRef output, inputs is 2 and required is 1, so one or two values are accepted and the message
  // would say "1 to 2 arguments".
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
  // Done before any picture is loaded or the member runs, so a wrong output costs no work. The
  // format itself isn't kept here; the call serves to raise its error early. Bytes have no picture
  // format, so their file name isn't checked.
  if (!output.empty()) {
    if (out == Output::None) throw BadInput(callable.name() + " gives nothing to write to " + output);
    if (out != Output::Bytes) outputFormat(output, settings.save);
  }

  auto loadStart = std::chrono::steady_clock::now();
  Invocation call(*host, callable);
  // Counts values, while i counts slots; they part at a ByRef slot. With slots picture, ByRef,
  // integer and values a.png 5, slot 0 takes a.png, slot 1 is skipped and slot 2 takes 5. Values
  // are used from the left, so defaults only ever fill the last inputs. The invocation is given
  // the slot's index, not the value's.
  size_t next = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    const Slot &s = slots[i];
    if (s.byRef) continue;
    std::string text = next < values.size() ? values[next] : s.defaultText;
    ++next;
    std::string shown;
    Obj object = nullptr;
    Argument a = parseArgument(*host, s, text, settings.load, shown, object);
    call.set(i, a, shown, object);
  }
  // Covers parsing the arguments and loading their pictures, but not starting the host or choosing
  // the member.
  result.load = secondsSince(loadStart);
  Run run = call.run();
  result.member = run.seconds;
  // These are warnings only: they change neither the exit status nor the counts of a batch.
  for (const std::string &v : run.violations) std::fprintf(stderr, "kvt: warning: host accounting: %s\n", v.c_str());
  for (const std::string &m : run.messages) std::printf("message box: %s\n", m.c_str());

  // A reference into the result, so the name is already in place on every return below.
  std::string &written = result.written;
  auto saveStart = std::chrono::steady_clock::now();
  if (!output.empty()) {
    // The one case that saves even when the member failed: a picture returned along with an error
    // is still written, and the failure report below says so. The other cases require success.
    if (out == Output::Picture && run.outcome.object != nullptr) {
      savePicture(*host, run.outcome.object, output, settings.save);
      written = output;
    } else if (out == Output::Converted && run.outcome.object != nullptr && !run.failed) {
      // The converted picture is a separate object from the returned instance, and this code
      // releases it after saving.
      Obj pic = convertToPicture(*host, callable.resultType(), run.outcome.object);
      if (pic == nullptr) throw BadInput("the " + callable.resultType() + " it returned gives no picture to write");
      savePicture(*host, pic, output, settings.save);
      host->release(pic);
      written = output;
    } else if (out == Output::Bytes && run.outcome.object != nullptr && !run.failed) {
      writeBytesOf(*host, run.outcome, output);
      written = output;
    } else if (out == Output::Receiver && !run.failed && call.object(0) != nullptr) {
      // The receiver is slot 0, so its object after the call is the changed picture. If nil was
      // passed there is no object, nothing is saved and written stays empty.
      savePicture(*host, call.object(0), output, settings.save);
      written = output;
    }
  }
  // Includes the conversion to a picture where there is one.
  result.save = secondsSince(saveStart);

  // Reported only after the saving step, because the message has to know whether a picture was
  // written. An error number of 0 stands for a failure without a code.
  if (run.failed) {
    if (run.error != 0) {
      // The plugin's messages are fixed and often name no range; the
      // reference says what the code means for this member.
      std::string note = errorNote(callable, run.error);
      std::fprintf(stderr, "kvt: %s failed: error %d: %s%s\n", callable.name().c_str(), static_cast<int>(run.error),
                   run.message.c_str(), note.empty() ? "" : (" (" + note + ")").c_str());
    } else {
      std::fprintf(stderr, "kvt: %s failed: it returned nil without an error code\n", callable.name().c_str());
    }
    if (!written.empty())
      std::fprintf(stderr, "kvt: the picture it returned anyway was written to %s\n",
                   written == "-" ? "standard output" : written.c_str());
    // Returned, not thrown: an exception would reach runKvt and end as kBadInput, and a batch
    // would count the file as bad input instead of failed.
    result.status = kMemberFailed;
    return result;
  }
  if (!verbose) return result;
  // With the picture on standard output, everything else goes to the error stream.
  FILE *text = written == "-" ? stderr : stdout;
  std::string where = written.empty() ? "" : " (written to " + (written == "-" ? std::string("standard output") : written) + ")";
  std::string described = describeOutcome(*host, callable.resultType(), run.outcome);
  // The file name is shown once, beside the thing that was written. For a receiver that is the
  // "after the call" line below, so it is left out here.
  if (!described.empty()) std::fprintf(text, "result = %s%s\n", described.c_str(), out != Output::Receiver ? where.c_str() : "");
  for (const auto &o : run.outputs) std::fprintf(text, "%s = %s\n", o.first.c_str(), o.second.c_str());
  // Kind 'v' means the member returned nothing, so the state of its instance is what there is to
  // show. This covers receivers of other classes too, not just pictures.
  if (run.outcome.kind == 'v' && !slots.empty() && slots[0].receiver && call.object(0) != nullptr) {
    std::string after = describeObject(*host, slots[0].type, call.object(0));
    std::fprintf(text, "%s after the call = %s%s\n", slots[0].name.c_str(), after.c_str(), where.c_str());
  }
  std::fprintf(text, "took %s; load %s, save %s\n", millis(result.member).c_str(), millis(result.load).c_str(),
               millis(result.save).c_str());
  return result;
}

// "*" and "?" within one name.
bool matches(const char *pattern, const char *name) {
  if (*pattern == '\0') return *name == '\0';
  // The star first tries to stand for nothing, then swallows one character and tries again. For
  // "*.jpg" and "a.jpg", ".jpg" fails against "a.jpg"; after taking the "a" it matches. The whole
  // name must match, and case counts.
  if (*pattern == '*') return matches(pattern + 1, name) || (*name != '\0' && matches(pattern, name + 1));
  if (*name == '\0') return false;
  return (*pattern == '?' || *pattern == *name) && matches(pattern + 1, name + 1);
}

// The files a pattern names: wildcards in the last part only, sorted.
std::vector<std::string> expandPattern(const std::string &pattern) {
  size_t slash = pattern.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : pattern.substr(0, slash));
  std::string base = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (dir.find_first_of("*?") != std::string::npos)
    throw BadInput("--each: wildcards only in the file name, not in the folder ('" + pattern + "')");
  std::vector<std::string> files;
  DIR *d = ::opendir(dir.c_str());
  if (d == nullptr) throw BadInput("--each: " + dir + ": " + std::strerror(errno));
  while (dirent *e = ::readdir(d)) {
    std::string n = e->d_name;
    // Other names with a leading dot are not special here, so "*" also takes hidden files, unlike
    // in a shell.
    if (n == "." || n == ".." || !matches(base.c_str(), n.c_str())) continue;
    // Keeps the folder as the user typed it, and adds no "./" when there was none.
    std::string path = slash == std::string::npos ? n : pattern.substr(0, slash + 1) + n;
    struct stat st;
    // stat follows links, so a link to a regular file counts. Folders, and entries that stat fails
    // on, are passed over without a message.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(path);
  }
  ::closedir(d);
  // readdir promises no order. This one compares characters, so a10.jpg comes before a2.jpg.
  std::sort(files.begin(), files.end());
  if (files.empty()) throw BadInput("--each: no file matches '" + pattern + "'");
  return files;
}

// "in/cat.jpg" with folder "out" becomes "out/cat.jpg", or "out/cat.png" with --format png.
std::string outputNameFor(const std::string &input, const std::string &folder, const SaveOptions &save) {
  size_t slash = input.find_last_of('/');
  std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  // Only the last dot splits the name, so "a.b.jpg" has the stem "a.b". A dot in first place
  // belongs to the name: ".cat" is all stem and has no extension.
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  if (save.hasFormat) {
    // Indexed by the value of FileFormat, so the order here must follow that enum. A format added
    // or moved there needs the same change here.
    static const char *const kExt[] = {".png", ".bmp", ".jpg", ".tif", ".webp", ".gif", ".pam"};
    ext = kExt[static_cast<int>(save.format)];
  } else {
    try {
      // Called only to see whether it throws; its result is dropped.
      formatOfName(stem + ext);
    } catch (const BadInput &) {
      ext = hasCodecs() ? ".png" : ".bmp";  // GIF and other names the tool cannot write
    }
  }
  return folder + "/" + stem + ext;
}

// Expects at least one positional word, which callCommand has checked. Standard output is refused
// because each file needs an output of its own.
int eachCommand(const CallSettings &settings) {
  if (settings.output.empty() || settings.output == "-") throw BadInput("--each needs -o FOLDER for the outputs");
  // Slashes at the end are removed, so "out//" becomes "out" and the joined paths have a single
  // slash. A lone "/" is kept.
  std::string folder = settings.output;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  struct stat st;
  // Makes the last folder of the path only; its parent has to exist. The two calls below differ
  // because mkdir takes no mode on Windows.
  if (::stat(folder.c_str(), &st) != 0) {
#ifdef _WIN32
    if (::mkdir(folder.c_str()) != 0) throw BadInput(folder + ": " + std::strerror(errno));
#else
    if (::mkdir(folder.c_str(), 0755) != 0) throw BadInput(folder + ": " + std::strerror(errno));
#endif
  } else if (!S_ISDIR(st.st_mode)) {
    throw BadInput("--each: " + folder + " is not a folder");
  }
  std::vector<std::string> files = expandPattern(settings.each);
  std::string member = settings.positional[0];
  std::vector<std::string> rest(settings.positional.begin() + 1, settings.positional.end());
  size_t done = 0, failed = 0, bad = 0;
  double total = 0;
  for (size_t k = 0; k < files.size(); ++k) {
    // The file takes the place of the first argument, and the values from the command line follow
    // it unchanged.
    std::vector<std::string> values{files[k]};
    values.insert(values.end(), rest.begin(), rest.end());
    std::string out = outputNameFor(files[k], folder, settings.save);
    std::printf("[%zu/%zu] %s -> %s: ", k + 1, files.size(), files[k].c_str(), out.c_str());
    // The line has no end yet, so it is flushed to show which file is being worked on during a
    // long call.
    std::fflush(stdout);
    try {
      CallResult r = callOnce(settings, member, values, out, false);
      // Failed runs count towards the total as well. Files with bad input have thrown before this
      // point.
      total += r.member;
      if (r.status == 0) {
        ++done;
        std::printf("%s (load %s, save %s)\n", millis(r.member).c_str(), millis(r.load).c_str(), millis(r.save).c_str());
      } else {
        ++failed;
        std::printf("failed\n");
      }
    } catch (const BadInput &e) {
      // Bad input in one file doesn't stop the batch. Other exceptions, such as running out of
      // memory, are not caught here and end it in runKvt.
      ++bad;
      std::printf("bad input\n");
      // Flushed before writing to the error stream, so the two lines keep their order when both
      // streams go to the same place.
      std::fflush(stdout);
      std::fprintf(stderr, "kvt: %s\n", e.what());
    }
    std::fflush(stdout);
  }
  std::printf("each: %zu files, %zu written, %zu failed, %zu bad input; members took %s in all\n", files.size(), done,
              failed, bad, millis(total).c_str());
  // Bad input outranks a failed member: five files with two failed and one bad end with kBadInput.
  return bad != 0 ? kBadInput : failed != 0 ? kMemberFailed : 0;
}

}  // namespace

int callCommand(const std::vector<std::string> &args) {
  CallSettings settings = parseCallArgs(args);
  if (settings.help) {
    if (settings.positional.empty()) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Only the member's name is passed on; any further arguments on the line are ignored.
    return helpCommand({settings.positional[0]});
  }
  if (settings.positional.empty()) throw BadInput("kvt call needs a member (kvt list shows them)");
  if (!settings.each.empty()) return eachCommand(settings);
  std::vector<std::string> values(settings.positional.begin() + 1, settings.positional.end());
  // Takes only the status, since callOnce has already printed the result and the times.
  return callOnce(settings, settings.positional[0], values, settings.output, true).status;
}

// Shares the option parser with kvt call, so the same options are accepted. The depth matters only
// for BMP, which goes through a host picture; the other formats are written straight from the
// decoded image and need no host.
int convertCommand(const std::vector<std::string> &args) {
  CallSettings settings = parseCallArgs(args);
  if (settings.positional.size() != 2 || !settings.each.empty())
    throw BadInput("kvt convert takes an input and an output file (kvt convert in.jpg out.png)");
  Image image = readImageFile(settings.positional[0]);
  const std::string &out = settings.positional[1];
  FileFormat format = outputFormat(out, settings.save);
  // The file was read without the load options, so --no-alpha takes effect here, before either way
  // of writing.
  if (!settings.load.alphaMask) image.alpha.clear();
  if (format == FileFormat::Bmp) {
    // Through a picture at the chosen depth, as kvt call writes BMP.
    std::unique_ptr<Host> host = startHost();
    LoadOptions load = settings.load;
    Obj pic = pictureFromImage(*host, image, load);
    savePicture(*host, pic, out, settings.save);
    // pictureFromImage gives a picture this code has to release, once it is saved.
    host->release(pic);
  } else {
    saveImage(image, out, format, settings.save);
  }
  return 0;
}

int runKvt(const std::vector<std::string> &args) {
  try {
    if (args.empty() || args[0] == "-h" || args[0] == "--help") {
      // With no command at all the usage is an error message: it goes to the error stream with
      // kBadInput. When asked for, it goes to standard output with status 0.
      std::fputs(kUsage, args.empty() ? stderr : stdout);
      return args.empty() ? kBadInput : 0;
    }
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "list") return listCommand(rest);
    if (args[0] == "call") return callCommand(rest);
    if (args[0] == "demo") return demoCommand(rest);
    if (args[0] == "help") return helpCommand(rest);
    if (args[0] == "convert") return convertCommand(rest);
    throw BadInput("unknown command '" + args[0] + "' (list, help, call, convert or demo; kvt --help explains them)");
  } catch (const BadInput &e) {
    std::fprintf(stderr, "kvt: %s\n", e.what());
    return kBadInput;
  } catch (const std::bad_alloc &) {
    // std::bad_alloc is itself a std::exception, so this handler must stay ahead of the general
    // one to print the plain message.
    std::fprintf(stderr, "kvt: out of memory\n");
    return kBadInput;
  } catch (const std::exception &e) {
    // Anything else derived from std::exception ends with the same status as bad input, so
    // kMemberFailed keeps its one meaning.
    std::fprintf(stderr, "kvt: %s\n", e.what());
    return kBadInput;
  }
}

}  // namespace kvt::tool
