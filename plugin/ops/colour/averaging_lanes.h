// AverageRGB on the stored channels of 32 and 24-bit rows, computed rather
// than looked up, written once over lane operations: SSE2 sixteen bytes a
// step, AVX2 thirty-two behind the load-time check.
//
// A channel c becomes (c × 256 + P) / D, truncated, where P is the centre's
// channel times the coefficient and D the coefficient plus 256 (256 to
// 65536). The numerator x is below 2^24, so it and D are exact in single
// precision, and x × (1 / D) rounded lies within one of the true quotient q.
// The estimate q' is corrected by the exact remainder x − q' × D (q' × D is
// at most x + D ≤ 2^24, still exact): one less where it is negative, one more
// where it reaches D. The two saturating packs clamp the result to 0..255.
// The fourth byte of a 32-bit pixel has P = 0 and D = 65536, so it comes out 0.
//
// Where it gives every one of the 256 quotients of each channel exactly,
// which each call checks first with the same lane operations, the direct
// form does less: c × (256 / D) + (P + 0.5) / D in single precision,
// truncated. The half step keeps an exact quotient from falling just below
// its integer; it holds for the usual weights (small D), and the check
// sends the others to the corrected form.
#pragma once

#include <cstdint>

namespace kvt::colour {

// The constants of one block (16 or 48 bytes in SSE2, 32 or 96 in AVX2),
// per 32-bit lane of the unpacked channels, in the order the lane operations
// produce them.
struct AveragingConstants {
  alignas(32) float products[12][8], divisors[12][8], reciprocals[12][8];
  alignas(32) float slopes[12][8], offsets[12][8];  // the direct form's 256 / D and (P + 0.5) / D

  // product and divisor in stored byte order (blue, green, red, and a fourth
  // byte of 0, 65536); period 4 or 3 bytes a pixel; vectorBytes 16 or 32.
  static float slope(int32_t divisor) { return static_cast<float>(256.0 / divisor); }
  static float offset(int32_t product, int32_t divisor) { return static_cast<float>((product + 0.5) / divisor); }

  AveragingConstants(const int32_t (&product)[4], const int32_t (&divisor)[4], int32_t period, int32_t vectorBytes) {
    for (int32_t v = 0; v < 3; ++v) {
      for (int32_t o = 0; o < 4; ++o) {
        for (int32_t e = 0; e < 8; ++e) {
          // Lane e of the o-th unpacked part of vector v: 16-byte lanes are
          // unpacked within themselves.
          const int32_t byte = v * vectorBytes + (e / 4) * 16 + o * 4 + e % 4;
          const int32_t ch = byte % period;
          products[4 * v + o][e] = static_cast<float>(product[ch]);
          divisors[4 * v + o][e] = static_cast<float>(divisor[ch]);
          reciprocals[4 * v + o][e] = 1.0f / static_cast<float>(divisor[ch]);
          slopes[4 * v + o][e] = slope(divisor[ch]);
          offsets[4 * v + o][e] = offset(product[ch], divisor[ch]);
        }
      }
    }
  }
};

template <class O>
struct AveragingLanes {
  using I = typename O::I;
  using F = typename O::F;

  static I quotient(I c, const AveragingConstants &k, int32_t i) {
    const F x = O::add(O::toFloat(O::template sll32<8>(c)), O::loadF(k.products[i]));
    const F d = O::loadF(k.divisors[i]);
    const I q = O::truncate(O::mul(x, O::loadF(k.reciprocals[i])));
    const F rem = O::sub(x, O::mul(O::toFloat(q), d));
    // −1 where the estimate is one too many, +1 where it is one too few.
    return O::sub32(O::add32(q, O::below(rem, O::zeroF())), O::atLeast(rem, d));
  }

  // The direct form, for c already in 32-bit lanes; also the check's.
  static I direct(I c, const float *slopes, const float *offsets) {
    return O::truncate(O::add(O::mul(O::toFloat(c), O::loadF(slopes)), O::loadF(offsets)));
  }

  template <bool kDirect>
  static I part(I c, const AveragingConstants &k, int32_t i) {
    return kDirect ? direct(c, k.slopes[i], k.offsets[i]) : quotient(c, k, i);
  }

  template <bool kDirect>
  static I vector(I x, const AveragingConstants &k, int32_t v) {
    const I zero = O::zero();
    const I w0 = O::unpackLo8(x, zero), w1 = O::unpackHi8(x, zero);
    const I lo = O::packs32(part<kDirect>(O::unpackLo16(w0, zero), k, 4 * v),
                            part<kDirect>(O::unpackHi16(w0, zero), k, 4 * v + 1));
    const I hi = O::packs32(part<kDirect>(O::unpackLo16(w1, zero), k, 4 * v + 2),
                            part<kDirect>(O::unpackHi16(w1, zero), k, 4 * v + 3));
    return O::packus16(lo, hi);
  }
  static I vectorOf(I x, const AveragingConstants &k, int32_t v, bool direct) {
    return direct ? vector<true>(x, k, v) : vector<false>(x, k, v);
  }

  // Whole blocks of a row of `bytes` bytes, `vectors` vectors a block (1
  // for 32-bit pixels, 3 for 24-bit); returns the bytes done.
  template <bool kDirect>
  static int32_t run(const uint8_t *s, uint8_t *d, int32_t bytes, const AveragingConstants &k, int32_t vectors) {
    const int32_t block = vectors * O::kBytes;
    int32_t i = 0;
    for (; i + block <= bytes; i += block) {
      for (int32_t v = 0; v < vectors; ++v) {
        O::store(d + i + v * O::kBytes, vector<kDirect>(O::load(s + i + v * O::kBytes), k, v));
      }
    }
    return i;
  }
};

// run<false> and run<true> in AVX2 (averaging_avx2.cpp).
int32_t averagingRunAvx2(const uint8_t *s, uint8_t *d, int32_t bytes, const AveragingConstants &k, int32_t vectors);
int32_t averagingDirectRunAvx2(const uint8_t *s, uint8_t *d, int32_t bytes, const AveragingConstants &k,
                               int32_t vectors);

}  // namespace kvt::colour
