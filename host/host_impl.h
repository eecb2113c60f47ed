// Inside the stand-in host: its object records and picture storage.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "standin_host.h"

namespace kvt::standin {

struct ObjectRec {
  enum Type { kPicture, kString, kBlock, kInstance, kArray } type;
  int32_t refs = 1;
  bool dead = false;
  explicit ObjectRec(Type t) : type(t) {}
  virtual ~ObjectRec() = default;
};

struct PictureRec : ObjectRec {
  PictureRec() : ObjectRec(kPicture) {}
  ~PictureRec() override;
  int32_t width = 0, height = 0, depth = 0;
  Kind kind = Kind::Section;
  bool topDown = false;
  int32_t rowBytes = 0;
  int32_t locks = 0;
  LockBehaviour behaviour = LockBehaviour::Normal;
  PictureRec *mask = nullptr;  // owned: one reference
  void *handle = nullptr;      // HBITMAP (kind 7) or HGLOBAL (kind 5)
  uint8_t *sectionBits = nullptr;
  void *brokenHandle = nullptr;
#ifndef _WIN32
  std::unique_ptr<uint8_t[]> storage;  // section pixels, or the whole packed DIB
#endif
  int64_t countedBytes = 0;  // pixel bytes counted in Host::pictureBytes()
  void freeStorage();
};

struct StringRec : ObjectRec {
  StringRec() : ObjectRec(kString) {}
  HostString hs{0, 0, nullptr};
  std::string bytes;
};

struct BlockRec : ObjectRec {
  BlockRec() : ObjectRec(kBlock) {}
  std::vector<uint8_t> bytes;
};

struct ArrayRec : ObjectRec {
  ArrayRec() : ObjectRec(kArray) {}
  std::vector<int32_t> values;
};

struct InstanceRec : ObjectRec {
  InstanceRec() : ObjectRec(kInstance) {}
  ~InstanceRec() override;
  const ClassInfo *cls = nullptr;
  uint8_t *memory = nullptr;
};

// Where an instance's data lies, as the host records it in each class.
constexpr intptr_t kInstanceDataOffset = 16;

struct Host::Impl {
  std::map<const void *, std::unique_ptr<ObjectRec>> objects;  // live ones and tombstones
  std::set<PictureRec *> livePictures;  // what the checks after each call walk
  void *library = nullptr;
  std::string libraryCopy;

  ObjectRec *find(const void *handle) {
    auto it = objects.find(handle);
    return it == objects.end() ? nullptr : it->second.get();
  }
  template <class T>
  T *add(std::unique_ptr<T> rec, const void *handle) {
    T *raw = rec.get();
    objects[handle] = std::move(rec);
    return raw;
  }
};

// Picture storage, real on Windows and emulated elsewhere; clear false leaves
// the pixels as the allocator gives them (benchmark mode).
bool makePictureStorage(PictureRec &pic, uint8_t fill, bool clear = true);
void makeBrokenHandle(PictureRec &pic);
// Calls f with the address of memory row 0 for the duration of the call.
void withPixels(PictureRec &pic, const std::function<void(uint8_t *)> &f);
std::vector<uint32_t> readPalette(PictureRec &pic);
void writePalette(PictureRec &pic, const std::vector<uint32_t> &colours);
// The GlobalLock count of a packed picture, where the platform can tell.
int32_t globalLockCount(PictureRec &pic);

int32_t dibRowBytes(int32_t width, int32_t depth);
void unloadLibrary(Host::Impl &impl);

}  // namespace kvt::standin
