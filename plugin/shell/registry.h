// The registration tables: the one list of what the plugin offers the host,
// in the order the host must see it. Class definitions are writable because
// the host records in them where an instance's data lies; each class's
// header declares its own. Nothing below the top of the plugin includes
// this file.
#pragma once

#include "shell/abi.h"

namespace kvt {

// Registers everything, in order; called once an accepted host is known.
void registerEverything();

}  // namespace kvt
