// The binary records shared with the host: how methods, properties and
// classes are registered, what a host string and a picture description look
// like. Field order is fixed; sizes follow the platform's natural alignment
// (16/12/40 bytes for method and property records on 32-bit Windows).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvt {

// Every host object is opaque to the plugin.
using HostObject = void *;

struct HostString {
  int32_t hostUse;
  int32_t length;
  const char *bytes;
};

using Resolver = void *(*)(const char *name);

struct MethodRecord {
  void *function;
  void *setter;
  const char *declaration;
  uint32_t flags;
};

// The method record of hosts older than 5.9: the same without flags.
struct OldMethodRecord {
  void *function;
  void *setter;
  const char *declaration;
};

struct PropertyRecord {
  const char *group;
  const char *name;
  const char *type;
  uint32_t flags;
  void *getter;
  void *setter;
  int32_t param;
  uint32_t reserved[3];
};

struct ClassDefinition {
  int32_t version;
  const char *name;
  const char *superName;
  int32_t dataSize;
  intptr_t hostData;  // written by the host: offset of an instance's data
  void *constructor;
  void *destructor;
  const PropertyRecord *properties;
  int32_t propertyCount;
  const void *methods;
  int32_t methodCount;
  void *reserved[8];
};

struct PictureDescription {
  int32_t kind;
  void *handle;
  int32_t width;
  int32_t height;
  int32_t depth;
};

constexpr int32_t kPictureKindSection = 7;  // handle is an HBITMAP of a DIB section
constexpr int32_t kPictureKindPacked = 5;   // handle is an HGLOBAL holding a packed DIB

#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(MethodRecord) == 16, "method record is 16 bytes on 32-bit");
static_assert(sizeof(OldMethodRecord) == 12, "old method record is 12 bytes on 32-bit");
static_assert(sizeof(PropertyRecord) == 40, "property record is 40 bytes on 32-bit");
#endif

// Casts a function to the untyped address the records carry.
template <class F>
inline void *fn(F *f) {
  return reinterpret_cast<void *>(f);
}

}  // namespace kvt
