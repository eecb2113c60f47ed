// Pictures combined channel by channel with pictures of their own size, and
// pictures compared with each other: add and subtract (wrapping), the
// transition frame through a middle picture, the difference map and the
// comparison of a selection.
#pragma once

#include <cstdint>

#include "shell/abi.h"

namespace kvt::combine {

// Add and subtract: every channel taken modulo 256.
HostObject Add(HostObject pic, HostObject addend);
HostObject Subtract(HostObject pic, HostObject subtractend);

// One frame of a transition from overlay_b (fraction 0) to overlay_a
// (fraction 1) that passes through pic on the way.
HostObject Transition(HostObject pic, HostObject overlayA, HostObject overlayB, double overlayAFraction);

// Methods of the picture class extension. Difference reports a failure by
// nil alone and never touches the last error; Compare answers false with
// code 0 for pictures of different size or depth.
bool Compare(HostObject pic, HostObject compare, HostObject rect);
HostObject Difference(HostObject pic, HostObject compare);

}  // namespace kvt::combine
