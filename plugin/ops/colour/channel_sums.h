// The sums behind the mean colour of a selection and its mean distance from
// a centre colour: for each channel, the sum over the selected pixels of
// |c − centre channel| (with a centre of 0 the plain sum of the channel).
//
// The SSE2 kernels take the distances byte by byte with the sum of absolute
// differences (16-bit pixels: their channels moved into the low byte of a
// word first), with each channel's bytes picked out by a mask and the other
// bytes 0 on both sides, so they add nothing. The last pixels of a run that
// do not fill a vector are summed one by one.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstdlib>

#include "pixels/access.h"
#include "pixels/codec.h"
#include "pixels/dispatch.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"
#include "pixels/selection.h"
#include "pixels/simd/runs.h"

namespace kvt::colour {

struct ChannelTotals {
  int64_t red = 0, green = 0, blue = 0;
};

namespace sums {

// The general path: every selected colour read through the codec.
struct Distances {
  int32_t cr, cg, cb;
  ChannelTotals *t;
  void operator()(Colour c) {
    t->red += std::abs(redOf(c) - cr);
    t->green += std::abs(greenOf(c) - cg);
    t->blue += std::abs(blueOf(c) - cb);
  }
};

inline void general(const PixelBuffer &b, const Selection &sel, Colour centre, ChannelTotals *out) {
  Distances d{redOf(centre), greenOf(centre), blueOf(centre), out};
  loops::VisitSelection<Distances>::run<CodecPixels>(b, sel, d);
}

// The pixels of a row after its last whole vector block, one by one: pixels
// kStride bytes apart, their first three bytes blue, green, red, as c and
// tail are ordered.
template <int32_t kStride>
inline void addTail(const uint8_t *p, int32_t count, const uint8_t c[3], int64_t tail[3]) {
  for (; count > 0; --count, p += kStride) {
    for (int32_t ch = 0; ch < 3; ++ch) tail[ch] += std::abs(int32_t{p[ch]} - int32_t{c[ch]});
  }
}

inline int64_t lanesOf(__m128i v) {
  alignas(16) int64_t l[2];
  _mm_store_si128(reinterpret_cast<__m128i *>(l), v);
  return l[0] + l[1];
}

// Bytes of a pixel row in memory order are blue, green, red (, top byte).
template <class Px>
struct ByteSums {
  static constexpr int32_t kPeriod = Px::kBytes;                     // 4 or 3
  static constexpr int32_t kVectors = Px::kBytes == 4 ? 1 : 3;       // per block
  static constexpr int32_t kPixels = 16 * kVectors / Px::kBytes;     // per block

  static void run(const PixelBuffer &b, const Selection &sel, Colour centre, ChannelTotals *out) {
    const uint8_t c[4] = {static_cast<uint8_t>(blueOf(centre)), static_cast<uint8_t>(greenOf(centre)),
                          static_cast<uint8_t>(redOf(centre)), 0};
    __m128i pick[3][3], level[3][3];  // [vector][channel: blue, green, red]
    for (int32_t k = 0; k < kVectors; ++k) {
      for (int32_t ch = 0; ch < 3; ++ch) {
        uint8_t m[4] = {0, 0, 0, 0};
        m[ch] = 0xFF;
        pick[k][ch] = simd::channelPattern(m, kPeriod, (16 * k) % kPeriod);
        level[k][ch] = _mm_and_si128(simd::channelPattern(c, kPeriod, (16 * k) % kPeriod), pick[k][ch]);
      }
    }
    __m128i acc[3] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    int64_t tail[3] = {0, 0, 0};
    const int32_t n = sel.right - sel.left + 1;
    for (int32_t y = sel.top; y <= sel.bottom; ++y) {
      const uint8_t *p = b.at(sel.left, y);
      int32_t i = 0;
      for (; i + kPixels <= n; i += kPixels, p += 16 * kVectors) {
        for (int32_t k = 0; k < kVectors; ++k) {
          const __m128i v = simd::load(p + 16 * k);
          for (int32_t ch = 0; ch < 3; ++ch) {
            acc[ch] = _mm_add_epi64(acc[ch], _mm_sad_epu8(_mm_and_si128(v, pick[k][ch]), level[k][ch]));
          }
        }
      }
      addTail<Px::kBytes>(p, n - i, c, tail);
    }
    out->blue += lanesOf(acc[0]) + tail[0];
    out->green += lanesOf(acc[1]) + tail[1];
    out->red += lanesOf(acc[2]) + tail[2];
  }
};

// 16-bit pixels: each channel as the codec reads it (its five bits << 3) in
// the low byte of a word, the centre's channel in the low byte of each word
// on the other side, so that the sum of absolute differences of the bytes
// is the sum of the distances (the high bytes are 0 on both sides).
struct WordSums {
  static void run(const PixelBuffer &b, const Selection &sel, Colour centre, ChannelTotals *out) {
    const __m128i top5 = _mm_set1_epi16(0xF8);
    const __m128i cr = _mm_set1_epi16(static_cast<int16_t>(redOf(centre)));
    const __m128i cg = _mm_set1_epi16(static_cast<int16_t>(greenOf(centre)));
    const __m128i cb = _mm_set1_epi16(static_cast<int16_t>(blueOf(centre)));
    const __m128i zero = _mm_setzero_si128();
    __m128i ar = zero, ag = zero, ab = zero;
    ChannelTotals tail;
    Distances one{redOf(centre), greenOf(centre), blueOf(centre), &tail};
    const int32_t n = sel.right - sel.left + 1;
    for (int32_t y = sel.top; y <= sel.bottom; ++y) {
      const uint8_t *p = b.at(sel.left, y);
      int32_t i = 0;
      for (; i + 8 <= n; i += 8, p += 16) {
        const __m128i v = simd::load(p);
        const __m128i r = _mm_and_si128(_mm_srli_epi16(v, 7), top5);
        const __m128i g = _mm_and_si128(_mm_srli_epi16(v, 2), top5);
        const __m128i bl = _mm_and_si128(_mm_slli_epi16(v, 3), top5);
        ar = _mm_add_epi64(ar, _mm_sad_epu8(r, cr));
        ag = _mm_add_epi64(ag, _mm_sad_epu8(g, cg));
        ab = _mm_add_epi64(ab, _mm_sad_epu8(bl, cb));
      }
      for (; i < n; ++i, p += 2) one(Px16::read(p));
    }
    out->red += lanesOf(ar) + tail.red;
    out->green += lanesOf(ag) + tail.green;
    out->blue += lanesOf(ab) + tail.blue;
  }
};

// 32-bit pixels sixteen to a 64-byte line, sorted by channel with one byte
// permute (channel_sums_avx512.cpp); only where the processor has AVX-512.
void distances32Avx512(const PixelBuffer &b, const Selection &sel, Colour centre, ChannelTotals *out);
// ByteSums<Px24> thirty-two pixels at a time with the channels' byte choices
// in mask registers (channel_sums_avx512.cpp); only where the processor has AVX-512.
void distances24Avx512(const PixelBuffer &b, const Selection &sel, Colour centre, ChannelTotals *out);
// ByteSums<Px32> sixteen pixels at a time (channel_sums_avx2.cpp); only
// where the processor has AVX2.
void distances32Avx2(const PixelBuffer &b, const Selection &sel, Colour centre, ChannelTotals *out);
// ByteSums<Px24> thirty-two pixels and WordSums sixteen at a time, the same way.
void distances24Avx2(const PixelBuffer &b, const Selection &sel, Colour centre, ChannelTotals *out);
void distances16Avx2(const PixelBuffer &b, const Selection &sel, Colour centre, ChannelTotals *out);

using Fn = void (*)(const PixelBuffer &, const Selection &, Colour, ChannelTotals *);
constexpr FastPathTable<Fn, 1, 8> kKernels{{
    {{FormatKey::kRgb32}, &distances32Avx512, Isa::kAvx512},
    {{FormatKey::kRgb24}, &distances24Avx512, Isa::kAvx512},
    {{FormatKey::kRgb32}, &distances32Avx2, Isa::kAvx2},
    {{FormatKey::kRgb24}, &distances24Avx2, Isa::kAvx2},
    {{FormatKey::kRgb16}, &distances16Avx2, Isa::kAvx2},
    {{FormatKey::kRgb32}, &ByteSums<Px32>::run, Isa::kSse2},
    {{FormatKey::kRgb24}, &ByteSums<Px24>::run, Isa::kSse2},
    {{FormatKey::kRgb16}, &WordSums::run, Isa::kSse2},
}};

}  // namespace sums

// For each channel, the sum over the selected pixels of buf of the distance
// of the channel from centre's.
inline ChannelTotals channelDistances(const PixelBuffer &buf, const Selection &sel, Colour centre) {
  ChannelTotals t;
  choosePath(&sums::general, formatKeys(buf), sums::kKernels)(buf, sel, centre, &t);
  return t;
}

}  // namespace kvt::colour
