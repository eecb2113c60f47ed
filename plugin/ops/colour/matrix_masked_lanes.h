// The mask form of the colour-matrix transform on whole vectors of stored
// pixels, for matrices whose fixed-point coefficients all fit 16 bits,
// written once over the lane operations of matrix_lanes.h (SSE2 eight
// pixels a step, AVX2 sixteen in matrix_masked_avx2.cpp).
//
// Each result channel is (T(j) × w + c(j) × (255 − w)) / 255 toward zero,
// then clamped, where T(j) is the transformed channel before its clamp:
// - T(j) is the sum of the three products (two multiply-adds, as in
//   MatrixLanes) divided by 1024 toward zero, which for a negative sum is
//   the arithmetic shift of the sum plus 1023. |T(j)| stays below
//   3 × 255 × 32768 / 1024 < 2^15, so it packs to 16 bits unchanged;
// - the blend is one multiply-add of T(j) and c(j) paired with w and
//   255 − w. A negative blend gives 0; for the others
//   (x + 1 + (x >> 8)) >> 8 is x / 255 below 65280 and at least 256 from
//   there on, so a minimum with 255 finishes the clamp.
// Unpacks and packs come in pairs that put every pixel back where it was,
// so the weights only need the order the channels have after a split.
#pragma once

#include <cstdint>
#include <cstring>

#include "ops/colour/matrix_lanes.h"

namespace kvt::colour {

// n pixels of a row from s, pixel i blended with weight w[i], written to d;
// all n are done (the last ones through a padded copy).
using MaskedMatrixRun = void (*)(const uint8_t *s, const uint8_t *w, uint8_t *d, int32_t n,
                                 const MatrixCoefficients &k);

template <class Ops>
struct MaskedMatrixLanes {
  using I = typename Ops::I;
  using Plain = MatrixLanes<Ops>;
  using Vectors = typename Plain::Vectors;
  static constexpr int32_t kStep = Ops::kPixels;

  // The channels of kStep pixels blended toward their targets, clamped, in
  // 16-bit lanes; w holds the weights in the channels' lane order.
  static void blend(const Vectors &v, I r, I g, I b, I w, I *out) {
    const I zero = Ops::zero();
    const I rgLo = Ops::unpackLo16(r, g), rgHi = Ops::unpackHi16(r, g);
    const I bLo = Ops::unpackLo16(b, zero), bHi = Ops::unpackHi16(b, zero);
    const I inverse = Ops::sub16(Ops::set16(255), w);
    const I wLo = Ops::unpackLo16(w, inverse), wHi = Ops::unpackHi16(w, inverse);
    const I source[3] = {r, g, b};
    for (int j = 0; j < 3; ++j) {
      const I lo = Ops::add32(Ops::madd(rgLo, v.rg[j]), Ops::madd(bLo, v.b0[j]));
      const I hi = Ops::add32(Ops::madd(rgHi, v.rg[j]), Ops::madd(bHi, v.b0[j]));
      const I t = Ops::packs32(towardZero(lo), towardZero(hi));
      const I q = Ops::packs32(quotient(Ops::madd(Ops::unpackLo16(t, source[j]), wLo)),
                               quotient(Ops::madd(Ops::unpackHi16(t, source[j]), wHi)));
      out[j] = Ops::min16(q, Ops::set16(255));
    }
  }
  // sum / 1024 toward zero.
  static I towardZero(I sum) {
    return Ops::template sra32<10>(Ops::add32(sum, Ops::band(Ops::template sra32<31>(sum), Ops::set1(1023))));
  }
  // x / 255 for 0 ≤ x < 65280, 0 for x < 0, at least 256 otherwise.
  static I quotient(I x) {
    x = Ops::andnot(Ops::template sra32<31>(x), x);
    return Ops::template srl32<8>(Ops::add32(Ops::add32(x, Ops::set1(1)), Ops::template srl32<8>(x)));
  }

  static void step32(const Vectors &v, const uint8_t *s, const uint8_t *w, uint8_t *d) {
    I r, g, b, t[3], w0, w1;
    Plain::split(Ops::load(s), Ops::load(s + 2 * kStep), &r, &g, &b);
    blend(v, r, g, b, Ops::splitWeights(w), t);
    Plain::join(t, &w0, &w1);
    Ops::store(d, w0);
    Ops::store(d + 2 * kStep, w1);
  }
  static void step24(const Vectors &v, const uint8_t *s, const uint8_t *w, uint8_t *d) {
    I w0, w1, r, g, b, t[3];
    Ops::load24(s, &w0, &w1);
    Plain::split(w0, w1, &r, &g, &b);
    blend(v, r, g, b, Ops::splitWeights(w), t);
    Plain::join(t, &w0, &w1);
    Ops::store24(d, w0, w1);
  }
  // Each field's five bits at the top of a byte, as the codec reads them.
  static void step16(const Vectors &v, const uint8_t *s, const uint8_t *w, uint8_t *d) {
    const I top5 = Ops::set16(0xF8);
    const I p = Ops::load(s);
    I t[3];
    blend(v, Ops::band(Ops::template srl16<7>(p), top5), Ops::band(Ops::template srl16<2>(p), top5),
          Ops::band(Ops::template sll16<3>(p), top5), Ops::rowWeights(w), t);
    const I o = Ops::bor(Ops::bor(Ops::template sll16<10>(Ops::template srl16<3>(t[0])),
                                  Ops::template sll16<5>(Ops::template srl16<3>(t[1]))),
                         Ops::template srl16<3>(t[2]));
    Ops::store(d, o);
  }

  // Whole steps while their loads stay within the row (kSlack more pixels
  // of room), the rest from a zeroed copy, of which only the row's pixels
  // are written back.
  template <int32_t kBytes, int32_t kSlack, void (*kStepFn)(const Vectors &, const uint8_t *, const uint8_t *, uint8_t *)>
  static void run(const uint8_t *s, const uint8_t *w, uint8_t *d, int32_t n, const MatrixCoefficients &c) {
    const Vectors v(c);
    int32_t i = 0;
    for (; i + kStep + kSlack <= n; i += kStep) kStepFn(v, s + kBytes * i, w + i, d + kBytes * i);
    if (i < n) {
      constexpr int32_t kRoom = 2 * kStep + kSlack;
      alignas(32) uint8_t in[kBytes * kRoom] = {}, out[kBytes * kRoom];
      uint8_t weights[kRoom] = {};
      const int32_t m = n - i;
      std::memcpy(in, s + kBytes * i, static_cast<size_t>(kBytes * m));
      std::memcpy(weights, w + i, static_cast<size_t>(m));
      for (int32_t j = 0; j < m; j += kStep) kStepFn(v, in + kBytes * j, weights + j, out + kBytes * j);
      std::memcpy(d + kBytes * i, out, static_cast<size_t>(kBytes * m));
    }
  }
  static void run32(const uint8_t *s, const uint8_t *w, uint8_t *d, int32_t n, const MatrixCoefficients &c) {
    run<4, 0, &step32>(s, w, d, n, c);
  }
  static void run24(const uint8_t *s, const uint8_t *w, uint8_t *d, int32_t n, const MatrixCoefficients &c) {
    run<3, Ops::kSlack24, &step24>(s, w, d, n, c);
  }
  static void run16(const uint8_t *s, const uint8_t *w, uint8_t *d, int32_t n, const MatrixCoefficients &c) {
    run<2, 0, &step16>(s, w, d, n, c);
  }
};

// The AVX2 runs, defined in matrix_masked_avx2.cpp; call them only where
// the processor has AVX2.
void maskedMatrixRun32Avx2(const uint8_t *s, const uint8_t *w, uint8_t *d, int32_t n, const MatrixCoefficients &k);
void maskedMatrixRun24Avx2(const uint8_t *s, const uint8_t *w, uint8_t *d, int32_t n, const MatrixCoefficients &k);
void maskedMatrixRun16Avx2(const uint8_t *s, const uint8_t *w, uint8_t *d, int32_t n, const MatrixCoefficients &k);
// The AVX-512 runs of 32 and 16-bit pixels (matrix_masked_avx512.cpp).
void maskedMatrixRun32Avx512(const uint8_t *s, const uint8_t *w, uint8_t *d, int32_t n, const MatrixCoefficients &k);
void maskedMatrixRun16Avx512(const uint8_t *s, const uint8_t *w, uint8_t *d, int32_t n, const MatrixCoefficients &k);

}  // namespace kvt::colour
