// The sums of channel distances of 32 and 24-bit pixels with AVX-512
// (channel_sums.h). For 32-bit pixels one byte permute sorts a 64-byte line
// of sixteen pixels by channel (sixteen blue bytes, sixteen green, sixteen
// red, sixteen top bytes), and one sum of absolute differences against the centre's channels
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

// 24-bit pixels as AVX2 sums them (channel_sums_avx2.cpp): 96-byte blocks
// of 32 pixels, each channel's 32 bytes taken from the block's three
// vectors by two byte blends and summed by one sum of absolute differences
// against that channel. Here the two blends' byte choices are mask
// registers rather than vectors, which leaves the 32-bit build's eight
// vector registers to the three source vectors, the three channel levels
// and the sums; with the masks in vectors it reloaded the source vectors
// at each blend. At 2048², in a loop doing only this, the 32-bit build took
// 0.172–0.175 ms against 0.187–0.189 with vector masks (natively 0.146–0.152
// against 0.145–0.150).
void distances24Avx512(const PixelBuffer &b, const Selection &sel, Colour centre, ChannelTotals *out) {
  const uint8_t c[3] = {static_cast<uint8_t>(blueOf(centre)), static_cast<uint8_t>(greenOf(centre)),
                        static_cast<uint8_t>(redOf(centre))};
  __mmask32 second = 0, third = 0;  // the bytes j with j % 3 = 1, and with j % 3 = 2
  for (int32_t j = 0; j < 32; ++j) {
    if (j % 3 == 1) second |= __mmask32{1} << j;
    if (j % 3 == 2) third |= __mmask32{1} << j;
  }
  const __m256i lb = _mm256_set1_epi8(static_cast<char>(c[0])), lg = _mm256_set1_epi8(static_cast<char>(c[1])),
                lr = _mm256_set1_epi8(static_cast<char>(c[2]));
  __m256i ab = _mm256_setzero_si256(), ag = _mm256_setzero_si256(), ar = _mm256_setzero_si256();
  // Channel by byte j % 3 = 0, 1, 2: blue from vectors 0, 1, 2; green from
  // 2, 0, 1; red from 1, 2, 0.
  auto pick = [&](__m256i first, __m256i next, __m256i last) {
    return _mm256_mask_blend_epi8(third, _mm256_mask_blend_epi8(second, first, next), last);
  };
  int64_t tail[3] = {0, 0, 0};
  const int32_t n = sel.right - sel.left + 1;
  for (int32_t y = sel.top; y <= sel.bottom; ++y) {
    const uint8_t *p = b.at(sel.left, y);
    int32_t i = 0;
    for (; i + 32 <= n; i += 32, p += 96) {
      const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
      const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
      const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 64));
      ab = _mm256_add_epi64(ab, _mm256_sad_epu8(pick(v0, v1, v2), lb));
      ag = _mm256_add_epi64(ag, _mm256_sad_epu8(pick(v2, v0, v1), lg));
      ar = _mm256_add_epi64(ar, _mm256_sad_epu8(pick(v1, v2, v0), lr));
    }
    addTail<3>(p, n - i, c, tail);
  }
  alignas(32) int64_t lanes[3][4];
  _mm256_store_si256(reinterpret_cast<__m256i *>(lanes[0]), ab);
  _mm256_store_si256(reinterpret_cast<__m256i *>(lanes[1]), ag);
  _mm256_store_si256(reinterpret_cast<__m256i *>(lanes[2]), ar);
  out->blue += lanes[0][0] + lanes[0][1] + lanes[0][2] + lanes[0][3] + tail[0];
  out->green += lanes[1][0] + lanes[1][1] + lanes[1][2] + lanes[1][3] + tail[1];
  out->red += lanes[2][0] + lanes[2][1] + lanes[2][2] + lanes[2][3] + tail[2];
}

}  // namespace kvt::colour::sums

#include "pixels/avx512_region_end.h"
