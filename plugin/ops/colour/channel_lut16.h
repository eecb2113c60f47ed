// 16-bit pixels through the three 32-entry channel tables of channel_map.h
// with byte shuffles (AVX2 behind the load-time check): each 5-bit field of
// thirty-two pixels is gathered into the bytes of one vector, looked up by
// two 16-entry shuffles (the lower and upper half of the table) chosen by the
// field's bit 4, and the three results put back in place. The fields'
// results are 5-bit values, so bit 15 of every written pixel is clear, as the
// codec writes it.
#pragma once

#include <cstdint>

namespace kvt::colour {

// The 32 results of each channel (red, green, blue), as 5-bit values (red's
// shifted left by 2, the place its byte takes in the word), each 16-entry
// half repeated in both 128-bit lanes for the shuffles.
struct FieldShuffles {
  alignas(32) uint8_t low[3][32];
  alignas(32) uint8_t high[3][32];

  // results[ch][i] is channel ch's 5-bit result for the 5-bit value i.
  explicit FieldShuffles(const uint8_t (&results)[3][32]) {
    for (int32_t ch = 0; ch < 3; ++ch) {
      const int32_t shift = ch == 0 ? 2 : 0;
      for (int32_t i = 0; i < 32; ++i) {
        low[ch][i] = static_cast<uint8_t>(results[ch][i % 16] << shift);
        high[ch][i] = static_cast<uint8_t>(results[ch][16 + i % 16] << shift);
      }
    }
  }
};

// The first pixels of a run of n 16-bit pixels from s rewritten to d, in
// whole blocks of 32; returns how many were done (the rest are the caller's).
// s may equal d.
int32_t fieldShuffleRunAvx2(const FieldShuffles &t, const uint8_t *s, uint8_t *d, int32_t n);

}  // namespace kvt::colour
