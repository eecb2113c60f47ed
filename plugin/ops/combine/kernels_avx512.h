// The combine family's AVX-512 point operation (pointwise_avx512.cpp): the
// colour composite of 16-bit pixels, cached and streamed. The same contract
// as its AVX2 and SSE2 twins (kernels_avx2.h, kernels_sse2.h); reached only
// through rows that need Isa::kAvx512.
#pragma once

#include <cstdint>

#include "ops/combine/kernels_sse2.h"

namespace kvt::combine::avx512 {

void tintFields16(const uint8_t *s, uint8_t *d, int32_t n, const sse2::TintWeights &t);
void tintFields16Streamed(const uint8_t *s, uint8_t *d, int32_t n, const sse2::TintWeights &t);

}  // namespace kvt::combine::avx512
