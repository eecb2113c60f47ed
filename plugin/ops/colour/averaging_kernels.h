// The selection form of AverageRGB on 32 and 24-bit rows: averaging_lanes.h
// in SSE2, and in AVX2 behind the load-time check, tried before the table
// kernels of channel_map.h (which keep the 16-bit rows).
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "ops/colour/averaging_lanes.h"
#include "ops/colour/channel_map.h"
#include "ops/colour/sse2_lane_ops.h"
#include "pixels/dispatch.h"
#include "pixels/simd/runs.h"

namespace kvt::colour {

using AveragingSse2 = AveragingLanes<Sse2LaneOps>;

// Whether the direct form gives every quotient (256 × c + P) / D, c from 0
// to 255, of each channel exactly once clamped, worked out by the same lane
// operations and constants the kernels use: the first four lanes of k are
// the channels of bytes 0 to 3.
inline bool directFormExact(const AveragingConstants &k, const int32_t (&product)[4], const int32_t (&divisor)[4],
                            int32_t period) {
  auto clamp = [](int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
  for (int32_t c = 0; c < 256; ++c) {
    alignas(16) int32_t q[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(q), AveragingSse2::direct(_mm_set1_epi32(c), k.slopes[0], k.offsets[0]));
    for (int32_t e = 0; e < 4; ++e) {
      const int32_t ch = e % period;
      if (clamp(q[e]) != clamp((c * 256 + product[ch]) / divisor[ch])) return false;
    }
  }
  return true;
}

// Op has products[3] and divisors[3] in blue, green, red order. Whole
// blocks in AVX2 where kAvx2, the rest in SSE2, the last partial block
// through a padded copy.
template <class Px, bool kAvx2, class Op>
void averagingKernel(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Op &op) {
  constexpr int32_t kPeriod = Px::kBytes == 3 ? 3 : 4;
  constexpr int32_t kVectors = Px::kBytes == 3 ? 3 : 1;
  const int32_t product[4] = {op.products[0], op.products[1], op.products[2], 0};
  const int32_t divisor[4] = {op.divisors[0], op.divisors[1], op.divisors[2], 65536};
  const AveragingConstants narrow(product, divisor, kPeriod, 16);
  const AveragingConstants wide(product, divisor, kPeriod, kAvx2 ? 32 : 16);
  const bool direct = directFormExact(narrow, product, divisor, kPeriod);
  walkStored<Px, CopyThroughCodec>(src, dst, sel, false, [&](const uint8_t *s, uint8_t *d, int32_t n) {
    const int32_t bytes = n * Px::kBytes;
    int32_t done = 0;
    if (kAvx2) {
      done = direct ? averagingDirectRunAvx2(s, d, bytes, wide, kVectors) : averagingRunAvx2(s, d, bytes, wide, kVectors);
    }
    done += direct ? AveragingSse2::run<true>(s + done, d + done, bytes - done, narrow, kVectors)
                   : AveragingSse2::run<false>(s + done, d + done, bytes - done, narrow, kVectors);
    simd::blockwise<16 * kVectors>(s + done, d + done, bytes - done, [&](const uint8_t *in, uint8_t *out) {
      for (int32_t v = 0; v < kVectors; ++v) {
        simd::store(out + 16 * v, AveragingSse2::vectorOf(simd::load(in + 16 * v), narrow, v, direct));
      }
    });
  });
}

template <class Op>
constexpr FastPathTable<typename ChannelKernels<Op>::Fn, 2, 4> averagingKernels() {
  return {{
      {everyBuffer<2>(FormatKey::kRgb32), &averagingKernel<Px32, true, Op>, Isa::kAvx2},
      {everyBuffer<2>(FormatKey::kRgb24), &averagingKernel<Px24, true, Op>, Isa::kAvx2},
      {everyBuffer<2>(FormatKey::kRgb32), &averagingKernel<Px32, false, Op>, Isa::kSse2},
      {everyBuffer<2>(FormatKey::kRgb24), &averagingKernel<Px24, false, Op>, Isa::kSse2},
  }};
}

}  // namespace kvt::colour
