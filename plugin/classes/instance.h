// What every plugin class shares: where the host keeps an instance's data.
// The class definitions themselves belong to the registration tables
// (shell/registry.cpp); each class's header declares its own, so a class
// reaches it without including the registry.
#pragma once

#include <cstdint>

#include "shell/abi.h"

namespace kvt {

// The instance data of a plugin class instance, or null for a null instance.
inline void *instanceData(HostObject instance, const ClassDefinition &cls) {
  if (instance == nullptr) return nullptr;
  return static_cast<char *>(instance) + cls.hostData;
}

// The shapes of the functions every class hands the host, so that a class
// header declares its functions by the part they play: `Lifetime construct,
// destruct;` declares both as void(HostObject self).
//
// Lifetime: called with each new instance and with each one the host frees.
using Lifetime = void(HostObject self);
// Property getters; param is the number the property was registered with.
using IntegerGetter = int32_t(HostObject self, int32_t param);
using BooleanGetter = bool(HostObject self, int32_t param);

}  // namespace kvt
