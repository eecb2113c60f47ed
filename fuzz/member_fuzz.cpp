// Every registered member, called through the generic invoker and the
// stand-in host with arguments the input bytes describe.
//
// The input chooses the member (methods, method setters, property getters
// and setters, in the order of their declarations), the host (version, mask
// depth, the form of the pictures it makes), each argument as the member's
// declaration types it, and which host call fails. Pictures come in every
// depth, kind and row order, 0 to a few hundred pixels a side, with or
// without a mask, some that cannot be locked; rectangles, integers and
// doubles mix the edges of their types with values inside the members'
// ranges, so most calls do real work.
//
// After each call: the host's accounting balances once everything is
// released, the error code is one the member may raise, the arguments are
// unchanged (save the instance of a member that changes it, and the picture
// of KVT_AdjustRGB_InPlace), ByRef outputs are untouched by a failing call
// (KVT_MakeMemoryBlock's row stride is 0 then), and no object comes back with
// an error code. Then the same input runs again with
// the fast paths off, in a fresh host, and everything the call gave back or
// changed must be the same to the byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "invoke.h"
#include "pixels/loops.h"
#include "standin_host.h"

extern "C" void REALPluginMain(kvt::Resolver resolver);

namespace {

using kvt::HostString;
using kvt::standin::Argument;
using kvt::standin::Declaration;
using kvt::standin::Host;
using kvt::standin::Kind;
using kvt::standin::LockBehaviour;
using kvt::standin::MemberInfo;
using kvt::standin::Obj;
using kvt::standin::Outcome;
using kvt::standin::Parameter;
using kvt::standin::PictureOptions;
using kvt::standin::PropertyInfo;
using kvt::standin::Signature;

// The one place that switches between the fast paths and the general path.
void useFastPaths(bool on) { kvt::g_fastPathsEnabled = on; }

// --- what can be called ---

struct Entry {
  enum Form { kMethod, kMethodSetter, kGetter, kSetter } form;
  std::string scope;
  std::string key;  // declaration, or property name
  std::string name;  // the member's name, for the error codes it may raise
};

std::vector<Entry> entriesOf(Host &h) {
  std::vector<Entry> all;
  auto methods = [&](const std::vector<MemberInfo> &list) {
    for (const MemberInfo &m : list) {
      std::string name = kvt::standin::declarationName(m.declaration);
      if (m.function != nullptr) all.push_back({Entry::kMethod, m.scope, m.declaration, name});
      if (m.setter != nullptr) all.push_back({Entry::kMethodSetter, m.scope, m.declaration, name});
    }
  };
  methods(h.globalMethods());
  for (const auto &c : h.classes()) {
    methods(c.methods);
    for (const PropertyInfo &p : c.properties) {
      if (p.getter != nullptr) all.push_back({Entry::kGetter, c.extension ? "picture" : c.name, p.name, p.name});
      if (p.setter != nullptr) all.push_back({Entry::kSetter, c.extension ? "picture" : c.name, p.name, p.name});
    }
  }
  // A stable order: a new member does not move every corpus entry.
  std::stable_sort(all.begin(), all.end(), [](const Entry &a, const Entry &b) {
    return std::tie(a.scope, a.key, a.form) < std::tie(b.scope, b.key, b.form);
  });
  return all;
}

const std::vector<Entry> &entries() {
  static const std::vector<Entry> list = [] {
    Host h;
    h.start(&REALPluginMain);
    return entriesOf(h);
  }();
  return list;
}

// --- the error codes each member may leave ---

// Which operation families a member's codes come from ("6.5+6.1": the free
// rotations start with a quarter turn); empty for the members that leave the
// last error unchanged.
std::string familyOf(const Entry &e) {
  if (e.scope == "KVT_Rectangle" || e.scope == "KVT_ColorMatrix" || e.scope == "KVT_Convolution") return "";
  if (e.scope == "KVT_ClientPicture")
    return e.form == Entry::kMethod && e.key == "operator_convert() as picture" ? "3.4" : "";
  if (e.form == Entry::kGetter || e.form == Entry::kSetter) return "8.1";  // the picture properties
  static const std::map<std::string, std::string> byName = {
      {"KVT_GetLastError", ""},          {"KVT_GetErrorMessage", ""},      {"KVT_Difference", ""},
      {"KVT_AdjustRGB_InPlace", "4.1"},  {"KVT_GetAverageRGB", "4.6"},     {"KVT_AverageRGB", "4.6"},
      {"KVT_AverageRGBWithMask", "4.6"}, {"KVT_AdjustContrast", "4.3"},    {"KVT_AdjustContrastWithMask", "4.3"},
      {"KVT_GetAverageContrast", "4.3"}, {"KVT_AdjustGamma", "4.4"},       {"KVT_AdjustGammaWithMask", "4.4"},
      {"KVT_AdjustHSV", "4.5"},          {"KVT_AdjustHSVWithMask", "4.5"}, {"KVT_GetAverageHSV", "4.5"},
      {"KVT_Threshold", "4.7"},          {"KVT_ThresholdWithMask", "4.7"}, {"KVT_Downsample", "4.8"},
      {"KVT_CompositeWithMask", "5.3"},  {"KVT_Transition", "5.5"},        {"KVT_Add", "5.6"},
      {"KVT_Subtract", "5.6"},           {"KVT_Compare", "5.7"},           {"KVT_FlipRotate", "6.1"},
      {"KVT_Stretch", "6.2"},            {"KVT_ShearHorizontal", "6.3"},   {"KVT_ShearVertical", "6.3"},
      {"KVT_FreeRotateByShear", "6.4+6.1"},  {"KVT_FreeRotateDirect", "6.5+6.1"},  {"KVT_Trim", "6.6"},
      {"KVT_Convolute", "7.1"},          {"KVT_CrawlingAnts", "7.2"},      {"KVT_Pixelate", "7.3"},
      {"KVT_MakeMemoryBlock", "8.2"},    {"KVT_ConvertToPicture", "8.3"},  {"KVT_ConvertToString", "8.3"},
      {"KVT_ScreenCapture", "8.4"},
  };
  if (e.name == "KVT_AdjustRGB" || e.name == "KVT_AdjustRGBWithMask")
    return e.key.find("KVT_ColorMatrix") != std::string::npos ? "4.2" : "4.1";
  if (e.name == "KVT_Composite") {
    if (e.key.find("overlay_color") != std::string::npos) return "5.2";
    if (e.key.find("KVT_ClientPicture") != std::string::npos) return "5.4";
    return "5.1";
  }
  auto it = byName.find(e.name);
  if (it == byName.end()) {
    std::fprintf(stderr, "member fuzz: no error family for %s %s\n", e.scope.c_str(), e.key.c_str());
    std::abort();
  }
  return it->second;
}

bool mayRaise(const std::string &family, int32_t code) {
  static const std::vector<std::string> masked = {"4.1", "4.2", "4.3", "4.4", "4.5", "4.6", "4.7", "5.3"};
  static const std::map<int32_t, std::vector<std::string>> raisedBy = {
      {5, {"6.2", "6.5", "7.1"}},
      {8, masked},
      {9, {"4.1", "4.2", "4.3", "4.4", "4.5", "4.6", "4.7", "5.3", "6.1"}},
      {10, masked},
      {11, masked},
      {13, {"5.1", "5.3", "5.4", "5.5"}},
      {14, {"5.1", "5.3", "5.4", "5.5"}},
      {15, {"5.1", "5.2", "5.4", "5.5"}},
      {16, {"5.3"}},
      {17, {"5.5"}},
      {18, {"5.6"}}, {19, {"5.6"}}, {20, {"5.6"}}, {21, {"5.6"}}, {22, {"5.6"}}, {23, {"5.6"}},
      {24, {"4.2"}},
      {30, {"7.3"}},
      {31, {"6.1", "6.4", "6.5"}},
      {33, {"6.3"}},
      {34, {"6.2"}}, {35, {"6.2"}},
      {38, {"4.1", "4.2", "4.3", "4.4", "4.5", "4.6", "4.7", "5.2", "7.1", "7.2", "7.3", "8.2"}},
      {39, {"6.6"}},
      {40, {"4.1", "4.3", "4.4", "4.6"}}, {41, {"4.1", "4.3", "4.4", "4.6"}}, {42, {"4.1", "4.3", "4.4", "4.6"}},
      {43, {"4.5"}}, {44, {"4.5"}}, {45, {"4.5"}},
      {46, {"7.2"}}, {47, {"7.2"}},
      {48, {"4.8"}},
      {49, {"5.7"}}, {50, {"5.7"}},
  };
  // Nil source, and the source or result that cannot be locked: every operation.
  if (code == 0 || code == 2 || code == 4 || code == 6) return true;
  if (code == 3) return family == "8.3";  // a nil string
  auto it = raisedBy.find(code);
  if (it == raisedBy.end()) return false;
  for (size_t from = 0; from < family.size();) {
    size_t to = std::min(family.find('+', from), family.size());
    if (std::find(it->second.begin(), it->second.end(), family.substr(from, to - from)) != it->second.end()) return true;
    from = to + 1;
  }
  return false;
}

// --- reading the input ---

class Maker {
 public:
  Maker(Host &h, FuzzedDataProvider &in) : h_(h), in_(in) {}

  std::vector<Obj> made;  // released at the end, last first
  std::vector<Obj> pictures;  // for arguments that repeat one

  Obj keep(Obj o) {
    if (o != nullptr) made.push_back(o);
    return o;
  }

  int32_t side() {
    switch (in_.ConsumeIntegralInRange<int>(0, 7)) {
      case 0: return in_.ConsumeIntegralInRange<int32_t>(0, 300);
      case 1: return in_.ConsumeIntegralInRange<int32_t>(9, 70);
      default: return in_.ConsumeIntegralInRange<int32_t>(1, 8);
    }
  }

  void fillRandom(Obj pic, uint32_t seed) {
    std::vector<uint8_t> bytes = h_.bytes(pic);
    std::mt19937 rng(seed);
    const int style = static_cast<int>(seed & 3);
    for (size_t i = 0; i < bytes.size(); ++i) {
      // Noise, a few levels (runs of equal pixels), or extremes.
      uint32_t r = rng();
      bytes[i] = style == 0 ? static_cast<uint8_t>(r) : style == 1 ? static_cast<uint8_t>((r % 3) * 0x7F)
                                                       : static_cast<uint8_t>(r & 1 ? 0xFF : 0);
    }
    h_.setBytes(pic, bytes);
  }

  Obj picture(bool maybeRepeat = true) {
    if (maybeRepeat && !pictures.empty() && in_.ConsumeIntegralInRange<int>(0, 9) == 0)
      return pictures[in_.ConsumeIntegralInRange<size_t>(0, pictures.size() - 1)];
    static const int32_t depths[] = {1, 2, 4, 8, 16, 24, 32, 15};
    const uint8_t form = in_.ConsumeIntegral<uint8_t>();
    if ((form & 0x3F) == 0) return nullptr;
    int32_t depth = depths[in_.ConsumeIntegralInRange<int>(0, 7)];
    PictureOptions o{form & 1 ? Kind::Packed : Kind::Section, (form & 2) != 0};
    if (depth == 15) o.kind = Kind::Packed;
    int32_t w = side(), hgt = side();
    if (!pictures.empty() && (form & 4)) {  // the size of an earlier picture, as most members need
      auto i = h_.info(pictures[in_.ConsumeIntegralInRange<size_t>(0, pictures.size() - 1)]);
      w = i.width;
      hgt = i.height;
    }
    Obj pic = keep(h_.picture(w, hgt, depth, o));
    if (pic == nullptr) return nullptr;
    fillRandom(pic, in_.ConsumeIntegral<uint32_t>());
    if (depth == 8 && (form & 8)) {
      std::vector<uint32_t> table(in_.ConsumeIntegralInRange<size_t>(0, 256));
      std::mt19937 rng(in_.ConsumeIntegral<uint32_t>());
      for (uint32_t &c : table) c = rng() & 0xFFFFFF;
      h_.setPalette(pic, table);
    }
    if (form & 0x10) {
      static const int32_t maskDepths[] = {8, 1, 8, 16, 24, 32, 2, 4};
      Obj m = h_.addMask(pic, maskDepths[in_.ConsumeIntegralInRange<int>(0, 7)]);
      if (m != nullptr) {
        fillRandom(m, in_.ConsumeIntegral<uint32_t>());
        if ((form & 0xC0) == 0xC0) h_.setLockBehaviour(m, LockBehaviour::CannotLock);
      }
    }
    if ((form & 0xE0) == 0x20) {
      static const LockBehaviour kinds[] = {LockBehaviour::CannotLock, LockBehaviour::BrokenHandle,
                                            LockBehaviour::OtherKind};
      h_.setLockBehaviour(pic, kinds[in_.ConsumeIntegralInRange<int>(0, 2)]);
    }
    pictures.push_back(pic);
    return pic;
  }

  int32_t integer(const std::string &name) {
    static const int32_t edges[] = {0,    1,         -1,        2,         3,   4,   5,   7,   8,   16,
                                    90,   180,       270,       -90,       255, 256, -255, -256, 65535, 65536,
                                    INT32_MIN, INT32_MAX, INT32_MIN + 1, INT32_MAX - 1};
    // Sizes of results stay below a few hundred pixels (with the edges of the
    // type, which must be refused): what a call costs at great sizes is
    // measured elsewhere, not found by a fuzzer's memory limit.
    const bool size = name == "width" || name == "height";
    switch (in_.ConsumeIntegralInRange<int>(0, 5)) {
      case 0: {
        int32_t v = edges[in_.ConsumeIntegralInRange<size_t>(0, std::size(edges) - 1)];
        return size && v > 400 && v < INT32_MAX - 1 ? 400 : v;
      }
      case 1: return size ? in_.ConsumeIntegralInRange<int32_t>(-2, 400) : in_.ConsumeIntegral<int32_t>();
      case 2: return in_.ConsumeIntegralInRange<int32_t>(-300, 300);
      default: return in_.ConsumeIntegralInRange<int32_t>(-3, 12);
    }
  }

  double number() {
    static const double edges[] = {0.0,
                                   -0.0,
                                   1.0,
                                   -1.0,
                                   0.5,
                                   2.0,
                                   90.0,
                                   180.0,
                                   360.0,
                                   -360.0,
                                   1e300,
                                   -1e300,
                                   1e-310,
                                   4.9e-324,
                                   2147483648.0,
                                   -2147483649.0,
                                   std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity()};
    switch (in_.ConsumeIntegralInRange<int>(0, 6)) {
      case 0: return edges[in_.ConsumeIntegralInRange<size_t>(0, std::size(edges) - 1)];
      case 1: {
        double d;
        uint64_t bits = in_.ConsumeIntegral<uint64_t>();
        std::memcpy(&d, &bits, sizeof d);
        return d;
      }
      case 2: return in_.ConsumeFloatingPointInRange<double>(-400.0, 400.0);
      case 3: return in_.ConsumeFloatingPointInRange<double>(-4.0, 4.0);
      default: return in_.ConsumeProbability<double>() * 2.0;  // fractions and factors
    }
  }

  uint32_t colour() {
    uint32_t c = in_.ConsumeIntegral<uint32_t>();
    return in_.ConsumeIntegralInRange<int>(0, 4) == 0 ? c : c & 0xFFFFFF;
  }

  Obj rectangle() {
    if (in_.ConsumeIntegralInRange<int>(0, 4) == 0) return nullptr;
    Obj r = keep(h_.instance("KVT_Rectangle"));
    auto *f = static_cast<int32_t *>(h_.data(r));
    for (int i = 0; i < 4; ++i) {
      switch (in_.ConsumeIntegralInRange<int>(0, 9)) {
        case 0: f[i] = integer(""); break;
        case 1: f[i] = in_.ConsumeIntegralInRange<int32_t>(-20, 400); break;
        default: f[i] = in_.ConsumeIntegralInRange<int32_t>(i < 2 ? -2 : 0, i < 2 ? 8 : 12); break;
      }
    }
    // A rectangle can size a result (a trim, a capture): keep those below a
    // million pixels, unless they are so large (2^31 pixels, 4 GB at the
    // least depth of such results) that no host can make them.
    const int64_t area = static_cast<int64_t>(f[2]) * f[3];
    if (f[2] > 0 && f[3] > 0 && area > (int64_t{1} << 20) && area < (int64_t{1} << 31)) {
      f[2] = std::min<int32_t>(f[2], 1 << 20);
      f[3] = std::max<int32_t>(1, (1 << 20) / f[2]);
    }
    return r;
  }

  Obj array() {
    if (in_.ConsumeIntegralInRange<int>(0, 9) == 0) return nullptr;
    std::vector<int32_t> v(in_.ConsumeIntegralInRange<size_t>(0, 25));
    for (int32_t &x : v) x = in_.ConsumeIntegralInRange<int>(0, 4) == 0 ? integer("") : in_.ConsumeIntegralInRange<int32_t>(-4, 9);
    return keep(h_.intArray(v));
  }

  HostString *string() {
    const int form = in_.ConsumeIntegralInRange<int>(0, 7);
    if (form == 0) return nullptr;
    if (form <= 3) {
      // A picture's own string, often: the reader then rebuilds real pictures.
      Obj p = picture(false);
      if (p != nullptr) {
        auto toString = h_.member<HostString *(Obj)>("", "KVT_ConvertToString(extends p as picture) as string");
        HostString *s = toString(p);
        if (s != nullptr) {
          keep(s);
          if (form == 3 && s->length > 0) {  // damaged in one byte
            std::string t = Host::text(s);
            t[in_.ConsumeIntegralInRange<size_t>(0, t.size() - 1)] = static_cast<char>(in_.ConsumeIntegral<uint8_t>());
            return static_cast<HostString *>(keep(h_.string(t)));
          }
          return s;
        }
      }
    }
    return static_cast<HostString *>(keep(h_.string(in_.ConsumeRandomLengthString(600))));
  }

  Obj instanceOf(const std::string &cls) {
    if (in_.ConsumeIntegralInRange<int>(0, 9) == 0) return nullptr;
    if (cls == "KVT_Rectangle") return rectangle();
    Obj o = keep(h_.instance(cls));
    if (cls == "KVT_ColorMatrix") {
      auto *e = static_cast<double *>(h_.data(o));
      for (int i = 0; i < 9; ++i)
        e[i] = in_.ConsumeIntegralInRange<int>(0, 5) == 0 ? number() : in_.ConsumeIntegralInRange<int>(-20, 20) / 10.0;
    } else if (cls == "KVT_Convolution") {
      if (in_.ConsumeIntegralInRange<int>(0, 5) != 0) {
        Obj coeffs = array();
        const MemberInfo *set = h_.findMember(cls, "SetCoefficients(coeffs() as integer)");
        kvt::standin::invokeMember(h_, *set, {Argument::object(o), Argument::object(coeffs)});
      }
    } else if (cls == "KVT_ClientPicture") {
      if (in_.ConsumeIntegralInRange<int>(0, 4) != 0) {
        const MemberInfo *wrap = h_.findMember(cls, "operator_convert(p as picture)");
        kvt::standin::invokeMember(h_, *wrap, {Argument::object(o), Argument::object(picture())});
      }
    }
    return o;
  }

  Argument argumentFor(const Parameter &p, int32_t *intOut, double *doubleOut) {
    switch (p.letter) {
      case 'I': *intOut = in_.ConsumeIntegral<int32_t>(); return Argument::object(intOut);
      case 'D': *doubleOut = number(); return Argument::object(doubleOut);
      case 'i': return Argument::integer(integer(p.name));
      case 'c': return Argument::colour(colour());
      case 'd': return Argument::number(number());
      case 'b': return Argument::boolean(in_.ConsumeBool());
      case 's': return Argument::object(string());
      default: break;
    }
    if (p.array) return Argument::object(array());
    std::string type = p.type;
    for (char &c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (type == "picture") return Argument::object(picture());
    if (type.rfind("kvt_", 0) == 0) return Argument::object(instanceOf(p.type));
    return Argument::object(nullptr);  // screen: the host passes what it likes
  }

 private:
  Host &h_;
  FuzzedDataProvider &in_;
};

// --- what a call leaves ---

void put(std::string &out, const void *p, size_t n) { out.append(static_cast<const char *>(p), n); }
template <class T>
void put(std::string &out, T v) {
  put(out, &v, sizeof v);
}

void describePicture(Host &h, Obj pic, std::string &out) {
  if (pic == nullptr) {
    out += "nil;";
    return;
  }
  auto i = h.info(pic);
  put(out, i.width);
  put(out, i.height);
  put(out, i.depth);
  put(out, static_cast<int32_t>(i.kind));
  put(out, i.topDown);
  std::vector<uint8_t> b = h.bytes(pic);
  put(out, b.size());
  out.append(b.begin(), b.end());
  if (i.depth <= 8) {
    std::vector<uint32_t> t = h.palette(pic);
    put(out, t.size());
    put(out, t.data(), t.size() * sizeof(uint32_t));
  }
  out += "mask:";
  describePicture(h, h.mask(pic), out);
}

// An object as its contents: what fast and general must agree on and what
// must not change when it is passed in.
void describe(Host &h, Obj o, const std::string &type, std::string &out) {
  if (o == nullptr || !h.alive(o)) {
    out += o == nullptr ? "nil;" : "dead;";
    return;
  }
  std::string t = type;
  for (char &c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (t == "picture") return describePicture(h, o, out);
  if (t == "string") {
    out += Host::text(static_cast<HostString *>(o));
    return;
  }
  if (t == "memoryblock") {
    std::vector<uint8_t> b = h.memoryBytes(o);
    out.append(b.begin(), b.end());
    return;
  }
  if (t == "kvt_rectangle") return put(out, h.data(o), 16);
  if (t == "kvt_colormatrix") return put(out, h.data(o), 9 * sizeof(double));
  if (t == "kvt_convolution") return put(out, h.data(o), 23 * sizeof(int32_t));
  if (t == "kvt_clientpicture") {
    // The buffer it owns, seen through its properties and its picture.
    const kvt::standin::ClassInfo *c = h.classInfo("KVT_ClientPicture");
    for (const PropertyInfo &p : c->properties) {
      Outcome v = kvt::standin::readProperty(h, p, o);
      if (v.kind == 'o') {
        describePicture(h, v.object, out);
        if (v.object != nullptr) h.release(v.object);
      } else {
        put(out, v.integer);
        put(out, v.boolean);
      }
    }
    const MemberInfo *toPicture = h.findMember("KVT_ClientPicture", "operator_convert() as picture");
    Outcome p = kvt::standin::invokeMember(h, *toPicture, {Argument::object(o)});
    describePicture(h, p.object, out);
    if (p.object != nullptr) h.release(p.object);
    return;
  }
  out += "?";
}

// Whether a picture, described before and after a call, differs only by a
// mask it did not have: asking the host for a picture's mask with create set
// makes one, as several members do on their source.
bool gainedMask(const std::string &before, const std::string &after) {
  static const std::string none = "mask:nil;";
  if (before.size() < none.size() || before.compare(before.size() - none.size(), none.size(), none) != 0) return false;
  const size_t common = before.size() - none.size() + 5;  // up to and with "mask:"
  return after.size() > common && after.compare(0, common, before, 0, common) == 0;
}

[[noreturn]] void fault(Host &h, const Entry &e, const std::string &what) {
  std::fprintf(stderr, "member fuzz: %s\n  member: %s %s%s\n", what.c_str(), e.scope.c_str(), e.key.c_str(),
               e.form == Entry::kMethodSetter ? " (setter)"
               : e.form == Entry::kGetter     ? " (getter)"
               : e.form == Entry::kSetter     ? " (property setter)"
                                              : "");
  for (const std::string &v : h.violations()) std::fprintf(stderr, "  %s\n", v.c_str());
  std::fflush(stderr);
  std::abort();
}

int32_t lastError(Host &h) {
  const MemberInfo *m = h.findMember("", "KVT_GetLastError() as integer");
  return kvt::standin::invokeMember(h, *m, {}).integer;
}

// Runs the input once; returns everything the call gave back or changed.
std::string runOnce(const uint8_t *data, size_t size, bool fast) {
  FuzzedDataProvider in(data, size);
  const std::vector<Entry> &all = entries();
  const Entry &e = all[in.ConsumeIntegral<uint16_t>() % all.size()];

  const uint8_t hostForm = in.ConsumeIntegral<uint8_t>();
  Host::Options options;
  if (hostForm & 1) options.version = 5.5;  // old host: 12-byte method records
  if (hostForm & 2) options.maskDepth = 1;
  if (hostForm & 4) options.newPictureKind = Kind::Packed;
  options.newPictureTopDown = (hostForm & 8) != 0;
  Host h(options);
  h.start(&REALPluginMain);
  useFastPaths(fast);

  Maker make(h, in);
  std::vector<Argument> args;
  std::vector<std::string> types;  // of each argument, for describe
  int32_t ints[8] = {};
  double doubles[8] = {};
  Declaration d;
  Signature sig;
  void *function = nullptr;
  std::string resultType;
  const PropertyInfo *property = nullptr;

  auto self = [&](const std::string &scope) {
    Obj o = scope == "picture" ? make.picture() : make.instanceOf(scope);
    args.push_back(Argument::object(o));
    types.push_back(scope);
  };
  if (e.form == Entry::kMethod || e.form == Entry::kMethodSetter) {
    const MemberInfo *m = h.findMember(e.scope, e.key);
    d = kvt::standin::describeDeclaration(e.scope, e.key);
    sig = d.signature;
    resultType = d.resultType;
    function = e.form == Entry::kMethod ? m->function : m->setter;
    if (!e.scope.empty()) self(e.scope);
    for (size_t i = 0; i < d.parameters.size(); ++i) {
      args.push_back(make.argumentFor(d.parameters[i], &ints[i], &doubles[i]));
      types.push_back(d.parameters[i].letter == 's' ? "string" : d.parameters[i].type);
    }
    if (e.form == Entry::kMethodSetter) {  // the value assigned comes last
      Parameter value;
      value.name = "value";
      value.type = d.resultType;
      value.letter = sig.result;
      args.push_back(make.argumentFor(value, &ints[7], &doubles[7]));
      types.push_back(d.resultType);
      sig = Signature{sig.params + sig.result, 'v'};
      resultType.clear();
    }
  } else {
    property = h.findProperty(e.scope, e.key);
    const char letter = kvt::standin::parseDeclaration("", "x() as " + property->type).result;
    self(e.scope);
    args.push_back(Argument::integer(property->param));
    types.push_back("");
    if (e.form == Entry::kGetter) {
      sig = Signature{"oi", letter};
      resultType = property->type;
      function = property->getter;
    } else {
      Parameter value;
      value.name = "value";
      value.type = property->type;
      value.letter = letter;
      args.push_back(make.argumentFor(value, &ints[7], &doubles[7]));
      types.push_back(property->type);
      sig = Signature{std::string("oi") + letter, 'v'};
      function = property->setter;
    }
  }

  std::vector<std::string> argsBefore(args.size());
  for (size_t i = 0; i < args.size(); ++i)
    if (!args[i].isDouble && sig.params[i] == 'o') describe(h, reinterpret_cast<Obj>(args[i].word), types[i], argsBefore[i]);
  const int32_t intsBefore[8] = {ints[0], ints[1], ints[2], ints[3], ints[4], ints[5], ints[6], ints[7]};
  uint64_t doublesBefore[8];
  std::memcpy(doublesBefore, doubles, sizeof doubles);

  // A known last error before the call: a member that leaves it alone must
  // leave this one.
  const MemberInfo *downsample = h.findMember("", "KVT_Downsample(extends p as picture, bits_per_channel as integer) as picture");
  kvt::standin::invokeMember(h, *downsample, {Argument::object(nullptr), Argument::integer(1)});
  const int32_t before = lastError(h);
  if (before != 2) fault(h, e, "KVT_Downsample of nil left " + std::to_string(before));


  // Which host call fails, if any.
  const uint8_t failure = in.ConsumeIntegral<uint8_t>();
  const int64_t failAt = in.ConsumeIntegralInRange<int64_t>(1, 40);
  static const char *const functions[] = {"REALLockPictureDescription", "lockPictureDescription", "REALGetPictureMask",
                                          "newPicture",                 "REALBuildPictureFromBuffer", "REALBuildString",
                                          "newMemoryBlock",             "memoryBlockGetPtr",      "CreateInstance"};
  if (failure % 4 == 1) h.failCall(failAt);
  if (failure % 4 == 2) h.failCallOf(functions[(failure / 4) % std::size(functions)], failAt);

  Outcome o = kvt::standin::invoke(h, function, sig, args);
  h.clearFaults();
  if (o.kind == 'o' || o.kind == 's') make.keep(o.object);
  if (!h.violations().empty()) fault(h, e, "host accounting after the call");

  const std::string family = familyOf(e);
  const int32_t code = lastError(h);
  std::string out;
  put(out, code);
  if (family.empty()) {
    if (code != before) fault(h, e, "a member that keeps the last error changed it to " + std::to_string(code));
  } else {
    if (!mayRaise(family, code)) fault(h, e, "error code " + std::to_string(code) + " is not one this member raises");
    // Some failures leave 0 (a result that cannot be made), but a result
    // never comes with an error.
    // (KVT_CrawlingAnts draws with an out-of-range phase and says so.)
    if ((o.kind == 'o' || o.kind == 's') && o.object != nullptr && code != 0 &&
        !(e.name == "KVT_CrawlingAnts" && code == 47))
      fault(h, e, "a result with error code " + std::to_string(code));
  }

  // What came back.
  put(out, o.kind);
  put(out, o.integer);
  put(out, o.boolean);
  put(out, o.real);  // as bits: NaN equals NaN
  if (o.kind == 'o' || o.kind == 's') describe(h, o.object, o.kind == 's' ? "string" : resultType, out);
  for (size_t i = 0; i < 8; ++i) {
    put(out, ints[i]);
    put(out, doubles[i]);
  }
  if (e.name == "KVT_MakeMemoryBlock") {
    // Its row stride is 0 after every failure, a block the host cannot make included.
    for (size_t i = 0; i < d.parameters.size(); ++i)
      if (d.parameters[i].letter == 'I' && o.object == nullptr && ints[i] != 0)
        fault(h, e, "a failing call left the row stride " + std::to_string(ints[i]));
  } else if (code != 0 && (std::memcmp(ints, intsBefore, sizeof ints) != 0 ||
                           std::memcmp(doubles, doublesBefore, sizeof doubles) != 0)) {
    fault(h, e, "a failing call wrote its ByRef outputs");
  }

  // The arguments: only an instance a member works on may change.
  const bool changesSelf = e.form != Entry::kGetter &&
                           ((e.scope != "picture" && !e.scope.empty()) || e.name == "KVT_AdjustRGB_InPlace");
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].isDouble || sig.params[i] != 'o') continue;
    std::string now;
    describe(h, reinterpret_cast<Obj>(args[i].word), types[i], now);
    if (now != argsBefore[i] && !(i == 0 && changesSelf) && !gainedMask(argsBefore[i], now))
      fault(h, e, "argument " + std::to_string(i + 1) + " changed");
    out += now;
  }
  for (const std::string &m : h.messages()) out += m;

  // Everything released, the accounting balances.
  for (auto it = make.made.rbegin(); it != make.made.rend(); ++it)
    if (h.alive(*it)) h.release(*it);
  if (!h.violations().empty()) fault(h, e, "host accounting after release");
  if (h.pluginReferences() != 0) fault(h, e, "the plugin holds " + std::to_string(h.pluginReferences()) + " reference(s)");
  if (h.lockedPictures() != 0) fault(h, e, "pictures left locked");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string fast = runOnce(data, size, true);
  const std::string general = runOnce(data, size, false);
  useFastPaths(true);
  if (fast != general) {
    FuzzedDataProvider in(data, size);
    const Entry &e = entries()[in.ConsumeIntegral<uint16_t>() % entries().size()];
    size_t at = 0;
    while (at < fast.size() && at < general.size() && fast[at] == general[at]) ++at;
    std::fprintf(stderr, "member fuzz: fast and general paths differ at byte %zu of %zu / %zu\n  member: %s %s\n", at,
                 fast.size(), general.size(), e.scope.c_str(), e.key.c_str());
    std::abort();
  }
  return 0;
}

// KVT_MEMBER_FUZZ_LIST=1 prints the members by the number an input's last
// two bytes choose (high byte last), for writing seeds.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (std::getenv("KVT_MEMBER_FUZZ_LIST") != nullptr) {
    const std::vector<Entry> &all = entries();
    for (size_t i = 0; i < all.size(); ++i)
      std::printf("%zu\t%d\t%s\t%s\n", i, static_cast<int>(all[i].form), all[i].scope.c_str(), all[i].key.c_str());
    std::exit(0);
  }
  return 0;
}
