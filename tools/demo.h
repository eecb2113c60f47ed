// kvt demo: every registered picture member run on the user's photograph
// (or a photograph-like picture made in code), with arguments chosen from
// each parameter's name and type to show the effect, into a folder of PNG
// files and an index.html page: per member the picture before and after,
// the rectangle it worked on outlined, the kvt call that does the same, and
// the member's own time apart from loading and saving.
#pragma once

#include <string>

#include "invocation.h"

namespace kvt::tool {

constexpr int32_t kSampleWidth = 256;
constexpr int32_t kSampleHeight = 192;

// The size the help's examples assume for photo.jpg.
constexpr int32_t kExampleWidth = 640;
constexpr int32_t kExampleHeight = 480;

// The command-line text of an argument that shows what the member does, for
// a picture of width x height: the picture a member works on is photo.jpg,
// masks mask.png, pictures to compare related.png, other pictures
// overlay.png. The gallery and kvt help's examples both use it.
std::string exampleArgument(const Callable &c, const Slot &s, int32_t width, int32_t height);

// The members the gallery shows: those that work on a picture, and those on
// a class made from a picture (the client-picture overloads).
bool isDemoMember(const Host &host, const Callable &c);

// A photograph-like picture made in code: a sky, hills, a sun, a lake with
// reflections and fine texture.
Image photoPicture(int32_t width, int32_t height);

// Colour gradients, sharp edges and a few shapes.
Image samplePicture(int32_t width, int32_t height);
// A grey picture of the same size: a soft round ramp and a hard-edged square.
Image sampleMask(int32_t width, int32_t height);
// A second picture for overlays and comparisons: diagonal stripes.
Image companionPicture(int32_t width, int32_t height);

struct DemoPictures {
  Image sample, mask, companion;
  Image related;  // the sample slightly changed, for comparisons; empty: the companion
};

// The value the demo gives one parameter (the picture a member works on
// gets a fresh copy of the sample).
void fillDemoArgument(Host &host, Invocation &call, size_t slot, const DemoPictures &pictures);

}  // namespace kvt::tool
