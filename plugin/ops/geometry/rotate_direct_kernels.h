// What the direct rotation's box averaging shares between its SSE2 loop
// (rotate_direct.cpp) and its AVX2 loop (rotate_direct_avx2.cpp): the queue
// of footprints a row's strip found wholly inside the picture, and the
// tables both loops read.
#pragma once
#include <cstdint>

namespace kvt::geometry {

// The columns of one strip of the result that a row walks at a time.
constexpr int32_t kRotationStrip = 64;

// How far below a box's top row its loop asks for the source's bytes
// ahead of time.
constexpr intptr_t kPrefetchRows = 8;

// That address, worked out as a number: near the picture's last rows it
// lies past the pixels, which a prefetch may name but a pointer may not.
inline const char *prefetchAddress(const uint8_t *box, intptr_t rowBytes) {
  return reinterpret_cast<const char *>(reinterpret_cast<uintptr_t>(box) +
                                        static_cast<uintptr_t>(kPrefetchRows * rowBytes));
}

// The footprints of one row's strip that lie wholly inside the picture:
// the source row and column of each box's top-left pixel, the result
// column, and the weights of its rows and columns (0 for one the box does
// not reach). Each box reads three whole rows of 16 bytes (8 at 16 bits)
// from its top-left pixel.
struct BoxQueue {
  static constexpr int32_t kRoom = kRotationStrip + 4;
  alignas(16) int32_t row[kRoom];
  alignas(16) int32_t column[kRoom];
  alignas(16) int32_t at[kRoom];
  alignas(16) int32_t rowWeight[3][kRoom];
  alignas(16) int32_t columnWeight[3][kRoom];
  int32_t n;

  void push(int32_t top, int32_t left, int32_t col, const int32_t rw[3], const int32_t cw[3]) {
    row[n] = top;
    column[n] = left;
    at[n] = col;
    for (int k = 0; k < 3; ++k) {
      rowWeight[k][n] = rw[k];
      columnWeight[k][n] = cw[k];
    }
    ++n;
  }
};

// floor(n / d) = (n × m[d]) >> 31 with m[d] = ceil(2^31 / d), for the
// totals of a box of at most three rows and three columns (d ≤ 47 × 47) and
// n ≤ 255 × d: m × d = 2^31 + e with e < d, and n × e < 255 × d² < 2^31, so
// the error n × e / (d × 2^31) stays below 1 / d and never reaches the next
// integer.
constexpr int32_t kLargestBoxTotal = 47 * 47;
struct BoxReciprocals {
  uint32_t m[kLargestBoxTotal + 1];
};
constexpr BoxReciprocals makeBoxReciprocals() {
  BoxReciprocals r{};
  for (int32_t d = 1; d <= kLargestBoxTotal; ++d) {
    r.m[d] = static_cast<uint32_t>(((uint64_t{1} << 31) + static_cast<uint64_t>(d) - 1) / static_cast<uint64_t>(d));
  }
  return r;
}
inline constexpr BoxReciprocals kBoxReciprocals = makeBoxReciprocals();

// The row weights 0 to 16, each in every 16-bit lane.
struct BoxWeightVectors {
  alignas(16) int16_t lanes[17][8];
};
constexpr BoxWeightVectors makeBoxWeightVectors() {
  BoxWeightVectors v{};
  for (int16_t w = 0; w <= 16; ++w) {
    for (int k = 0; k < 8; ++k) v.lanes[w][k] = w;
  }
  return v;
}
inline constexpr BoxWeightVectors kBoxWeightVectors = makeBoxWeightVectors();

// Averages and writes the queued boxes two at a time into the result row
// `out` and returns how many it did (an even number; the SSE2 loop does the
// last one). Px is Px32, Px24 or Px16; AVX2 only, through the dispatcher.
template <class Px>
int32_t averagePairsAvx2(const BoxQueue &q, const uint8_t *pixels, intptr_t rowBytes, uint8_t *out);

}  // namespace kvt::geometry
