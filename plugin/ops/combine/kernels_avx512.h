// The combine family's AVX-512 kernels: the colour composite of 16-bit
// pixels, cached and streamed (pointwise_avx512.cpp), with the same contract
// as its AVX2 and SSE2 twins (kernels_avx2.h, kernels_sse2.h), and the
// weights of an 8-bit mask's bytes (mask_weights_avx512.cpp). Reached only
// through rows that need Isa::kAvx512.
#pragma once

#include <cstdint>

#include "ops/combine/kernels_sse2.h"

namespace kvt::combine::avx512 {

// t.fieldAnswers must be filled (TintWeights::answerFields).
void tintFields16(const uint8_t *s, uint8_t *d, int32_t n, const sse2::TintWeights &t);
void tintFields16Streamed(const uint8_t *s, uint8_t *d, int32_t n, const sse2::TintWeights &t);

// out[i] = t.whole[bytes[i]] for i < n, from t.low and t.high.
void weighBytes(const uint8_t *bytes, int32_t n, const sse2::ByteWeights &t, uint16_t *out);

}  // namespace kvt::combine::avx512
