// The plugin's only way to its host: entry points looked up by name through
// the resolver handed to REALPluginMain. Each is resolved on first use and
// kept; a missing one is not kept, so the next use asks again. A missing entry
// point makes its wrapper do nothing and answer null, 0, false or 0.0.
#pragma once

#include <cstdint>

#include "shell/abi.h"

namespace kvt::host {

void setResolver(Resolver resolver);

void registerPluginVersion(int32_t version);
double rbVersion();
// Each returns false when the host has no such entry point.
bool registerMethod(const MethodRecord *record);
bool registerClass(ClassDefinition *definition);
bool registerClassExtension(ClassDefinition *definition);
bool hasRegisterClass();
bool hasRegisterClassExtension();

bool lockPictureDescriptionAs(HostObject pic, PictureDescription *desc, int32_t kind);
// Returns false when the entry point is missing (no lock was taken).
bool lockPictureDescription(HostObject pic, PictureDescription *desc);
void unlockPictureDescription(HostObject pic);
HostObject getPictureMask(HostObject pic, bool create);
HostObject newPicture(int32_t width, int32_t height, int32_t depth);
HostObject buildPictureFromBuffer(int32_t width, int32_t height, int32_t format, const void *bytes,
                                  int32_t rowBytes);

void lockObject(HostObject object);
void unlockObject(HostObject object);

HostString *buildString(const char *bytes, int32_t length);
void lockString(HostString *s);
void unlockString(HostString *s);
void messageBox(HostString *s);
// Builds a host string of `text`, shows it and releases it.
void showMessage(const char *text, int32_t length);

HostObject newMemoryBlock(int32_t size);
void *memoryBlockPtr(HostObject block);

void *classReference(const char *className);
HostObject createInstance(void *classRef);
HostObject newInstance(const char *className);

int32_t arrayUBound(HostObject array);  // -1 (empty) without the entry point
int32_t arrayReadInt(HostObject array, int32_t index);

// The one reference to an object made during a call (a result, or a picture
// the call works through): released when the owner goes, unless it was
// handed over to the caller first, so a call that fails returns nothing it
// made.
class Owned {
 public:
  explicit Owned(HostObject object) : object_(object) {}
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  ~Owned() {
    if (object_ != nullptr) unlockObject(object_);
  }
  HostObject get() const { return object_; }
  HostObject handOver() {
    HostObject o = object_;
    object_ = nullptr;
    return o;
  }

 private:
  HostObject object_;
};

}  // namespace kvt::host
