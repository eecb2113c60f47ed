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

namespace {

inline int64_t lanesOf256(__m256i v) {
  alignas(32) int64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), v);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

}  // namespace

void distances24Avx2(const PixelBuffer &b, const Selection &sel, Colour centre, ChannelTotals *out) {
  // 96-byte blocks, 32 pixels: in vector k, byte j is channel (32k + j) % 3
  // (blue, green, red).
  const uint8_t c[3] = {static_cast<uint8_t>(blueOf(centre)), static_cast<uint8_t>(greenOf(centre)),
                        static_cast<uint8_t>(redOf(centre))};
  __m256i pick[3][3], levels[3][3], acc[3];
  for (int32_t k = 0; k < 3; ++k) {
    for (int32_t ch = 0; ch < 3; ++ch) {
      alignas(32) uint8_t m[32], l[32];
      for (int32_t j = 0; j < 32; ++j) {
        const bool mine = (32 * k + j) % 3 == ch;
        m[j] = mine ? 0xFF : 0;
        l[j] = mine ? c[ch] : 0;
      }
      pick[k][ch] = _mm256_load_si256(reinterpret_cast<const __m256i *>(m));
      levels[k][ch] = _mm256_load_si256(reinterpret_cast<const __m256i *>(l));
    }
  }
  for (int32_t ch = 0; ch < 3; ++ch) acc[ch] = _mm256_setzero_si256();
  int64_t tail[3] = {0, 0, 0};
  const int32_t n = sel.right - sel.left + 1;
  for (int32_t y = sel.top; y <= sel.bottom; ++y) {
    const uint8_t *p = b.at(sel.left, y);
    int32_t i = 0;
    for (; i + 32 <= n; i += 32, p += 96) {
      for (int32_t k = 0; k < 3; ++k) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * k));
        for (int32_t ch = 0; ch < 3; ++ch) {
          acc[ch] = _mm256_add_epi64(acc[ch], _mm256_sad_epu8(_mm256_and_si256(v, pick[k][ch]), levels[k][ch]));
        }
      }
    }
    for (; i < n; ++i, p += 3) {
      for (int32_t ch = 0; ch < 3; ++ch) tail[ch] += std::abs(int32_t{p[ch]} - int32_t{c[ch]});
    }
  }
  out->blue += lanesOf256(acc[0]) + tail[0];
  out->green += lanesOf256(acc[1]) + tail[1];
  out->red += lanesOf256(acc[2]) + tail[2];
}

void distances16Avx2(const PixelBuffer &b, const Selection &sel, Colour centre, ChannelTotals *out) {
  // WordSums sixteen pixels at a time.
  const __m256i top5 = _mm256_set1_epi16(0xF8);
  const __m256i cr = _mm256_set1_epi16(static_cast<int16_t>(redOf(centre)));
  const __m256i cg = _mm256_set1_epi16(static_cast<int16_t>(greenOf(centre)));
  const __m256i cb = _mm256_set1_epi16(static_cast<int16_t>(blueOf(centre)));
  const __m256i zero = _mm256_setzero_si256();
  __m256i ar = zero, ag = zero, ab = zero;
  const int32_t tr = redOf(centre), tg = greenOf(centre), tb = blueOf(centre);
  int64_t tail[3] = {0, 0, 0};
  const int32_t n = sel.right - sel.left + 1;
  for (int32_t y = sel.top; y <= sel.bottom; ++y) {
    const uint8_t *p = b.at(sel.left, y);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16, p += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
      const __m256i r = _mm256_and_si256(_mm256_srli_epi16(v, 7), top5);
      const __m256i g = _mm256_and_si256(_mm256_srli_epi16(v, 2), top5);
      const __m256i bl = _mm256_and_si256(_mm256_slli_epi16(v, 3), top5);
      ar = _mm256_add_epi64(ar, _mm256_sad_epu8(r, cr));
      ag = _mm256_add_epi64(ag, _mm256_sad_epu8(g, cg));
      ab = _mm256_add_epi64(ab, _mm256_sad_epu8(bl, cb));
    }
    for (; i < n; ++i, p += 2) {
      const Colour px = Px16::read(p);
      tail[0] += std::abs(redOf(px) - tr);
      tail[1] += std::abs(greenOf(px) - tg);
      tail[2] += std::abs(blueOf(px) - tb);
    }
  }
  out->red += lanesOf256(ar) + tail[0];
  out->green += lanesOf256(ag) + tail[1];
  out->blue += lanesOf256(ab) + tail[2];
}

}  // namespace kvt::colour::sums

#include "pixels/avx2_region_end.h"
