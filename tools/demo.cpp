#include "demo.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>

#include "commands.h"
#include "values.h"

namespace kvt::tool {
namespace {

constexpr const char *kMarker = ".kvt-demo";

uint32_t rgbOf(int r, int g, int b) {
  auto c = [](int v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  return (c(r) << 16) | (c(g) << 8) | c(b);
}

bool contains(const std::string &s, const char *part) { return s.find(part) != std::string::npos; }
bool endsWith(const std::string &s, const char *tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// --- arguments by name ---

int32_t demoInteger(const std::string &n) {
  if (endsWith(n, "_delta")) {
    if (n.rfind("red", 0) == 0) return 60;
    if (n.rfind("green", 0) == 0) return 20;
    if (n.rfind("blue", 0) == 0) return -40;
    return 40;
  }
  if (n == "width") return kSampleWidth * 5 / 4;
  if (n == "height") return kSampleHeight * 5 / 4;
  if (n == "left") return kSampleWidth / 8;
  if (n == "top") return kSampleHeight / 8;
  if (contains(n, "rotation")) return 1;
  if (contains(n, "pixelation")) return 8;
  return 4;
}

double demoDouble(const std::string &n) {
  if (endsWith(n, "_factor")) return 1.5;
  if (contains(n, "rotation") || contains(n, "degrees")) return 30.0;
  if (contains(n, "shear")) return 0.25;
  return 0.5;
}

uint32_t demoColour(const std::string &n) {
  if (n == "center" || contains(n, "threshold")) return 0x808080;
  if (contains(n, "shadow")) return 0xFFFFFF;
  if (contains(n, "ant")) return 0x000000;
  if (contains(n, "target")) return 0xFF00FF;
  return 0x3366CC;
}

// A fresh instance; a class with left/top/width/height (a rectangle) gets
// the centred half of the sample.
Obj demoInstance(Host &host, const std::string &className, std::string &shown) {
  const standin::ClassInfo *cls = host.classInfo(className);
  Obj instance = host.instance(className);
  shown = "new " + className;
  const int32_t values[4] = {kSampleWidth / 4, kSampleHeight / 4, kSampleWidth / 2, kSampleHeight / 2};
  const char *names[4] = {"left", "top", "width", "height"};
  const standin::PropertyInfo *props[4] = {};
  for (int i = 0; i < 4; ++i) {
    for (const standin::PropertyInfo &p : cls->properties) {
      if (p.name == names[i] && p.setter != nullptr && lowerCase(p.type) == "integer") props[i] = &p;
    }
    if (props[i] == nullptr) return instance;
  }
  for (int i = 0; i < 4; ++i) standin::writeProperty(host, *props[i], instance, Argument::integer(values[i]));
  shown = std::to_string(values[0]) + "," + std::to_string(values[1]) + "," + std::to_string(values[2]) + "," +
          std::to_string(values[3]);
  return instance;
}

// --- files ---

std::string html(const std::string &s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

bool isDirectory(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> entriesOf(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = ::opendir(dir.c_str());
  if (d == nullptr) throw BadInput(dir + ": " + std::strerror(errno));
  while (dirent *e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  return names;
}

void makeDirectories(const std::string &dir) {
  std::string partial;
  std::stringstream parts(dir);
  std::string part;
  if (!dir.empty() && dir[0] == '/') partial = "/";
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    partial += part;
    if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) throw BadInput(partial + ": " + std::strerror(errno));
    if (!isDirectory(partial)) throw BadInput(partial + ": is not a folder");
    partial += "/";
  }
}

// The folder belongs to the demo when it is new, empty, or made by an
// earlier demo; then only the files that demo listed may be replaced.
std::set<std::string> claimFolder(const std::string &dir) {
  std::set<std::string> earlier;
  if (!isDirectory(dir)) {
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) throw BadInput(dir + ": exists and is not a folder");
    makeDirectories(dir);
    return earlier;
  }
  std::vector<std::string> names = entriesOf(dir);
  if (names.empty()) return earlier;
  std::ifstream marker(dir + "/" + kMarker);
  if (!marker) throw BadInput(dir + ": folder is not empty and was not made by kvt demo; name a new or empty folder");
  std::string line;
  std::getline(marker, line);  // the first line says what the file is
  while (std::getline(marker, line)) {
    if (!line.empty() && line.find('/') == std::string::npos) earlier.insert(line);
  }
  for (const std::string &n : names) {
    if (n != kMarker && earlier.count(n) == 0)
      throw BadInput(dir + "/" + n + ": not written by kvt demo; name a new or empty folder");
  }
  return earlier;
}

void writeMarker(const std::string &dir, const std::set<std::string> &names) {
  std::string marker = "kvt demo output; these files may be replaced by the next kvt demo\n";
  for (const std::string &n : names) marker += n + "\n";
  writeFileBytes(dir + "/" + kMarker, std::vector<uint8_t>(marker.begin(), marker.end()));
}

std::string fileNameFor(size_t index, const std::string &name) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02zu-", index + 1);
  std::string safe;
  for (char c : name) safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '-';
  return buf + safe + ".png";
}

struct Entry {
  std::string name;
  std::string declaration;
  std::vector<std::pair<std::string, std::string>> arguments;
  std::string picture;  // file name, or empty
  std::string pictureNote;
  std::string result;
  std::vector<std::pair<std::string, std::string>> outputs;
  bool failed = false;
  std::string error;
  std::vector<std::string> warnings;
  double seconds = 0.0;
};

std::string timeText(double seconds) {
  char buf[32];
  if (seconds < 0.001) std::snprintf(buf, sizeof buf, "%.1f µs", seconds * 1e6);
  else std::snprintf(buf, sizeof buf, "%.3f ms", seconds * 1e3);
  return buf;
}

std::string galleryPage(const std::vector<Entry> &entries, size_t failures) {
  std::ostringstream o;
  o << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Kavetra: every picture member</title>\n"
       "<style>\n"
       "body { font-family: system-ui, sans-serif; margin: 1.5em; background: #f4f4f2; color: #222; }\n"
       "h1 { font-size: 1.4em; } p.lead { max-width: 60em; }\n"
       ".grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(300px, 1fr)); gap: 14px; }\n"
       ".card { background: #fff; border: 1px solid #ccc; border-radius: 6px; padding: 10px; }\n"
       ".card.failed { border-color: #c33; }\n"
       ".pic { background: repeating-conic-gradient(#ddd 0 25%, #fff 0 50%) 0 0 / 16px 16px; display: inline-block; }\n"
       ".pic img { display: block; max-width: 100%; }\n"
       "code.decl { display: block; font-size: 0.8em; margin: 6px 0; word-break: break-word; }\n"
       "table { font-size: 0.8em; border-collapse: collapse; } td { padding: 1px 6px 1px 0; vertical-align: top; }\n"
       "td.k { color: #666; } .error { color: #b00; font-weight: 600; } .warn { color: #a60; }\n"
       ".value { font-size: 1.1em; font-family: monospace; margin: 8px 0; }\n"
       ".inputs { display: flex; gap: 14px; flex-wrap: wrap; margin-bottom: 1.5em; } .inputs figure { margin: 0; }\n"
       "figcaption { font-size: 0.85em; margin-top: 4px; } .name { font-weight: 600; margin-bottom: 6px; }\n"
       "</style>\n</head>\n<body>\n"
       "<h1>Kavetra: every picture member on a sample picture</h1>\n"
       "<p class=\"lead\">Made by <code>kvt demo</code>, which loads the plugin as the host does and calls each "
       "registered picture member once with arguments chosen from its parameters' names and types. "
       << entries.size() << " members, " << failures
       << " failed with these arguments. Times are one call each, on this machine.</p>\n"
          "<div class=\"inputs\">\n";
  const char *inputs[3][2] = {{"sample.png", "sample picture (the picture each member works on)"},
                              {"mask.png", "mask (parameters named ...mask)"},
                              {"overlay.png", "second picture (other picture parameters)"}};
  for (auto &in : inputs) {
    o << "<figure class=\"card\"><div class=\"pic\"><img src=\"" << in[0] << "\" alt=\"" << in[0]
      << "\"></div><figcaption>" << in[1] << "</figcaption></figure>\n";
  }
  o << "</div>\n<div class=\"grid\">\n";
  for (const Entry &e : entries) {
    o << "<div class=\"card" << (e.failed ? " failed" : "") << "\">\n<div class=\"name\">" << html(e.name) << "</div>\n";
    if (!e.picture.empty()) {
      o << "<div class=\"pic\"><img src=\"" << html(e.picture) << "\" alt=\"" << html(e.picture) << "\"></div>\n";
      if (!e.pictureNote.empty()) o << "<div class=\"k\" style=\"font-size:0.8em\">" << html(e.pictureNote) << "</div>\n";
    }
    o << "<code class=\"decl\">" << html(e.declaration) << "</code>\n";
    if (!e.result.empty()) o << "<div class=\"value\">= " << html(e.result) << "</div>\n";
    if (e.failed) o << "<div class=\"error\">" << html(e.error) << "</div>\n";
    o << "<table>\n";
    for (const auto &a : e.arguments) o << "<tr><td class=\"k\">" << html(a.first) << "</td><td>" << html(a.second) << "</td></tr>\n";
    for (const auto &a : e.outputs)
      o << "<tr><td class=\"k\">" << html(a.first) << "</td><td>" << html(a.second) << "</td></tr>\n";
    o << "<tr><td class=\"k\">time</td><td>" << timeText(e.seconds) << "</td></tr>\n</table>\n";
    for (const std::string &w : e.warnings) o << "<div class=\"warn\">host accounting: " << html(w) << "</div>\n";
    o << "</div>\n";
  }
  o << "</div>\n</body>\n</html>\n";
  return o.str();
}

std::vector<uint8_t> bytesOf(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

Image samplePicture(int32_t w, int32_t h) {
  Image img;
  img.width = w;
  img.height = h;
  img.depth = 24;
  img.pixels.resize(static_cast<size_t>(w) * h);
  const double cx = w * 0.72, cy = h * 0.40, radius = h * 0.22;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // A smooth colour field: red across, green down, blue against both.
      uint32_t c = rgbOf(x * 255 / (w - 1), y * 255 / (h - 1), 255 - (x + y) * 255 / (w + h - 2));
      if (y >= h - h / 8) c = rgbOf(x * 255 / (w - 1), x * 255 / (w - 1), x * 255 / (w - 1));  // grey ramp
      if (x < w / 4 && y < h / 4 && ((x / 8 + y / 8) % 2 == 0)) c = 0x000000;                // checkers
      if (x < w / 4 && y < h / 4 && ((x / 8 + y / 8) % 2 == 1)) c = 0xFFFFFF;
      double d = std::hypot(x - cx, y - cy);
      if (d <= radius) c = d >= radius - 3 ? 0xFFFFFF : 0xD02020;  // a red disc, white rim
      if (x >= w / 10 && x < w * 4 / 10 && y >= h / 2 && y < h - h / 6) c = 0x1030A0;  // a blue block
      // A yellow triangle inside the block.
      int32_t tx = x - w / 10, ty = y - h / 2;
      if (tx >= 0 && ty >= 0 && ty < h / 3 - h / 6 && tx >= (w * 3 / 10) / 2 - ty && tx <= (w * 3 / 10) / 2 + ty && ty > 4)
        c = 0xF0D000;
      if (std::abs((x - w / 3) - (y - h / 8)) < 1 && x > w / 3 && x < w / 2) c = 0xFFFFFF;  // a thin line
      img.pixels[static_cast<size_t>(y) * w + x] = c;
    }
  }
  return img;
}

Image sampleMask(int32_t w, int32_t h) {
  Image img;
  img.width = w;
  img.height = h;
  img.depth = 8;
  img.pixels.resize(static_cast<size_t>(w) * h);
  const double cx = w / 2.0, cy = h / 2.0, far = std::hypot(cx, cy);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      int g = static_cast<int>(255.0 * (1.0 - std::hypot(x - cx, y - cy) / far) * 1.4);
      if (x >= w * 3 / 4 && y < h / 3) g = 255;  // a hard-edged white square
      if (x < w / 6 && y > h * 2 / 3) g = 0;
      uint32_t v = static_cast<uint32_t>(g < 0 ? 0 : g > 255 ? 255 : g);
      img.pixels[static_cast<size_t>(y) * w + x] = (v << 16) | (v << 8) | v;
    }
  }
  return img;
}

Image companionPicture(int32_t w, int32_t h) {
  Image img;
  img.width = w;
  img.height = h;
  img.depth = 24;
  img.pixels.resize(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      bool stripe = ((x + y) / 16) % 2 == 0;
      int shade = 255 - y * 120 / (h - 1);
      img.pixels[static_cast<size_t>(y) * w + x] =
          stripe ? rgbOf(shade, shade * 4 / 5, 40) : rgbOf(30, 80 + x * 100 / (w - 1), shade);
    }
  }
  return img;
}

void fillDemoArgument(Host &host, Invocation &call, size_t i, const DemoPictures &pictures) {
  const Slot &s = call.slots()[i];
  std::string n = lowerCase(s.name);
  if (s.hasDefault && s.letter != 'o' && s.letter != 's') {
    std::string shown;
    Obj ignored = nullptr;
    call.set(i, parseArgument(host, s, s.defaultText, LoadOptions{}, shown, ignored), shown + " (default)");
    return;
  }
  switch (s.letter) {
    case 'i': call.set(i, Argument::integer(demoInteger(n)), std::to_string(demoInteger(n))); return;
    case 'c': call.set(i, Argument::colour(demoColour(n)), colourText(demoColour(n))); return;
    case 'd': call.set(i, Argument::number(demoDouble(n)), doubleText(demoDouble(n))); return;
    case 'b': call.set(i, Argument::boolean(false), "false"); return;
    default: break;
  }
  if (s.letter == 'o' && !s.array && isPictureType(s.type)) {
    const bool self = s.receiver;
    const Image &image = self ? pictures.sample : (isMaskName(s.name) ? pictures.mask : pictures.companion);
    LoadOptions o;
    o.grey = !self && isMaskName(s.name);
    Obj pic = pictureFromImage(host, image, o);
    call.set(i, Argument::object(pic), self ? "sample.png" : (o.grey ? "mask.png" : "overlay.png"), pic);
    return;
  }
  if (s.letter == 'o' && !s.array && host.classInfo(s.type) != nullptr) {
    std::string shown;
    Obj inst = demoInstance(host, s.type, shown);
    call.set(i, Argument::object(inst), shown, inst);
    return;
  }
  call.set(i, Argument::object(nullptr), "nil");
}

int demoCommand(const std::vector<std::string> &args) {
  if (args.size() > 1) throw BadInput("kvt demo takes at most one folder");
  std::string dir = args.empty() ? "demo-out" : args[0];
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) throw BadInput("kvt demo needs a folder name");
  std::set<std::string> earlier = claimFolder(dir);
  std::set<std::string> written;
  auto write = [&](const std::string &name, const std::vector<uint8_t> &bytes) {
    writeFileBytes(dir + "/" + name, bytes);
    written.insert(name);
  };

  // The members to run, by scope and declaration: each runs in a host of
  // its own below.
  std::vector<std::pair<std::string, std::string>> names;
  {
    std::unique_ptr<Host> host = startHost();
    for (const Callable &c : callables(*host)) {
      if (isPictureMember(c)) names.emplace_back(c.scope, c.declaration());
    }
  }
  // Claim every file this run may write before writing any, so a run that
  // stops half-way leaves a folder the next run still recognises.
  std::set<std::string> planned = earlier;
  for (const char *n : {"sample.png", "mask.png", "overlay.png", "index.html"}) planned.insert(n);
  for (size_t k = 0; k < names.size(); ++k) planned.insert(fileNameFor(k, standin::declarationName(names[k].second)));
  writeMarker(dir, planned);

  DemoPictures pictures{samplePicture(kSampleWidth, kSampleHeight), sampleMask(kSampleWidth, kSampleHeight),
                        companionPicture(kSampleWidth, kSampleHeight)};
  write("sample.png", encodePng(pictures.sample));
  write("mask.png", encodePng(pictures.mask));
  write("overlay.png", encodePng(pictures.companion));

  std::vector<Entry> entries;
  size_t failures = 0;
  // The count is redrawn on one line where a person watches; a log gets
  // only the summary.
  const bool terminal = ::isatty(STDOUT_FILENO) != 0;
  for (size_t k = 0; k < names.size(); ++k) {
    // Each member gets a fresh plugin, so the error code it leaves and any
    // state it keeps are its own.
    std::unique_ptr<Host> h = startHost();
    Callable c;
    for (const Callable &x : callables(*h)) {
      if (x.scope == names[k].first && x.declaration() == names[k].second) c = x;
    }
    if (terminal) {
      std::fprintf(stdout, "\rdemo: %zu/%zu %-60s", k + 1, names.size(), c.name().c_str());
      std::fflush(stdout);
    }
    Entry e;
    e.name = c.name();
    e.declaration = c.qualified();
    try {
      Invocation call(*h, c);
      for (size_t i = 0; i < call.slots().size(); ++i) {
        if (!call.slots()[i].byRef) fillDemoArgument(*h, call, i, pictures);
      }
      e.arguments = call.shown();
      // A member that returns nothing is shown by its picture only when it
      // changed it (an in-place member); measuring members show their values.
      Obj self = call.slots().empty() ? nullptr : call.object(0);
      bool selfIsPicture = self != nullptr && h->isPicture(self);
      std::vector<uint8_t> before = selfIsPicture ? h->bytes(self) : std::vector<uint8_t>{};
      Run run = call.run();
      e.seconds = run.seconds;
      e.warnings = run.violations;
      for (const std::string &m : run.messages) e.outputs.emplace_back("message box", m);
      e.failed = run.failed;
      if (run.failed) {
        e.error = run.error != 0 ? "error " + std::to_string(run.error) + ": " + run.message
                                 : "returned nil without an error code";
      } else {
        for (const auto &out : run.outputs) e.outputs.emplace_back(out.first + " (ByRef)", out.second);
      }
      Obj shownPicture = nullptr;
      if (run.outcome.kind == 'o' && run.outcome.object != nullptr && h->isPicture(run.outcome.object)) {
        shownPicture = run.outcome.object;
        e.pictureNote = "result: " + pictureSummary(*h, shownPicture);
      } else {
        if (run.outcome.kind != 'v') e.result = describeOutcome(*h, c.resultType(), run.outcome);
        if (run.outcome.kind == 'v' && !run.failed && selfIsPicture && h->bytes(self) != before) {
          shownPicture = self;
          e.pictureNote = "the picture after the call";
        }
      }
      if (shownPicture != nullptr) {
        e.picture = fileNameFor(k, c.name());
        write(e.picture, encodePng(imageOfPicture(*h, shownPicture)));
      }
    } catch (const std::exception &err) {
      e.failed = true;
      e.error = err.what();
    }
    if (e.failed) ++failures;
    entries.push_back(std::move(e));
  }
  if (terminal) std::fprintf(stdout, "\r%-80s\r", "");
  std::fprintf(stdout, "demo: %zu picture members run, %zu failed\n", names.size(), failures);
  write("index.html", bytesOf(galleryPage(entries, failures)));

  writeMarker(dir, written);
  for (const std::string &n : earlier) {
    if (written.count(n) == 0) ::unlink((dir + "/" + n).c_str());
  }
  std::printf("demo: open %s/index.html\n", dir.c_str());
  return 0;
}

}  // namespace kvt::tool
