/*
 * Runs the plugin's picture members one by one on test pictures and writes an HTML gallery of the
 * results. demoCommand claims the output folder, lists the members from one host, then gives each
 * member a fresh host, loads its arguments through fillDemoArgument, calls it and records the
 * outcome in an Entry that galleryPage turns into a card. The argument texts come from
 * exampleArgument, which is asked once to make the call and once more to print the matching
 * command, so it must give the same answer for the same slot and size. The marker file ties runs
 * together: it is written before the pictures, read by the next run, and decides which files may
 * be replaced or deleted.
 */
#include "demo.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <array>
#include <set>
#include <sstream>

#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>

#include "commands.h"
#include "help.h"
#include "values.h"

namespace kvt::tool {
namespace {

// Its presence shows that a demo made the folder. The marker does not list itself, so claimFolder
// has to exempt this name when it checks for foreign files.
constexpr const char *kMarker = ".kvt-demo";

// Clamps each channel before packing as 0xRRGGBB, so callers may overshoot: rgbOf(300, -5, 16)
// gives 0xFF0010. Without the clamp a large or negative channel would spill into its neighbours.
uint32_t rgbOf(int r, int g, int b) {
  auto c = [](int v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  return (c(r) << 16) | (c(g) << 8) | c(b);
}

bool contains(const std::string &s, const char *part) { return s.find(part) != std::string::npos; }
bool endsWith(const std::string &s, const char *tail) {
  size_t n = std::strlen(tail);
  // The size test comes first because s.size() - n is unsigned and would wrap for a string shorter
  // than the tail.
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// --- arguments that show the effect ---


std::string rectText(int32_t l, int32_t t, int32_t w, int32_t h) {
  return std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(w) + "," + std::to_string(h);
}

}  // namespace

// Picks by type first, then by the slot's letter and lower-cased name, and sometimes by the
// member's name. Sizes scale with the picture's w and h. The text has to be readable by
// parseArgument and also usable on a kvt call command line, since demoCommand prints it there.
std::string exampleArgument(const Callable &c, const Slot &s, int32_t w, int32_t h) {
  std::string n = lowerCase(s.name);
  std::string member = c.name();
  std::string type = lowerCase(s.type);
  // A declared default wins over the choices below, even for a picture or rectangle slot.
  if (s.hasDefault) return s.defaultText;
  if (isPictureType(s.type) || type == "kvt_clientpicture") {
    // This name is a token, not a file the demo reads: fillDemoArgument maps it to the input
    // picture, and demoCommand prints it as input.png.
    if (s.receiver) return "photo.jpg";
    if (isMaskName(s.name)) return "mask.png";
    if (n == "compare" || n == "overlay_b" || n == "subtractend") return "related.png";
    return "overlay.png";
  }
  if (type == "kvt_rectangle") {
    // At 640 x 480 this is 160,120,560,420, whose right edge is 720 and bottom edge 540, both
    // outside the picture.
    if (n == "trim_rect") return rectText(w / 4, h / 4, w * 7 / 8, h * 7 / 8);  // reaches past the corner: the frame shows
    if (n == "capture_rect") return "nil";
    // The middle half in both directions: 160,120,320,240 for a 640 x 480 picture.
    return rectText(w / 4, h / 4, w / 2, h / 2);
  }
  if (type == "kvt_convolution") return "1,2,3,4,5,6,5,4,3,2,1";  // a blur wide enough to see on a photograph
  if (type == "kvt_colormatrix") return "0.393,0.349,0.272;0.769,0.686,0.534;0.189,0.168,0.131";  // sepia
  if (type == "string") return s.receiver ? "@picture.str" : "text";  // a string KVT_ConvertToString wrote
  switch (s.letter) {
    case 'i':
      // The rfind call with position 0 is a prefix test. Red, green and the remaining channel get
      // different amounts, so the result has a visible colour cast and a mixed-up channel order
      // would show.
      if (endsWith(n, "_delta")) return n.rfind("red", 0) == 0 ? "60" : n.rfind("green", 0) == 0 ? "20" : "-40";
      // A shear gets a target larger than the source, 800 for a width of 640, which leaves room
      // for the slanted corners. Other members get half the width, 320.
      if (n == "width") return std::to_string(contains(member, "Shear") ? w + w / 4 : w / 2);
      // Three quarters of the height against half the width changes the aspect, so 640 x 480
      // becomes 320 x 360 and stretching is easy to see.
      if (n == "height") return std::to_string(contains(member, "Shear") ? h + h / 4 : h * 3 / 4);
      if (n == "left") return std::to_string(w / 3);
      if (n == "top") return std::to_string(h / 3);
      if (n == "rotation") return "1";
      if (n == "i") return "0";
      if (n == "j") return "1";
      // Blocks grow with the picture, 16 pixels at a width of 640, and stay at 6 or more for small
      // ones.
      if (contains(n, "pixelation")) return std::to_string(std::max(6, w / 40));
      if (contains(n, "bits")) return "2";
      if (n == "ant_size") return std::to_string(std::max(4, w / 80));
      if (n == "ant_state") return "0";
      return "4";
    case 'd':
      if (contains(n, "hue")) return "120";
      if (contains(n, "saturation")) return "1.6";
      if (contains(n, "brightness")) return "1.1";
      if (endsWith(n, "_factor")) {
        // Gamma members get a blue factor below 1, so one channel moves the opposite way to the
        // other two.
        if (contains(member, "Gamma")) return n.rfind("red", 0) == 0 ? "1.8" : n.rfind("green", 0) == 0 ? "1.3" : "0.7";
        return n.rfind("red", 0) == 0 ? "1.8" : n.rfind("green", 0) == 0 ? "1.4" : "1";
      }
      if (endsWith(n, "_weight")) return "3";  // three quarters of the way to the centre colour
      if (contains(n, "rotation")) return "30";
      if (contains(n, "shear")) return "0.25";
      if (contains(n, "fraction")) return contains(member, "Transition") ? "0.3" : "0.6";
      return "0.5";
    case 'c':
      if (n == "center") return "#808080";
      if (contains(n, "threshold")) return "#606060";
      if (contains(n, "shadow")) return "#FFFFFF";
      if (contains(n, "ant")) return "#000000";
      if (contains(n, "target")) return "#FF00FF";
      if (contains(n, "overlay")) return "#3366CC";
      return "#3366CC";
    case 'b':
      if (n == "flip_h" || n == "darker") return "true";
      return "false";
    default: return "nil";
  }
}

namespace {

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

// Follows symbolic links, so a link to a folder counts as one. A failed stat, as for a missing
// path, gives false.
bool isDirectory(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names come in whatever order the system returns them. Dropping "." and ".." makes an empty
// folder give an empty vector, which claimFolder relies on. A folder that can't be opened throws
// BadInput.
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

// Creates the path one level at a time: "a/b/c" makes a, then a/b, then a/b/c. A leading slash is
// kept so that an absolute path stays absolute, and empty parts from doubled slashes are skipped.
void makeDirectories(const std::string &dir) {
  std::string partial;
  std::stringstream parts(dir);
  std::string part;
  if (!dir.empty() && dir[0] == '/') partial = "/";
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    partial += part;
#ifdef _WIN32
    int made = ::mkdir(partial.c_str());
#else
    int made = ::mkdir(partial.c_str(), 0755);
#endif
    // A level that already exists is fine here. EEXIST is also reported for a plain file, which is
    // why the folder test follows.
    if (made != 0 && errno != EEXIST) throw BadInput(partial + ": " + std::strerror(errno));
    if (!isDirectory(partial)) throw BadInput(partial + ": is not a folder");
    partial += "/";
  }
}

// The folder belongs to the demo when it is new, empty, or made by an
// earlier demo; then only the files that demo listed may be replaced.
std::set<std::string> claimFolder(const std::string &dir) {
  // Names listed by the previous demo's marker. The set stays empty for a new or empty folder.
  std::set<std::string> earlier;
  if (!isDirectory(dir)) {
    struct stat st;
    // Tells a path taken by a plain file from one that doesn't exist, so that only the latter is
    // created.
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
    // A name with a slash would not be a direct entry of this folder, so it is not accepted as one
    // of the demo's files.
    if (!line.empty() && line.find('/') == std::string::npos) earlier.insert(line);
  }
  // One unlisted entry is enough to refuse the folder, and this happens before anything in it is
  // changed.
  for (const std::string &n : names) {
    if (n != kMarker && earlier.count(n) == 0)
      throw BadInput(dir + "/" + n + ": not written by kvt demo; name a new or empty folder");
  }
  return earlier;
}

// Writes one heading line and then a name per line, the format claimFolder reads back by skipping
// the first line. The file is replaced as a whole, so names must hold everything that should stay
// recognised.
void writeMarker(const std::string &dir, const std::set<std::string> &names) {
  std::string marker = "kvt demo output; these files may be replaced by the next kvt demo\n";
  for (const std::string &n : names) marker += n + "\n";
  writeFileBytes(dir + "/" + kMarker, std::vector<uint8_t>(marker.begin(), marker.end()));
}

// The number starts at 1 and keeps overloads apart, since they share a name. Index 4 with the name
// a.b gives 05-a-b.png. Characters other than letters, digits and underscore become dashes, which
// keeps slashes out of the file name.
std::string fileNameFor(size_t index, const std::string &name) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02zu-", index + 1);
  std::string safe;
  for (char c : name) safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '-';
  return buf + safe + ".png";
}

// What one card shows. demoCommand fills it step by step, so when an exception cuts a member short
// the fields set so far remain, and galleryPage leaves out the empty ones.
struct Entry {
  std::string name;
  std::string declaration;
  std::vector<std::pair<std::string, std::string>> arguments;
  std::string picture;  // file name, or empty
  std::string pictureNote;
  // The returned value as text, used when the outcome is not shown as a picture.
  std::string result;
  // Message boxes raised during the call, followed by ByRef results when the call succeeded.
  std::vector<std::pair<std::string, std::string>> outputs;
  bool failed = false;
  std::string error;
  std::vector<std::string> warnings;
  double seconds = 0.0;
  // Kept apart from seconds so that decoding and encoding don't count as the member's own time.
  double loadSeconds = 0.0, saveSeconds = 0.0;
  std::string command;                            // the kvt call that does the same
  // Each is left, top, width and height in pixels of the input picture.
  std::vector<std::array<int32_t, 4>> rects;      // rectangles it worked on, outlined
  bool usesInput = false;                         // the input picture is its "before"
  // Size of the picture written. galleryPage compares it with the input's size before it repeats
  // the outlines on the result.
  int32_t afterWidth = 0, afterHeight = 0;
};

// Switches unit at one millisecond: 0.00025 gives 250.0 µs and 0.0123 gives 12.300 ms.
std::string timeText(double seconds) {
  char buf[32];
  if (seconds < 0.001) std::snprintf(buf, sizeof buf, "%.1f µs", seconds * 1e6);
  else std::snprintf(buf, sizeof buf, "%.3f ms", seconds * 1e3);
  return buf;
}

// A picture with the rectangles outlined on it, in its natural aspect.
void pictureBox(std::ostringstream &o, const std::string &file, int32_t w, int32_t h,
                const std::vector<std::array<int32_t, 4>> &rects, const std::string &caption) {
  o << "<figure><div class=\"pic\"><img src=\"" << html(file) << "\" alt=\"" << html(caption) << "\">";
  for (const auto &r : rects) {
    // Guards the divisions below. Such a picture is still shown, but without outlines.
    if (w <= 0 || h <= 0) continue;
    char style[200];
    // Percentages keep the outline in place when the browser shrinks the image: 160,120,320,240 on
    // 640 x 480 becomes left 25%, top 25%, width 50%, height 50%.
    std::snprintf(style, sizeof style, "left:%.3f%%;top:%.3f%%;width:%.3f%%;height:%.3f%%", 100.0 * r[0] / w,
                  100.0 * r[1] / h, 100.0 * r[2] / w, 100.0 * r[3] / h);
    o << "<div class=\"rect\" style=\"" << style << "\"></div>";
  }
  o << "</div><figcaption>" << html(caption) << "</figcaption></figure>";
}

std::string galleryPage(const std::vector<Entry> &entries, size_t failures, const std::string &inputName, int32_t w,
                        int32_t h) {
  std::ostringstream o;
  o << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Kavetra: every picture member</title>\n"
       "<style>\n"
       "body { font-family: system-ui, sans-serif; margin: 1.5em; background: #f4f4f2; color: #222; }\n"
       "h1 { font-size: 1.4em; } p.lead { max-width: 60em; }\n"
       ".grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(520px, 1fr)); gap: 14px; }\n"
       ".card { background: #fff; border: 1px solid #ccc; border-radius: 6px; padding: 10px; }\n"
       ".card.failed { border-color: #c33; }\n"
       ".pair { display: flex; gap: 8px; align-items: flex-start; } .pair figure { margin: 0; flex: 1; min-width: 0; }\n"
       ".pic { position: relative; background: repeating-conic-gradient(#ddd 0 25%, #fff 0 50%) 0 0 / 16px 16px; display: inline-block; max-width: 100%; }\n"
       ".pic img { display: block; max-width: 100%; }\n"
       ".rect { position: absolute; outline: 2px dashed #ff2d95; outline-offset: -1px; box-shadow: 0 0 0 1px #fff inset; pointer-events: none; }\n"
       "code.decl, code.cmd { display: block; font-size: 0.8em; margin: 6px 0; word-break: break-word; }\n"
       "code.cmd { background: #f0f0ec; padding: 4px 6px; border-radius: 4px; }\n"
       "table { font-size: 0.8em; border-collapse: collapse; } td { padding: 1px 6px 1px 0; vertical-align: top; }\n"
       "td.k { color: #666; } .error { color: #b00; font-weight: 600; } .warn { color: #a60; }\n"
       ".value { font-size: 1.1em; font-family: monospace; margin: 8px 0; }\n"
       ".inputs { display: flex; gap: 14px; flex-wrap: wrap; margin-bottom: 1.5em; } .inputs figure { margin: 0; max-width: 300px; }\n"
       "figcaption { font-size: 0.8em; margin-top: 2px; color: #555; } .name { font-weight: 600; margin-bottom: 6px; }\n"
       "</style>\n</head>\n<body>\n"
       "<h1>Kavetra: every picture member on "
    << html(inputName)
    << "</h1>\n"
       "<p class=\"lead\">Made by <code>kvt demo</code>, which loads the plugin as the host does and calls each "
       "registered picture member once, with arguments chosen to show what it does. Each card shows the picture "
       "before and after, the rectangle the member worked on outlined, and the <code>kvt call</code> that does the "
       "same (run it in this folder). "
    << entries.size() << " members, " << failures
    << " failed with these arguments. The time is the member's own, one call on this machine; loading the "
       "arguments and writing the picture are timed apart.</p>\n"
       "<div class=\"inputs\">\n";
  // These names must match the ones demoCommand writes. All four pictures have the input's size,
  // so w and h serve for each of them below.
  const char *inputs[4][2] = {{"input.png", "the input picture (each member works on it)"},
                              {"mask.png", "mask (parameters named ...mask)"},
                              {"overlay.png", "overlay, transparent around the disc (other picture parameters)"},
                              {"related.png", "the input slightly changed (pictures to compare)"}};
  for (auto &in : inputs) {
    o << "<div class=\"card\">";
    pictureBox(o, in[0], w, h, {}, in[1]);
    o << "</div>\n";
  }
  o << "</div>\n<div class=\"grid\">\n";
  for (const Entry &e : entries) {
    o << "<div class=\"card" << (e.failed ? " failed" : "") << "\">\n<div class=\"name\">" << html(e.name) << "</div>\n";
    o << "<div class=\"pair\">";
    if (e.usesInput) pictureBox(o, "input.png", w, h, e.rects, "before");
    if (!e.picture.empty()) {
      // The rectangles are in input coordinates, so they are drawn on the result only when its
      // size is unchanged. On a picture cut from 640 x 480 to 320 x 240 they would mark the wrong
      // area.
      bool sameSize = e.afterWidth == w && e.afterHeight == h;
      pictureBox(o, e.picture, e.afterWidth, e.afterHeight, sameSize ? e.rects : std::vector<std::array<int32_t, 4>>{},
                 "after: " + e.pictureNote);
    }
    o << "</div>\n";
    o << "<code class=\"decl\">" << html(e.declaration) << "</code>\n";
    if (!e.command.empty()) o << "<code class=\"cmd\">" << html(e.command) << "</code>\n";
    if (!e.result.empty()) o << "<div class=\"value\">= " << html(e.result) << "</div>\n";
    if (e.failed) o << "<div class=\"error\">" << html(e.error) << "</div>\n";
    o << "<table>\n";
    for (const auto &a : e.arguments) o << "<tr><td class=\"k\">" << html(a.first) << "</td><td>" << html(a.second) << "</td></tr>\n";
    for (const auto &a : e.outputs)
      o << "<tr><td class=\"k\">" << html(a.first) << "</td><td>" << html(a.second) << "</td></tr>\n";
    o << "<tr><td class=\"k\">time</td><td>" << timeText(e.seconds) << " (loading the arguments " << timeText(e.loadSeconds)
      << ", writing the picture " << timeText(e.saveSeconds) << ")</td></tr>\n</table>\n";
    for (const std::string &w2 : e.warnings) o << "<div class=\"warn\">host accounting: " << html(w2) << "</div>\n";
    o << "</div>\n";
  }
  o << "</div>\n</body>\n</html>\n";
  return o.str();
}

// The text is quoted when the shell would otherwise change it. A colour such as #808080 would
// start a comment and the semicolons between matrix rows would end the command. An empty text is
// quoted too, or it would vanish from the argument list.
std::string shellQuoted(const std::string &t) {
  if (!t.empty() && t.find_first_of("#;&|<>()$`\\\"' *?[]{}~") == std::string::npos) return t;
  return "'" + t + "'";
}

std::vector<uint8_t> bytesOf(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

// Draws in layers within one pass: each later test overwrites c, so the order of the tests decides
// what lies on top. The shapes are given as fractions of w and h and move with the size.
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
      // The triangle widens by one pixel on each side per row. At 640 x 480 its axis is at tx 96,
      // so row ty 40 covers tx 56 to 136; rows 5 to 79 are filled.
      if (tx >= 0 && ty >= 0 && ty < h / 3 - h / 6 && tx >= (w * 3 / 10) / 2 - ty && tx <= (w * 3 / 10) / 2 + ty && ty > 4)
        c = 0xF0D000;
      // The operands are integers, so a distance below 1 means equal: the line is one pixel wide
      // at 45 degrees, starting beside (213, 60) at 640 x 480.
      if (std::abs((x - w / 3) - (y - h / 8)) < 1 && x > w / 3 && x < w / 2) c = 0xFFFFFF;  // a thin line
      img.pixels[static_cast<size_t>(y) * w + x] = c;
    }
  }
  return img;
}

// A radial grey ramp with two hard-edged areas, so both soft and abrupt mask values occur. The
// grey is stored in all three channels although the depth is 8.
Image sampleMask(int32_t w, int32_t h) {
  Image img;
  img.width = w;
  img.height = h;
  img.depth = 8;
  img.pixels.resize(static_cast<size_t>(w) * h);
  const double cx = w / 2.0, cy = h / 2.0, far = std::hypot(cx, cy);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // The factor 1.4 pushes the centre to 357 before clamping, so a white core reaches about 29%
      // of the way to the corners, where the value falls to 0.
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
      // Diagonal bands: x + y from 0 to 15 is a stripe, 16 to 31 is not, and so on. The sharp
      // edges make resampling and blending easy to see.
      bool stripe = ((x + y) / 16) % 2 == 0;
      int shade = 255 - y * 120 / (h - 1);
      img.pixels[static_cast<size_t>(y) * w + x] =
          stripe ? rgbOf(shade, shade * 4 / 5, 40) : rgbOf(30, 80 + x * 100 / (w - 1), shade);
    }
  }
  return img;
}

namespace {

// A repeatable noise in [0, 1) for the picture's texture.
double noise(int32_t x, int32_t y, uint32_t seed) {
  uint32_t v = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
  v = (v ^ (v >> 13)) * 1274126177u;
  v ^= v >> 16;
  return (v & 0xFFFFFF) / 16777216.0;
}

// Smooth noise: the corners of a cell of `cell` pixels, blended.
double smoothNoise(double x, double y, double cell, uint32_t seed) {
  double fx = x / cell, fy = y / cell;
  // Floor instead of a plain cast, because the lake's ripples can ask for a negative x: -0.5 must
  // fall in cell -1, while a cast would give 0 and a negative fraction.
  int32_t ix = static_cast<int32_t>(std::floor(fx)), iy = static_cast<int32_t>(std::floor(fy));
  double tx = fx - ix, ty = fy - iy;
  // Eases the blend so that its slope is zero at the cell borders, which hides the grid. A
  // fraction of 0.25 becomes 0.15625, while 0, 0.5 and 1 stay put.
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  double a = noise(ix, iy, seed), b = noise(ix + 1, iy, seed), c = noise(ix, iy + 1, seed), d = noise(ix + 1, iy + 1, seed);
  return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
}

}  // namespace

// Besides picture members this accepts a method without a scope whose first parameter extends a
// type the host can convert a picture to. Such a member can be run because fillDemoArgument builds
// that first argument from the input picture.
bool isDemoMember(const Host &host, const Callable &c) {
  if (isPictureMember(c)) return true;
  if (!c.scope.empty() || c.method == nullptr) return false;
  std::vector<standin::Parameter> params = standin::describeDeclaration("", c.method->declaration).parameters;
  return !params.empty() && params[0].extends && conversionFromPicture(host, params[0].type) != nullptr;
}

// Each pixel is placed by comparing y with the ridge heights of its column and with the horizon.
// Random detail comes from the seeded noise, so the picture is the same on each run. The layers
// use different seed numbers so that their patterns don't line up.
Image photoPicture(int32_t w, int32_t h) {
  Image img;
  img.width = w;
  img.height = h;
  img.depth = 24;
  img.pixels.resize(static_cast<size_t>(w) * h);
  const double horizon = h * 0.58;
  const double sunX = w * 0.7, sunY = h * 0.22, sunR = h * 0.07;
  // Shared by the real sky and its reflection in the lake. It writes the colour through r, g and
  // b, and takes fractional positions because the reflection is shifted by the ripples.
  auto sky = [&](double x, double y, double &r, double &g, double &b) {
    double t = std::clamp(y / horizon, 0.0, 1.0);
    r = 40 + 200 * t, g = 90 + 140 * t, b = 190 + 50 * t;
    // Scaling y by 2.5 makes the noise change faster vertically, which stretches the clouds
    // sideways. The second, finer noise roughens their edges.
    double cloud = smoothNoise(x, y * 2.5, h * 0.12, 7) * 0.7 + smoothNoise(x, y * 2.5, h * 0.04, 8) * 0.3;
    // Noise up to 0.55 is clear sky, and full cloud is reached near 0.88. The last factor thins
    // the clouds to 40% at the horizon.
    cloud = std::clamp((cloud - 0.55) * 3.0, 0.0, 1.0) * (1 - t * 0.6);
    r += (250 - r) * cloud, g += (250 - g) * cloud, b += (252 - b) * cloud;
    double d = std::hypot(x - sunX, y - sunY);
    double glow = std::exp(-d / (sunR * 2.5)) * 0.6;
    r += (255 - r) * glow, g += (235 - g) * glow, b += (180 - b) * glow;
    // Comes last so that the sun's disc covers clouds and glow.
    if (d < sunR) r = 255, g = 246, b = 210;
  };
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      double r, g, b;
      // The height of the far ridge in this column; smaller y is higher up. The noise is read at y
      // = 0, so it depends on x alone and all rows of a column agree on where the ridge is.
      double far = horizon - h * 0.16 - h * 0.10 * std::sin(x * 6.0 / w + 1.0) - h * 0.05 * smoothNoise(x, 0, w * 0.05, 3);
      double near = horizon - h * 0.06 - h * 0.08 * std::sin(x * 3.5 / w + 4.0) - h * 0.03 * smoothNoise(x, 0, w * 0.02, 4);
      // Sky only above both ridges. The near ridge may rise above the far one, and then its pixels
      // must go to the near hills.
      if (y < far && y < near) {
        sky(x, y, r, g, b);
      } else if (y < near) {  // far hills, blue with haze
        double t = (y - far) / (h * 0.2);
        r = 95 + 20 * t, g = 120 + 15 * t, b = 150 - 10 * t;
        double n = smoothNoise(x, y, h * 0.02, 5) - 0.5;
        r += 20 * n, g += 20 * n, b += 15 * n;
      } else if (y < horizon) {  // near hills: green fields with trees
        double n = smoothNoise(x, y, h * 0.015, 6), fine = noise(x, y, 9) - 0.5;
        r = 60 + 50 * n + 18 * fine, g = 110 + 60 * n + 18 * fine, b = 40 + 20 * n;
        if (smoothNoise(x, y, h * 0.01, 10) > 0.72) r *= 0.45, g *= 0.55, b *= 0.45;  // trees
      } else {  // a lake: the sky mirrored, rippled, darker
        // Mirrors the row at the horizon: with the horizon at 278.4, row 300 shows the sky of row
        // 256.8.
        double my = 2 * horizon - y;
        // The swing grows with the distance below the horizon, so near water looks rougher. At the
        // bottom of a 480-row picture the sideways shift reaches about 32 pixels once multiplied
        // by 4.
        double ripple = std::sin(y * 0.9 + std::sin(x * 0.05) * 3) * (y - horizon) * 0.04;
        sky(x + ripple * 4, std::max(0.0, my), r, g, b);
        double shore = horizon + h * 0.02 * smoothNoise(x, 0, w * 0.03, 11);
        if (y < shore) r = 120, g = 100, b = 70;  // sand
        else r *= 0.7, g *= 0.78, b *= 0.85;
        // Fine grain over both sand and water, added after the darkening so that it keeps its
        // strength.
        double n = noise(x, y, 12) - 0.5;
        r += 10 * n, g += 10 * n, b += 10 * n;
      }
      // The noise terms can take a channel outside 0 to 255; rgbOf clamps it.
      img.pixels[static_cast<size_t>(y) * w + x] = rgbOf(static_cast<int>(r), static_cast<int>(g), static_cast<int>(b));
    }
  }
  return img;
}

namespace {

// The overlay for the gallery: the stripes in a soft-edged disc, transparent around it.
Image overlayPicture(int32_t w, int32_t h) {
  // Takes the opaque stripes and adds an alpha plane with one byte per pixel, so alpha must be
  // sized after the pixels exist. Depth 32 goes with that plane.
  Image img = companionPicture(w, h);
  img.alpha.resize(img.pixels.size());
  double cx = w / 2.0, cy = h / 2.0, r = std::min(w, h) * 0.35;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      double d = std::hypot(x - cx, y - cy);
      // Opacity rises over 8 pixels inward from the edge: 0 at distance r and beyond, 127 at 4
      // pixels inside, 255 from 8 pixels inside. The clamp must come before the cast to a byte.
      img.alpha[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::clamp((r - d) * 255.0 / 8.0, 0.0, 255.0));
    }
  }
  img.depth = 32;
  return img;
}

// The picture with a lighter block and a dark bar: a close relative to compare with.
Image relatedPicture(const Image &source) {
  // Works on a copy, so the source keeps its pixels and areas outside the two changes stay
  // identical to it.
  Image img = source;
  int32_t w = img.width, h = img.height;
  for (int32_t y = h * 15 / 100; y < h * 40 / 100; ++y) {
    for (int32_t x = w * 55 / 100; x < w * 80 / 100; ++x) {
      uint32_t &p = img.pixels[static_cast<size_t>(y) * w + x];
      // Each channel is raised by 40 and clamped, so 230 becomes 255. At 640 x 480 the block
      // covers columns 352 to 511 and rows 72 to 191.
      p = rgbOf(static_cast<int>((p >> 16) & 0xFF) + 40, static_cast<int>((p >> 8) & 0xFF) + 40, static_cast<int>(p & 0xFF) + 40);
    }
  }
  for (int32_t y = h * 70 / 100; y < h * 70 / 100 + std::max(2, h / 60); ++y)
    for (int32_t x = w / 10; x < w * 45 / 100; ++x) img.pixels[static_cast<size_t>(y) * w + x] = 0x202020;
  return img;
}

}  // namespace

// Turns slot i's example text into an argument and stores it in call. Pictures come from the
// images in memory, so no file is read for them; other values go through parseArgument. The text
// shown beside the value names the file in the gallery folder.
void fillDemoArgument(Host &host, Invocation &call, size_t i, const DemoPictures &pictures) {
  const Slot &s = call.slots()[i];
  std::string text = exampleArgument(call.callable(), s, pictures.sample.width, pictures.sample.height);
  std::string type = lowerCase(s.type);
  // True also for a registered class that can be made from a picture, which takes the longer path
  // below.
  bool pictureFile = isPictureType(s.type) || (host.classInfo(s.type) != nullptr && conversionFromPicture(host, s.type) != nullptr);
  if (s.letter == 'o' && !s.array && pictureFile && !isNil(text)) {
    const bool self = s.receiver;
    // A related picture of width 0 means the caller supplied none, and the companion is used in
    // its place.
    const Image &image = text == "photo.jpg" ? pictures.sample
                         : text == "mask.png"  ? pictures.mask
                         : text == "related.png" && pictures.related.width != 0 ? pictures.related
                                                                                : pictures.companion;
    std::string shown = self ? "input.png" : text;
    LoadOptions o;
    // A mask is loaded as grey, but the receiver never is, whatever its name.
    o.grey = !self && isMaskName(s.name);
    Obj pic = pictureFromImage(host, image, o);
    if (isPictureType(s.type)) {
      call.set(i, Argument::object(pic), shown, pic);
    } else {
      // Makes an empty instance and runs the conversion with it as the first argument and the
      // picture as the second. The picture is only a stepping stone and is released, while the
      // instance is handed to the call.
      Obj object = host.instance(s.type);
      standin::invokeMember(host, *conversionFromPicture(host, s.type), {Argument::object(object), Argument::object(pic)});
      host.release(pic);
      call.set(i, Argument::object(object), shown, object);
    }
    return;
  }
  // A class this plugin does not register cannot be made: nil.
  if (s.letter == 'o' && !s.array && !isPictureType(s.type) && type != "string" && host.classInfo(s.type) == nullptr) {
    call.set(i, Argument::object(nullptr), "nil");
    return;
  }
  std::string shown;
  Obj object = nullptr;
  // Fills shown and object as well as returning the argument, so all three belong to the same
  // parse.
  Argument a = parseArgument(host, s, text, LoadOptions{}, shown, object);
  call.set(i, a, s.hasDefault ? shown + " (default)" : shown, object);
}

int demoCommand(const std::vector<std::string> &args) {
  std::string input;
  std::vector<std::string> folders;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::printf("usage: kvt demo [--input PHOTO] [DIR]\n"
                  "  runs every picture member on PHOTO (any picture file kvt reads; default: a\n"
                  "  photograph-like picture made in code, 640 x 480) and writes the gallery to DIR\n"
                  "  (default demo-out): DIR/index.html, a card per member with the picture before\n"
                  "  and after and the kvt call that does the same.\n");
      return 0;
    }
    if (args[i] == "--input") {
      if (i + 1 >= args.size() || args[i + 1].empty()) throw BadInput("--input needs a picture file");
      input = args[++i];
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      // A lone "-" is not an option by this test and is taken as a folder name.
      throw BadInput("unknown option " + args[i] + " (kvt demo --help)");
    } else {
      folders.push_back(args[i]);
    }
  }
  if (folders.size() > 1) throw BadInput("kvt demo takes at most one folder");
  // Read the photograph before anything is written: a bad file leaves no folder behind.
  Image photo = input.empty() ? photoPicture(kExampleWidth, kExampleHeight) : readImageFile(input);
  std::string dir = folders.empty() ? "demo-out" : folders[0];
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Reached when an empty string is given as the folder.
  if (dir.empty()) throw BadInput("kvt demo needs a folder name");
  std::set<std::string> earlier = claimFolder(dir);
  std::set<std::string> written;
  // A name is recorded only after its write has returned. The set later becomes the final marker
  // and decides which earlier files are deleted, so gallery files must go through here.
  auto write = [&](const std::string &name, const std::vector<uint8_t> &bytes) {
    writeFileBytes(dir + "/" + name, bytes);
    written.insert(name);
  };

  // The members to run, by scope and declaration: each runs in a host of
  // its own below.
  std::vector<std::pair<std::string, std::string>> names;
  {
    // This host only serves for listing. The names leave the block as strings because the host is
    // destroyed at its end.
    std::unique_ptr<Host> host = startHost();
    for (const Callable &c : callables(*host)) {
      if (isDemoMember(*host, c)) names.emplace_back(c.scope, c.declaration());
    }
  }
  // Claim every file this run may write before writing any, so a run that
  // stops half-way leaves a folder the next run still recognises.
  std::set<std::string> planned = earlier;
  for (const char *n : {"input.png", "mask.png", "overlay.png", "related.png", "index.html"}) planned.insert(n);
  // Uses the same index k as the run loop below, so the claimed names carry the same numbers as
  // the pictures written later.
  for (size_t k = 0; k < names.size(); ++k) planned.insert(fileNameFor(k, standin::declarationName(names[k].second)));
  writeMarker(dir, planned);

  const int32_t w = photo.width, h = photo.height;
  DemoPictures pictures{photo, sampleMask(w, h), overlayPicture(w, h), relatedPicture(photo)};
  write("input.png", encodePng(pictures.sample));
  write("mask.png", encodePng(pictures.mask));
  write("overlay.png", encodePng(pictures.companion));
  write("related.png", encodePng(pictures.related));

  std::vector<Entry> entries;
  size_t failures = 0;
  // The count is redrawn on one line where a person watches; a log gets
  // only the summary.
  const bool terminal = ::isatty(STDOUT_FILENO) != 0;
  for (size_t k = 0; k < names.size(); ++k) {
    // Each member gets a fresh plugin, so the error code it leaves and any
    // state it keeps are its own.
    std::unique_ptr<Host> hp = startHost();
    Host &host = *hp;
    // Callables are looked up again in this host by scope and declaration, as those from the
    // listing host belong to a host that is gone.
    Callable c;
    for (const Callable &x : callables(host)) {
      if (x.scope == names[k].first && x.declaration() == names[k].second) c = x;
    }
    if (terminal) {
      std::fprintf(stdout, "\rdemo: %zu/%zu %-60s", k + 1, names.size(), c.name().c_str());
      // The progress line has no newline, so without the flush it could sit in the buffer and not
      // appear.
      std::fflush(stdout);
    }
    Entry e;
    e.name = c.name();
    e.declaration = c.qualified();
    // An exception from one member, such as an argument that can't be built, marks its card as
    // failed and the loop goes on.
    try {
      Invocation call(host, c);
      auto loadStart = std::chrono::steady_clock::now();
      std::string command = "kvt call " + (c.scope.empty() || c.scope == "picture" ? c.name() : c.scope + "." + c.name());
      bool overloaded = false;
      // Compares names across all scopes, so a member of the same name elsewhere also counts as an
      // overload.
      for (const Callable &x : callables(host)) overloaded = overloaded || (x.name() == c.name() && x.declaration() != c.declaration());
      std::vector<std::string> texts;
      for (size_t i = 0; i < call.slots().size(); ++i) {
        const Slot &s = call.slots()[i];
        // ByRef slots get no argument text here; their values appear among the outputs after the
        // run.
        if (s.byRef) continue;
        fillDemoArgument(host, call, i, pictures);
        std::string text = exampleArgument(c, s, w, h);
        // The printed command is meant to be run inside the gallery folder, where the input is
        // called input.png. The flag makes galleryPage add the "before" picture.
        if (text == "photo.jpg") text = "input.png", e.usesInput = true;
        texts.push_back(text);
        // A nil rectangle has no numbers to parse and gets no outline.
        if (lowerCase(s.type) == "kvt_rectangle" && !isNil(text)) {
          std::vector<std::string> v = splitList(text);
          if (v.size() == 4)
            e.rects.push_back({parseInteger(v[0], "left"), parseInteger(v[1], "top"), parseInteger(v[2], "width"),
                               parseInteger(v[3], "height")});
        }
      }
      e.loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count();
      // An overloaded name is enough when these values choose this member;
      // otherwise the exact declaration, as kvt call asks for.
      if (overloaded) {
        bool chosen = false;
        try {
          // Tries the choice kvt call would make from these texts. A BadInput here means they
          // don't settle it, so chosen stays false and the declaration is printed instead.
          chosen = chooseCallable(host, c.name(), texts).declaration() == c.declaration();
        } catch (const BadInput &) {
        }
        if (!chosen) command = "kvt call " + shellQuoted(c.scope == "picture" ? c.declaration() : c.qualified());
      }
      for (const std::string &t : texts) command += " " + shellQuoted(t);
      e.arguments = call.shown();
      // A member that returns nothing is shown by its picture only when it
      // changed it (an in-place member); measuring members show their values.
      Obj self = call.slots().empty() ? nullptr : call.object(0);
      bool selfIsPicture = self != nullptr && host.isPicture(self);
      // A copy taken before the run; comparing against it afterwards is how an in-place change is
      // noticed.
      std::vector<uint8_t> before = selfIsPicture ? host.bytes(self) : std::vector<uint8_t>{};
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
      Obj shownPicture = nullptr, converted = nullptr;
      // A returned picture is shown even if the run counts as failed. The conversion branch below
      // does require success.
      if (run.outcome.kind == 'o' && run.outcome.object != nullptr && host.isPicture(run.outcome.object)) {
        shownPicture = run.outcome.object;
        e.pictureNote = pictureSummary(host, shownPicture);
      } else if (run.outcome.kind == 'o' && run.outcome.object != nullptr && !run.failed &&
                 (converted = convertToPicture(host, c.resultType(), run.outcome.object)) != nullptr) {
        shownPicture = converted;
        e.pictureNote = c.resultType() + " as a picture: " + pictureSummary(host, shownPicture);
      } else {
        if (run.outcome.kind != 'v') e.result = describeOutcome(host, c.resultType(), run.outcome);
        // Kind 'v' is a call without a return value. Its picture is shown only when the bytes
        // differ, so a member that left it alone gets no "after" picture.
        if (run.outcome.kind == 'v' && !run.failed && selfIsPicture && host.bytes(self) != before) {
          shownPicture = self;
          e.pictureNote = "the picture after the call";
        }
      }
      if (shownPicture != nullptr) {
        e.picture = fileNameFor(k, c.name());
        command += " -o " + e.picture;
        standin::PictureInfo info = host.info(shownPicture);
        e.afterWidth = info.width;
        e.afterHeight = info.height;
        auto saveStart = std::chrono::steady_clock::now();
        write(e.picture, encodePng(imageOfPicture(host, shownPicture)));
        e.saveSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - saveStart).count();
      }
      // Only a picture made by the conversion is released here; the returned object and the
      // receiver are left alone. It has to wait until the picture has been encoded.
      if (converted != nullptr) host.release(converted);
      // Stored last, so a member stopped by an exception has no command on its card.
      e.command = command;
    } catch (const std::exception &err) {
      e.failed = true;
      e.error = err.what();
    }
    if (e.failed) ++failures;
    entries.push_back(std::move(e));
  }
  // Overwrites the progress line with blanks and returns to its start, so the summary begins on a
  // clean line.
  if (terminal) std::fprintf(stdout, "\r%-80s\r", "");
  std::fprintf(stdout, "demo: %zu picture members run, %zu failed\n", names.size(), failures);
  // Written after the loop because it needs all entries and the failure count, and before the
  // final marker so that the marker lists it.
  write("index.html", bytesOf(galleryPage(entries, failures, input.empty() ? "a picture made in code" : input, w, h)));

  // Replaces the broad claim made at the start with the files really written, leaving out pictures
  // planned for members that gave none.
  writeMarker(dir, written);
  // Removes files of an earlier demo that this run did not write again, for example pictures whose
  // number or member name has changed. Only names from the earlier marker are considered.
  for (const std::string &n : earlier) {
    if (written.count(n) == 0) ::unlink((dir + "/" + n).c_str());
  }
  std::printf("demo: open %s/index.html\n", dir.c_str());
  // Failed members don't affect the exit status; they are reported in the summary and on their
  // cards.
  return 0;
}

}  // namespace kvt::tool
