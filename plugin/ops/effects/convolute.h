// Separable convolution: a picture filtered along its rows by one
// KVT_Convolution kernel and then along its columns by another.
#pragma once

#include "shell/abi.h"

namespace kvt::effects {

// KVT_Convolute: either kernel may be nil, which skips its pass.
HostObject Convolute(HostObject pic, HostObject rect, HostObject horizontal, HostObject vertical);

}  // namespace kvt::effects
