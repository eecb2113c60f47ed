// The colour-matrix transform of 24 and 16-bit pixels thirty-two a step
// with AVX-512, for matrices whose coefficients fit 16 bits: the arithmetic
// of the AVX2 runs (matrix_avx2.cpp) in vectors twice as wide, whose packs
// and unpacks work within each 128-bit quarter as AVX2's do within each
// half. 24-bit pixels are spread to words and put back by byte permutes
// across the whole vector, so that a step reads and writes its 96 bytes and
// nothing past them. Both measured about twice as fast as AVX2 at 2048²;
// 32-bit pixels stay with AVX2, their AVX-512 form no faster at 4096², where
// that row is bound by memory. Everything in this file is compiled for
// AVX-512, and it is only called where the load-time check found it.
#include <immintrin.h>

#include <cstdint>

#include "pixels/avx512_region_begin.h"

#include "ops/colour/matrix_lanes.h"

namespace kvt::colour {
namespace {

using I = __m512i;

// Two 16-bit coefficients paired in each 32-bit lane for a multiply-add,
// high in the upper half. The 64-bit build keeps the vector in a register;
// the 32-bit build, with eight vector registers, keeps the pair in memory
// and broadcasts it at each use, read through a volatile so that the
// compiler does not hoist the broadcast out of the loop (at 2048² and 4096², 24 bits, 0.64 against
// 0.85–1.09 ms and 3.7–4.5 against 6.8–6.9 ms under Wine, where whole vectors
// spilled to the stack were the multiply-adds' operands).
class Pair {
 public:
  Pair() = default;
#if defined(__x86_64__)
  Pair(int32_t high, int32_t low) : v_(_mm512_set1_epi32(of(high, low))) {}
  I operator()() const { return v_; }

 private:
  I v_ = _mm512_setzero_si512();
#else
  Pair(int32_t high, int32_t low) : v_(of(high, low)) {}
  I operator()() const { return _mm512_set1_epi32(*static_cast<const volatile int32_t *>(&v_)); }

 private:
  int32_t v_ = 0;
#endif

 public:
  static int32_t of(int32_t high, int32_t low) {
    return static_cast<int32_t>((static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(low) & 0xFFFFu));
  }
};

// As WordSums of matrix_avx2.cpp: sixteen 0x??RRGGBB words a vector, their
// masked halves the blue-red pairs and shifted right by 8 the green-zero
// pairs of the multiply-adds; packed, quarter k of x holds blue, green and
// red of pixels 4k to 4k + 3 of the first vector and the red of the same
// pixels of the second, y the same with blue and green of the second.
struct WordSums {
  Pair blueRed[3], green[3];
  explicit WordSums(const MatrixCoefficients &k) {
    for (int j = 0; j < 3; ++j) {
      blueRed[j] = Pair(k.k[j], k.k[6 + j]);
      green[j] = Pair(0, k.k[3 + j]);
    }
  }
  void of(I words, I *t) const {
    const I br = _mm512_and_si512(words, _mm512_set1_epi32(0x00FF00FF)), g0 = _mm512_srli_epi16(words, 8);
    for (int j = 0; j < 3; ++j) {
      t[j] = _mm512_srai_epi32(_mm512_add_epi32(_mm512_madd_epi16(br, blueRed[j]()), _mm512_madd_epi16(g0, green[j]())),
                               10);
    }
  }
  void bytes(I first, I second, I *x, I *y) const {
    I a[3], b[3];
    of(first, a);
    of(second, b);
    const I reds = _mm512_packus_epi32(a[0], b[0]);
    *x = _mm512_packus_epi16(_mm512_packus_epi32(a[2], a[1]), reds);
    *y = _mm512_packus_epi16(_mm512_packus_epi32(b[2], b[1]), reds);
  }
};

// A 64-byte index vector from its bytes.
inline I indices(const uint8_t (&bytes)[64]) { return _mm512_loadu_si512(bytes); }

}  // namespace

// 24-bit: pixels 0 to 15 of a step from the 64 bytes at s, 16 to 31 from
// the 64 at s + 32 (their bytes 16 to 63), each spread to words by one
// byte permute that zeroes the top bytes. Of the results, bytes 0 to 63 of
// the step come from x (pixels 0 to 15) and y (16 to 20 and a part) by one
// two-vector permute, bytes 64 to 95 from y by one more.
int32_t matrixRun24Avx512(const uint8_t *s, uint8_t *d, int32_t n, const MatrixCoefficients &k) {
  const WordSums w(k);
  uint8_t low[64], high[64], head[64], rest[64];
  for (int q = 0; q < 16; ++q) {
    for (int c = 0; c < 4; ++c) {
      low[4 * q + c] = static_cast<uint8_t>(c < 3 ? 3 * q + c : 0);
      high[4 * q + c] = static_cast<uint8_t>(c < 3 ? 16 + 3 * q + c : 0);
    }
  }
  // Result byte 3p + c (pixel p, channel c: blue, green, red) sits in x
  // (p < 16) or y (p − 16) at byte 16 × quarter + 4 × channel slot + p % 4,
  // red of the second vector's pixels at slot 3 of either.
  auto at = [](int p, int c) {
    const int q = p % 16, slot = p < 16 ? c : (c == 2 ? 3 : c);
    return (p < 16 ? 0 : 64) + 16 * (q / 4) + 4 * slot + q % 4;
  };
  for (int b = 0; b < 64; ++b) head[b] = static_cast<uint8_t>(at(b / 3, b % 3));
  for (int b = 0; b < 64; ++b) rest[b] = static_cast<uint8_t>(b < 32 ? at((64 + b) / 3, (64 + b) % 3) - 64 : 0);
  const I spreadLow = indices(low), spreadHigh = indices(high), first = indices(head), second = indices(rest);
  const __mmask64 pixelBytes = 0x7777777777777777ull;
  int32_t i = 0;
  for (; i + 32 <= n; i += 32, s += 96, d += 96) {
    I x, y;
    w.bytes(_mm512_maskz_permutexvar_epi8(pixelBytes, spreadLow, _mm512_loadu_si512(s)),
            _mm512_maskz_permutexvar_epi8(pixelBytes, spreadHigh, _mm512_loadu_si512(s + 32)), &x, &y);
    _mm512_storeu_si512(d, _mm512_permutex2var_epi8(x, first, y));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + 64),
                        _mm512_castsi512_si256(_mm512_permutexvar_epi8(second, y)));
  }
  return i;
}

// 16-bit: as matrixRun16Avx2, thirty-two pixels (64 bytes) a step.
int32_t matrixRun16Avx512(const uint8_t *s, uint8_t *d, int32_t n, const MatrixCoefficients &k) {
  // Whole vectors in both builds: in the 32-bit one, broadcasts at each use
  // measured slower here (2048², 0.63 against 0.55 ms under Wine).
  I rg[3], b0[3];
  for (int j = 0; j < 3; ++j) {
    rg[j] = _mm512_set1_epi32(Pair::of(k.k[3 + j], k.k[j]));
    b0[j] = _mm512_set1_epi32(Pair::of(0, k.k[6 + j]));
  }
  const I top5 = _mm512_set1_epi16(0xF8), zero = _mm512_setzero_si512(), five = _mm512_set1_epi16(31);
  int32_t i = 0;
  for (; i + 32 <= n; i += 32, s += 64, d += 64) {
    const I p = _mm512_loadu_si512(s);
    const I r = _mm512_and_si512(_mm512_srli_epi16(p, 7), top5), g = _mm512_and_si512(_mm512_srli_epi16(p, 2), top5);
    const I b = _mm512_and_si512(_mm512_slli_epi16(p, 3), top5);
    const I rgLo = _mm512_unpacklo_epi16(r, g), rgHi = _mm512_unpackhi_epi16(r, g);
    const I bLo = _mm512_unpacklo_epi16(b, zero), bHi = _mm512_unpackhi_epi16(b, zero);
    I t[3];
    for (int j = 0; j < 3; ++j) {
      const I lo = _mm512_srai_epi32(_mm512_add_epi32(_mm512_madd_epi16(rgLo, rg[j]), _mm512_madd_epi16(bLo, b0[j])), 13);
      const I hi = _mm512_srai_epi32(_mm512_add_epi32(_mm512_madd_epi16(rgHi, rg[j]), _mm512_madd_epi16(bHi, b0[j])), 13);
      t[j] = _mm512_min_epu16(_mm512_packus_epi32(lo, hi), five);
    }
    const I o = _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(t[0], 10), _mm512_slli_epi16(t[1], 5)), t[2]);
    _mm512_storeu_si512(d, o);
  }
  return i;
}

}  // namespace kvt::colour

#include "pixels/avx512_region_end.h"
