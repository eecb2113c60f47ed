// The selection form of threshold on stored 32, 24 and 16-bit rows in SSE2:
// the test made channel by channel with comparisons, combined per pixel, and
// the target chosen where it is met, the source kept (as the codec reads and
// writes it back) where it is not.
//
// - 32-bit: a channel byte c lies on the darker side of t when c − t
//   saturates to 0, on the lighter side when t − c does. The fourth byte is
//   made to meet the test for "all channels" (t of 255 or 0) and masked off
//   for "any channel"; a pixel's four bytes then decide together as one
//   32-bit lane.
// - 24-bit: the same byte tests over 48-byte blocks (16 pixels); each pixel's
//   three bytes are combined at its first byte from copies of the block
//   shifted down by one and two bytes, and the answer spread back over the
//   pixel by copies shifted up. "Any channel" is "not every channel fails".
// - 16-bit: each 5-bit field f, masked in place (f << s), is compared with
//   the threshold moved into the field: the codec reads f as f × 8, so
//   f × 8 ≤ t is f ≤ t / 8 (truncated) and f × 8 ≥ t is f ≥ t / 8 (rounded
//   up). A kept pixel loses bit 15, as the codec copies it.
//
// Unselected pixels are copied as the codec copies them. The kernels are
// tried before the scalar rows of the general loop.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "ops/colour/channel_map.h"
#include "pixels/dispatch.h"
#include "pixels/loops.h"
#include "pixels/simd/runs.h"

namespace kvt::colour {
namespace threshold {

// The byte side test: all ones where the byte of c meets it against t.
template <bool kDarker>
inline __m128i bytesMeet(__m128i c, __m128i t) {
  const __m128i beyond = kDarker ? _mm_subs_epu8(c, t) : _mm_subs_epu8(t, c);
  return _mm_cmpeq_epi8(beyond, _mm_setzero_si128());
}

inline __m128i choose(__m128i where, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(where, a), _mm_andnot_si128(where, b));
}

// v shifted toward lower addresses by k bytes, the next vector's first
// bytes coming in at the top.
template <int K>
inline __m128i down(__m128i v, __m128i next) {
  return _mm_or_si128(_mm_srli_si128(v, K), _mm_slli_si128(next, 16 - K));
}
// v shifted toward higher addresses by k bytes, the previous vector's last
// bytes coming in at the bottom.
template <int K>
inline __m128i up(__m128i v, __m128i previous) {
  return _mm_or_si128(_mm_slli_si128(v, K), _mm_srli_si128(previous, 16 - K));
}

template <bool kDarker, bool kAll>
struct Bytes32 {
  __m128i t, target, low24;
  Bytes32(const uint8_t (&threshold)[3], const uint8_t (&replacement)[3]) {
    // For "all channels" the fourth byte always meets the test.
    const uint8_t fourth = kAll ? (kDarker ? 0xFF : 0x00) : 0x00;
    const uint8_t pattern[4] = {threshold[0], threshold[1], threshold[2], fourth};
    const uint8_t targetBytes[4] = {replacement[0], replacement[1], replacement[2], 0};
    t = simd::channelPattern(pattern, 4, 0);
    target = simd::channelPattern(targetBytes, 4, 0);
    low24 = _mm_set1_epi32(0x00FFFFFF);
  }
  void row(const uint8_t *s, uint8_t *d, int32_t n) const {
    simd::blockwise<16>(s, d, n * 4, [&](const uint8_t *in, uint8_t *out) {
      const __m128i c = simd::load(in);
      const __m128i met = bytesMeet<kDarker>(c, t);
      const __m128i replaced = kAll ? _mm_cmpeq_epi32(met, _mm_set1_epi32(-1))
                                    : _mm_xor_si128(_mm_cmpeq_epi32(_mm_and_si128(met, low24), _mm_setzero_si128()),
                                                    _mm_set1_epi32(-1));
      simd::store(out, choose(replaced, target, c));
    });
  }
};

template <bool kDarker, bool kAll>
struct Bytes24 {
  __m128i t[3], target[3], starts[3];
  Bytes24(const uint8_t (&threshold)[3], const uint8_t (&replacement)[3]) {
    const uint8_t first[3] = {0xFF, 0, 0};
    for (int32_t k = 0; k < 3; ++k) {
      t[k] = simd::channelPattern(threshold, 3, (16 * k) % 3);
      target[k] = simd::channelPattern(replacement, 3, (16 * k) % 3);
      starts[k] = simd::channelPattern(first, 3, (16 * k) % 3);
    }
  }
  void row(const uint8_t *s, uint8_t *d, int32_t n) const {
    simd::blockwise<48>(s, d, n * 3, [&](const uint8_t *in, uint8_t *out) {
      const __m128i ones = _mm_set1_epi32(-1);
      __m128i c[3], m[3];
      for (int32_t k = 0; k < 3; ++k) {
        c[k] = simd::load(in + 16 * k);
        // "Every channel meets" for all, "every channel fails" for any.
        m[k] = bytesMeet<kDarker>(c[k], t[k]);
        if (!kAll) m[k] = _mm_xor_si128(m[k], ones);
      }
      // At each pixel's first byte, its three bytes together.
      __m128i first[3];
      first[0] = _mm_and_si128(_mm_and_si128(m[0], down<1>(m[0], m[1])), down<2>(m[0], m[1]));
      first[1] = _mm_and_si128(_mm_and_si128(m[1], down<1>(m[1], m[2])), down<2>(m[1], m[2]));
      first[2] = _mm_and_si128(_mm_and_si128(m[2], _mm_srli_si128(m[2], 1)), _mm_srli_si128(m[2], 2));
      for (int32_t k = 0; k < 3; ++k) first[k] = _mm_and_si128(first[k], starts[k]);
      // Spread over the pixel's three bytes.
      __m128i pixel[3];
      pixel[0] = _mm_or_si128(first[0], _mm_or_si128(_mm_slli_si128(first[0], 1), _mm_slli_si128(first[0], 2)));
      pixel[1] = _mm_or_si128(first[1], _mm_or_si128(up<1>(first[1], first[0]), up<2>(first[1], first[0])));
      pixel[2] = _mm_or_si128(first[2], _mm_or_si128(up<1>(first[2], first[1]), up<2>(first[2], first[1])));
      for (int32_t k = 0; k < 3; ++k) {
        // For any, a pixel whose every channel fails is the one kept.
        simd::store(out + 16 * k, kAll ? choose(pixel[k], target[k], c[k]) : choose(pixel[k], c[k], target[k]));
      }
    });
  }
};

// The constants of the AVX2 kernels (threshold_avx2.cpp), which take the
// test as two flags and choose their loop once per run.
struct Avx2Constants {
  alignas(32) uint8_t threshold32[32];  // blue, green, red, 0, repeated
  alignas(32) uint8_t target24[32];     // blue, green, red from a pixel's first byte
  // 32-bit pixels: the thresholds with the fourth byte Bytes32 gives them,
  // and the target with a fourth byte of 0.
  alignas(32) uint8_t threshold32Fourth[32];
  alignas(32) uint8_t target32[32];
  int16_t bound16[3], field16[3];       // red, green, blue, as Fields16 has them
  int16_t target16;
  bool darker, all;
};

// Whole steps of a run of n pixels (8 for 32 and 24-bit, 16 for 16-bit);
// return how many pixels they did, the rest left to the SSE2 rows.
int32_t run32Avx2(const Avx2Constants &k, const uint8_t *s, uint8_t *d, int32_t n);
int32_t run24Avx2(const Avx2Constants &k, const uint8_t *s, uint8_t *d, int32_t n);
int32_t run16Avx2(const Avx2Constants &k, const uint8_t *s, uint8_t *d, int32_t n);

template <bool kDarker, bool kAll>
struct Fields16 {
  __m128i bound[3], field[3], target, low15;
  int16_t bounds[3], fields[3], encoded;
  // threshold in red, green, blue order here.
  Fields16(const int32_t (&threshold)[3], uint16_t encodedTarget) {
    const int32_t shift[3] = {10, 5, 0};
    for (int32_t k = 0; k < 3; ++k) {
      // Darker: f < t / 8 + 1, as f << s < ((t / 8) << s) + 1; lighter:
      // f > ceil(t / 8) − 1, as f << s > (ceil(t / 8) << s) − 1 (32767 for
      // red above 248, which no field passes).
      bounds[k] = static_cast<int16_t>(kDarker ? ((threshold[k] >> 3) << shift[k]) + 1
                                               : (((threshold[k] + 7) >> 3) << shift[k]) - 1);
      fields[k] = static_cast<int16_t>(31 << shift[k]);
      bound[k] = _mm_set1_epi16(bounds[k]);
      field[k] = _mm_set1_epi16(fields[k]);
    }
    encoded = static_cast<int16_t>(encodedTarget);
    target = _mm_set1_epi16(encoded);
    low15 = _mm_set1_epi16(0x7FFF);
  }
  __m128i side(__m128i v, int32_t k) const {
    const __m128i f = _mm_and_si128(v, field[k]);
    return kDarker ? _mm_cmpgt_epi16(bound[k], f) : _mm_cmpgt_epi16(f, bound[k]);
  }
  void row(const uint8_t *s, uint8_t *d, int32_t n) const {
    simd::blockwise<16>(s, d, n * 2, [&](const uint8_t *in, uint8_t *out) {
      const __m128i v = simd::load(in);
      const __m128i r = side(v, 0), g = side(v, 1), b = side(v, 2);
      const __m128i met = kAll ? _mm_and_si128(_mm_and_si128(r, g), b) : _mm_or_si128(_mm_or_si128(r, g), b);
      simd::store(out, choose(met, target, _mm_and_si128(v, low15)));
    });
  }
};

// Op is the member's Replace<Meets<kDarker, kAll>>: meets.tr, .tg, .tb and
// target (low 24 bits).
template <class Vectors, class Px, class Op>
void kernel(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Op &op) {
  const uint8_t threshold[3] = {static_cast<uint8_t>(op.meets.tb), static_cast<uint8_t>(op.meets.tg),
                                static_cast<uint8_t>(op.meets.tr)};
  const uint8_t replacement[3] = {static_cast<uint8_t>(blueOf(op.target)), static_cast<uint8_t>(greenOf(op.target)),
                                  static_cast<uint8_t>(redOf(op.target))};
  const Vectors vectors = [&] {
    if constexpr (Px::kBytes == 2) {
      const int32_t rgbThreshold[3] = {op.meets.tr, op.meets.tg, op.meets.tb};
      return Vectors(rgbThreshold, Px16::encode(op.target));
    } else {
      return Vectors(threshold, replacement);
    }
  }();
  walkStored<Px, CopyThroughCodec>(src, dst, sel, false,
                                   [&](const uint8_t *s, uint8_t *d, int32_t n) { vectors.row(s, d, n); });
}

// The AVX2 steps first, the SSE2 rows for the pixels after them.
template <bool kDarker, bool kAll, class Px, class Op>
void kernelAvx2(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const Op &op) {
  const uint8_t bgr[3] = {static_cast<uint8_t>(op.meets.tb), static_cast<uint8_t>(op.meets.tg),
                          static_cast<uint8_t>(op.meets.tr)};
  const uint8_t replacement[3] = {static_cast<uint8_t>(blueOf(op.target)), static_cast<uint8_t>(greenOf(op.target)),
                                  static_cast<uint8_t>(redOf(op.target))};
  const int32_t rgbThreshold[3] = {op.meets.tr, op.meets.tg, op.meets.tb};
  const Bytes32<kDarker, kAll> bytes32(bgr, replacement);
  const Bytes24<kDarker, kAll> bytes(bgr, replacement);
  const Fields16<kDarker, kAll> fields(rgbThreshold, Px16::encode(op.target));
  // For "all channels" the fourth byte of a 32-bit pixel always meets the
  // test; for "any" it is masked off.
  const uint8_t fourth = kAll ? (kDarker ? 0xFF : 0x00) : 0x00;
  Avx2Constants k;
  for (int32_t i = 0; i < 32; ++i) {
    k.threshold32[i] = i % 4 == 3 ? 0 : bgr[i % 4];
    k.threshold32Fourth[i] = i % 4 == 3 ? fourth : bgr[i % 4];
    k.target24[i] = replacement[i % 3];
    k.target32[i] = i % 4 == 3 ? 0 : replacement[i % 4];
  }
  for (int32_t f = 0; f < 3; ++f) {
    k.bound16[f] = fields.bounds[f];
    k.field16[f] = fields.fields[f];
  }
  k.target16 = fields.encoded;
  k.darker = kDarker;
  k.all = kAll;
  walkStored<Px, CopyThroughCodec>(src, dst, sel, false, [&](const uint8_t *s, uint8_t *d, int32_t n) {
    if constexpr (Px::kBytes == 4) {
      const int32_t done = run32Avx2(k, s, d, n);
      bytes32.row(s + 4 * done, d + 4 * done, n - done);
    } else if constexpr (Px::kBytes == 3) {
      const int32_t done = run24Avx2(k, s, d, n);
      bytes.row(s + 3 * done, d + 3 * done, n - done);
    } else {
      const int32_t done = run16Avx2(k, s, d, n);
      fields.row(s + 2 * done, d + 2 * done, n - done);
    }
  });
}

}  // namespace threshold

// mapSelection for the member's replacement: the AVX2 and SSE2 kernels first, then
// the general loop's scalar rows, the codec path behind them.
template <bool kDarker, bool kAll, template <bool, bool> class Test, template <class> class Replace>
void replaceWhereMet(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel,
                     const Replace<Test<kDarker, kAll>> &op) {
  using Op = Replace<Test<kDarker, kAll>>;
  using Loop = loops::MapSelection<Op>;
  using Fn = decltype(&Loop::template run<CodecPixels>);
  static constexpr FastPathTable<Fn, 2, 6> kKernels{{
      {everyBuffer<2>(FormatKey::kRgb32), &threshold::kernelAvx2<kDarker, kAll, Px32, Op>, Isa::kAvx2},
      {everyBuffer<2>(FormatKey::kRgb24), &threshold::kernelAvx2<kDarker, kAll, Px24, Op>, Isa::kAvx2},
      {everyBuffer<2>(FormatKey::kRgb16), &threshold::kernelAvx2<kDarker, kAll, Px16, Op>, Isa::kAvx2},
      {everyBuffer<2>(FormatKey::kRgb32), &threshold::kernel<threshold::Bytes32<kDarker, kAll>, Px32, Op>, Isa::kSse2},
      {everyBuffer<2>(FormatKey::kRgb24), &threshold::kernel<threshold::Bytes24<kDarker, kAll>, Px24, Op>, Isa::kSse2},
      {everyBuffer<2>(FormatKey::kRgb16), &threshold::kernel<threshold::Fields16<kDarker, kAll>, Px16, Op>, Isa::kSse2},
  }};
  static constexpr auto kScalar = sameStoredRgbPaths<2, Loop>();
  choosePath(&Loop::template run<CodecPixels>, formatKeys(src, dst), kKernels, kScalar)(src, dst, sel, op);
}

}  // namespace kvt::colour
