// The per-call channel tables of channel_map.h applied with AVX-512 byte and
// word permutes (behind the load-time check for Isa::kAvx512): a 256-entry
// byte table is four 64-byte vectors, looked up by two 128-entry permutes
// (vpermi2b, which read the low 7 bits of each index) and a select on the
// index's top bit; a row of 32-bit pixels looks its three channels up in
// their own tables and keeps each byte from its channel's lookup, a row of
// 24-bit pixels the same with the channel pattern of 3 bytes, which repeats
// every 192 bytes (three vectors); a 16-bit pixel's 5-bit fields index
// 32-entry tables of pre-shifted words by word permutes, which read the low 5
// bits of each index. The results are the tables' own entries, so the bytes
// are the table loop's; the tail of a row goes through the same steps by
// masked loads and stores.
#pragma once

#include <cstdint>

namespace kvt::colour {

// A channel's 256 results, blue, green and red (the fourth byte of a 32-bit
// result is 0).
struct ChannelBytes {
  const uint8_t *blue, *green, *red;
};

// Each 5-bit field's 32 results, already shifted into place in the word.
struct FieldWords {
  const uint16_t *blue, *green, *red;
};

// A whole run of n pixels from s rewritten to d (s may equal d).
void channelRun32Avx512(const ChannelBytes &t, const uint8_t *s, uint8_t *d, int32_t n);
void channelRun24Avx512(const ChannelBytes &t, const uint8_t *s, uint8_t *d, int32_t n);
void fieldRun16Avx512(const FieldWords &t, const uint8_t *s, uint8_t *d, int32_t n);

}  // namespace kvt::colour
