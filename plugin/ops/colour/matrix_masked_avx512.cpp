// The mask form of the colour-matrix transform thirty-two pixels a step
// with AVX-512 (matrix_masked_lanes.h has the arithmetic, shared with SSE2
// and AVX2), for 32 and 16-bit pixels; 24-bit ones stay with AVX2, which
// measured faster than 48-byte masked loads and stores with byte permutes
// between them. In both builds: with eight vector registers the 32-bit
// one reads some coefficients from memory, and still measured twice as fast
// as its AVX2 rows under Wine (2048², 3.8 against 2.0 ms). Everything
// in this file is compiled for AVX-512, and it is only called where the
// load-time check found it.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "pixels/avx512_region_begin.h"

#include "ops/colour/matrix_masked_lanes.h"

namespace kvt::colour {
namespace {

// The lane operations of MatrixLanes in 512 bits. Packs and unpacks work
// within each 128-bit quarter: a split of pixels 0 to 15 and 16 to 31
// leaves in quarter k the channels of pixels 4k to 4k + 3, then 16 + 4k to
// 16 + 4k + 3, and the join after it puts them back.
struct MatrixAvx512Ops {
  using I = __m512i;
  static constexpr int32_t kPixels = 32;
  static constexpr int32_t kSlack24 = 0;
  static I set1(int32_t v) { return _mm512_set1_epi32(v); }
  static I set16(int16_t v) { return _mm512_set1_epi16(v); }
  static I zero() { return _mm512_setzero_si512(); }
  static I band(I a, I b) { return _mm512_and_si512(a, b); }
  static I bor(I a, I b) { return _mm512_or_si512(a, b); }
  static I andnot(I a, I b) { return _mm512_andnot_si512(a, b); }
  static I add32(I a, I b) { return _mm512_add_epi32(a, b); }
  static I sub16(I a, I b) { return _mm512_sub_epi16(a, b); }
  template <int N>
  static I srl32(I a) { return _mm512_srli_epi32(a, N); }
  template <int N>
  static I sra32(I a) { return _mm512_srai_epi32(a, N); }
  template <int N>
  static I srl16(I a) { return _mm512_srli_epi16(a, N); }
  template <int N>
  static I sll16(I a) { return _mm512_slli_epi16(a, N); }
  static I unpackLo16(I a, I b) { return _mm512_unpacklo_epi16(a, b); }
  static I unpackHi16(I a, I b) { return _mm512_unpackhi_epi16(a, b); }
  static I packs32(I a, I b) { return _mm512_packs_epi32(a, b); }
  static I madd(I a, I b) { return _mm512_madd_epi16(a, b); }
  static I min16(I a, I b) { return _mm512_min_epi16(a, b); }
  static I max16(I a, I b) { return _mm512_max_epi16(a, b); }
  static I load(const uint8_t *p) { return _mm512_loadu_si512(p); }
  static void store(uint8_t *p, I v) { _mm512_storeu_si512(p, v); }
  // Thirty-two weights as words in the row's order, and in the order a
  // split leaves the channels (eight-byte groups 0, 4, 1, 5, 2, 6, 3, 7).
  static I rowWeights(const uint8_t *w) {
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(w)));
  }
  static I splitWeights(const uint8_t *w) {
    return _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 4, 1, 5, 2, 6, 3, 7), rowWeights(w));
  }
};

using Lanes = MaskedMatrixLanes<MatrixAvx512Ops>;

}  // namespace

void maskedMatrixRun32Avx512(const uint8_t *s, const uint8_t *w, uint8_t *d, int32_t n, const MatrixCoefficients &k) {
  Lanes::run32(s, w, d, n, k);
}
void maskedMatrixRun16Avx512(const uint8_t *s, const uint8_t *w, uint8_t *d, int32_t n, const MatrixCoefficients &k) {
  Lanes::run16(s, w, d, n, k);
}

}  // namespace kvt::colour

#include "pixels/avx512_region_end.h"
