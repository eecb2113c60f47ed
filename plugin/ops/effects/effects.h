// Effects drawn over a copy of a picture: the separable convolution, the
// crawling-ants outline of a selection and the pixelation of a selected
// area.
#pragma once

#include <cstdint>

#include "shell/abi.h"

namespace kvt::effects {

// A copy of the picture with a dashed one-pixel outline along the border of
// the selection. An ant_state outside 0 to 2 × ant_size − 1 still draws and
// returns the picture, leaving kAntState as a warning.
HostObject CrawlingAnts(HostObject pic, HostObject rect, uint32_t antColour, uint32_t shadowColour, int32_t antSize,
                        int32_t antState);

// A copy of the picture with the selected area painted in square blocks of
// their average colour.
HostObject Pixelate(HostObject pic, HostObject rect, int32_t pixelation);

// A picture filtered along its rows by one KVT_Convolution kernel and then
// along its columns by another.
// KVT_Convolute: either kernel may be nil, which skips its pass.
HostObject Convolute(HostObject pic, HostObject rect, HostObject horizontal, HostObject vertical);

}  // namespace kvt::effects
