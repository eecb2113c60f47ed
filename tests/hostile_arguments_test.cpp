// Every registered member, called many times with arguments a careless or
// hostile program could pass: nil objects, pictures of every depth, kind and
// row order (some that cannot be locked, some with masks of other sizes),
// rectangles and numbers at the edges of their types, NaN and infinities,
// random strings and arrays, and host calls failing at random. No call may
// crash, and after each one, once everything it made or returned is
// released, the host's accounting must balance.
//
// KVT_HOSTILE_TRIALS (calls per member) and KVT_HOSTILE_SEED set a run's
// length and its random sequence; a failure prints the seed that shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>

#include "invoke.h"
#include "support/plugin_test.h"

namespace kvt::test {
namespace {

using standin::Argument;
using standin::Declaration;
using standin::MemberInfo;
using standin::Outcome;
using standin::Parameter;

// Calls per member in each run, unless KVT_HOSTILE_TRIALS says otherwise:
// this many keep the suite quick; long runs set more.
constexpr int kDefaultTrials = 60;
constexpr uint32_t kDefaultSeed = 424242;

// A whole positive number from the environment, or fallback when the
// variable is unset; a value that is not one fails the test that reads it.
uint32_t fromEnvironment(const char *name, uint32_t fallback) {
  const char *text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char *end = nullptr;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (*end != '\0' || text[0] == '-' || v > 0xFFFFFFFFull) {
    ADD_FAILURE() << name << " is not a whole number: \"" << text << "\"";
    return fallback;
  }
  return static_cast<uint32_t>(v);
}

int trials() { return static_cast<int>(std::min<uint32_t>(fromEnvironment("KVT_HOSTILE_TRIALS", kDefaultTrials), 1u << 30)); }
uint32_t seed() { return fromEnvironment("KVT_HOSTILE_SEED", kDefaultSeed); }

class HostileArguments : public PluginTest {
 protected:
  const int kTrials = trials();
  const uint32_t kSeed = seed();
  std::mt19937 rng{kSeed};
  std::vector<Obj> made;  // released after each call
  int32_t width = 3, height = 2;
  int calls = 0, results = 0;  // calls of members that return objects, and how many did

  bool chance(int percent) { return static_cast<int>(rng() % 100) < percent; }
  template <class T>
  T pick(const std::vector<T> &v) {
    return v[rng() % v.size()];
  }

  Obj keep(Obj o) {
    if (o != nullptr) made.push_back(o);
    return o;
  }

  void releaseAll() {
    for (auto it = made.rbegin(); it != made.rend(); ++it)
      if (host().alive(*it)) host().release(*it);
    made.clear();
  }

  int32_t integer() {
    static const std::vector<int32_t> edges = {0,   1,   2,    3,    -1,   4,    5,     7,        8,        16,
                                               90,  180, 270,  -90,  255,  256,  -255,  -256,     1000,     10000,
                                               INT32_MIN, INT32_MAX, INT32_MIN + 1, INT32_MAX - 1};
    return chance(70) ? pick(edges) : static_cast<int32_t>(rng() % 41) - 20;
  }

  double number() {
    static const std::vector<double> edges = {0.0,    0.5,   1.0,   -1.0,  2.0,     0.999,   1.5,   45.0,
                                              90.0,   359.9, 360.0, -720., 1e9,     -1e9,    1e300, -1e300,
                                              1e-300, 255.0, 256.0, 0.25,  -0.0001, 3.14159,
                                              std::numeric_limits<double>::quiet_NaN(),
                                              std::numeric_limits<double>::infinity(),
                                              -std::numeric_limits<double>::infinity()};
    return chance(80) ? pick(edges) : (static_cast<double>(rng() % 2001) - 1000.0) / 100.0;
  }

  Obj picture() {
    if (chance(8)) return nullptr;
    static const std::vector<int32_t> depths = {1, 2, 4, 8, 16, 24, 32, 16, 24, 32};
    int32_t depth = chance(3) ? 15 : pick(depths);
    PictureOptions form{chance(50) ? Kind::Section : Kind::Packed, chance(50)};
    if (depth == 15) form.kind = Kind::Packed;
    int32_t w = chance(75) ? width : static_cast<int32_t>(rng() % 6) + 1;
    int32_t h = chance(75) ? height : static_cast<int32_t>(rng() % 5) + 1;
    Obj pic = keep(host().picture(w, h, depth, form));
    if (pic == nullptr) return nullptr;
    std::vector<uint8_t> bytes = host().bytes(pic);
    for (uint8_t &b : bytes) b = static_cast<uint8_t>(rng());
    host().setBytes(pic, bytes);
    if (depth == 8 && chance(50)) {
      std::vector<uint32_t> table(static_cast<size_t>(rng() % 257));
      for (uint32_t &c : table) c = rng() & 0xFFFFFF;
      host().setPalette(pic, table);
    }
    if (chance(30)) {
      Obj mask = host().addMask(pic, pick(std::vector<int32_t>{1, 8, 8, 16, 24, 32}));
      std::vector<uint8_t> m = host().bytes(mask);
      for (uint8_t &b : m) b = static_cast<uint8_t>(rng());
      host().setBytes(mask, m);
      if (chance(10)) host().setLockBehaviour(mask, LockBehaviour::CannotLock);
    }
    if (chance(8)) {
      host().setLockBehaviour(
          pic, pick(std::vector<LockBehaviour>{LockBehaviour::CannotLock, LockBehaviour::BrokenHandle,
                                               LockBehaviour::OtherKind}));
    }
    return pic;
  }

  Obj rectangle() {
    if (chance(25)) return nullptr;
    Obj r = keep(host().instance("KVT_Rectangle"));
    auto *f = static_cast<int32_t *>(host().data(r));
    for (int i = 0; i < 4; ++i) f[i] = chance(70) ? static_cast<int32_t>(rng() % 9) - 2 : integer();
    return r;
  }

  Obj instanceOf(const std::string &cls) {
    if (chance(15)) return nullptr;
    Obj o = keep(host().instance(cls));
    if (cls == "KVT_ColorMatrix") {
      auto *e = static_cast<double *>(host().data(o));
      for (int i = 0; i < 9; ++i) e[i] = chance(70) ? (static_cast<double>(rng() % 41) - 20.0) / 10.0 : number();
    } else if (cls == "KVT_Convolution") {
      const MemberInfo *set = host().findMember(cls, "SetCoefficients(coeffs() as integer)");
      if (set != nullptr && chance(80)) {
        Obj coeffs = keep(array());
        standin::invokeMember(host(), *set, {Argument::object(o), Argument::object(coeffs)});
      }
    } else if (cls == "KVT_ClientPicture") {
      const MemberInfo *wrap = host().findMember(cls, "operator_convert(p as picture)");
      if (wrap != nullptr && chance(70)) standin::invokeMember(host(), *wrap, {Argument::object(o), Argument::object(picture())});
    }
    return o;
  }

  Obj array() {
    std::vector<int32_t> v(rng() % 24);
    for (int32_t &x : v) x = chance(80) ? static_cast<int32_t>(rng() % 9) - 2 : integer();
    return keep(host().intArray(v));
  }

  HostString *string() {
    if (chance(15)) return nullptr;
    std::string s(rng() % 40, '\0');
    for (char &c : s) c = static_cast<char>(rng());
    HostString *hs = host().string(s);
    keep(hs);
    return hs;
  }

  Argument argumentFor(const Parameter &p, int32_t *intOut, double *doubleOut) {
    if (p.letter == 'I') return Argument::object(intOut);
    if (p.letter == 'D') return Argument::object(doubleOut);
    switch (p.letter) {
      case 'i': return Argument::integer(integer());
      case 'c': return Argument::colour(chance(80) ? rng() & 0xFFFFFF : static_cast<uint32_t>(rng()));
      case 'd': return Argument::number(number());
      case 'b': return Argument::boolean(chance(50));
      case 's': return Argument::object(string());
      default: break;
    }
    if (p.array) return Argument::object(chance(90) ? array() : nullptr);
    std::string type = p.type;
    for (char &c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (type == "picture") return Argument::object(picture());
    if (type == "kvt_rectangle") return Argument::object(rectangle());
    if (type.rfind("kvt_", 0) == 0) return Argument::object(instanceOf(p.type));
    return Argument::object(nullptr);  // screen, and anything else a host would pass
  }

  // One call of `member` with fresh hostile arguments; returns a summary.
  std::string callOnce(const MemberInfo &member) {
    Declaration d = standin::describeDeclaration(member.scope, member.declaration);
    width = static_cast<int32_t>(rng() % 6) + 1;
    height = static_cast<int32_t>(rng() % 5) + 1;
    std::vector<Argument> args;
    int32_t ints[8] = {};
    double doubles[8] = {};
    std::ostringstream summary;
    if (!member.scope.empty()) {
      // The instance (a picture for the extension), rarely nil.
      Obj self = member.scope == "picture" ? picture() : (chance(5) ? nullptr : instanceOf(member.scope));
      args.push_back(Argument::object(self));
    }
    for (size_t i = 0; i < d.parameters.size(); ++i) {
      Argument a = argumentFor(d.parameters[i], &ints[i], &doubles[i]);
      summary << (a.isDouble ? std::to_string(a.real) : std::to_string(a.word)) << " ";
      args.push_back(a);
    }
    if (chance(25)) host().failCall(static_cast<int64_t>(rng() % 10) + 1);
    Outcome o = standin::invokeMember(host(), member, args);
    host().clearFaults();
    if ((o.kind == 'o' || o.kind == 's') && o.object != nullptr) {
      keep(o.object);
      ++results;
    }
    if (o.kind == 'o' || o.kind == 's') ++calls;
    releaseAll();
    return summary.str();
  }

  void exercise(const MemberInfo &member) {
    for (int trial = 0; trial < kTrials; ++trial) {
      std::string args = callOnce(member);
      ASSERT_TRUE(balanced(host())) << member.scope << " " << member.declaration << "\n  arguments: " << args
                                    << "\n  KVT_HOSTILE_SEED=" << kSeed << " KVT_HOSTILE_TRIALS=" << kTrials;
    }
  }
};

TEST_F(HostileArguments, GlobalMethods) {
  for (const MemberInfo &m : host().globalMethods()) exercise(m);
  // The arguments are hostile, not hopeless: many calls still succeed.
  EXPECT_GT(results, calls / 5) << results << " of " << calls;
}

TEST_F(HostileArguments, ClassAndPictureMembers) {
  for (const auto &c : host().classes())
    for (const MemberInfo &m : c.methods) exercise(m);
  EXPECT_GT(results, calls / 5) << results << " of " << calls;
}

TEST_F(HostileArguments, Properties) {
  for (const auto &c : host().classes()) {
    for (const auto &p : c.properties) {
      for (int trial = 0; trial < kTrials; ++trial) {
        Obj self = c.extension ? picture() : (chance(5) ? nullptr : instanceOf(c.name));
        if (p.setter != nullptr && chance(50)) {
          standin::writeProperty(host(), p, self, Argument::integer(integer()));
        }
        Outcome o = standin::readProperty(host(), p, self);
        if (o.kind == 'o' && o.object != nullptr) keep(o.object);
        releaseAll();
        ASSERT_TRUE(balanced(host())) << c.name << "." << p.name << " KVT_HOSTILE_SEED=" << kSeed
                                      << " KVT_HOSTILE_TRIALS=" << kTrials;
      }
    }
  }
}

// The same against a host of another kind: an old host (12-byte method
// records), 1-bit masks, and new pictures made as top-down packed DIBs.
class HostileArgumentsOtherHost : public HostileArguments {
 protected:
  Host::Options hostOptions() override {
    Host::Options o;
    o.version = 5.5;
    o.maskDepth = 1;
    o.newPictureKind = Kind::Packed;
    o.newPictureTopDown = true;
    return o;
  }
};

TEST_F(HostileArgumentsOtherHost, EveryMember) {
  for (const MemberInfo &m : host().globalMethods()) exercise(m);
  for (const auto &c : host().classes())
    for (const MemberInfo &m : c.methods) exercise(m);
}

}  // namespace
}  // namespace kvt::test
