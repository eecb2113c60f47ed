// The row kernels of the flips (and the trim's copies): a row of stored
// pixels copied or reversed into a result row, through the caches or, for
// results too large to stay in them, with streaming stores that skip
// reading each line they fill.
// The SSE2 forms are in transforms.cpp, the AVX2 reversals in
// flip_rows_avx2.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvt::geometry {

// Which results are written with streaming stores: pixels/simd/stores.h.

// Whether large results copy whole pixels with streamed vector stores
// rather than memcpy. glibc's memcpy (a string copy that already skips
// reading the lines it fills) measured faster than streamed stores; the
// Windows C library's, under Wine, slower.
#if defined(_WIN32)
constexpr bool kStreamedWholePixels = true;
#else
constexpr bool kStreamedWholePixels = false;
#endif

// `bytes` bytes from s to d, the stores streamed (the caller fences once
// the result is written).
void copyBytesStreamed(const uint8_t *s, uint8_t *d, size_t bytes);

// n 16-bit pixels from s to d without bit 15, the stores streamed (the
// caller fences once the result is written).
void copyWordsStreamed(const uint8_t *s, uint8_t *d, int32_t n);

// d[i] = the pixel of kBytes (1, 2, 3 or 4) n − 1 − i of the row that ends
// at `last` (its last pixel), for i in 0..n-1, as the codec copies it (16-bit
// words without bit 15); with kStream its stores are streamed (the caller
// fences once the result is written). For processors with AVX2 alone.
template <int kBytes, bool kStream>
void reverseRowAvx2(const uint8_t *last, uint8_t *d, int32_t n);

}  // namespace kvt::geometry
