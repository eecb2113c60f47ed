// The blends of AdjustHSVWithMask on stored pixels with AVX2, defined in
// hsv_masked_avx2.cpp; call them only where the processor has AVX2. Each
// result channel is (t × w + s × (255 − w)) / 255 of the source channel s,
// its adjusted target t and the weight w, exactly as the general path.
#pragma once

#include <cstdint>

namespace kvt::colour {

// `bytes` bytes of 32 or 24-bit pixels from s and their targets at t (in
// the same format), each byte with its own weight from w, to d.
void hsvBlendBytesAvx2(const uint8_t *s, const uint8_t *t, const uint8_t *w, uint8_t *d, int32_t bytes);
// n 16-bit pixels from s with their targets as 0x00RRGGBB colours at t,
// pixel i with weight w[i], to d.
void hsvBlend16Avx2(const uint8_t *s, const uint32_t *t, const uint8_t *w, uint8_t *d, int32_t n);

}  // namespace kvt::colour
