// The mask form of the colour-matrix transform sixteen pixels a step with
// AVX2 (matrix_masked_lanes.h has the arithmetic, shared with SSE2).
// Everything in this file is compiled for AVX2, and it is only called where
// the load-time check found it.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "pixels/avx2_region_begin.h"

#include "ops/colour/matrix_masked_lanes.h"

namespace kvt::colour {
namespace {

// The lane operations of MatrixLanes in 256 bits. Packs and unpacks work
// within each 128-bit half: a split of pixels 0 to 7 and 8 to 15 leaves
// the channels of pixels 0 to 3, 8 to 11, 4 to 7 and 12 to 15 in that
// order, and the join after it puts them back.
struct MatrixAvx2Ops {
  using I = __m256i;
  static constexpr int32_t kPixels = 16;
  static constexpr int32_t kSlack24 = 0;  // load24 reads only its 48 bytes
  static I set1(int32_t v) { return _mm256_set1_epi32(v); }
  static I set16(int16_t v) { return _mm256_set1_epi16(v); }
  static I zero() { return _mm256_setzero_si256(); }
  static I band(I a, I b) { return _mm256_and_si256(a, b); }
  static I bor(I a, I b) { return _mm256_or_si256(a, b); }
  static I andnot(I a, I b) { return _mm256_andnot_si256(a, b); }
  static I add32(I a, I b) { return _mm256_add_epi32(a, b); }
  static I sub16(I a, I b) { return _mm256_sub_epi16(a, b); }
  template <int N>
  static I srl32(I a) { return _mm256_srli_epi32(a, N); }
  template <int N>
  static I sra32(I a) { return _mm256_srai_epi32(a, N); }
  template <int N>
  static I srl16(I a) { return _mm256_srli_epi16(a, N); }
  template <int N>
  static I sll16(I a) { return _mm256_slli_epi16(a, N); }
  static I unpackLo16(I a, I b) { return _mm256_unpacklo_epi16(a, b); }
  static I unpackHi16(I a, I b) { return _mm256_unpackhi_epi16(a, b); }
  static I packs32(I a, I b) { return _mm256_packs_epi32(a, b); }
  static I madd(I a, I b) { return _mm256_madd_epi16(a, b); }
  static I min16(I a, I b) { return _mm256_min_epi16(a, b); }
  static I max16(I a, I b) { return _mm256_max_epi16(a, b); }
  static I load(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
  static void store(uint8_t *p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
  // Sixteen weights as words in the order a split leaves the channels
  // (quarters 0, 2, 1, 3 of the row's order), and in the row's order.
  static I rowWeights(const uint8_t *w) { return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w))); }
  static I splitWeights(const uint8_t *w) { return _mm256_permute4x64_epi64(rowWeights(w), 0xD8); }
  // Sixteen 24-bit pixels as two vectors of 0x00RRGGBB words: each half
  // from a 16-byte load whose first or last twelve bytes are its four
  // pixels, so nothing past the 48 bytes is read.
  static I halves(const uint8_t *low, const uint8_t *high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(high)), 1);
  }
  static void load24(const uint8_t *s, I *w0, I *w1) {
    const int8_t z = -1;
    const I spread = _mm256_setr_epi8(0, 1, 2, z, 3, 4, 5, z, 6, 7, 8, z, 9, 10, 11, z, 4, 5, 6, z, 7, 8, 9, z, 10, 11,
                                      12, z, 13, 14, 15, z);
    *w0 = _mm256_shuffle_epi8(halves(s, s + 8), spread);
    *w1 = _mm256_shuffle_epi8(halves(s + 24, s + 32), spread);
  }
  // Each half's four words to twelve bytes in its dwords 0 to 2, then the
  // dwords moved so that p holds bytes 0 to 23 and q bytes 24 to 47 (its
  // dwords 6 and 7 first, then 0 to 3).
  static void store24(uint8_t *d, I w0, I w1) {
    const int8_t z = -1;
    const I pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12,
                                    13, 14, z, z, z, z);
    const I p = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(w0, pack), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 0));
    const I q = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(w1, pack), _mm256_setr_epi32(2, 4, 5, 6, 0, 0, 0, 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), _mm256_blend_epi32(p, q, 0xC0));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 32), _mm256_castsi256_si128(q));
  }
};

using Lanes = MaskedMatrixLanes<MatrixAvx2Ops>;

}  // namespace

void maskedMatrixRun32Avx2(const uint8_t *s, const uint8_t *w, uint8_t *d, int32_t n, const MatrixCoefficients &k) {
  Lanes::run32(s, w, d, n, k);
}
void maskedMatrixRun24Avx2(const uint8_t *s, const uint8_t *w, uint8_t *d, int32_t n, const MatrixCoefficients &k) {
  Lanes::run24(s, w, d, n, k);
}
void maskedMatrixRun16Avx2(const uint8_t *s, const uint8_t *w, uint8_t *d, int32_t n, const MatrixCoefficients &k) {
  Lanes::run16(s, w, d, n, k);
}

}  // namespace kvt::colour

#include "pixels/avx2_region_end.h"
