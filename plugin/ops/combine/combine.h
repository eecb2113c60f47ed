// The combine family: the composites (an overlay picture laid over a copy of
// a picture with a uniform opacity, optionally scaled by the overlay's own
// mask; a colour laid over a selection; an overlay laid through a separate
// mask; the overlay composite of two client pictures), and pictures
// combined channel by channel with pictures of their own size or compared
// with them (add and subtract, the transition frame, the difference map and
// the comparison of a selection).
#pragma once

#include <cstdint>

#include "shell/abi.h"

namespace kvt::combine {

// KVT_Composite(p, overlay, overlay_fraction, left, top): the overlay at
// (left, top), blended by overlay_fraction; a 32 or 24-bit overlay over a
// picture of its depth is weighed by its own mask, white for transparent.
HostObject Composite(HostObject pic, HostObject overlay, double overlayFraction, int32_t left, int32_t top);

// KVT_Composite(p, rect, overlay_color, overlay_fraction): the selected
// pixels tinted with one colour.
HostObject CompositeColour(HostObject pic, HostObject rect, uint32_t overlayColour, double overlayFraction);

// KVT_CompositeWithMask(p, overlay, mask, left, top): the overlay at (left,
// top), blended by a mask picture of the overlay's size, white for opaque.
HostObject CompositeWithMask(HostObject pic, HostObject overlay, HostObject mask, int32_t left, int32_t top);

// KVT_Composite on client pictures: the overlay composite of two
// KVT_ClientPicture instances, giving a new one in the picture form when
// asPicture is set, else in the buffer form.
HostObject CompositeClient(HostObject clientPicture, HostObject overlay, double overlayFraction, int32_t left,
                           int32_t top, bool asPicture);

// --- pictures combined channel by channel and compared ---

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
