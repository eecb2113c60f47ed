// Contrast computed on the stored channels of 32 and 24-bit rows rather
// than looked up, written once over lane operations: SSE2 sixteen bytes a
// step, AVX2 thirty-two behind the load-time check.
//
// ((c − cc) × k) >> 8 + cc is ((c − cc) × k + 256 × cc) >> 8, that is
// (c × k + cc × (256 − k)) >> 8 with an arithmetic shift. k ≤ 65280 splits
// into two halves a + b that each fit a signed 16-bit word, so one
// multiply-add of (c, c) with (a, b) gives c × k exactly in 32 bits; the
// per-channel cc × (256 − k) is added, the sum shifted, and the two
// saturating packs clamp the result to 0..255. The fourth byte of a 32-bit
// pixel has cc = k = 0 and comes out 0.
//
// Where every k is below 16384 (factors below 64, the usual ones) the
// whole formula fits 16-bit words: (c − cc) × 128 and 2 × k both fit, and
// the high word of their signed product is ((c − cc) × k) >> 8 exactly;
// cc is added and one saturating pack clamps. That form does half the
// work, and each call chooses one of the two forms for all its rows.
#pragma once

#include <cstdint>

namespace kvt::colour {

// The constants of one block (16 or 48 bytes in SSE2, 32 or 96 in AVX2),
// per 32-bit result of its multiply-adds, in the order the lane operations
// produce them.
struct ContrastConstants {
  alignas(32) int16_t pairs[12][16];
  alignas(32) int32_t offsets[12][8];
  // The word form: per 16-bit channel of each unpacked half (6 of them).
  alignas(32) int16_t centres[6][16], twiceK[6][16];
  bool inWords;  // every k below 16384

  // centre and k in stored byte order (blue, green, red, and a fourth byte
  // of 0, 0); period 4 or 3 bytes a pixel; vectorBytes 16 or 32.
  ContrastConstants(const int32_t (&centre)[4], const int32_t (&k)[4], int32_t period, int32_t vectorBytes) {
    const int32_t perLane = 4;  // 32-bit results per 16-byte lane
    for (int32_t v = 0; v < 3; ++v) {
      for (int32_t o = 0; o < 4; ++o) {
        for (int32_t e = 0; e < 8; ++e) {
          // Result e of the o-th multiply-add of vector v: lanes of 16 bytes
          // are unpacked within themselves.
          const int32_t lane = e / perLane;
          const int32_t byte = v * vectorBytes + lane * 16 + o * 4 + e % perLane;
          const int32_t ch = byte % period;
          const int32_t a = k[ch] / 2, b = k[ch] - a;
          pairs[4 * v + o][2 * e] = static_cast<int16_t>(a);
          pairs[4 * v + o][2 * e + 1] = static_cast<int16_t>(b);
          offsets[4 * v + o][e] = centre[ch] * (256 - k[ch]);
        }
      }
      for (int32_t h = 0; h < 2; ++h) {
        for (int32_t e = 0; e < 16; ++e) {
          const int32_t lane = e / 8;
          const int32_t ch = (v * vectorBytes + lane * 16 + h * 8 + e % 8) % period;
          centres[2 * v + h][e] = static_cast<int16_t>(centre[ch]);
          twiceK[2 * v + h][e] = static_cast<int16_t>(2 * k[ch] < 32768 ? 2 * k[ch] : 0);
        }
      }
    }
    inWords = k[0] < 16384 && k[1] < 16384 && k[2] < 16384 && k[3] < 16384;
  }
};

template <class O>
struct ContrastLanes {
  using I = typename O::I;

  static I vector(I x, const ContrastConstants &k, int32_t v) {
    const I zero = O::zero();
    const I w0 = O::unpackLo8(x, zero), w1 = O::unpackHi8(x, zero);
    auto part = [&](I w, int32_t o) {
      const int32_t i = 4 * v + o;
      const I product = O::madd(w, O::loadConst(k.pairs[i]));
      return O::template sra32<8>(O::add32(product, O::loadConst(k.offsets[i])));
    };
    const I lo = O::packs32(part(O::unpackLo16(w0, w0), 0), part(O::unpackHi16(w0, w0), 1));
    const I hi = O::packs32(part(O::unpackLo16(w1, w1), 2), part(O::unpackHi16(w1, w1), 3));
    return O::packus16(lo, hi);
  }

  // The word form (every k below 16384).
  static I words(I x, const ContrastConstants &k, int32_t v) {
    const I zero = O::zero();
    auto half = [&](I c, int32_t h) {
      const I cc = O::loadConst(k.centres[2 * v + h]);
      const I d = O::template sll16<7>(O::sub16(c, cc));
      return O::adds16(O::mulhi16(d, O::loadConst(k.twiceK[2 * v + h])), cc);
    };
    return O::packus16(half(O::unpackLo8(x, zero), 0), half(O::unpackHi8(x, zero), 1));
  }
  static I vectorOf(I x, const ContrastConstants &k, int32_t v, bool inWords) {
    return inWords ? words(x, k, v) : vector(x, k, v);
  }

  // Whole blocks of a row of `bytes` bytes, `vectors` vectors a block (1
  // for 32-bit pixels, 3 for 24-bit); returns the bytes done.
  template <bool kInWords>
  static int32_t run(const uint8_t *s, uint8_t *d, int32_t bytes, const ContrastConstants &k, int32_t vectors) {
    const int32_t block = vectors * O::kBytes;
    int32_t i = 0;
    for (; i + block <= bytes; i += block) {
      for (int32_t v = 0; v < vectors; ++v) {
        const I x = O::load(s + i + v * O::kBytes);
        O::store(d + i + v * O::kBytes, kInWords ? words(x, k, v) : vector(x, k, v));
      }
    }
    return i;
  }
};

// run<false> and run<true> in AVX2.
int32_t contrastRunAvx2(const uint8_t *s, uint8_t *d, int32_t bytes, const ContrastConstants &k, int32_t vectors);
int32_t contrastWordsRunAvx2(const uint8_t *s, uint8_t *d, int32_t bytes, const ContrastConstants &k,
                             int32_t vectors);

}  // namespace kvt::colour
