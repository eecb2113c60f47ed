// The sums of channel distances in AVX2 (channel_sums.h): each channel's
// bytes gathered into vectors of their own first, so that one sum of
// absolute differences against the centre's channel takes all of them.
// Everything defined in this file is compiled for AVX2, and it is only
// called where the load-time check found it.
#include <immintrin.h>

#include <cstdint>
#include <cstdlib>

#include "ops/colour/channel_sums.h"

#include "pixels/avx2_region_begin.h"

namespace kvt::colour::sums {

namespace {

inline __m256i broadcast(__m128i v) { return _mm256_broadcastsi128_si256(v); }
inline __m256i load(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }

inline int64_t lanesOf256(__m256i v) {
  alignas(32) int64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), v);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// The sum of lanes 0 and 2 (the first eight bytes of each 16-byte half of a
// sum of absolute differences) and of lanes 1 and 3.
inline void halvesOf256(__m256i v, int64_t *first, int64_t *second) {
  alignas(32) int64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), v);
  *first += lanes[0] + lanes[2];
  *second += lanes[1] + lanes[3];
}

}  // namespace

void distances32Avx2(const PixelBuffer &b, const Selection &sel, Colour centre, ChannelTotals *out) {
  // Sixteen pixels a step. Each 16-byte half of the two vectors is sorted
  // by channel (four blue bytes, four green, four red, four top), and the
  // halves are interleaved by 32-bit groups, so that one vector has eight
  // blue bytes then eight green ones and the other eight red then eight
  // top bytes: one sum of absolute differences each against the centre's
  // channels gives blue and green, and red (the top bytes' sum is dropped).
  // Few enough vectors for the eight registers of 32-bit x86.
  const uint8_t c[3] = {static_cast<uint8_t>(blueOf(centre)), static_cast<uint8_t>(greenOf(centre)),
                        static_cast<uint8_t>(redOf(centre))};
  const __m256i byChannel = broadcast(_mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
  const __m256i blueGreen = broadcast(_mm_unpacklo_epi64(_mm_set1_epi8(static_cast<char>(c[0])),
                                                         _mm_set1_epi8(static_cast<char>(c[1]))));
  const __m256i redTop = broadcast(_mm_unpacklo_epi64(_mm_set1_epi8(static_cast<char>(c[2])), _mm_setzero_si128()));
  __m256i accBlueGreen = _mm256_setzero_si256(), accRedTop = _mm256_setzero_si256();
  int64_t tail[3] = {0, 0, 0};
  const int32_t n = sel.right - sel.left + 1;
  for (int32_t y = sel.top; y <= sel.bottom; ++y) {
    const uint8_t *p = b.at(sel.left, y);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16, p += 64) {
      const __m256i u = _mm256_shuffle_epi8(load(p), byChannel);
      const __m256i v = _mm256_shuffle_epi8(load(p + 32), byChannel);
      accBlueGreen = _mm256_add_epi64(accBlueGreen, _mm256_sad_epu8(_mm256_unpacklo_epi32(u, v), blueGreen));
      accRedTop = _mm256_add_epi64(accRedTop, _mm256_sad_epu8(_mm256_unpackhi_epi32(u, v), redTop));
    }
    addTail<4>(p, n - i, c, tail);
  }
  int64_t blue = tail[0], green = tail[1], red = tail[2], top = 0;
  halvesOf256(accBlueGreen, &blue, &green);
  halvesOf256(accRedTop, &red, &top);
  out->blue += blue;
  out->green += green;
  out->red += red;
}

void distances24Avx2(const PixelBuffer &b, const Selection &sel, Colour centre, ChannelTotals *out) {
  // 96-byte blocks, 32 pixels: byte j of vector k is channel (32k + j) % 3,
  // that is (2k + j) % 3 (blue, green, red). Each channel takes, at every
  // byte j, the one vector whose byte j is that channel: two blends by the
  // bytes with j % 3 = 1 and j % 3 = 2 make a vector of 32 bytes of one
  // channel, summed by one sum of absolute differences against it.
  const uint8_t c[3] = {static_cast<uint8_t>(blueOf(centre)), static_cast<uint8_t>(greenOf(centre)),
                        static_cast<uint8_t>(redOf(centre))};
  alignas(32) uint8_t m1[32], m2[32];
  for (int32_t j = 0; j < 32; ++j) {
    m1[j] = j % 3 == 1 ? 0xFF : 0;
    m2[j] = j % 3 == 2 ? 0xFF : 0;
  }
  const __m256i second = _mm256_load_si256(reinterpret_cast<const __m256i *>(m1));
  const __m256i third = _mm256_load_si256(reinterpret_cast<const __m256i *>(m2));
  const __m256i lb = _mm256_set1_epi8(static_cast<char>(c[0])), lg = _mm256_set1_epi8(static_cast<char>(c[1])),
                lr = _mm256_set1_epi8(static_cast<char>(c[2]));
  __m256i ab = _mm256_setzero_si256(), ag = _mm256_setzero_si256(), ar = _mm256_setzero_si256();
  int64_t tail[3] = {0, 0, 0};
  const int32_t n = sel.right - sel.left + 1;
  for (int32_t y = sel.top; y <= sel.bottom; ++y) {
    const uint8_t *p = b.at(sel.left, y);
    int32_t i = 0;
    for (; i + 32 <= n; i += 32, p += 96) {
      const __m256i v0 = load(p), v1 = load(p + 32), v2 = load(p + 64);
      // j % 3 = 0, 1, 2 take: blue from vectors 0, 1, 2; green from 2, 0, 1;
      // red from 1, 2, 0.
      const __m256i blue = _mm256_blendv_epi8(_mm256_blendv_epi8(v0, v1, second), v2, third);
      ab = _mm256_add_epi64(ab, _mm256_sad_epu8(blue, lb));
      const __m256i green = _mm256_blendv_epi8(_mm256_blendv_epi8(v2, v0, second), v1, third);
      ag = _mm256_add_epi64(ag, _mm256_sad_epu8(green, lg));
      const __m256i red = _mm256_blendv_epi8(_mm256_blendv_epi8(v1, v2, second), v0, third);
      ar = _mm256_add_epi64(ar, _mm256_sad_epu8(red, lr));
    }
    addTail<3>(p, n - i, c, tail);
  }
  out->blue += lanesOf256(ab) + tail[0];
  out->green += lanesOf256(ag) + tail[1];
  out->red += lanesOf256(ar) + tail[2];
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
