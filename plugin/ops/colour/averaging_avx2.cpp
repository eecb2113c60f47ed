// AverageRGB thirty-two bytes at a time: averaging_lanes.h over AVX2 lane
// operations. Everything in this file is compiled for AVX2, and it is only
// called where the load-time check found it.
#include <immintrin.h>

#include <cstdint>

#include "pixels/avx2_region_begin.h"

// Inside the region: the lane template is instantiated here for AVX2 alone
// (this file calls none of the header's shared inline functions), and the
// AVX2 lane operations.
#include "ops/colour/averaging_lanes.h"
#include "ops/colour/avx2_lane_ops.h"

namespace kvt::colour {

int32_t averagingRunAvx2(const uint8_t *s, uint8_t *d, int32_t bytes, const AveragingConstants &k, int32_t vectors) {
  return AveragingLanes<Avx2LaneOps>::run<false>(s, d, bytes, k, vectors);
}
int32_t averagingDirectRunAvx2(const uint8_t *s, uint8_t *d, int32_t bytes, const AveragingConstants &k,
                               int32_t vectors) {
  return AveragingLanes<Avx2LaneOps>::run<true>(s, d, bytes, k, vectors);
}

}  // namespace kvt::colour

#include "pixels/avx2_region_end.h"
