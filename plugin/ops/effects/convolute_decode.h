// Decoding 16-bit pixels to the convolution's lanes, written once for every
// vector width over V, the instruction set's operations (convolute_sse2.cpp,
// convolute_avx2.cpp). Included by those files alone, after their V, each
// compiling it for its own instruction set; the anonymous namespace keeps
// each copy apart.
#pragma once

#include <cstdint>

#include "pixels/codec.h"

namespace kvt::effects::convolution {
namespace {

// pixels stored 5-5-5 pixels from p to three planes of 5-bit channels
// shifted left by 3, as the codec reads them; V::kLanes pixels a step.
template <class V>
void decode555(const uint8_t *p, int32_t pixels, uint16_t *b, uint16_t *g, uint16_t *r) {
  using R = typename V::R;
  const R top5 = V::set16(0xF8);
  int32_t i = 0;
  for (; i + V::kLanes <= pixels; i += V::kLanes) {
    const R w = V::load(reinterpret_cast<const uint16_t *>(p + 2 * i));
    V::storeBytes(reinterpret_cast<uint8_t *>(b + i), V::and_(V::template sll16i<3>(w), top5));
    V::storeBytes(reinterpret_cast<uint8_t *>(g + i), V::and_(V::template srl16i<2>(w), top5));
    V::storeBytes(reinterpret_cast<uint8_t *>(r + i), V::and_(V::template srl16i<7>(w), top5));
  }
  for (; i < pixels; ++i) {
    const uint32_t w = Px16::load(p + 2 * i);
    b[i] = static_cast<uint16_t>((w << 3) & 0xF8);
    g[i] = static_cast<uint16_t>((w >> 2) & 0xF8);
    r[i] = static_cast<uint16_t>((w >> 7) & 0xF8);
  }
}

}  // namespace
}  // namespace kvt::effects::convolution
