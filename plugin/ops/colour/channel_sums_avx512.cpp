// The sums of channel distances of 32-bit pixels with AVX-512
// (channel_sums.h). One byte permute sorts a 64-byte line of sixteen pixels
// by channel (sixteen blue bytes, sixteen green, sixteen red, sixteen top
// bytes), and one sum of absolute differences against the centre's channels
// in the same order gives two partial sums of each channel (the top bytes'
// are dropped). Rows are read from the first 64-byte boundary on (the
// pixels before it one by one), so that no load straddles two cache lines.
// A loop doing only this over a 4096² picture took 1.5 ms against 1.9 for
// AVX2's two 32-byte loads and shuffles per line; in GetAverageRGB at 4096²
// the gain was 5–10%, the row then bound by reading memory. Everything in
// this file is compiled for AVX-512, and it is only called where the
// load-time check found it.
#include <immintrin.h>

#include <cstdint>
#include <cstdlib>

#include "ops/colour/channel_sums.h"
#include "pixels/simd/stores.h"

#include "pixels/avx512_region_begin.h"

namespace kvt::colour::sums {

void distances32Avx512(const PixelBuffer &b, const Selection &sel, Colour centre, ChannelTotals *out) {
  const uint8_t c[3] = {static_cast<uint8_t>(blueOf(centre)), static_cast<uint8_t>(greenOf(centre)),
                        static_cast<uint8_t>(redOf(centre))};
  alignas(64) uint8_t order[64], levels[64];
  for (int32_t q = 0; q < 64; ++q) {
    order[q] = static_cast<uint8_t>(4 * (q % 16) + q / 16);  // byte q: channel q / 16 of pixel q % 16
    levels[q] = q < 48 ? c[q / 16] : 0;
  }
  const __m512i byChannel = _mm512_load_si512(order), level = _mm512_load_si512(levels);
  // Two sums, so that the adds of successive lines do not wait on each other.
  __m512i acc0 = _mm512_setzero_si512(), acc1 = _mm512_setzero_si512();
  int64_t tail[3] = {0, 0, 0};
  auto one = [&](const uint8_t *p) {
    for (int32_t ch = 0; ch < 3; ++ch) tail[ch] += std::abs(int32_t{p[ch]} - int32_t{c[ch]});
  };
  const int32_t n = sel.right - sel.left + 1;
  for (int32_t y = sel.top; y <= sel.bottom; ++y) {
    const uint8_t *p = b.at(sel.left, y);
    const int32_t head = simd::headUnits(p, 4, n, 64);
    int32_t i = 0;
    for (; i < head; ++i, p += 4) one(p);
    for (; i + 32 <= n; i += 32, p += 128) {
      acc0 = _mm512_add_epi64(acc0, _mm512_sad_epu8(_mm512_permutexvar_epi8(byChannel, _mm512_loadu_si512(p)), level));
      acc1 = _mm512_add_epi64(acc1,
                              _mm512_sad_epu8(_mm512_permutexvar_epi8(byChannel, _mm512_loadu_si512(p + 64)), level));
    }
    if (i + 16 <= n) {
      acc0 = _mm512_add_epi64(acc0, _mm512_sad_epu8(_mm512_permutexvar_epi8(byChannel, _mm512_loadu_si512(p)), level));
      i += 16;
      p += 64;
    }
    for (; i < n; ++i, p += 4) one(p);
  }
  alignas(64) int64_t lanes[8];
  _mm512_store_si512(lanes, _mm512_add_epi64(acc0, acc1));
  out->blue += lanes[0] + lanes[1] + tail[0];
  out->green += lanes[2] + lanes[3] + tail[1];
  out->red += lanes[4] + lanes[5] + tail[2];
}

}  // namespace kvt::colour::sums

#include "pixels/avx512_region_end.h"
