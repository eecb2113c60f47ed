// The stand-in host: everything the real host provides the plugin, for tests
// and tools.
//
// It loads the plugin as the host does (REALPluginMain with a resolver), keeps
// the tables the plugin registers and calls members by their exact
// declaration strings. It makes pictures of every depth and kind the host
// contract names, with real DIB sections and global memory on Windows. After
// every call into the plugin it checks the accounting: no picture left
// locked, no reference released that the plugin did not hold; the net
// references the plugin keeps are counted so tests can assert they balance.
// Host calls can be made to fail (the Nth one, or the Nth of one function) to
// prove the plugin's failure paths.
#pragma once

#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "shell/abi.h"

namespace kvt::standin {

using Obj = void *;
using kvt::HostString;

enum class Kind : int32_t { Section = 7, Packed = 5 };

struct PictureOptions {
  Kind kind = Kind::Section;
  bool topDown = false;
};

// How the host answers when the plugin locks a picture.
enum class LockBehaviour {
  Normal,
  CannotLock,    // REALLockPictureDescription false, lockPictureDescription kind 0
  BrokenHandle,  // the right kind, but a handle GetObjectA / GlobalLock refuse
  OtherKind,     // lockPictureDescription answers a kind other than 5 and 7
};

// One type letter per declaration type, in C terms.
//   i integer, c color, d double, b boolean, s String, o object (picture,
//   KVT_* class, MemoryBlock, array), I ByRef integer, D ByRef double, v none.
struct Signature {
  std::string params;  // instance first for class members
  char result = 'v';
};

// Parses a declaration "Name(a as T, ByRef b as U) as R"; scope is "" for a
// global method, else the class (or "picture") whose instance comes first.
Signature parseDeclaration(const std::string &scope, const std::string &declaration);
std::string declarationName(const std::string &declaration);

template <class T>
constexpr char typeLetter() {
  if constexpr (std::is_same_v<T, void>) return 'v';
  else if constexpr (std::is_same_v<T, int32_t>) return 'i';
  else if constexpr (std::is_same_v<T, uint32_t>) return 'c';
  else if constexpr (std::is_same_v<T, double>) return 'd';
  else if constexpr (std::is_same_v<T, bool>) return 'b';
  else if constexpr (std::is_same_v<T, HostString *>) return 's';
  else if constexpr (std::is_same_v<T, void *>) return 'o';
  else if constexpr (std::is_same_v<T, int32_t *>) return 'I';
  else if constexpr (std::is_same_v<T, double *>) return 'D';
  else return '?';
}

struct MemberInfo {
  std::string scope;  // "", "picture" or a class name
  std::string declaration;
  void *function = nullptr;
  void *setter = nullptr;
};

struct PropertyInfo {
  std::string scope;
  std::string group, name, type;
  uint32_t flags = 0;
  void *getter = nullptr;
  void *setter = nullptr;
  int32_t param = 0;
};

struct ClassInfo {
  std::string name;
  int32_t version = 0;
  int32_t dataSize = 0;
  void *constructor = nullptr;
  void *destructor = nullptr;
  bool extension = false;
  size_t methodRecordSize = 0;  // as the host read the table
  std::vector<MemberInfo> methods;
  std::vector<PropertyInfo> properties;
  std::vector<uint32_t> reservedWords;  // the definition's reserved fields, as registered
};

struct PictureInfo {
  int32_t width, height, depth;
  Kind kind;
  bool topDown;
  int32_t rowBytes;
};

class Host;

// A registered member bound to a C++ signature checked against its
// declaration; calling it runs the accounting around the call.
template <class Sig>
class Member;

template <class R, class... A>
class Member<R(A...)> {
 public:
  Member(Host *host, void *function) : host_(host), function_(reinterpret_cast<R (*)(A...)>(function)) {}
  R operator()(A... args) const;

 private:
  Host *host_;
  R (*function_)(A...);
};

class Host {
 public:
  struct Options {
    double version = 2005.0;
    std::vector<std::string> removedEntryPoints;
    int32_t maskDepth = 8;
    Kind newPictureKind = Kind::Section;
    bool newPictureTopDown = false;
    uint8_t newPictureFill = 0xA5;  // new pictures are not blank: operations must write every pixel
    // For timing: new pictures are neither cleared nor filled, so a call pays
    // for its result's storage but not for the host's debugging passes over it.
    bool benchmark = false;
  };

  Host();
  explicit Host(Options options);
  ~Host();
  Host(const Host &) = delete;
  Host &operator=(const Host &) = delete;

  static Host *current();

  // --- loading ---
  // Loads a fresh copy of the plugin library and calls its REALPluginMain.
  void load(const std::string &libraryPath = defaultPluginPath());
  // Calls a REALPluginMain linked into this program.
  void start(void (*pluginMain)(kvt::Resolver));
  static std::string defaultPluginPath();
  static kvt::Resolver resolver();

  // --- settings ---
  void setVersion(double version) { options_.version = version; }
  void removeEntryPoint(const std::string &name) { removed_.insert(name); }
  void restoreEntryPoint(const std::string &name) { removed_.erase(name); }
  void setMaskDepth(int32_t depth) { options_.maskDepth = depth; }
  void setNewPictureKind(Kind kind, bool topDown) {
    options_.newPictureKind = kind;
    options_.newPictureTopDown = topDown;
  }
  int32_t registeredPluginVersion() const { return pluginVersion_; }

  // --- pictures (memory rows: row 0 is the first row in memory) ---
  Obj picture(int32_t width, int32_t height, int32_t depth, PictureOptions options = {});
  PictureInfo info(Obj pic);
  uint32_t pixel(Obj pic, int32_t x, int32_t y);  // the stored value
  void setPixel(Obj pic, int32_t x, int32_t y, uint32_t stored);
  void fill(Obj pic, uint32_t stored);
  std::vector<uint8_t> bytes(Obj pic);  // rowBytes × height, memory order
  void setBytes(Obj pic, const std::vector<uint8_t> &bytes);
  void setPalette(Obj pic, const std::vector<uint32_t> &colours);  // 0xRRGGBB entries
  std::vector<uint32_t> palette(Obj pic);
  Obj mask(Obj pic);  // borrowed; null when the picture has none
  Obj addMask(Obj pic, int32_t depth);  // a black mask the picture owns; borrowed
  void setLockBehaviour(Obj pic, LockBehaviour behaviour);
  int32_t lockCount(Obj pic);

  // --- other objects the test owns (one reference each) ---
  HostString *string(const std::string &text);
  static std::string text(const HostString *s);
  Obj intArray(const std::vector<int32_t> &values);
  std::vector<uint8_t> memoryBytes(Obj block);
  Obj memoryBlock(int32_t size);
  Obj instance(const std::string &className);
  void *data(Obj instance);

  int32_t refs(Obj object);
  bool alive(Obj object);
  bool isPicture(Obj object);
  void retain(Obj object);
  void release(Obj object);

  // --- registered members ---
  const std::vector<MemberInfo> &globalMethods() const { return globals_; }
  const std::deque<ClassInfo> &classes() const { return classes_; }
  const ClassInfo *classInfo(const std::string &name) const;
  const MemberInfo *findMember(const std::string &scope, const std::string &declaration) const;
  const PropertyInfo *findProperty(const std::string &scope, const std::string &name) const;

  template <class Sig>
  Member<Sig> member(const std::string &scope, const std::string &declaration) {
    return Member<Sig>(this, boundFunction<Sig>(scope, declaration, false));
  }
  // The setter of a method that can be assigned to (KVT_ColorMatrix.Value).
  template <class Sig>
  Member<Sig> memberSetter(const std::string &scope, const std::string &declaration) {
    return Member<Sig>(this, boundFunction<Sig>(scope, declaration, true));
  }

  template <class T>
  T get(Obj self, const std::string &scope, const std::string &name) {
    const PropertyInfo &p = property(scope, name, typeLetter<T>(), false);
    auto *getter = reinterpret_cast<T (*)(Obj, int32_t)>(p.getter);
    beginCall();
    T value = getter(self, p.param);
    endCall(returnedObject(value));
    return value;
  }
  template <class T>
  void set(Obj self, const std::string &scope, const std::string &name, T value) {
    const PropertyInfo &p = property(scope, name, typeLetter<T>(), true);
    auto *setter = reinterpret_cast<void (*)(Obj, int32_t, T)>(p.setter);
    beginCall();
    setter(self, p.param, value);
    endCall(nullptr);
  }

  // --- accounting ---
  // Problems seen so far: locks left, references over-released, dead
  // objects used, unbalanced unlocks.
  const std::vector<std::string> &violations() const { return violations_; }
  void clearViolations() { violations_.clear(); }
  // Net references the plugin holds: taken from the host minus released
  // minus handed back as results.
  int64_t pluginReferences() const { return pluginRefs_; }
  // Runs the destructor of every live instance, as a host does when a
  // program ends, so that references kept in instances come back.
  void destroyInstances();
  int32_t lockedPictures();

  // Bytes of picture pixel storage alive (every host in the process), and the
  // most alive at once since resetPicturePeak(): what pictures a call made
  // and kept at its worst moment.
  static int64_t pictureBytes();
  static int64_t picturePeakBytes();
  static void resetPicturePeak();
  // Benchmark mode only (Options::benchmark): while on, released pictures'
  // storage is kept and handed to the next picture of the same shape, as is,
  // so timed calls do not time the allocator; switching it off frees it.
  static void recyclePictureStorage(bool on);

  // --- fault injection: counts the host calls that can fail ---
  void failCall(int64_t n);  // the Nth fallible call from now
  void failCallOf(const std::string &function, int64_t n);
  void clearFaults();
  bool faultFired() const { return faultFired_; }
  int64_t fallibleCalls() const { return fallibleCalls_; }

  // --- message boxes ---
  const std::vector<std::string> &messages() const { return messages_; }
  void clearMessages() { messages_.clear(); }

  // Used by the entry points and Member; not for tests.
  struct Impl;
  Impl &impl() { return *impl_; }
  void beginCall();
  void endCall(const void *returned);
  void violation(const std::string &what);
  bool shouldFail(const char *function);
  bool isRemoved(const std::string &name) const { return removed_.count(name) != 0; }
  const Options &options() const { return options_; }
  void addPluginRefs(int64_t n) { pluginRefs_ += n; }
  void recordMessage(const std::string &m) { messages_.push_back(m); }
  void recordPluginVersion(int32_t v) { pluginVersion_ = v; }
  void registerGlobal(const kvt::MethodRecord *record);
  void registerClassDefinition(kvt::ClassDefinition *definition, bool extension);

 private:
  template <class Sig>
  void *boundFunction(const std::string &scope, const std::string &declaration, bool setter);
  template <class T>
  static const void *returnedObject(const T &value) {
    if constexpr (std::is_pointer_v<T> && !std::is_same_v<T, int32_t *> && !std::is_same_v<T, double *>)
      return value;
    else
      return nullptr;
  }
  const PropertyInfo &property(const std::string &scope, const std::string &name, char letter, bool setter);
  void checkAfterCall();

  Options options_;
  std::set<std::string> removed_;
  std::unique_ptr<Impl> impl_;
  std::vector<MemberInfo> globals_;
  std::deque<ClassInfo> classes_;
  std::vector<std::string> violations_;
  std::vector<std::string> messages_;
  int64_t pluginRefs_ = 0;
  int callDepth_ = 0;
  int32_t pluginVersion_ = 0;
  int64_t failAt_ = 0;
  std::string failFunction_;
  int64_t fallibleCalls_ = 0;
  int64_t functionCalls_ = 0;
  bool faultFired_ = false;
  Host *previous_ = nullptr;
};

template <class Sig>
struct SignatureOf;
template <class R, class... A>
struct SignatureOf<R(A...)> {
  static std::string params() { return std::string{typeLetter<A>()...}; }
  static constexpr char result = typeLetter<R>();
};

template <class Sig>
void *Host::boundFunction(const std::string &scope, const std::string &declaration, bool setter) {
  const MemberInfo *m = findMember(scope, declaration);
  if (m == nullptr) throw std::runtime_error("not registered: " + (scope.empty() ? "" : scope + ".") + declaration);
  Signature sig = parseDeclaration(scope, declaration);
  std::string have = SignatureOf<Sig>::params();
  if (!setter) {
    if (have != sig.params || SignatureOf<Sig>::result != sig.result)
      throw std::runtime_error("C signature " + have + "->" + SignatureOf<Sig>::result + " does not match " +
                               sig.params + "->" + sig.result + ": " + declaration);
    if (m->function == nullptr) throw std::runtime_error("no function: " + declaration);
    return m->function;
  }
  if (have != sig.params + sig.result || SignatureOf<Sig>::result != 'v')
    throw std::runtime_error("setter signature does not match: " + declaration);
  if (m->setter == nullptr) throw std::runtime_error("no setter: " + declaration);
  return m->setter;
}

template <class R, class... A>
R Member<R(A...)>::operator()(A... args) const {
  host_->beginCall();
  if constexpr (std::is_void_v<R>) {
    function_(args...);
    host_->endCall(nullptr);
  } else {
    R r = function_(args...);
    if constexpr (std::is_pointer_v<R> && !std::is_same_v<R, int32_t *> && !std::is_same_v<R, double *>)
      host_->endCall(r);
    else
      host_->endCall(nullptr);
    return r;
  }
}

}  // namespace kvt::standin
