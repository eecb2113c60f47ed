// The sums of channel distances over 32-bit pixels eight at a time: the
// AVX2 form of ByteSums<Px32> (channel_sums.h). Everything defined in this
// file is compiled for AVX2, and it is only called where the load-time
// check found it.
#include <immintrin.h>

#include <cstdint>
#include <cstdlib>

#include "ops/colour/channel_sums.h"

#include "pixels/avx2_region_begin.h"

namespace kvt::colour::sums {

void distances32Avx2(const PixelBuffer &b, const Selection &sel, Colour centre, ChannelTotals *out) {
  const uint8_t c[3] = {static_cast<uint8_t>(blueOf(centre)), static_cast<uint8_t>(greenOf(centre)),
                        static_cast<uint8_t>(redOf(centre))};
  const __m256i level = _mm256_set1_epi32(static_cast<int32_t>(centre & 0x00FFFFFFu));
  __m256i pick[3], levels[3], acc[3];
  for (int32_t ch = 0; ch < 3; ++ch) {
    pick[ch] = _mm256_set1_epi32(0xFF << (8 * ch));
    levels[ch] = _mm256_and_si256(level, pick[ch]);
    acc[ch] = _mm256_setzero_si256();
  }
  int64_t tail[3] = {0, 0, 0};
  const int32_t n = sel.right - sel.left + 1;
  for (int32_t y = sel.top; y <= sel.bottom; ++y) {
    const uint8_t *p = b.at(sel.left, y);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8, p += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
      for (int32_t ch = 0; ch < 3; ++ch) {
        acc[ch] = _mm256_add_epi64(acc[ch], _mm256_sad_epu8(_mm256_and_si256(v, pick[ch]), levels[ch]));
      }
    }
    for (; i < n; ++i, p += 4) {
      for (int32_t ch = 0; ch < 3; ++ch) tail[ch] += std::abs(int32_t{p[ch]} - int32_t{c[ch]});
    }
  }
  int64_t total[3];
  for (int32_t ch = 0; ch < 3; ++ch) {
    alignas(32) int64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), acc[ch]);
    total[ch] = lanes[0] + lanes[1] + lanes[2] + lanes[3] + tail[ch];
  }
  out->blue += total[0];
  out->green += total[1];
  out->red += total[2];
}

}  // namespace kvt::colour::sums

#include "pixels/avx2_region_end.h"
