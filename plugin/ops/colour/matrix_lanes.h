// The colour-matrix transform on whole vectors of pixels, for matrices
// whose fixed-point coefficients all fit 16 bits, written once over a set of
// lane operations (Ops): SSE2 eight pixels at a time, AVX2 sixteen.
//
// The pixels' channels sit in 16-bit lanes. Each result channel's sum
// r × k(0, j) + g × k(1, j) is one multiply-add of the red and green lanes
// paired, b × k(2, j) one of the blue lanes paired with 0, in 32 bits (three
// products of at most 255 × 32768 fit). The sum divided by 1024 toward zero
// and then clamped to 0 to 255 equals the sum shifted right arithmetically
// by 10 and clamped: the two differ only for negative sums, which both
// clamp to 0. The pack and unpack steps of AVX2 work within each 128-bit
// half; they are used in pairs that put every pixel back where it was.
//
// The AVX2 file includes this header under its target pragma; nothing here
// is shared between the two instantiations but the coefficients.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace kvt::colour {

// k(i, j) × 1024 at 3 × i + j, every one within the 16-bit range.
struct MatrixCoefficients {
  int32_t k[9];
};

// n pixels of a row from s rewritten to d; the last n mod the vector
// width (and at 24 bits up to two more) are left to the caller, and the
// number done is returned.
using MatrixRun = int32_t (*)(const uint8_t *s, uint8_t *d, int32_t n, const MatrixCoefficients &k);

// Each file that includes this header gets its own copy of the helpers
// below, compiled for that file's instruction set.
namespace {
namespace matrix24 {

// 12 bytes of four 24-bit pixels (read from a 16-byte load) as four words,
// the top byte 0, and back.
inline __m128i expand(__m128i v) {
  const __m128i a = _mm_unpacklo_epi64(v, _mm_srli_si128(v, 6));
  const __m128i low = _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF), high = _mm_set_epi32(0xFFFFFF, 0, 0xFFFFFF, 0);
  return _mm_or_si128(_mm_and_si128(a, low), _mm_and_si128(_mm_slli_epi64(a, 8), high));
}
inline __m128i compress(__m128i w) {
  const __m128i low = _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF), high = _mm_set_epi32(0xFFFFFF, 0, 0xFFFFFF, 0);
  const __m128i u = _mm_or_si128(_mm_and_si128(w, low), _mm_srli_epi64(_mm_and_si128(w, high), 8));
  return _mm_or_si128(_mm_move_epi64(u), _mm_slli_si128(_mm_srli_si128(u, 8), 6));
}
// Eight pixels (24 bytes) from two groups of four words.
inline void store8(uint8_t *d, __m128i w0, __m128i w1) {
  const __m128i r0 = compress(w0), r1 = compress(w1);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_or_si128(r0, _mm_slli_si128(r1, 12)));
  _mm_storel_epi64(reinterpret_cast<__m128i *>(d + 16), _mm_srli_si128(r1, 4));
}
inline __m128i load4(const uint8_t *s) { return expand(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s))); }

}  // namespace matrix24

struct MatrixSse2Ops {
  using I = __m128i;
  static constexpr int32_t kPixels = 8;  // per step
  static constexpr int32_t kSlack24 = 2;  // load24 reads 4 bytes past its pixels
  static I set1(int32_t v) { return _mm_set1_epi32(v); }
  static I set16(int16_t v) { return _mm_set1_epi16(v); }
  static I zero() { return _mm_setzero_si128(); }
  static I band(I a, I b) { return _mm_and_si128(a, b); }
  static I bor(I a, I b) { return _mm_or_si128(a, b); }
  static I andnot(I a, I b) { return _mm_andnot_si128(a, b); }
  static I add32(I a, I b) { return _mm_add_epi32(a, b); }
  static I sub16(I a, I b) { return _mm_sub_epi16(a, b); }
  template <int N>
  static I srl32(I a) { return _mm_srli_epi32(a, N); }
  template <int N>
  static I sra32(I a) { return _mm_srai_epi32(a, N); }
  template <int N>
  static I srl16(I a) { return _mm_srli_epi16(a, N); }
  template <int N>
  static I sll16(I a) { return _mm_slli_epi16(a, N); }
  static I unpackLo16(I a, I b) { return _mm_unpacklo_epi16(a, b); }
  static I unpackHi16(I a, I b) { return _mm_unpackhi_epi16(a, b); }
  static I packs32(I a, I b) { return _mm_packs_epi32(a, b); }
  static I madd(I a, I b) { return _mm_madd_epi16(a, b); }
  static I min16(I a, I b) { return _mm_min_epi16(a, b); }
  static I max16(I a, I b) { return _mm_max_epi16(a, b); }
  static I load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
  static void store(uint8_t *p, I v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
  // kPixels weights as words, in the order the channels have after a
  // split (the row's order here) and in the row's order.
  static I rowWeights(const uint8_t *w) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(w)), _mm_setzero_si128());
  }
  static I splitWeights(const uint8_t *w) { return rowWeights(w); }
  // kPixels 24-bit pixels as two vectors of words; reads up to 4 bytes past them.
  static void load24(const uint8_t *s, I *w0, I *w1) {
    *w0 = matrix24::load4(s);
    *w1 = matrix24::load4(s + 12);
  }
  static void store24(uint8_t *d, I w0, I w1) { matrix24::store8(d, w0, w1); }
};

}  // namespace

template <class Ops>
struct MatrixLanes {
  using I = typename Ops::I;

  struct Vectors {
    I rg[3], b0[3];
    explicit Vectors(const MatrixCoefficients &c) {
      for (int j = 0; j < 3; ++j) {
        rg[j] = Ops::set1(static_cast<int32_t>((static_cast<uint32_t>(c.k[3 + j]) << 16) |
                                               (static_cast<uint32_t>(c.k[j]) & 0xFFFFu)));
        b0[j] = Ops::set1(static_cast<int32_t>(static_cast<uint32_t>(c.k[6 + j]) & 0xFFFFu));
      }
    }
  };

  // The result channels, clamped, in 16-bit lanes.
  static void transform(const Vectors &v, I r, I g, I b, I *t) {
    const I zero = Ops::zero();
    const I rgLo = Ops::unpackLo16(r, g), rgHi = Ops::unpackHi16(r, g);
    const I bLo = Ops::unpackLo16(b, zero), bHi = Ops::unpackHi16(b, zero);
    for (int j = 0; j < 3; ++j) {
      const I lo = Ops::add32(Ops::madd(rgLo, v.rg[j]), Ops::madd(bLo, v.b0[j]));
      const I hi = Ops::add32(Ops::madd(rgHi, v.rg[j]), Ops::madd(bHi, v.b0[j]));
      const I q = Ops::packs32(Ops::template sra32<10>(lo), Ops::template sra32<10>(hi));
      t[j] = Ops::min16(Ops::max16(q, zero), Ops::set16(255));
    }
  }
  // Words of pixels (blue in the low byte, top byte ignored) to channels.
  static void split(I w0, I w1, I *r, I *g, I *b) {
    const I low = Ops::set1(0xFF);
    *b = Ops::packs32(Ops::band(w0, low), Ops::band(w1, low));
    *g = Ops::packs32(Ops::band(Ops::template srl32<8>(w0), low), Ops::band(Ops::template srl32<8>(w1), low));
    *r = Ops::packs32(Ops::band(Ops::template srl32<16>(w0), low), Ops::band(Ops::template srl32<16>(w1), low));
  }
  // Result channels to 0x00RRGGBB words.
  static void join(const I *t, I *w0, I *w1) {
    const I bg = Ops::bor(t[2], Ops::template sll16<8>(t[1]));
    *w0 = Ops::unpackLo16(bg, t[0]);
    *w1 = Ops::unpackHi16(bg, t[0]);
  }

  static int32_t run32(const uint8_t *s, uint8_t *d, int32_t n, const MatrixCoefficients &c) {
    const Vectors v(c);
    constexpr int32_t kStep = Ops::kPixels;
    int32_t i = 0;
    for (; i + kStep <= n; i += kStep, s += 4 * kStep, d += 4 * kStep) {
      I r, g, b, t[3], w0, w1;
      split(Ops::load(s), Ops::load(s + 2 * kStep), &r, &g, &b);
      transform(v, r, g, b, t);
      join(t, &w0, &w1);
      Ops::store(d, w0);
      Ops::store(d + 2 * kStep, w1);
    }
    return i;
  }
  static int32_t run24(const uint8_t *s, uint8_t *d, int32_t n, const MatrixCoefficients &c) {
    const Vectors v(c);
    constexpr int32_t kStep = Ops::kPixels;
    int32_t i = 0;
    // The loads reach up to 4 bytes past a step: two pixels of room.
    for (; i + kStep + 2 <= n; i += kStep, s += 3 * kStep, d += 3 * kStep) {
      I w0, w1, r, g, b, t[3];
      Ops::load24(s, &w0, &w1);
      split(w0, w1, &r, &g, &b);
      transform(v, r, g, b, t);
      join(t, &w0, &w1);
      Ops::store24(d, w0, w1);
    }
    return i;
  }
  static int32_t run16(const uint8_t *s, uint8_t *d, int32_t n, const MatrixCoefficients &c) {
    const Vectors v(c);
    constexpr int32_t kStep = Ops::kPixels;
    const I top5 = Ops::set16(0xF8);
    int32_t i = 0;
    for (; i + kStep <= n; i += kStep, s += 2 * kStep, d += 2 * kStep) {
      const I p = Ops::load(s);
      I t[3];
      transform(v, Ops::band(Ops::template srl16<7>(p), top5), Ops::band(Ops::template srl16<2>(p), top5),
                Ops::band(Ops::template sll16<3>(p), top5), t);
      const I o = Ops::bor(Ops::bor(Ops::template sll16<10>(Ops::template srl16<3>(t[0])),
                                    Ops::template sll16<5>(Ops::template srl16<3>(t[1]))),
                           Ops::template srl16<3>(t[2]));
      Ops::store(d, o);
    }
    return i;
  }
};

// The AVX2 runs, defined in matrix_avx2.cpp; call them only where the
// processor has AVX2.
int32_t matrixRun32Avx2(const uint8_t *s, uint8_t *d, int32_t n, const MatrixCoefficients &k);
int32_t matrixRun24Avx2(const uint8_t *s, uint8_t *d, int32_t n, const MatrixCoefficients &k);
int32_t matrixRun16Avx2(const uint8_t *s, uint8_t *d, int32_t n, const MatrixCoefficients &k);
// The AVX-512 runs of 24 and 16-bit pixels, thirty-two a step (matrix_avx512.cpp); call them
// only where the processor has AVX-512.
int32_t matrixRun24Avx512(const uint8_t *s, uint8_t *d, int32_t n, const MatrixCoefficients &k);
int32_t matrixRun16Avx512(const uint8_t *s, uint8_t *d, int32_t n, const MatrixCoefficients &k);

}  // namespace kvt::colour
