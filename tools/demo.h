// kvt demo: every registered picture member run on a sample picture made in
// code, with arguments chosen from each parameter's name and type, into a
// folder of PNG files and an index.html contact sheet.
#pragma once

#include <string>

#include "invocation.h"

namespace kvt::tool {

constexpr int32_t kSampleWidth = 256;
constexpr int32_t kSampleHeight = 192;

// Colour gradients, sharp edges and a few shapes.
Image samplePicture(int32_t width, int32_t height);
// A grey picture of the same size: a soft round ramp and a hard-edged square.
Image sampleMask(int32_t width, int32_t height);
// A second picture for overlays and comparisons: diagonal stripes.
Image companionPicture(int32_t width, int32_t height);

struct DemoPictures {
  Image sample, mask, companion;
};

// The value the demo gives one parameter (the picture a member works on
// gets a fresh copy of the sample).
void fillDemoArgument(Host &host, Invocation &call, size_t slot, const DemoPictures &pictures);

}  // namespace kvt::tool
