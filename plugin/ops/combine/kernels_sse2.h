// The combine family's SSE2 kernels, one row (or one run of a row) at a
// time. Each gives exactly the bytes of its member's general path; the
// members enter them through their dispatch tables, and the fast-path tests
// hold them to the general path. Pointers are to stored pixels; n counts
// pixels unless a name says bytes.
#pragma once

#include <cstdint>

namespace kvt::combine::sse2 {

// --- add and subtract, every channel modulo 256 ---
// Bytes that are all channels (24-bit rows), 32-bit pixels (result top
// byte 0) and 16-bit pixels (5-bit fields modulo 32, bit 15 clear).
void addBytes(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t bytes);
void addWords32(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n);
void addFields16(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n);
void subtractBytes(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t bytes);
void subtractWords32(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n);
void subtractFields16(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n);
// The same, with the result streamed past the cache: for large calls
// (pixels/simd/stores.h).
void addBytesStreamed(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t bytes);
void addWords32Streamed(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n);
void addFields16Streamed(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n);
void subtractBytesStreamed(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t bytes);
void subtractWords32Streamed(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n);
void subtractFields16Streamed(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n);

// --- the transition frame, weights fa and fb of 256 ---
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

// --- the composite blend (o × w + s × (256 − w)) >> 8 ---
// One weight w (0 to 256) for the whole run:
void blendBytes(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t bytes, int32_t w);
void blendWords32(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, int32_t w);
void blendFields16(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, int32_t w);
// A weight per pixel. The Keep forms leave a pixel of weight 0 as the
// codec writes the source pixel back (a 32-bit one keeps its top byte).
void blendWeighted32(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, const uint16_t *w);
void blendWeightedKeep32(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, const uint16_t *w);
void blendWeighted24(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, const uint16_t *w);
void blendWeighted16(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, const uint16_t *w);

// --- the colour composite (s × g + f × c) >> 8, with fc = f × c per channel ---
struct TintWeights {
  int32_t g, fr, fg, fb;
  // The red, green and blue answers for the 32 values of a 16-bit pixel's
  // field, each at its field's place, for the kernels that look fields up
  // (kernels_avx512.h): filled by answerFields() once a call.
  uint16_t fieldAnswers[3][32];
  void answerFields() {
    for (int32_t f = 0; f < 32; ++f) {
      const int32_t wide = (f << 3) * g;
      fieldAnswers[0][f] = static_cast<uint16_t>(((wide + fr) >> 11) << 10);
      fieldAnswers[1][f] = static_cast<uint16_t>(((wide + fg) >> 11) << 5);
      fieldAnswers[2][f] = static_cast<uint16_t>((wide + fb) >> 11);
    }
  }
};
void tintWords32(const uint8_t *s, uint8_t *d, int32_t n, const TintWeights &t);
void tintBytes24(const uint8_t *s, uint8_t *d, int32_t n, const TintWeights &t);
void tintFields16(const uint8_t *s, uint8_t *d, int32_t n, const TintWeights &t);
// The same with the result streamed past the cache.
void tintWords32Streamed(const uint8_t *s, uint8_t *d, int32_t n, const TintWeights &t);
void tintBytes24Streamed(const uint8_t *s, uint8_t *d, int32_t n, const TintWeights &t);
void tintFields16Streamed(const uint8_t *s, uint8_t *d, int32_t n, const TintWeights &t);

// --- the weights of an 8-bit mask ---
// A weight for each of the 256 byte values, whole and split into its low
// and high bytes for the kernels that look bytes up in byte tables.
struct ByteWeights {
  uint16_t whole[256];
  uint8_t low[256], high[256];
  void split() {
    for (int v = 0; v < 256; ++v) {
      low[v] = static_cast<uint8_t>(whole[v]);
      high[v] = static_cast<uint8_t>(whole[v] >> 8);
    }
  }
};

// --- difference and compare ---
// n pixels of two pictures of one format marked in a 32-bit map: white
// where the decoded colours are equal, red where they differ.
void markWords32(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n);
void markBytes24(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n);
void markFields16(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n);
// The same with the map streamed past the cache, for large calls.
void markWords32Streamed(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n);
void markBytes24Streamed(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n);
void markFields16Streamed(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n);
// Whether red, green and blue agree at n pixels (a 16-bit pixel's bit 15
// and a 32-bit one's top byte do not count).
bool sameRgbWords32(const uint8_t *a, const uint8_t *b, int32_t n);
bool sameRgbFields16(const uint8_t *a, const uint8_t *b, int32_t n);
// Whether two runs of bytes agree (the 24-bit comparison, whose bytes are
// all channels): memcmp's answer without the C library's memcmp, which in
// the DLL is the host system's and may be slow.
bool sameBytes(const uint8_t *a, const uint8_t *b, int32_t bytes);

}  // namespace kvt::combine::sse2
