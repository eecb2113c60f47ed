// The colour-matrix transform sixteen pixels at a time: matrix_lanes.h
// over AVX2 lane operations, 24-bit pixels unpacked and packed by byte
// shuffles. Everything in this file is compiled for AVX2,
// and it is only called where the load-time check found it.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "pixels/avx2_region_begin.h"

#include "ops/colour/matrix_lanes.h"

namespace kvt::colour {
namespace {

struct MatrixAvx2Ops {
  using I = __m256i;
  static constexpr int32_t kPixels = 16;
  static I set1(int32_t v) { return _mm256_set1_epi32(v); }
  static I set16(int16_t v) { return _mm256_set1_epi16(v); }
  static I zero() { return _mm256_setzero_si256(); }
  static I band(I a, I b) { return _mm256_and_si256(a, b); }
  static I bor(I a, I b) { return _mm256_or_si256(a, b); }
  static I add32(I a, I b) { return _mm256_add_epi32(a, b); }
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
  // Four 24-bit pixels of each 16-byte half to words, top byte 0, by one
  // byte shuffle (AVX2 brings SSSE3's), and back: twelve bytes a half.
  static I spread(I v) {
    const I m = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5, -1, 6,
                                 7, 8, -1, 9, 10, 11, -1);
    return _mm256_shuffle_epi8(v, m);
  }
  static I gather(I w) {
    const I m = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9, 10,
                                 12, 13, 14, -1, -1, -1, -1);
    return _mm256_shuffle_epi8(w, m);
  }
  static __m128i load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
  static void load24(const uint8_t *s, I *w0, I *w1) {
    *w0 = spread(_mm256_inserti128_si256(_mm256_castsi128_si256(load16(s)), load16(s + 12), 1));
    *w1 = spread(_mm256_inserti128_si256(_mm256_castsi128_si256(load16(s + 24)), load16(s + 36), 1));
  }
  // 48 bytes: each 16-byte store's last four bytes are rewritten by the
  // next, and the last twelve are stored exactly, so nothing past the step
  // is touched.
  static void store24(uint8_t *d, I w0, I w1) {
    const I a = gather(w0), b = gather(w1);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm256_castsi256_si128(a));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 12), _mm256_extracti128_si256(a, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 24), _mm256_castsi256_si128(b));
    const __m128i last = _mm256_extracti128_si256(b, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(d + 36), last);
    const int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(last, 8));
    std::memcpy(d + 44, &tail, 4);
  }
};

using Lanes = MatrixLanes<MatrixAvx2Ops>;

}  // namespace

int32_t matrixRun32Avx2(const uint8_t *s, uint8_t *d, int32_t n, const MatrixCoefficients &k) {
  return Lanes::run32(s, d, n, k);
}
int32_t matrixRun24Avx2(const uint8_t *s, uint8_t *d, int32_t n, const MatrixCoefficients &k) {
  return Lanes::run24(s, d, n, k);
}
int32_t matrixRun16Avx2(const uint8_t *s, uint8_t *d, int32_t n, const MatrixCoefficients &k) {
  return Lanes::run16(s, d, n, k);
}

}  // namespace kvt::colour

#include "pixels/avx2_region_end.h"
