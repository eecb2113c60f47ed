// The row kernels of the flips: a row of stored pixels copied or reversed
// into a result row, through the caches or, for results too large to stay
// in them, with streaming stores that skip reading each line they fill.
// The SSE2 forms are in transforms.cpp, the AVX2 reversals in
// flip_rows_avx2.cpp.
#pragma once

#include <cstdint>

namespace kvt::geometry {

// Results of at least this many bytes are written with streaming stores.
// Tests lower it so that small pictures take the streaming forms too.
extern int64_t g_streamedFlipBytes;

// d[i] = the pixel of kBytes (1, 2, 3 or 4) n − 1 − i of the row that ends
// at `last` (its last pixel), for i in 0..n-1, as the codec copies it (16-bit
// words without bit 15); with kStream its stores are streamed (the caller
// fences once the result is written). For processors with AVX2 alone.
template <int kBytes, bool kStream>
void reverseRowAvx2(const uint8_t *last, uint8_t *d, int32_t n);

}  // namespace kvt::geometry
