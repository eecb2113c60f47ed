// The combine family's AVX2 kernels: the transition frame (six products
// per channel), the difference maps, the comparison, add and subtract and
// the colour composite, where 32 bytes a step keep up with memory. The same
// contracts as their SSE2 twins in kernels_sse2.h; they are compiled for
// AVX2 alone and entered through rows that need it, which the dispatcher
// skips on a processor without it.
#pragma once

#include <cstdint>

#include "ops/combine/kernels_sse2.h"

namespace kvt::combine::avx2 {

void frameBytes(uint32_t fa, uint32_t fb, const uint8_t *s, const uint8_t *a, const uint8_t *b, uint8_t *out,
                int32_t bytes);
void frameWords32(uint32_t fa, uint32_t fb, const uint8_t *s, const uint8_t *a, const uint8_t *b, uint8_t *out,
                  int32_t n);
void frameFields16(uint32_t fa, uint32_t fb, const uint8_t *s, const uint8_t *a, const uint8_t *b, uint8_t *out,
                   int32_t n);

// The same with the result streamed past the cache.
void frameBytesStreamed(uint32_t fa, uint32_t fb, const uint8_t *s, const uint8_t *a, const uint8_t *b, uint8_t *out,
                        int32_t bytes);
void frameWords32Streamed(uint32_t fa, uint32_t fb, const uint8_t *s, const uint8_t *a, const uint8_t *b,
                          uint8_t *out, int32_t n);
void frameFields16Streamed(uint32_t fa, uint32_t fb, const uint8_t *s, const uint8_t *a, const uint8_t *b,
                           uint8_t *out, int32_t n);

// The difference maps, cached and streamed.
void markBytes24(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n);
void markBytes24Streamed(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n);
void markWords32(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n);
void markWords32Streamed(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n);
void markFields16(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n);
void markFields16Streamed(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n);

// Add and subtract modulo 256, cached and streamed.
void addBytes(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t bytes);
void addWords32(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n);
void addFields16(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n);
void subtractBytes(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t bytes);
void subtractWords32(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n);
void subtractFields16(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n);
void addBytesStreamed(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t bytes);
void addWords32Streamed(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n);
void addFields16Streamed(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n);
void subtractBytesStreamed(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t bytes);
void subtractWords32Streamed(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n);
void subtractFields16Streamed(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n);

// The composite blend with one weight w (0 to 256), cached and streamed.
void blendBytes(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t bytes, int32_t w);
void blendWords32(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, int32_t w);
void blendFields16(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, int32_t w);
void blendBytesStreamed(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t bytes, int32_t w);
void blendWords32Streamed(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, int32_t w);
void blendFields16Streamed(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, int32_t w);

// The composite blend with a weight per pixel; the Keep form leaves a
// 32-bit pixel of weight 0 as the source pixel (kernels_sse2.h). A 24 or
// 16-bit pixel of weight 0 comes out as the codec writes the source back
// from either form, so those depths have one.
void blendWeighted32(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, const uint16_t *w);
void blendWeightedKeep32(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, const uint16_t *w);
void blendWeighted24(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, const uint16_t *w);
void blendWeighted16(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, const uint16_t *w);

// The colour composite, cached and streamed.
void tintWords32(const uint8_t *s, uint8_t *d, int32_t n, const sse2::TintWeights &t);
void tintBytes24(const uint8_t *s, uint8_t *d, int32_t n, const sse2::TintWeights &t);
void tintFields16(const uint8_t *s, uint8_t *d, int32_t n, const sse2::TintWeights &t);
void tintWords32Streamed(const uint8_t *s, uint8_t *d, int32_t n, const sse2::TintWeights &t);
void tintBytes24Streamed(const uint8_t *s, uint8_t *d, int32_t n, const sse2::TintWeights &t);
void tintFields16Streamed(const uint8_t *s, uint8_t *d, int32_t n, const sse2::TintWeights &t);

// Whether red, green and blue agree at n pixels, 128 bytes at a time.
bool sameRgbWords32(const uint8_t *a, const uint8_t *b, int32_t n);
bool sameBytes(const uint8_t *a, const uint8_t *b, int32_t bytes);
bool sameRgbFields16(const uint8_t *a, const uint8_t *b, int32_t n);

}  // namespace kvt::combine::avx2
