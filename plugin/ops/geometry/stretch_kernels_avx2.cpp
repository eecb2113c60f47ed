// The stretch's row kernels for AVX2: the same sums as the SSE2 kernels on
// twice the lanes, and 24-bit pixels moved with byte shuffles. Compiled
// with the target attribute, so the rest of the plugin keeps SSE2; the
// dispatcher chooses these only on a processor that has AVX2. What these
// do not cover they hand to the SSE2 set.
#include <immintrin.h>

#include <cstring>

#include "ops/geometry/stretch_kernels.h"

#define KVT_AVX2 __attribute__((target("avx2")))

namespace kvt::geometry {
namespace {

inline uint32_t load32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Pixels p and p + 1 of a stored 32-bit row, as 8 bytes.
KVT_AVX2 inline __m128i pixelPair(const uint8_t *source, int32_t p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(source + 4 * static_cast<intptr_t>(p)));
}

KVT_AVX2 void acrossAvx2(const uint8_t *source, const AxisTable &t, Colour keep, Colour *out) {
  if (!t.narrow || !(t.halves || t.twoTaps)) return kSse2StretchKernels.across(source, t, keep, out);
  const __m256i keepBytes = _mm256_set1_epi32(static_cast<int>(keep));
  if (t.halves) {
    // Halving: floor((a + b) / 2) is the complement of the rounded-up mean
    // of the complements.
    const __m256i ones = _mm256_set1_epi8(-1);
    int32_t j = 0;
    for (; j + 8 <= t.m; j += 8) {
      const __m256 v0 = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + 8 * j)));
      const __m256 v1 = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + 8 * j + 32)));
      // Per lane the even and odd pixels of both vectors; the qword
      // permute puts them back in order.
      const __m256i even = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0))),
                                                    _MM_SHUFFLE(3, 1, 2, 0));
      const __m256i odd = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1))),
                                                   _MM_SHUFFLE(3, 1, 2, 0));
      const __m256i mean = _mm256_avg_epu8(_mm256_xor_si256(even, ones), _mm256_xor_si256(odd, ones));
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + j), _mm256_andnot_si256(mean, keepBytes));
    }
    for (; j < t.m; ++j) {
      const Colour a = load32(source + 8 * j), b = load32(source + 8 * j + 4);
      out[j] = ((a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu)) & keep;
    }
    return;
  }
  // At most two source pixels per sample: four samples at a time, each
  // from one load of its first pixel and the next.
  const __m256i mult = _mm256_set1_epi16(static_cast<short>(t.mult16));
  const __m128i shift = _mm_cvtsi32_si128(t.shift16);
  const __m256i keepLanes = _mm256_unpacklo_epi8(keepBytes, _mm256_setzero_si256());
  const __m256i zero = _mm256_setzero_si256();
  const __m128i *taps = reinterpret_cast<const __m128i *>(t.taps);
  int32_t j = 0;
  const int32_t tapsEnd = t.tapsEnd;
  const int32_t *first = t.first;
  if (t.byteWeights) {
    // Weights below 128: the bytes of each sample's two pixels put side by
    // side per channel and multiplied by both weights at once (maddubs),
    // which gives the same 16-bit sums in fewer steps. A sum is at most
    // 255 × share <= 255 × 128, inside maddubs's signed range.
    const __m256i sideBySide = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,  //
                                                0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const uint8_t *weights = t.byteTaps;
    for (; j + 4 <= tapsEnd; j += 4) {
      const __m128i x01 = _mm_unpacklo_epi64(pixelPair(source, first[j]), pixelPair(source, first[j + 1]));
      const __m128i x23 = _mm_unpacklo_epi64(pixelPair(source, first[j + 2]), pixelPair(source, first[j + 3]));
      const __m256i x = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(x01), x23, 1), sideBySide);
      const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(weights + 8 * static_cast<size_t>(j)));
      const __m256i s = _mm256_maddubs_epi16(x, w);
      const __m256i q = _mm256_and_si256(_mm256_srl_epi16(_mm256_mulhi_epu16(s, mult), shift), keepLanes);
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(q, q), _MM_SHUFFLE(3, 1, 2, 0));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j), _mm256_castsi256_si128(packed));
    }
  }
  for (; j + 4 <= tapsEnd; j += 4) {
    const __m128i x01 = _mm_unpacklo_epi64(pixelPair(source, t.first[j]), pixelPair(source, t.first[j + 1]));
    const __m128i x23 = _mm_unpacklo_epi64(pixelPair(source, t.first[j + 2]), pixelPair(source, t.first[j + 3]));
    const __m256i x = _mm256_inserti128_si256(_mm256_castsi128_si256(x01), x23, 1);
    const __m256i w01 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(taps + j));
    const __m256i w23 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(taps + j + 2));
    // Lanes: samples j and j + 2 in a, j + 1 and j + 3 in b.
    const __m256i a = _mm256_mullo_epi16(_mm256_unpacklo_epi8(x, zero), _mm256_permute2x128_si256(w01, w23, 0x20));
    const __m256i b = _mm256_mullo_epi16(_mm256_unpackhi_epi8(x, zero), _mm256_permute2x128_si256(w01, w23, 0x31));
    const __m256i s = _mm256_add_epi16(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b));
    const __m256i q = _mm256_and_si256(_mm256_srl_epi16(_mm256_mulhi_epu16(s, mult), shift), keepLanes);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(q, q), _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j), _mm256_castsi256_si128(packed));
  }
  // The rest, and the samples whose next pixel lies past the line, by SSE2
  // on a table that starts at j.
  if (j < t.m) {
    AxisTable rest = t;
    rest.first += j;
    rest.last += j;
    rest.wf += j;
    rest.wl += j;
    rest.lanesF += 4 * static_cast<size_t>(j);
    rest.lanesL += 4 * static_cast<size_t>(j);
    rest.taps += 8 * static_cast<size_t>(j);
    rest.m = t.m - j;
    rest.tapsEnd = t.tapsEnd - j > 0 ? t.tapsEnd - j : 0;
    kSse2StretchKernels.across(source, rest, keep, out + j);
  }
}

KVT_AVX2 void downAvx2(const Colour *a, const Colour *b, const uint32_t *middle, uint32_t wa, uint32_t wb,
                       const AxisTable &t, int32_t m, uint8_t *out) {
  if (!t.narrow || middle != nullptr) return kSse2StretchKernels.down(a, b, middle, wa, wb, t, m, out);
  const uint8_t *pa = reinterpret_cast<const uint8_t *>(a), *pb = reinterpret_cast<const uint8_t *>(b);
  const int32_t bytes = 4 * m;
  int32_t k = 0;
  if (t.share == 2 * wa && wa == wb) {
    const __m256i ones = _mm256_set1_epi8(-1);
    for (; k + 32 <= bytes; k += 32) {
      const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pa + k));
      const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pb + k));
      const __m256i mean = _mm256_avg_epu8(_mm256_xor_si256(va, ones), _mm256_xor_si256(vb, ones));
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + k), _mm256_xor_si256(mean, ones));
    }
  } else {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weightA = _mm256_set1_epi16(static_cast<short>(wa));
    const __m256i weightB = _mm256_set1_epi16(static_cast<short>(wb));
    const __m256i mult = _mm256_set1_epi16(static_cast<short>(t.mult16));
    const __m128i shift = _mm_cvtsi32_si128(t.shift16);
    for (; k + 32 <= bytes; k += 32) {
      const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pa + k));
      const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pb + k));
      __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(va, zero), weightA),
                                    _mm256_mullo_epi16(_mm256_unpacklo_epi8(vb, zero), weightB));
      __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(va, zero), weightA),
                                    _mm256_mullo_epi16(_mm256_unpackhi_epi8(vb, zero), weightB));
      lo = _mm256_srl_epi16(_mm256_mulhi_epu16(lo, mult), shift);
      hi = _mm256_srl_epi16(_mm256_mulhi_epu16(hi, mult), shift);
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + k), _mm256_packus_epi16(lo, hi));
    }
  }
  // The last bytes, fewer than 32, by SSE2 from the pixel they start at.
  if (k < bytes) kSse2StretchKernels.down(a + k / 4, b + k / 4, nullptr, wa, wb, t, m - k / 4, out + k);
}

void accumulateAvx2(uint32_t *sums, const Colour *row, int32_t m) { kSse2StretchKernels.accumulate(sums, row, m); }

// Eight 24-bit pixels (24 bytes) into eight colours: the second twelve
// bytes moved to the upper lane, then each lane's pixels spread to words.
KVT_AVX2 void read24Avx2(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, Colour *out) {
  const uint8_t *p = b.at(x, y);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                          0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  int32_t i = 0;
  for (; 3 * i + 32 <= 3 * n; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 3 * i));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i),
                        _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(v, lanes), spread));
  }
  if (i < n) kSse2StretchKernels.read24(b, x + i, y, n - i, out + i);
}

// Eight colours into 24 bytes: each lane's pixels packed to its first 12
// bytes, then the two twelves put side by side. The 32-byte store's last 8
// bytes are overwritten by the next store, or not made while they would
// pass the row.
KVT_AVX2 void write24Avx2(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, const Colour *in) {
  uint8_t *p = b.at(x, y);
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  int32_t i = 0;
  for (; 3 * i + 32 <= 3 * n; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 3 * i),
                        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, pack), lanes));
  }
  if (i < n) kSse2StretchKernels.write24(b, x + i, y, n - i, in + i);
}

// 5-5-5 words widened to colours, channel c of each word moved to its byte
// with its low three bits 0 (bit 15 dropped), and back.
KVT_AVX2 inline __m256i decode16(__m256i v) {
  const __m256i red = _mm256_set1_epi32(0x7C00), green = _mm256_set1_epi32(0x03E0), blue = _mm256_set1_epi32(0x001F);
  return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(v, red), 9),
                                         _mm256_slli_epi32(_mm256_and_si256(v, green), 6)),
                         _mm256_slli_epi32(_mm256_and_si256(v, blue), 3));
}
KVT_AVX2 inline __m256i encode16(__m256i c) {
  const __m256i red = _mm256_set1_epi32(0x7C00), green = _mm256_set1_epi32(0x03E0), blue = _mm256_set1_epi32(0x001F);
  return _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(c, 9), red),
                                         _mm256_and_si256(_mm256_srli_epi32(c, 6), green)),
                         _mm256_and_si256(_mm256_srli_epi32(c, 3), blue));
}

KVT_AVX2 void read16Avx2(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, Colour *out) {
  const uint8_t *p = b.at(x, y);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 2 * i));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 2 * i + 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), decode16(_mm256_cvtepu16_epi32(lo)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i + 8), decode16(_mm256_cvtepu16_epi32(hi)));
  }
  if (i < n) kSse2StretchKernels.read16(b, x + i, y, n - i, out + i);
}

KVT_AVX2 void write16Avx2(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, const Colour *in) {
  uint8_t *p = b.at(x, y);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i lo = encode16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i)));
    const __m256i hi = encode16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i + 8)));
    // Packed per lane (every value is below 2^15), then the lanes' halves
    // put back in order.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 2 * i), words);
  }
  if (i < n) kSse2StretchKernels.write16(b, x + i, y, n - i, in + i);
}
void halve16Avx2(const uint8_t *rowA, const uint8_t *rowB, int32_t m, uint8_t *out) {
  kSse2StretchKernels.halve16(rowA, rowB, m, out);
}

// The 16 bytes at p and the 16 at p + 18, complemented, as the two lanes.
KVT_AVX2 inline __m256i complementGroups(const uint8_t *p, __m256i ones) {
  const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 18)), 1);
  return _mm256_xor_si256(v, ones);
}

// 24-bit halving both ways: as the SSE2 kernel, with two groups of three
// result pixels per vector (source bytes 6j and 6j + 18), each lane's
// three results gathered to its first nine bytes by one shuffle.
KVT_AVX2 void halve24Avx2(const uint8_t *rowA, const uint8_t *rowB, int32_t m, uint8_t *out) {
  const __m256i ones = _mm256_set1_epi8(-1);
  const __m256i gather = _mm256_setr_epi8(0, 1, 2, 6, 7, 8, 12, 13, 14, -1, -1, -1, -1, -1, -1, -1,  //
                                          0, 1, 2, 6, 7, 8, 12, 13, 14, -1, -1, -1, -1, -1, -1, -1);
  int32_t j = 0;
  // Loads reach 37 bytes past 6j in the source rows, the second store 25
  // past 3j in the result.
  for (; 6 * j + 37 <= 6 * m && 3 * j + 25 <= 3 * m; j += 6) {
    const uint8_t *a = rowA + 6 * j, *b = rowB + 6 * j;
    const __m256i w = _mm256_avg_epu8(_mm256_avg_epu8(complementGroups(a, ones), complementGroups(a + 3, ones)),
                                      _mm256_avg_epu8(complementGroups(b, ones), complementGroups(b + 3, ones)));
    const __m256i packed = _mm256_shuffle_epi8(_mm256_xor_si256(w, ones), gather);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * j), _mm256_castsi256_si128(packed));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * j + 9), _mm256_extracti128_si256(packed, 1));
  }
  if (j < m) kSse2StretchKernels.halve24(rowA + 6 * j, rowB + 6 * j, m - j, out + 3 * j);
}

}  // namespace

const StretchKernels kAvx2StretchKernels = {acrossAvx2, downAvx2,    accumulateAvx2, read24Avx2, write24Avx2,
                                            read16Avx2, write16Avx2, halve16Avx2,    halve24Avx2};

}  // namespace kvt::geometry
