// Compare's AVX-512 kernels (compare_avx512.cpp): whether red, green and
// blue agree at n stored pixels, 64 bytes a load; the contracts of their
// AVX2 twins in kernels_avx2.h. Compiled for AVX-512 alone and entered
// through rows that need Isa::kAvx512.
#pragma once

#include <cstdint>

namespace kvt::combine::avx512 {

bool sameRgbWords32(const uint8_t *a, const uint8_t *b, int32_t n);
bool sameBytes(const uint8_t *a, const uint8_t *b, int32_t bytes);
bool sameRgbFields16(const uint8_t *a, const uint8_t *b, int32_t n);

}  // namespace kvt::combine::avx512
