// The colour-matrix transform sixteen pixels at a time with AVX2, for
// matrices whose coefficients fit 16 bits (matrix_lanes.h has the SSE2
// form). Everything in this file is compiled for AVX2, and it is only
// called where the load-time check found it.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "pixels/avx2_region_begin.h"

#include "ops/colour/matrix_lanes.h"

namespace kvt::colour {
namespace {

// Fewer shuffles than the SSE2 form's splits, unpacks and joins (shuffles
// and multiply-adds are what bound these loops):
// - 32 and 24 bits: the multiply-add pairs cut from the pixels' words by a
//   mask and a shift; at 24 bits eight pixels come from two 16-byte loads
//   that stay within their 24 bytes, spread to words by one shuffle;
// - the sums shifted right arithmetically, then packed with unsigned
//   saturation, 32 to 16 and 16 to 8 bits: negatives become 0 and sums over
//   255 become 255, the clamp of the general path at no cost (the sums of
//   coefficients within 16 bits stay far inside the 16-bit range);
// - 16 bits: the sums shifted by 13 at once (floor of floor(x / 1024) / 8
//   is floor(x / 8192)) and clamped to 0 to 31, the five bits the pixel keeps.
using I = __m256i;

inline I loadHalves(const uint8_t *low, const uint8_t *high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(low))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(high)), 1);
}

// The red-green and blue-zero pairs of the 16-bit row.
struct Weights {
  I rg[3], b0[3];
  explicit Weights(const MatrixCoefficients &c) {
    for (int j = 0; j < 3; ++j) {
      rg[j] = _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(c.k[3 + j]) << 16) |
                                                     (static_cast<uint32_t>(c.k[j]) & 0xFFFFu)));
      b0[j] = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(c.k[6 + j]) & 0xFFFFu));
    }
  }
  // The sum of result channel j, shifted right by kShift.
  template <int kShift>
  I sum(int j, I rg2, I b2) const {
    return _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg2, rg[j]), _mm256_madd_epi16(b2, b0[j])), kShift);
  }
};

// The results of two vectors of eight 0x??RRGGBB words: the words' 16-bit
// halves, masked, are the blue-red pairs of the multiply-adds, and shifted
// right by 8 the green-zero pairs. Packed, each half of x holds the bytes
// blue, green and red of its four pixels of the first vector and the red
// of its four of the second; y the same with blue and green of the second.
struct WordSums {
  I blueRed[3], green[3];
  explicit WordSums(const MatrixCoefficients &k) {
    for (int j = 0; j < 3; ++j) {
      blueRed[j] = _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(k.k[j]) << 16) |
                                                          (static_cast<uint32_t>(k.k[6 + j]) & 0xFFFFu)));
      green[j] = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(k.k[3 + j]) & 0xFFFFu));
    }
  }
  void of(I words, I *t) const {
    const I br = _mm256_and_si256(words, _mm256_set1_epi32(0x00FF00FF)), g0 = _mm256_srli_epi16(words, 8);
    for (int j = 0; j < 3; ++j) {
      t[j] = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(br, blueRed[j]), _mm256_madd_epi16(g0, green[j])),
                               10);
    }
  }
  void bytes(I first, I second, I *x, I *y) const {
    I a[3], b[3];
    of(first, a);
    of(second, b);
    const I reds = _mm256_packus_epi32(a[0], b[0]);
    *x = _mm256_packus_epi16(_mm256_packus_epi32(a[2], a[1]), reds);
    *y = _mm256_packus_epi16(_mm256_packus_epi32(b[2], b[1]), reds);
  }
};

}  // namespace

// Sixteen pixels (48 bytes) a step. Eight pixels a vector: the low half
// holds pixels 0 to 3 (bytes 0 to 11 of the 16 at s), the high half pixels
// 4 to 7 (bytes 4 to 15 of the 16 at s + 8), so nothing past the step is
// read; one shuffle spreads them to 0x00RRGGBB words for WordSums. One
// shuffle a half puts each group of four back into twelve bytes, and a
// dword permutation joins them for one 32-byte and one 16-byte store.
int32_t matrixRun24Avx2(const uint8_t *s, uint8_t *d, int32_t n, const MatrixCoefficients &k) {
  const WordSums w(k);
  const int8_t z = -1;
  const I spread = _mm256_setr_epi8(0, 1, 2, z, 3, 4, 5, z, 6, 7, 8, z, 9, 10, 11, z, 4, 5, 6, z, 7, 8, 9, z, 10, 11,
                                    12, z, 13, 14, 15, z);
  // From bytes [blue, green, red, red of the other vector] four of each,
  // to pixels.
  const I first = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, z, z, z, z, 0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7,
                                   11, z, z, z, z);
  const I second = _mm256_setr_epi8(0, 4, 12, 1, 5, 13, 2, 6, 14, 3, 7, 15, z, z, z, z, 0, 4, 12, 1, 5, 13, 2, 6, 14,
                                    3, 7, 15, z, z, z, z);
  const I pIndex = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 0), qIndex = _mm256_setr_epi32(2, 4, 5, 6, 0, 0, 0, 1);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16, s += 48, d += 48) {
    I x, y;
    w.bytes(_mm256_shuffle_epi8(loadHalves(s, s + 8), spread), _mm256_shuffle_epi8(loadHalves(s + 24, s + 32), spread),
            &x, &y);
    // Twelve bytes of pixels in dwords 0 to 2 and 4 to 6 of p (bytes 0 to 23)
    // and of q (24 to 47), moved by dwords to bytes 0 to 31 and 32 to 47.
    const I p = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(x, first), pIndex);
    const I q = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(y, second), qIndex);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), _mm256_blend_epi32(p, q, 0xC0));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 32), _mm256_castsi256_si128(q));
  }
  return i;
}

// Sixteen pixels (64 bytes) a step, as the 24-bit row from its words: the
// top byte lands in the high half of the green-zero pair, whose
// coefficient is 0, and the results' top bytes are 0.
int32_t matrixRun32Avx2(const uint8_t *s, uint8_t *d, int32_t n, const MatrixCoefficients &k) {
  const WordSums w(k);
  const int8_t z = -1;
  const I first = _mm256_setr_epi8(0, 4, 8, z, 1, 5, 9, z, 2, 6, 10, z, 3, 7, 11, z, 0, 4, 8, z, 1, 5, 9, z, 2, 6, 10,
                                   z, 3, 7, 11, z);
  const I second = _mm256_setr_epi8(0, 4, 12, z, 1, 5, 13, z, 2, 6, 14, z, 3, 7, 15, z, 0, 4, 12, z, 1, 5, 13, z, 2, 6,
                                    14, z, 3, 7, 15, z);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16, s += 64, d += 64) {
    I x, y;
    w.bytes(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 32)), &x, &y);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), _mm256_shuffle_epi8(x, first));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + 32), _mm256_shuffle_epi8(y, second));
  }
  return i;
}

// Sixteen pixels (32 bytes) a step, each channel's five bits at the top of
// a byte as the codec reads them, paired for the multiply-adds by unpacking
// (the unpacks and the packs after them keep every pixel in its place).
int32_t matrixRun16Avx2(const uint8_t *s, uint8_t *d, int32_t n, const MatrixCoefficients &k) {
  const Weights w(k);
  const I top5 = _mm256_set1_epi16(0xF8), zero = _mm256_setzero_si256(), five = _mm256_set1_epi16(31);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16, s += 32, d += 32) {
    const I p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s));
    const I r = _mm256_and_si256(_mm256_srli_epi16(p, 7), top5), g = _mm256_and_si256(_mm256_srli_epi16(p, 2), top5);
    const I b = _mm256_and_si256(_mm256_slli_epi16(p, 3), top5);
    const I rgLo = _mm256_unpacklo_epi16(r, g), rgHi = _mm256_unpackhi_epi16(r, g);
    const I bLo = _mm256_unpacklo_epi16(b, zero), bHi = _mm256_unpackhi_epi16(b, zero);
    I t[3];
    for (int j = 0; j < 3; ++j) {
      t[j] = _mm256_min_epu16(_mm256_packus_epi32(w.sum<13>(j, rgLo, bLo), w.sum<13>(j, rgHi, bHi)), five);
    }
    const I o = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(t[0], 10), _mm256_slli_epi16(t[1], 5)), t[2]);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), o);
  }
  return i;
}

}  // namespace kvt::colour

#include "pixels/avx2_region_end.h"
