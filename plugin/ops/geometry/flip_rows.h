// The row kernels of the flips: a row of stored pixels copied or reversed
// into a result row, through the caches or, for results too large to stay
// in them, with streaming stores that skip reading each line they fill.
// The SSE2 forms are in transforms.cpp, the AVX2 ones (24-bit pixels moved
// with byte shuffles) in flip_rows_avx2.cpp.
#pragma once

#include <cstdint>

namespace kvt::geometry {

// Results of at least this many bytes are written with streaming stores.
// Tests lower it so that small pictures take the streaming forms too.
extern int64_t g_streamedFlipBytes;

// d[i] = the 24-bit pixel n − 1 − i of the row that ends at `last` (its
// last pixel), for i in 0..n-1; the second form streams its stores (the
// caller fences once the result is written).
void reverseRow24Avx2(const uint8_t *last, uint8_t *d, int32_t n);
void reverseRow24Avx2Streamed(const uint8_t *last, uint8_t *d, int32_t n);

}  // namespace kvt::geometry
