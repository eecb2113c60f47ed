// The mask forms of the colour members, four pixels at a time in SSE2:
// each span of a row is read into colours and its weights into bytes, a
// member's Four turns four colours and their weights into four results, and
// the span is written back. Every value sits in a 32-bit lane; a blend
// a × w + s × (255 − w) is one 16-bit multiply-add of a and s paired
// (a | s << 16) with w and 255 − w paired, and its quotient by 255 is
// (x + 1 + (x >> 8)) >> 8, which equals x / 255 for 0 ≤ x < 65280 (every
// such x was checked); a dividend that may leave that range is clamped into
// it first, which changes no clamped result. The last pixels of a span are
// worked out in a vector padded with black and weight 0, and only the
// span's pixels are written.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "ops/colour/masked_kernels.h"
#include "pixels/access.h"
#include "pixels/codec.h"
#include "pixels/dispatch.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"

namespace kvt::colour::weighted {

inline __m128i channel(__m128i c, int shift) {
  return _mm_and_si128(_mm_srl_epi32(c, _mm_cvtsi32_si128(shift)), _mm_set1_epi32(0xFF));
}
inline __m128i red(__m128i c) { return channel(c, 16); }
inline __m128i green(__m128i c) { return channel(c, 8); }
inline __m128i blue(__m128i c) { return _mm_and_si128(c, _mm_set1_epi32(0xFF)); }
inline __m128i join(__m128i r, __m128i g, __m128i b) {
  return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r, 16), _mm_slli_epi32(g, 8)), b);
}
// lo and hi (each of size below 2^15, either sign) in the low and high
// halves of each lane.
inline __m128i pair(__m128i lo, __m128i hi) {
  return _mm_or_si128(_mm_and_si128(lo, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(hi, 16));
}
inline __m128i select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
inline __m128i clamp(__m128i x, int32_t lo, int32_t hi) {
  const __m128i l = _mm_set1_epi32(lo), h = _mm_set1_epi32(hi);
  x = select(_mm_cmpgt_epi32(l, x), l, x);
  return select(_mm_cmpgt_epi32(x, h), h, x);
}
// x / 255 for 0 ≤ x < 65280.
inline __m128i quotient255(__m128i x) {
  return _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(x, _mm_set1_epi32(1)), _mm_srli_epi32(x, 8)), 8);
}
// clampChannel(x / 255) for any x of 32 bits, the division toward zero.
inline __m128i clampedQuotient255(__m128i x) { return quotient255(clamp(x, 0, 65279)); }

// Four weights as lanes, and paired with 255 − weight.
inline __m128i weights(const uint8_t *w) {
  int32_t four;
  std::memcpy(&four, w, 4);
  const __m128i zero = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
}
inline __m128i weightPairs(__m128i w) { return pair(w, _mm_sub_epi32(_mm_set1_epi32(255), w)); }

// (a × w + s × (255 − w)) / 255 per channel of colours a and s, for a and s
// with channels of 0 to 255; the top byte of the result is 0.
inline __m128i blend255(__m128i a, __m128i s, __m128i wp) {
  const __m128i r = quotient255(_mm_madd_epi16(pair(red(a), red(s)), wp));
  const __m128i g = quotient255(_mm_madd_epi16(pair(green(a), green(s)), wp));
  const __m128i b = quotient255(_mm_madd_epi16(pair(blue(a), blue(s)), wp));
  return join(r, g, b);
}

// The loop of every mask form: Four(op) gives prepare(colours, n), run once
// per span before the vectors (for members that look their targets up),
// and operator()(colours, weights, i) for the four pixels from i.
template <class Op, class Four>
struct Loop {
  template <class Px, class Weights>
  static void run(const PixelBuffer &src, const PixelBuffer &mask, const PixelBuffer &dst, const Op &op) {
    Four four(op);
    const Weights weightsOf(mask);
    Colour scratch[kSpan];
    alignas(16) Colour colours[kSpan + 4], out[kSpan + 4];
    uint8_t buffer[kSpan + 4];
    const int32_t w = src.width();
    for (int32_t y = 0; y < src.height(); ++y) {
      for (int32_t x = 0; x < w; x += kSpan) {
        const int32_t m = w - x < kSpan ? w - x : kSpan;
        const uint8_t *read = weightsOf.read(mask, x, y, m, scratch, buffer);
        if (read != buffer) std::memcpy(buffer, read, static_cast<size_t>(m));
        std::memset(buffer + m, 0, 4);
        StoredRun<Px>::read(src, x, y, m, colours);
        for (int32_t i = m; i < m + 4; ++i) colours[i] = 0;
        four.prepare(colours, m);
        for (int32_t i = 0; i < m; i += 4) {
          const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i *>(colours + i));
          _mm_store_si128(reinterpret_cast<__m128i *>(out + i), four(c, weights(buffer + i), i));
        }
        StoredRun<Px>::write(dst, x, y, m, out);
      }
    }
  }

  using Fn = void (*)(const PixelBuffer &, const PixelBuffer &, const PixelBuffer &, const Op &);
  template <class Px>
  static constexpr std::array<FastPath<Fn, 3>, 3> rowsFor(FormatKey k) {
    return {{
        {{k, FormatKey::kGrey8, k}, &run<Px, loops::GreyWeights>, Isa::kSse2},
        {{k, FormatKey::kPalette8, k}, &run<Px, loops::PaletteWeights>, Isa::kSse2},
        {{k, FormatKey::kAny, k}, &run<Px, loops::CodecWeights>, Isa::kSse2},
    }};
  }
  static constexpr FastPathTable<Fn, 3, 9> paths() {
    const auto a = rowsFor<Px32>(FormatKey::kRgb32), b = rowsFor<Px24>(FormatKey::kRgb24),
               c = rowsFor<Px16>(FormatKey::kRgb16);
    return {{a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]}};
  }
};

// mapWeighted with the vector kernels of Four before the scalar ones.
template <class Four, class Op>
void mapWeightedFour(const PixelBuffer &src, const PixelBuffer &mask, const PixelBuffer &dst, const Op &op) {
  static constexpr auto kFour = Loop<Op, Four>::paths();
  static constexpr auto kScalar = loops::MapWeighted<Op>::paths();
  choosePath(&loops::MapWeighted<Op>::template run<CodecPixels>, formatKeys(src, mask, dst), kFour, kScalar)(
      src, mask, dst, op);
}

// Every pixel of src to dst blended as b says (masked_kernels.h): the
// stored-format kernel for these buffers when the dispatcher has one,
// otherwise op pixel by pixel (loops::MapWeighted), which gives the same
// bytes. Every stored source the vector rows take has its kernel there, so
// only the scalar level, fast paths turned off and sources of other depths
// come to op.
template <class Op>
void mapMasked(const PixelBuffer &src, const PixelBuffer &mask, const PixelBuffer &dst, masked::Kind kind,
               const masked::Blend &b, const Op &op) {
  const auto k = static_cast<size_t>(kind);
  const auto keys = formatKeys(src, mask, dst);
  const masked::Kernel kernel =
      choosePath<masked::Kernel>(nullptr, keys, masked::kAvx512Rows[k], masked::kAvx2Rows[k], masked::kSse2Rows[k]);
  if (kernel != nullptr) return kernel(src, mask, dst, b);
  static constexpr auto kScalar = loops::MapWeighted<Op>::paths();
  choosePath(&loops::MapWeighted<Op>::template run<CodecPixels>, keys, kScalar)(src, mask, dst, op);
}

}  // namespace kvt::colour::weighted
