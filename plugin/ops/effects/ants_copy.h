// The copy under the crawling ants, row by row: stored bytes as they are
// (32 and 24 bits) or 16-bit pixels with bit 15 cleared, as the codec
// writes them back. For a large call (see pixels/simd/stores.h) the rows
// are streamed past the cache, which spares reading the result's lines
// before they are overwritten: for such pictures a good part of a copy's cost.
// The trim streams its large rows with the AVX2 form too.
#pragma once

#include <cstdint>

namespace kvt::effects::ants {

// bytes stored bytes, streamed (SSE2 and AVX2), and through the cache
// (AVX2: as fast as the C library's memcpy natively, and in the DLL free of
// the host system's).
void copyBytesStreamedSse2(const uint8_t *in, uint8_t *out, int32_t bytes);
void copyBytesStreamedAvx2(const uint8_t *in, uint8_t *out, int32_t bytes);
void copyBytesAvx2(const uint8_t *in, uint8_t *out, int32_t bytes);

// n 16-bit pixels with bit 15 cleared, through the cache and streamed.
void copyFields16Avx2(const uint8_t *in, uint8_t *out, int32_t n);
void copyFields16StreamedSse2(const uint8_t *in, uint8_t *out, int32_t n);
void copyFields16StreamedAvx2(const uint8_t *in, uint8_t *out, int32_t n);

}  // namespace kvt::effects::ants
