// The combine family's AVX2 kernels, for the work whose cost is in the
// arithmetic rather than in memory (the transition frame: six products per
// channel; the 24-bit difference map: bytes moved into lanes), and the
// comparison, which AVX2 brings to the speed of memcmp. The same
// contracts as their SSE2 twins in kernels_sse2.h; they are compiled for
// AVX2 alone and entered through rows that need it, which the dispatcher
// skips on a processor without it.
#pragma once

#include <cstdint>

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

// The 24-bit difference map, cached and streamed.
void markBytes24(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n);
void markBytes24Streamed(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n);

// Whether red, green and blue agree at n pixels, 128 bytes at a time.
bool sameRgbWords32(const uint8_t *a, const uint8_t *b, int32_t n);
bool sameRgbFields16(const uint8_t *a, const uint8_t *b, int32_t n);

}  // namespace kvt::combine::avx2
