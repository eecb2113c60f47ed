// Contrast thirty-two bytes at a time: contrast_lanes.h over AVX2 lane
// operations. Everything in this file is compiled for AVX2, and it is only
// called where the load-time check found it.
#include <immintrin.h>

#include <cstdint>

#include "pixels/avx2_region_begin.h"

#include "ops/colour/avx2_lane_ops.h"
#include "ops/colour/contrast_lanes.h"

namespace kvt::colour {

int32_t contrastRunAvx2(const uint8_t *s, uint8_t *d, int32_t bytes, const ContrastConstants &k, int32_t vectors) {
  return ContrastLanes<Avx2LaneOps>::run<false>(s, d, bytes, k, vectors);
}
int32_t contrastWordsRunAvx2(const uint8_t *s, uint8_t *d, int32_t bytes, const ContrastConstants &k,
                             int32_t vectors) {
  return ContrastLanes<Avx2LaneOps>::run<true>(s, d, bytes, k, vectors);
}

}  // namespace kvt::colour

#include "pixels/avx2_region_end.h"
