// The copy under the crawling ants, row by row: stored bytes as they are
// (32 and 24 bits) or 16-bit pixels with bit 15 cleared, as the codec
// writes them back. For a result larger than the cache the rows are
// streamed past it, which spares reading the result's lines before they
// are overwritten: for such pictures that is most of a copy's cost.
#pragma once

#include <cstdint>

namespace kvt::effects::ants {

// Results of more bytes than this are streamed.
constexpr int64_t kStreamFrom = int64_t{4} << 20;

// bytes stored bytes, streamed (SSE2 and AVX2).
void copyBytesStreamedSse2(const uint8_t *in, uint8_t *out, int32_t bytes);
void copyBytesStreamedAvx2(const uint8_t *in, uint8_t *out, int32_t bytes);

// n 16-bit pixels with bit 15 cleared, through the cache and streamed.
void copyFields16Avx2(const uint8_t *in, uint8_t *out, int32_t n);
void copyFields16StreamedSse2(const uint8_t *in, uint8_t *out, int32_t n);
void copyFields16StreamedAvx2(const uint8_t *in, uint8_t *out, int32_t n);

}  // namespace kvt::effects::ants
