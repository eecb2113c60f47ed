// The host functions the plugin reaches through the resolver. Each one
// counts what it gives the plugin and what the plugin gives back, and the
// fallible ones can be made to fail.
#include <cstring>
#include <exception>

#include "host_impl.h"

namespace kvt::standin {
namespace {

// Plugin code asks resolve for a function by name and gets an address out of kEntries; the
// functions behind those addresses act on whichever Host is current, so one must be current before
// they are called. Object handles that the plugin passes in go through live or livePicture, which
// turn an unknown or destroyed handle into a recorded violation and a null record. The functions
// that make objects ask shouldFail first, build the object through the Host and add one to its
// count of plugin references, which REALUnlockObject takes off again.
Host &host() { return *Host::current(); }

// Null gives null without a violation, so callers treat nil as a quiet no-op. A destroyed object's
// record can still be found and carries the dead flag, which is how use after destruction is told
// apart from a pointer the host never handed out.
ObjectRec *live(const void *handle, const char *function) {
  if (handle == nullptr) return nullptr;
  ObjectRec *rec = host().impl().find(handle);
  if (rec == nullptr) {
    host().violation(std::string(function) + ": not a host object");
    return nullptr;
  }
  if (rec->dead) {
    host().violation(std::string(function) + ": object used after it was destroyed");
    return nullptr;
  }
  return rec;
}

// The type tag is checked before the downcast, since a live handle may just as well be a string, a
// block or an array.
PictureRec *livePicture(const void *handle, const char *function) {
  ObjectRec *rec = live(handle, function);
  if (rec == nullptr) return nullptr;
  if (rec->type != ObjectRec::kPicture) {
    host().violation(std::string(function) + ": not a picture");
    return nullptr;
  }
  return static_cast<PictureRec *>(rec);
}

// Starts from the true description and then spoils part of it according to the picture's behaviour
// setting.
void describeFully(PictureRec &p, kvt::PictureDescription *desc) {
  desc->kind = static_cast<int32_t>(p.kind);
  desc->handle = p.handle;
  desc->width = p.width;
  desc->height = p.height;
  desc->depth = p.depth;
  switch (p.behaviour) {
    case LockBehaviour::Normal:
      break;
    // Width, height and depth stay filled in here; only the kind and the handle tell the caller
    // that there is nothing to draw on.
    case LockBehaviour::CannotLock:
      desc->kind = 0;
      desc->handle = nullptr;
      break;
    case LockBehaviour::BrokenHandle:
      makeBrokenHandle(p);
      desc->handle = p.brokenHandle;
      break;
    case LockBehaviour::OtherKind:
      desc->kind = 3;
      break;
  }
}

// --- the entry points ---

void RegisterPluginVersion(int32_t version) { host().recordPluginVersion(version); }

double REALGetRBVersion() { return host().options().version; }

void PluginRegisterMethod(const kvt::MethodRecord *record) { host().registerGlobal(record); }

void PluginRegisterClass(kvt::ClassDefinition *definition) { host().registerClassDefinition(definition, false); }

void PluginRegisterClassExtension(kvt::ClassDefinition *definition) {
  host().registerClassDefinition(definition, true);
}

// True means one lock was taken, to be given back through unlockPictureDescription. On every false
// path neither the lock count nor desc has been touched.
bool REALLockPictureDescription(void *pic, kvt::PictureDescription *desc, int32_t kind) {
  PictureRec *p = livePicture(pic, "REALLockPictureDescription");
  if (p == nullptr) return false;
  if (host().shouldFail("REALLockPictureDescription")) return false;
  if (kind != static_cast<int32_t>(Kind::Section) || p->kind != Kind::Section) return false;
  // BrokenHandle is not refused here: that lock succeeds and hands out the broken handle.
  if (p->behaviour == LockBehaviour::CannotLock || p->behaviour == LockBehaviour::OtherKind) return false;
  // The full description goes into a local because only kind and handle are passed on; the size
  // and depth fields of desc keep what the caller had in them.
  kvt::PictureDescription full{};
  describeFully(*p, &full);
  desc->kind = full.kind;
  desc->handle = full.handle;
  ++p->locks;
  return true;
}

// There is no result to test, so a caller learns of failure from the description: it is zeroed for
// a bad handle or a forced failure.
void lockPictureDescription(void *pic, kvt::PictureDescription *desc) {
  PictureRec *p = livePicture(pic, "lockPictureDescription");
  if (p == nullptr) {
    *desc = kvt::PictureDescription{};
    return;
  }
  ++p->locks;  // always taken, also when the picture cannot be described
  // A forced failure leaves the lock just counted in place, so the caller owes an unlock even for
  // a zeroed description.
  if (host().shouldFail("lockPictureDescription")) {
    *desc = kvt::PictureDescription{};
    return;
  }
  describeFully(*p, desc);
}

void unlockPictureDescription(void *pic) {
  PictureRec *p = livePicture(pic, "unlockPictureDescription");
  if (p == nullptr) return;
  // Locks from both lock functions share this count. An unlock too many is reported and leaves it
  // at zero, so it cannot cancel out a later lock.
  if (p->locks <= 0) {
    host().violation("unlockPictureDescription: picture was not locked");
    return;
  }
  --p->locks;
}

void *REALGetPictureMask(void *pic, bool create) {
  // A host that cannot allocate answers nil; nothing is thrown into the plugin.
  try {
    PictureRec *p = livePicture(pic, "REALGetPictureMask");
    if (p == nullptr) return nullptr;
    if (host().shouldFail("REALGetPictureMask")) return nullptr;
    // A mask made here stays attached to the picture, so a later call with create false finds it.
    if (p->mask == nullptr) {
      if (!create) return nullptr;
      host().addMask(p, host().options().maskDepth);
      if (p->mask == nullptr) return nullptr;
    }
    // The mask also belongs to its picture, so the plugin's hold is a further reference: both
    // counts rise, as in REALLockObject, and one REALUnlockObject balances them.
    ++p->mask->refs;
    host().addPluginRefs(1);
    return p->mask;
  } catch (const std::exception &) {
    return nullptr;
  }
}

void *newPicture(int32_t width, int32_t height, int32_t depth) {
  // A host that cannot allocate answers nil; nothing is thrown into the plugin.
  try {
    if (host().shouldFail("newPicture")) return nullptr;
    if (width < 1 || height < 1) return nullptr;
    if (!(depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32)) return nullptr;
    const Host::Options &o = host().options();
    // Kind and row order come from the host's options, not from the plugin, which has to read them
    // from the picture's description.
    Obj pic = host().picture(width, height, depth, PictureOptions{o.newPictureKind, o.newPictureTopDown});
    if (pic == nullptr) return nullptr;
    auto *p = static_cast<PictureRec *>(host().impl().find(pic));
    // The fill covers whole rows, padding included, so a plugin cannot count on zeroed pixels
    // unless the fill byte is zero. Benchmark runs skip the cost.
    if (!o.benchmark)
      withPixels(*p, [&](uint8_t *bits) { std::memset(bits, o.newPictureFill, static_cast<size_t>(p->rowBytes) * p->height); });
    host().addPluginRefs(1);
    return pic;
  } catch (const std::exception &) {
    return nullptr;
  }
}

void *REALBuildPictureFromBuffer(int32_t width, int32_t height, int32_t format, const void *bytes, int32_t rowBytes) {
  // A host that cannot allocate answers nil; nothing is thrown into the plugin.
  try {
    if (host().shouldFail("REALBuildPictureFromBuffer")) return nullptr;
    // Only format 2 is taken, at three bytes a pixel: a width of 5 needs rowBytes of at least 15,
    // and 16 with one byte of padding is fine.
    if (format != 2 || width < 1 || height < 1 || bytes == nullptr || rowBytes < width * 3) return nullptr;
    const Host::Options &o = host().options();
    Obj pic = host().picture(width, height, 24, PictureOptions{o.newPictureKind, o.newPictureTopDown});
    if (pic == nullptr) return nullptr;
    auto *p = static_cast<PictureRec *>(host().impl().find(pic));
    // The two row lengths may differ, so rows are copied one at a time. With width 5, source rows
    // of 20 bytes and picture rows of 16, row 2 is read from offset 40, written at offset 32, and
    // 15 bytes long; source padding is never read.
    withPixels(*p, [&](uint8_t *bits) {
      for (int32_t y = 0; y < height; ++y)
        std::memcpy(bits + static_cast<size_t>(y) * p->rowBytes, static_cast<const uint8_t *>(bytes) + static_cast<size_t>(y) * rowBytes,
                    static_cast<size_t>(width) * 3);
    });
    host().addPluginRefs(1);
    return pic;
  } catch (const std::exception &) {
    return nullptr;
  }
}

void REALLockObject(void *object) {
  ObjectRec *rec = live(object, "REALLockObject");
  if (rec == nullptr) return;
  ++rec->refs;
  host().addPluginRefs(1);
}

void REALUnlockObject(void *object) {
  ObjectRec *rec = live(object, "REALUnlockObject");
  if (rec == nullptr) return;
  // A dead or unknown handle has returned by now, so unlocking a destroyed object shows up as a
  // violation and does not lower the total.
  host().addPluginRefs(-1);
  host().release(const_cast<void *>(object));
}

HostString *REALBuildString(const char *bytes, int32_t length) {
  // A host that cannot allocate answers nil; nothing is thrown into the plugin.
  try {
    if (host().shouldFail("REALBuildString")) return nullptr;
    // Length must be checked before the cast to size_t, where -1 would become a huge size. Null
    // bytes with length 0 make an empty string, and the explicit length keeps zero bytes inside
    // the text.
    if (length < 0 || (bytes == nullptr && length > 0)) return nullptr;
    HostString *s = host().string(std::string(bytes != nullptr ? bytes : "", static_cast<size_t>(length)));
    host().addPluginRefs(1);
    return s;
  } catch (const std::exception &) {
    return nullptr;
  }
}

// Strings are counted like other objects, so a violation on a bad string names REALLockObject or
// REALUnlockObject.
void REALLockString(HostString *s) { REALLockObject(s); }
void REALUnlockString(HostString *s) { REALUnlockObject(s); }

void RuntimeMsgBox(HostString *s) {
  // Only a bad non-null handle stops here; a null string still goes on to be recorded as a
  // message.
  if (s != nullptr && live(s, "RuntimeMsgBox") == nullptr) return;
  host().recordMessage(Host::text(s));
}

void *newMemoryBlock(int32_t size) {
  // A host that cannot allocate answers nil; nothing is thrown into the plugin.
  try {
    if (host().shouldFail("newMemoryBlock")) return nullptr;
    if (size < 0) return nullptr;
    Obj block = host().memoryBlock(size);
    host().addPluginRefs(1);
    return block;
  } catch (const std::exception &) {
    return nullptr;
  }
}

// The pointer leads into the block's own storage and no reference is counted for it, so the caller
// must keep the block alive while using it.
void *memoryBlockGetPtr(void *block) {
  ObjectRec *rec = live(block, "memoryBlockGetPtr");
  if (rec == nullptr || rec->type != ObjectRec::kBlock) return nullptr;
  if (host().shouldFail("memoryBlockGetPtr")) return nullptr;
  auto *b = static_cast<BlockRec *>(rec);
  return b->bytes.data();
}

// The class reference is the address of the host's own ClassInfo, which CreateInstance later
// recognises by comparing addresses. It is not a counted object and needs no unlock.
void *pluginObjectType(const char *className) {
  if (host().shouldFail("pluginObjectType")) return nullptr;
  if (className == nullptr) return nullptr;
  const ClassInfo *cls = host().classInfo(className);
  if (cls == nullptr || cls->extension) return nullptr;
  return const_cast<ClassInfo *>(cls);
}

void *CreateInstance(void *classRef) {
  // A host that cannot allocate answers nil; nothing is thrown into the plugin.
  try {
    if (host().shouldFail("CreateInstance")) return nullptr;
    if (classRef == nullptr) return nullptr;
    bool known = false;
    // Addresses are compared before anything is read through classRef, so a stray pointer is
    // reported without being dereferenced.
    for (const ClassInfo &c : host().classes()) known = known || &c == classRef;
    if (!known) {
      host().violation("CreateInstance: not a class reference");
      return nullptr;
    }
    Obj inst = host().instance(static_cast<ClassInfo *>(classRef)->name);
    if (inst != nullptr) host().addPluginRefs(1);
    return inst;
  } catch (const std::exception &) {
    return nullptr;
  }
}

void *PluginNewInstance(const char *className) {
  // A host that cannot allocate answers nil; nothing is thrown into the plugin.
  try {
    if (host().shouldFail("PluginNewInstance")) return nullptr;
    // An unknown name is simply nil, with no violation, unlike an unknown reference in
    // CreateInstance.
    if (className == nullptr || host().classInfo(className) == nullptr) return nullptr;
    Obj inst = host().instance(className);
    if (inst != nullptr) host().addPluginRefs(1);
    return inst;
  } catch (const std::exception &) {
    return nullptr;
  }
}

// The result is the last index, not the count: three values give 2. An empty array gives -1, and
// so does a handle that is not an array.
int32_t RuntimeUBound(void *array) {
  ObjectRec *rec = live(array, "RuntimeUBound");
  if (rec == nullptr || rec->type != ObjectRec::kArray) return -1;
  return static_cast<int32_t>(static_cast<ArrayRec *>(rec)->values.size()) - 1;
}

int32_t RuntimeDirectReadIntArray(void *array, int32_t index) {
  ObjectRec *rec = live(array, "RuntimeDirectReadIntArray");
  if (rec == nullptr || rec->type != ObjectRec::kArray) return 0;
  auto *a = static_cast<ArrayRec *>(rec);
  // The negative test comes first because the cast would turn -1 into a huge index. The 0 returned
  // could also be a stored value, so only the violation marks the error.
  if (index < 0 || static_cast<size_t>(index) >= a->values.size()) {
    host().violation("RuntimeDirectReadIntArray: index out of bounds");
    return 0;
  }
  return a->values[static_cast<size_t>(index)];
}

struct Entry {
  const char *name;
  void *function;
};

// The names are matched exactly, case included, so each must be spelled as the plugin asks for it.
const Entry kEntries[] = {
    {"RegisterPluginVersion", kvt::fn(RegisterPluginVersion)},
    {"REALGetRBVersion", kvt::fn(REALGetRBVersion)},
    {"PluginRegisterMethod", kvt::fn(PluginRegisterMethod)},
    {"PluginRegisterClass", kvt::fn(PluginRegisterClass)},
    {"PluginRegisterClassExtension", kvt::fn(PluginRegisterClassExtension)},
    {"REALLockPictureDescription", kvt::fn(REALLockPictureDescription)},
    {"lockPictureDescription", kvt::fn(lockPictureDescription)},
    {"unlockPictureDescription", kvt::fn(unlockPictureDescription)},
    {"REALGetPictureMask", kvt::fn(REALGetPictureMask)},
    {"newPicture", kvt::fn(newPicture)},
    {"REALBuildPictureFromBuffer", kvt::fn(REALBuildPictureFromBuffer)},
    {"REALLockObject", kvt::fn(REALLockObject)},
    {"REALUnlockObject", kvt::fn(REALUnlockObject)},
    {"REALBuildString", kvt::fn(REALBuildString)},
    {"REALLockString", kvt::fn(REALLockString)},
    {"REALUnlockString", kvt::fn(REALUnlockString)},
    {"RuntimeMsgBox", kvt::fn(RuntimeMsgBox)},
    {"newMemoryBlock", kvt::fn(newMemoryBlock)},
    {"memoryBlockGetPtr", kvt::fn(memoryBlockGetPtr)},
    {"pluginObjectType", kvt::fn(pluginObjectType)},
    {"CreateInstance", kvt::fn(CreateInstance)},
    {"PluginNewInstance", kvt::fn(PluginNewInstance)},
    {"RuntimeUBound", kvt::fn(RuntimeUBound)},
    {"RuntimeDirectReadIntArray", kvt::fn(RuntimeDirectReadIntArray)},
};

void *resolve(const char *name) {
  if (name == nullptr || Host::current() == nullptr) return nullptr;
  // A removed name resolves to null just like an unknown one, so the plugin sees a host without
  // that function.
  if (host().isRemoved(name)) return nullptr;
  for (const Entry &e : kEntries) {
    if (std::strcmp(e.name, name) == 0) return e.function;
  }
  return nullptr;
}

}  // namespace

// The pointer carries no host with it: resolve and the entries look up the current one at each
// call.
kvt::Resolver Host::resolver() { return resolve; }

}  // namespace kvt::standin
