// adjustHsv on a vector of colours at once, without a branch, written once
// over a set of lane operations (Ops); the SSE2 kernels use it four colours
// at a time. The AVX2 kernels (hsv_avx2.cpp) have their own form, built on
// the instructions AVX2 adds.
//
// Every value lives in a 32-bit lane. The products of the formula go
// through the 16-bit multiply-add, which multiplies exactly two lanes whose
// values are below 2^15 in size, the second one non-negative: factors of
// 2^10 and more are split into their multiple of 1024 and the rest (for
// 0 ≤ x and 0 ≤ k, floor(x × k / 1024) = x × (k >> 10) + floor(x × (k & 1023)
// / 1024)). The two quotients by values of the pixel are taken in single
// precision: every numerator and product is an integer below 2^24, so
// exact, and the rounded quotient is the true one or the next integer up,
// which the product check takes back. Each case of the formula is worked
// out and the right one chosen by masks.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace kvt::colour {

// The per-call parameters of the HSV members as integers: the hue shift in
// 1/1024 of a sector, saturation and brightness coefficients in 1/1024.
struct HsvCoefficients {
  int32_t hueShift, saturation, brightness;
};

// Runs of colours adjusted with the widest kernel at hand: out[i] =
// adjustHsv(in[i]) ^ flip; in and out may be the same array.
using HsvRun = void (*)(const uint32_t *in, uint32_t *out, int32_t n, const HsvCoefficients &k, uint32_t flip);

// Each file that includes this header gets its own copy of the lane
// operations, compiled for that file's instruction set.
namespace {

struct Sse2Ops {
  using I = __m128i;
  using F = __m128;
  static constexpr int32_t kLanes = 4;
  static I set1(int32_t v) { return _mm_set1_epi32(v); }
  static I zero() { return _mm_setzero_si128(); }
  static I add(I a, I b) { return _mm_add_epi32(a, b); }
  static I sub(I a, I b) { return _mm_sub_epi32(a, b); }
  static I band(I a, I b) { return _mm_and_si128(a, b); }
  static I bor(I a, I b) { return _mm_or_si128(a, b); }
  static I bxor(I a, I b) { return _mm_xor_si128(a, b); }
  static I andNot(I a, I b) { return _mm_andnot_si128(a, b); }
  template <int N>
  static I srl(I a) { return _mm_srli_epi32(a, N); }
  template <int N>
  static I sll(I a) { return _mm_slli_epi32(a, N); }
  template <int N>
  static I sra(I a) { return _mm_srai_epi32(a, N); }
  static I gt(I a, I b) { return _mm_cmpgt_epi32(a, b); }
  static I eq(I a, I b) { return _mm_cmpeq_epi32(a, b); }
  static I madd(I a, I b) { return _mm_madd_epi16(a, b); }
  static I max16(I a, I b) { return _mm_max_epi16(a, b); }
  static I min16(I a, I b) { return _mm_min_epi16(a, b); }
  static F toFloat(I a) { return _mm_cvtepi32_ps(a); }
  static I truncate(F a) { return _mm_cvttps_epi32(a); }
  static F div(F a, F b) { return _mm_div_ps(a, b); }
  static F mul(F a, F b) { return _mm_mul_ps(a, b); }
  static I gtF(F a, F b) { return _mm_castps_si128(_mm_cmpgt_ps(a, b)); }
  static I load(const uint32_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
  static void store(uint32_t *p, I v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
};

}  // namespace

template <class Ops>
struct HsvLanes {
  using I = typename Ops::I;
  using F = typename Ops::F;
  static constexpr int32_t kFullTurn = 6144;

  static I select(I mask, I a, I b) { return Ops::bor(Ops::band(mask, a), Ops::andNot(mask, b)); }
  static I atMost(I x, int32_t limit) {
    const I l = Ops::set1(limit);
    return select(Ops::gt(x, l), l, x);
  }
  // x × k >> 10 for 0 ≤ x < 2^15 and k given as k >> 10 and k & 1023.
  static I scaled(I x, I high, I low) { return Ops::add(Ops::madd(x, high), Ops::template srl<10>(Ops::madd(x, low))); }
  // floor(n / d) for 0 ≤ n ≤ 261120, 1 ≤ d ≤ 255.
  static I quotient(F n, F d) {
    const I q = Ops::truncate(Ops::div(n, d));
    return Ops::add(q, Ops::gtF(Ops::mul(Ops::toFloat(q), d), n));  // −1 where q is one too many
  }

  static I adjust(I c, const HsvCoefficients &k) {
    const I byte = Ops::set1(0xFF), one = Ops::set1(1), zero = Ops::zero(), all = Ops::set1(-1);
    const I r = Ops::band(Ops::template srl<16>(c), byte);
    const I g = Ops::band(Ops::template srl<8>(c), byte);
    const I b = Ops::band(c, byte);
    // Channels lie in 0 to 255, so the 16-bit maximum and minimum serve.
    const I max = Ops::max16(Ops::max16(r, g), b);
    const I min = Ops::min16(Ops::min16(r, g), b);
    const I delta = Ops::sub(max, min);
    const I v = atMost(scaled(max, Ops::set1(k.brightness >> 10), Ops::set1(k.brightness & 1023)), 255);
    I grey = Ops::eq(delta, zero);

    // The divisors of greys, whose quotients are not used, made 1.
    const F deltaF = Ops::toFloat(Ops::bor(delta, Ops::band(grey, one)));
    const F maxF = Ops::toFloat(Ops::bor(max, Ops::band(grey, one)));
    const I saturation = quotient(Ops::toFloat(Ops::template sll<10>(delta)), maxF);

    const I redMax = Ops::andNot(Ops::bor(Ops::gt(g, r), Ops::gt(b, r)), all);
    const I greenMax = Ops::andNot(Ops::bor(redMax, Ops::gt(b, g)), all);
    const I numerator = select(redMax, Ops::sub(g, b), select(greenMax, Ops::sub(b, r), Ops::sub(r, g)));
    const I base = select(redMax, zero, select(greenMax, Ops::set1(2048), Ops::set1(4096)));
    // Truncated toward zero: the quotient of the magnitude, its sign put back.
    const I negative = Ops::template sra<31>(numerator);
    const I magnitude = Ops::sub(Ops::bxor(numerator, negative), negative);
    const I q = quotient(Ops::toFloat(Ops::template sll<10>(magnitude)), deltaF);
    const I turn = Ops::set1(kFullTurn);
    I hue = Ops::add(base, Ops::sub(Ops::bxor(q, negative), negative));
    hue = Ops::add(hue, Ops::band(Ops::template sra<31>(hue), turn));
    hue = Ops::add(hue, Ops::set1(k.hueShift));
    hue = Ops::add(hue, Ops::band(Ops::template sra<31>(hue), turn));
    hue = Ops::sub(hue, Ops::band(Ops::gt(hue, Ops::set1(kFullTurn - 1)), turn));

    const I s = atMost(scaled(saturation, Ops::set1(k.saturation >> 10), Ops::set1(k.saturation & 1023)), 1023);
    grey = Ops::bor(grey, Ops::eq(s, zero));

    const I sector = Ops::template sra<10>(hue);
    const I f = Ops::band(hue, Ops::set1(1023));
    const I full = Ops::set1(1024);
    const I lo = Ops::template srl<10>(Ops::madd(Ops::sub(full, s), v));
    const I odd = Ops::eq(Ops::band(sector, one), one);
    const I y = Ops::sub(Ops::set1(1048576), Ops::madd(select(odd, f, Ops::sub(full, f)), s));
    const I mid = Ops::template srl<10>(
        Ops::add(Ops::madd(Ops::template srl<10>(y), v),
                 Ops::template srl<10>(Ops::madd(Ops::band(y, Ops::set1(1023)), v))));

    I e[6];
    for (int32_t i = 0; i < 6; ++i) e[i] = Ops::eq(sector, Ops::set1(i));
    auto pick = [&](int a1, int a2, int m1, int m2, int l1, int l2) {
      return Ops::bor(Ops::bor(Ops::band(Ops::bor(e[a1], e[a2]), v), Ops::band(Ops::bor(e[m1], e[m2]), mid)),
                      Ops::band(Ops::bor(e[l1], e[l2]), lo));
    };
    const I red = pick(0, 5, 1, 4, 2, 3);
    const I green = pick(1, 2, 0, 3, 4, 5);
    const I blue = pick(3, 4, 2, 5, 0, 1);
    const I colour = Ops::bor(Ops::bor(Ops::template sll<16>(red), Ops::template sll<8>(green)), blue);
    const I greyColour = Ops::bor(Ops::bor(Ops::template sll<16>(v), Ops::template sll<8>(v)), v);
    return select(grey, greyColour, colour);
  }

  // The last colours of a run go through one more vector on the stack.
  static void run(const uint32_t *in, uint32_t *out, int32_t n, const HsvCoefficients &k, uint32_t flip) {
    const I x = Ops::set1(static_cast<int32_t>(flip));
    int32_t i = 0;
    for (; i + Ops::kLanes <= n; i += Ops::kLanes) Ops::store(out + i, Ops::bxor(adjust(Ops::load(in + i), k), x));
    if (i < n) {
      uint32_t last[Ops::kLanes] = {};
      std::memcpy(last, in + i, static_cast<size_t>(n - i) * 4);
      Ops::store(last, Ops::bxor(adjust(Ops::load(last), k), x));
      std::memcpy(out + i, last, static_cast<size_t>(n - i) * 4);
    }
  }
};

// The AVX2 kernels, defined in hsv_avx2.cpp; call them only where the
// processor has AVX2. The run works on arrays of colours as HsvRun; the row
// forms rewrite n stored pixels of one format from s to d (which may be s)
// eight at a time, leave the last n mod 8 to the caller and return the
// number done.
void hsvRunAvx2(const uint32_t *in, uint32_t *out, int32_t n, const HsvCoefficients &k, uint32_t flip);
using HsvRow = int32_t (*)(const uint8_t *s, uint8_t *d, int32_t n, const HsvCoefficients &k, uint32_t flip);
int32_t hsvRow32Avx2(const uint8_t *s, uint8_t *d, int32_t n, const HsvCoefficients &k, uint32_t flip);
int32_t hsvRow24Avx2(const uint8_t *s, uint8_t *d, int32_t n, const HsvCoefficients &k, uint32_t flip);
int32_t hsvRow16Avx2(const uint8_t *s, uint8_t *d, int32_t n, const HsvCoefficients &k, uint32_t flip);
// The running sums of GetAverageHSV, and the AVX2 forms that add one row
// of n stored pixels of a format to them.
struct HsvRowSums {
  int64_t red, green, blue, maxima;
  double saturation;
};
void hsvSumsRow32Avx2(const uint8_t *s, int32_t n, HsvRowSums *sums);
void hsvSumsRow24Avx2(const uint8_t *s, int32_t n, HsvRowSums *sums);
void hsvSumsRow16Avx2(const uint8_t *s, int32_t n, HsvRowSums *sums);

}  // namespace kvt::colour
