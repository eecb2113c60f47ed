// What every plugin class shares: where the host keeps an instance's data.
// The class definitions themselves belong to the registration tables
// (shell/registry.cpp); each class's header declares its own, so a class
// reaches it without including the registry.
#pragma once

#include "shell/abi.h"

namespace kvt {

// The instance data of a plugin class instance, or null for a null instance.
inline void *instanceData(HostObject instance, const ClassDefinition &cls) {
  if (instance == nullptr) return nullptr;
  return static_cast<char *>(instance) + cls.hostData;
}

}  // namespace kvt
