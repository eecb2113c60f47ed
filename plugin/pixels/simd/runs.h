// Run pieces the SIMD kernels share: the copy of an unselected run as the
// codec reads and writes it back, word-wise for 16-bit pixels, and the
// handling of a run's last pixels, which a kernel working on whole vectors
// runs through a small buffer on the stack.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "pixels/codec.h"

namespace kvt::simd {

// n stored pixels copied as Px::copy copies them (a 16-bit pixel loses bit
// 15); from may equal to (a copy in place), never overlap it otherwise.
template <class Px>
inline void copyStoredRun(const uint8_t *from, uint8_t *to, int32_t n) {
  if (from != to && n > 0) std::memcpy(to, from, static_cast<size_t>(n) * Px::kBytes);
}

template <>
inline void copyStoredRun<Px16>(const uint8_t *from, uint8_t *to, int32_t n) {
  const __m128i low15 = _mm_set1_epi16(0x7FFF);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 2 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 2 * i), _mm_and_si128(v, low15));
  }
  for (; i < n; ++i) Px16::copy(from + 2 * i, to + 2 * i);
}

// Runs block(s, d) over every whole block of kBlock bytes of a run of
// bytes, then once over its last bytes copied into a zeroed block on the
// stack, copying back only the bytes that belong to the run.
template <int32_t kBlock, class Block>
inline void blockwise(const uint8_t *s, uint8_t *d, int32_t bytes, const Block &block) {
  int32_t i = 0;
  for (; i + kBlock <= bytes; i += kBlock) block(s + i, d + i);
  if (i < bytes) {
    alignas(32) uint8_t in[kBlock] = {}, out[kBlock];
    std::memcpy(in, s + i, static_cast<size_t>(bytes - i));
    block(in, out);
    std::memcpy(d + i, out, static_cast<size_t>(bytes - i));
  }
}

inline __m128i load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void store(uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// A 16-byte vector repeating the bytes b0, b1, b2 (and b3 for period 4)
// from a starting phase: the per-channel constants of 24 and 32-bit rows.
inline __m128i channelPattern(const uint8_t *pattern, int32_t period, int32_t phase) {
  alignas(16) uint8_t bytes[16];
  for (int32_t i = 0; i < 16; ++i) bytes[i] = pattern[(i + phase) % period];
  return _mm_load_si128(reinterpret_cast<const __m128i *>(bytes));
}

}  // namespace kvt::simd
