// Process-wide slots of host entry points and the thin wrappers around them.
#include "shell/host_api.h"

namespace kvt::host {
namespace {

// Null until setResolver runs. Until then entry() finds nothing and the wrappers fall back to
// their defaults.
Resolver g_resolver = nullptr;

// Each value indexes both kSlotNames and g_slots, so an entry point added here needs its name at
// the same position in the name table, and kSlotCount must stay last because it sizes both arrays.
// A shifted name would still compile, but a wrapper would then call a different host function
// through the wrong signature.
enum Slot {
  kGetRBVersion,
  kRegisterMethod,
  kRegisterClass,
  kRegisterClassExtension,
  kLockPictureDescriptionAs,
  kLockPictureDescription,
  kUnlockPictureDescription,
  kGetPictureMask,
  kNewPicture,
  kBuildPictureFromBuffer,
  kLockObject,
  kUnlockObject,
  kBuildString,
  kLockString,
  kUnlockString,
  kMsgBox,
  kNewMemoryBlock,
  kMemoryBlockGetPtr,
  kObjectType,
  kCreateInstance,
  kNewInstance,
  kUBound,
  kReadIntArray,
  kSlotCount
};

// Two names differ only by a prefix: kLockPictureDescriptionAs, index 4, is
// "REALLockPictureDescription" and takes a kind, while kLockPictureDescription, index 5, is
// "lockPictureDescription" and takes none.
const char *const kSlotNames[kSlotCount] = {
    "REALGetRBVersion",
    "PluginRegisterMethod",
    "PluginRegisterClass",
    "PluginRegisterClassExtension",
    "REALLockPictureDescription",
    "lockPictureDescription",
    "unlockPictureDescription",
    "REALGetPictureMask",
    "newPicture",
    "REALBuildPictureFromBuffer",
    "REALLockObject",
    "REALUnlockObject",
    "REALBuildString",
    "REALLockString",
    "REALUnlockString",
    "RuntimeMsgBox",
    "newMemoryBlock",
    "memoryBlockGetPtr",
    "pluginObjectType",
    "CreateInstance",
    "PluginNewInstance",
    "RuntimeUBound",
    "RuntimeDirectReadIntArray",
};

void *g_slots[kSlotCount] = {};

// F is the function type the caller expects, and nothing checks it against the host's real one.
// Uses of the same slot must therefore name the same type, as hasRegisterClass and registerClass
// do.
template <class F>
F *entry(Slot slot) {
  void *p = g_slots[slot];
  if (p == nullptr && g_resolver != nullptr) {
    p = g_resolver(kSlotNames[slot]);
    g_slots[slot] = p;  // a null answer leaves the slot empty: asked again next time
  }
  return reinterpret_cast<F *>(p);
}

}  // namespace

// Must run before any other wrapper. Emptying the slots makes each entry point be looked up again,
// so no address from an earlier resolver is called after the change.
void setResolver(Resolver resolver) {
  g_resolver = resolver;
  for (void *&slot : g_slots) slot = nullptr;
}

void registerPluginVersion(int32_t version) {
  // Called once at load; the entry point is not kept.
  if (g_resolver == nullptr) return;
  auto *f = reinterpret_cast<void (*)(int32_t)>(g_resolver("RegisterPluginVersion"));
  if (f != nullptr) f(version);
}

// A missing entry point reads as 0.0, which acceptedHost turns down, so REALPluginMain stops
// before registering anything.
double rbVersion() {
  auto *f = entry<double()>(kGetRBVersion);
  return f != nullptr ? f() : 0.0;
}

// The host function returns nothing, so true means only that the call was made and not that the
// host accepted the record.
bool registerMethod(const MethodRecord *record) {
  auto *f = entry<void(const MethodRecord *)>(kRegisterMethod);
  if (f == nullptr) return false;
  f(record);
  return true;
}

// Looks the entry point up without calling it, so registerClassLike can leave before it touches
// the definition. The address found is kept in its slot and serves the registerClass call that
// follows.
bool hasRegisterClass() { return entry<void(ClassDefinition *)>(kRegisterClass) != nullptr; }

bool hasRegisterClassExtension() {
  return entry<void(ClassDefinition *)>(kRegisterClassExtension) != nullptr;
}

bool registerClass(ClassDefinition *definition) {
  auto *f = entry<void(ClassDefinition *)>(kRegisterClass);
  if (f == nullptr) return false;
  f(definition);
  return true;
}

bool registerClassExtension(ClassDefinition *definition) {
  auto *f = entry<void(ClassDefinition *)>(kRegisterClassExtension);
  if (f == nullptr) return false;
  f(definition);
  return true;
}

// False covers two cases that the caller cannot tell apart: the entry point is missing, or the
// host answered false for this picture and kind.
bool lockPictureDescriptionAs(HostObject pic, PictureDescription *desc, int32_t kind) {
  auto *f = entry<bool(HostObject, PictureDescription *, int32_t)>(kLockPictureDescriptionAs);
  return f != nullptr && f(pic, desc, kind);
}

// This entry point reports no result of its own, so true says only that it was called. Whether the
// description is usable has to be judged from what the host wrote into it.
bool lockPictureDescription(HostObject pic, PictureDescription *desc) {
  auto *f = entry<void(HostObject, PictureDescription *)>(kLockPictureDescription);
  if (f == nullptr) return false;
  f(pic, desc);
  return true;
}

void unlockPictureDescription(HostObject pic) {
  auto *f = entry<void(HostObject)>(kUnlockPictureDescription);
  if (f != nullptr) f(pic);
}

HostObject getPictureMask(HostObject pic, bool create) {
  auto *f = entry<HostObject(HostObject, bool)>(kGetPictureMask);
  return f != nullptr ? f(pic, create) : nullptr;
}

HostObject newPicture(int32_t width, int32_t height, int32_t depth) {
  auto *f = entry<HostObject(int32_t, int32_t, int32_t)>(kNewPicture);
  return f != nullptr ? f(width, height, depth) : nullptr;
}

HostObject buildPictureFromBuffer(int32_t width, int32_t height, int32_t format, const void *bytes,
                                  int32_t rowBytes) {
  auto *f = entry<HostObject(int32_t, int32_t, int32_t, const void *, int32_t)>(kBuildPictureFromBuffer);
  return f != nullptr ? f(width, height, format, bytes, rowBytes) : nullptr;
}

void lockObject(HostObject object) {
  auto *f = entry<void(HostObject)>(kLockObject);
  if (f != nullptr) f(object);
}

void unlockObject(HostObject object) {
  auto *f = entry<void(HostObject)>(kUnlockObject);
  if (f != nullptr) f(object);
}

// The length is passed separately, so callers count the bytes themselves: KVT_GetErrorMessage uses
// strlen and the version notices use the clipped snprintf result.
HostString *buildString(const char *bytes, int32_t length) {
  auto *f = entry<HostString *(const char *, int32_t)>(kBuildString);
  return f != nullptr ? f(bytes, length) : nullptr;
}

void lockString(HostString *s) {
  auto *f = entry<void(HostString *)>(kLockString);
  if (f != nullptr) f(s);
}

void unlockString(HostString *s) {
  auto *f = entry<void(HostString *)>(kUnlockString);
  if (f != nullptr) f(s);
}

void messageBox(HostString *s) {
  auto *f = entry<void(HostString *)>(kMsgBox);
  if (f != nullptr) f(s);
}

void showMessage(const char *text, int32_t length) {
  HostString *s = buildString(text, length);
  // With no string there is nothing to show or release, so the message is dropped silently.
  if (s == nullptr) return;
  messageBox(s);
  unlockString(s);  // the message box does not take the string's reference
}

HostObject newMemoryBlock(int32_t size) {
  auto *f = entry<HostObject(int32_t)>(kNewMemoryBlock);
  return f != nullptr ? f(size) : nullptr;
}

void *memoryBlockPtr(HostObject block) {
  auto *f = entry<void *(HostObject)>(kMemoryBlockGetPtr);
  return f != nullptr ? f(block) : nullptr;
}

void *classReference(const char *className) {
  auto *f = entry<void *(const char *)>(kObjectType);
  return f != nullptr ? f(className) : nullptr;
}

HostObject createInstance(void *classRef) {
  auto *f = entry<HostObject(void *)>(kCreateInstance);
  return f != nullptr ? f(classRef) : nullptr;
}

HostObject newInstance(const char *className) {
  auto *f = entry<HostObject(const char *)>(kNewInstance);
  return f != nullptr ? f(className) : nullptr;
}

// Without the entry point an array reads as empty (upper bound -1): 0 would
// claim one element that cannot be read.
int32_t arrayUBound(HostObject array) {
  auto *f = entry<int32_t(HostObject)>(kUBound);
  return f != nullptr ? f(array) : -1;
}

// A 0 may be a real element or a missing entry point. The bound from arrayUBound has to be checked
// first, since its -1 keeps a loop from 0 to the bound from running at all.
int32_t arrayReadInt(HostObject array, int32_t index) {
  auto *f = entry<int32_t(HostObject, int32_t)>(kReadIntArray);
  return f != nullptr ? f(array, index) : 0;
}

}  // namespace kvt::host
