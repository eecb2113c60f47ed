// The crawling ants' row copies: SSE2 (the baseline) first, then the AVX2
// forms, which only dispatch rows that need AVX2 reach. A streamed row goes
// byte by byte (or pixel by pixel) up to the result's alignment, in blocks
// streamed past the cache, and ends with a tail through the cache.
#include "ops/effects/ants_copy.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <cstring>

#include "pixels/simd/stores.h"

namespace kvt::effects::ants {
namespace {

// Accepts any address: only the result is brought to alignment, so the source may sit at a
// different offset.
inline __m128i load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

using simd::headUnits;
using simd::put;

// Bit 15 is the top bit of a pixel's second byte, so masking that byte with 0x7F is enough: stored
// FF FF becomes FF 7F, the value 0x7FFF. Working in bytes needs no alignment, which suits the ends
// of a row; n of 0 writes nothing.
void fields16One(const uint8_t *in, uint8_t *out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    out[2 * i] = in[2 * i];
    out[2 * i + 1] = static_cast<uint8_t>(in[2 * i + 1] & 0x7F);
  }
}

}  // namespace

// The two rows must not overlap, since the ends go through memcpy. With out 5 bytes past a 16-byte
// boundary and 200 bytes to copy, the head takes 11, two 64-byte rounds reach 139, three single
// blocks reach 187 and the tail copies 13.
void copyBytesStreamedSse2(const uint8_t *in, uint8_t *out, int32_t bytes) {
  int32_t i = headUnits(out, 1, bytes, 16);
  std::memcpy(out, in, static_cast<size_t>(i));
  for (; i + 64 <= bytes; i += 64) {
    const __m128i a = load16(in + i), b = load16(in + i + 16), c = load16(in + i + 32), d = load16(in + i + 48);
    put<true>(out + i, a);
    put<true>(out + i + 16, b);
    put<true>(out + i + 32, c);
    put<true>(out + i + 48, d);
  }
  for (; i + 16 <= bytes; i += 16) put<true>(out + i, load16(in + i));
  std::memcpy(out + i, in + i, static_cast<size_t>(bytes - i));
  // Streamed stores are weakly ordered, so this comes after the row's last one.
  simd::endStreamed();
}

// n and i count pixels, hence the doubled byte offsets. A round takes 16 pixels in two registers,
// which leaves at most 15 for the tail.
void copyFields16StreamedSse2(const uint8_t *in, uint8_t *out, int32_t n) {
  const __m128i colour = _mm_set1_epi16(0x7FFF);
  int32_t i = headUnits(out, 2, n, 16);
  fields16One(in, out, i);
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_and_si128(load16(in + 2 * i), colour), b = _mm_and_si128(load16(in + 2 * i + 16), colour);
    put<true>(out + 2 * i, a);
    put<true>(out + 2 * i + 16, b);
  }
  fields16One(in + 2 * i, out + 2 * i, n - i);
  simd::endStreamed();
}

}  // namespace kvt::effects::ants

#include "pixels/avx2_region_begin.h"

namespace kvt::effects::ants {
namespace {

inline __m256i load32(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }

// kStream is fixed at compile time, so both forms share one body without a test per store.
template <bool kStream>
void fields16Avx2(const uint8_t *in, uint8_t *out, int32_t n) {
  const __m256i colour = _mm256_set1_epi16(0x7FFF);
  int32_t i = headUnits<kStream>(out, 2, n, 32);
  fields16One(in, out, i);
  for (; i + 64 <= n; i += 64) {
    const uint8_t *p = in + 2 * i;
    const __m256i a = _mm256_and_si256(load32(p), colour), b = _mm256_and_si256(load32(p + 32), colour);
    const __m256i c = _mm256_and_si256(load32(p + 64), colour), d = _mm256_and_si256(load32(p + 96), colour);
    put<kStream>(out + 2 * i, a);
    put<kStream>(out + 2 * i + 32, b);
    put<kStream>(out + 2 * i + 64, c);
    put<kStream>(out + 2 * i + 96, d);
  }
  // At most 63 pixels remain here: up to three registers of 16, then up to 15 singly.
  for (; i + 16 <= n; i += 16) put<kStream>(out + 2 * i, _mm256_and_si256(load32(in + 2 * i), colour));
  fields16One(in + 2 * i, out + 2 * i, n - i);
  simd::endStreamed<kStream>();
}

template <bool kStream>
void bytesAvx2(const uint8_t *in, uint8_t *out, int32_t bytes) {
  int32_t i = headUnits<kStream>(out, 1, bytes, 32);
  std::memcpy(out, in, static_cast<size_t>(i));
  for (; i + 128 <= bytes; i += 128) {
    const __m256i a = load32(in + i), b = load32(in + i + 32), c = load32(in + i + 64), d = load32(in + i + 96);
    put<kStream>(out + i, a);
    put<kStream>(out + i + 32, b);
    put<kStream>(out + i + 64, c);
    put<kStream>(out + i + 96, d);
  }
  // Of 100 bytes left, three blocks take 96 and memcpy the last 4.
  for (; i + 32 <= bytes; i += 32) put<kStream>(out + i, load32(in + i));
  std::memcpy(out + i, in + i, static_cast<size_t>(bytes - i));
  simd::endStreamed<kStream>();
}

}  // namespace

void copyBytesAvx2(const uint8_t *in, uint8_t *out, int32_t bytes) { bytesAvx2<false>(in, out, bytes); }
void copyBytesStreamedAvx2(const uint8_t *in, uint8_t *out, int32_t bytes) { bytesAvx2<true>(in, out, bytes); }

// n is in pixels, unlike the byte counts above; passing bytes would run to twice the row's length.
void copyFields16Avx2(const uint8_t *in, uint8_t *out, int32_t n) { fields16Avx2<false>(in, out, n); }
void copyFields16StreamedAvx2(const uint8_t *in, uint8_t *out, int32_t n) { fields16Avx2<true>(in, out, n); }

}  // namespace kvt::effects::ants

#include "pixels/avx2_region_end.h"
