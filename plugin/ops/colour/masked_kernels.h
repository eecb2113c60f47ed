// The mask forms of the point colour members on stored pixels: 32, 24 and
// 16-bit sources with a result of the same depth, the mask's weights read
// from 8-bit masks (with or without a colour table), from 32, 24 or 16-bit
// pictures, or through its codec. Each row of a span is blended in 16-bit
// lanes straight from the stored bytes (sixteen bytes of 32 and 24-bit
// pixels, eight 16-bit pixels per SSE2 vector, twice that in AVX2, four
// times in AVX-512), every
// division by 255 exact, so each kernel gives the general path's bytes.
//
// A member describes its blend as a Blend: which rule (Kind) and its
// numbers; weighted::mapMasked (weighted_lanes.h) runs the kernel the
// dispatcher finds for the buffers, or the member's own loops where there
// is none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixels/codec.h"
#include "pixels/dispatch.h"
#include "pixels/pixel_buffer.h"

namespace kvt::colour {
struct GammaConstants;      // gamma_kernels.h
struct AveragingConstants;  // averaging_lanes.h
}  // namespace kvt::colour

namespace kvt::colour::masked {

// The blend rules, each per channel s of the source, weight w of 0 to 255:
//   kOffset:    clamp((255 s + w d) / 255), the division toward zero;
//   kBlend255:  (T(s) w + s (255 − w)) / 255 for a target table T;
//   kContrast:  (T(s) w' + s (256 − w')) >> 8, w' = w + (w > 127), the
//               pixel kept whole (a 32-bit one with its top byte) at w = 0,
//               for the contrast target T(s) = clamp((((s − c) k) >> 8) + c)
//               of a centre channel c and a factor k of 0 to 65280;
//   kThreshold: (t w + s (255 − w)) / 255 for a target colour t where the
//               pixel meets the threshold test, the pixel kept whole
//               elsewhere.
// Every computed 32-bit pixel has top byte 0.
enum class Kind : uint8_t { kOffset, kBlend255, kContrast, kThreshold };
constexpr int32_t kKinds = 4;

struct Blend {
  // kBlend255: each channel's target for each channel value.
  const uint8_t *red = nullptr, *green = nullptr, *blue = nullptr;
  // kBlend255, where given: the selection form's vector arithmetic for the
  // same targets on rows of `period` bytes a pixel (4 for 32-bit sources, 3
  // for 24-bit), which computes the whole blocks of each span; the tables
  // give the rest. AdjustGamma's curves (AVX2), AverageRGB's quotients in
  // 16 and 32-byte vectors (SSE2 and AVX2), direct or corrected.
  int32_t period = 0;
  const GammaConstants *gamma = nullptr;
  const AveragingConstants *averaging16 = nullptr, *averaging32 = nullptr;
  bool averagingDirect = false;
  // kContrast: each channel's centre and factor, red first.
  int32_t centre[3] = {}, factor[3] = {};
  // kOffset: the deltas, −255 to 255.
  int32_t dr = 0, dg = 0, db = 0;
  // kThreshold: the test (every comparison includes equality; all channels
  // or any channel on the darker or lighter side of threshold) and the
  // target colour (low 24 bits).
  Colour threshold = 0, target = 0;
  bool darker = false, all = false;
};

using Kernel = void (*)(const PixelBuffer &src, const PixelBuffer &mask, const PixelBuffer &dst, const Blend &b);
// Source, mask and result formats: 3 source depths × 6 mask kinds.
using Rows = FastPathTable<Kernel, 3, 18>;

// masked_sse2.cpp and masked_avx2.cpp, one table per Kind.
extern const Rows kSse2Rows[kKinds];
extern const Rows kAvx2Rows[kKinds];

// Every kind over every source depth blended sixty-four bytes a step by
// AVX-512 (masked_avx512.cpp), tried first.
constexpr size_t kAvx512RowCount = 18;
using Avx512Rows = FastPathTable<Kernel, 3, kAvx512RowCount>;
extern const Avx512Rows kAvx512Rows[kKinds];

}  // namespace kvt::colour::masked
