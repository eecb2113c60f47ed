// The selection form of AdjustGamma on 32 and 24-bit rows in AVX2, computed
// rather than looked up: each channel's curve is c × k up to the centre C and
// m × c + b above it (the segments of gamma.cpp), the value shifted right
// arithmetically by 8 (which, once clamped, is its truncation toward zero)
// and clamped by two saturating packs. The channels are unpacked to 32-bit
// lanes; c × k is below 2^24, and m × c + b is exact in wrapping 32-bit
// arithmetic wherever its true value fits 32 bits over the upper segment,
// which it does for every centre and factor (gammaSegments).
// The fourth byte of a 32-bit pixel has k = 0 and C = 255, so it comes out 0.
#pragma once

#include <cstdint>

#include "ops/colour/channel_map.h"
#include "pixels/dispatch.h"

namespace kvt::colour {

// A channel's two segments as the pixel formula uses them.
struct GammaSegments {
  int32_t centre, k, m, b;
  bool fits;  // m × c + b fits 32 bits for every c above the centre
};

// The slope m and offset b of the upper segment of a centre C (0 to 255)
// and a factor k (0 to 65280, the factor × 256), in 1/256 units: the line
// through (C, C × k) and (255, 65280), both truncated toward zero. A white
// centre has no upper segment: every value lies on the lower one.
inline void gammaUpperSegment(int64_t C, int64_t k, int64_t *m, int64_t *b) {
  const int64_t D = 65280 - 256 * C;
  *m = D != 0 ? ((65280 - C * k) * 256) / D : 0;
  *b = D != 0 ? (65280 * C * (k - 256)) / D : 0;
}

// One channel's segments. The upper segment always fits: on it the exact
// line lies between C × k and 65280, so within 0 to 254 × 65280 (below
// 2^24), and the truncations of m and b move m × c + b by less than
// c + 1 ≤ 256; the test over every centre and factor holds this. b itself
// may pass 32 bits; kept in wrapping 32-bit arithmetic, m × c + b is still
// exact, its true value fitting.
inline GammaSegments gammaSegments(int32_t centre, int32_t k) {
  if (k == 256) return GammaSegments{255, 256, 0, 0, true};  // left as it is: c × 256 everywhere
  int64_t m, b;
  gammaUpperSegment(centre, k, &m, &b);
  // The upper segment's values at its ends (it is a line), when it has any.
  const int64_t first = m * (centre + 1) + b, last = m * 255 + b;
  const bool fits =
      centre == 255 || (first >= INT32_MIN && first <= INT32_MAX && last >= INT32_MIN && last <= INT32_MAX);
  return GammaSegments{centre, k, static_cast<int32_t>(static_cast<uint32_t>(m)),
                       static_cast<int32_t>(static_cast<uint32_t>(b)), fits};
}

// The constants of one block (32 or 96 bytes), per 32-bit lane of the
// unpacked channels, in the order the lane operations produce them.
struct GammaConstants {
  alignas(32) int32_t centres[12][8], ks[12][8], ms[12][8], bs[12][8];

  // segments in stored byte order (blue, green, red, and the fourth byte's);
  // period 4 or 3 bytes a pixel.
  GammaConstants(const GammaSegments (&segments)[4], int32_t period) {
    for (int32_t v = 0; v < 3; ++v) {
      for (int32_t o = 0; o < 4; ++o) {
        for (int32_t e = 0; e < 8; ++e) {
          const int32_t byte = v * 32 + (e / 4) * 16 + o * 4 + e % 4;
          const GammaSegments &s = segments[byte % period];
          centres[4 * v + o][e] = s.centre;
          ks[4 * v + o][e] = s.k;
          ms[4 * v + o][e] = s.m;
          bs[4 * v + o][e] = s.b;
        }
      }
    }
  }
};

// Whole blocks of a row of `bytes` bytes (1 vector a block for 32-bit
// pixels, 3 for 24-bit); returns the bytes done (gamma_avx2.cpp).
int32_t gammaRunAvx2(const uint8_t *s, uint8_t *d, int32_t bytes, const GammaConstants &k, int32_t vectors);

// Op has segments[3] in blue, green, red order (every one fits, as
// gammaSegments shows); the pixels after the last whole block go through
// the tables.
template <class Px, class Op>
void gammaKernel(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Op &op) {
  constexpr int32_t kVectors = Px::kBytes == 3 ? 3 : 1;
  const GammaSegments fourth{255, 0, 0, 0, true};
  const GammaSegments segments[4] = {op.segments[0], op.segments[1], op.segments[2], fourth};
  const GammaConstants constants(segments, Px::kBytes == 3 ? 3 : 4);
  const ChannelLut lut(op);
  walkStored<Px, CopyThroughCodec>(src, dst, sel, false, [&](const uint8_t *s, uint8_t *d, int32_t n) {
    const int32_t done = gammaRunAvx2(s, d, n * Px::kBytes, constants, kVectors);
    lut.row(s + done, d + done, n - done / Px::kBytes, Px{});
  });
}

template <class Op>
constexpr FastPathTable<typename ChannelKernels<Op>::Fn, 2, 2> gammaKernels() {
  return {{
      {everyBuffer<2>(FormatKey::kRgb32), &gammaKernel<Px32, Op>, Isa::kAvx2},
      {everyBuffer<2>(FormatKey::kRgb24), &gammaKernel<Px24, Op>, Isa::kAvx2},
  }};
}

}  // namespace kvt::colour
