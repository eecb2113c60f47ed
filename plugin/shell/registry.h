// The registration tables: the one list of what the plugin offers the host,
// in the order the host must see it. Class definitions are writable because
// the host records in them where an instance's data lies.
#pragma once

#include "shell/abi.h"

namespace kvt {

extern ClassDefinition g_rectangleClass;
extern ClassDefinition g_colorMatrixClass;
extern ClassDefinition g_convolutionClass;
extern ClassDefinition g_clientPictureClass;

// The instance data of a plugin class instance, or null for a null instance.
inline void *instanceData(HostObject instance, const ClassDefinition &cls) {
  if (instance == nullptr) return nullptr;
  return static_cast<char *>(instance) + cls.hostData;
}

// Registers everything, in order; called once an accepted host is known.
void registerEverything();

}  // namespace kvt
