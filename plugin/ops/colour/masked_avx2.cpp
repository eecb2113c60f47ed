// The stored-format mask kernels of the colour members over AVX2: thirty-two
// bytes of 32 or 24-bit pixels, or sixteen 16-bit pixels, per step.
// Everything in this file is compiled for AVX2, and it is only called where
// the load-time check found it.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "ops/colour/averaging_lanes.h"
#include "ops/colour/gamma_kernels.h"
#include "ops/colour/masked_kernels.h"
#include "pixels/access.h"
#include "pixels/codec.h"
#include "pixels/loops.h"

#include "pixels/avx2_region_begin.h"

#include "ops/colour/masked_lanes.h"

namespace kvt::colour::masked {
namespace {

struct Avx2 {
  using I = __m256i;
  static constexpr int32_t kBytes = 32;
  static constexpr Isa kIsa = Isa::kAvx2;
  static constexpr bool kPermutesTargets = false, kFusesTargets = false;
  struct Fused {
    explicit Fused(const Blend &) {}
  };
  // The whole blocks of targets the selection forms' AVX2 runs compute
  // (gamma_avx2.cpp, averaging_avx2.cpp); returns the bytes done.
  static int32_t computeTargets(const Blend &b, const uint8_t *s, uint8_t *t, int32_t bytes, int32_t vectors) {
    if (b.gamma != nullptr) return gammaRunAvx2(s, t, bytes, *b.gamma, vectors);
    if (b.averaging32 == nullptr) return 0;
    return b.averagingDirect ? averagingDirectRunAvx2(s, t, bytes, *b.averaging32, vectors)
                             : averagingRunAvx2(s, t, bytes, *b.averaging32, vectors);
  }
  static I load(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
  static void store(uint8_t *p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
  // out[j] = (cur, next)[j + N] and (prev, cur)[32 + j − N]: bytes moved along a row of vectors.
  template <int N>
  static I down(I cur, I next) { return _mm256_alignr_epi8(_mm256_permute2x128_si256(cur, next, 0x21), cur, N); }
  template <int N>
  static I up(I prev, I cur) { return _mm256_alignr_epi8(cur, _mm256_permute2x128_si256(prev, cur, 0x21), 16 - N); }
  static I zero() { return _mm256_setzero_si256(); }
  static I set8(int32_t v) { return _mm256_set1_epi8(static_cast<char>(v)); }
  static I set16(int32_t v) { return _mm256_set1_epi16(static_cast<int16_t>(v)); }
  static I set32(int32_t v) { return _mm256_set1_epi32(v); }
  // Unpacks and packs work within each 128-bit half, and undo each other.
  static I lo8(I a) { return _mm256_unpacklo_epi8(a, _mm256_setzero_si256()); }
  static I hi8(I a) { return _mm256_unpackhi_epi8(a, _mm256_setzero_si256()); }
  static I pack(I a, I b) { return _mm256_packus_epi16(a, b); }
  static I add16(I a, I b) { return _mm256_add_epi16(a, b); }
  static I sub16(I a, I b) { return _mm256_sub_epi16(a, b); }
  static I mullo16(I a, I b) { return _mm256_mullo_epi16(a, b); }
  static I mulhiu16(I a, I b) { return _mm256_mulhi_epu16(a, b); }
  template <int N>
  static I srli16(I a) { return _mm256_srli_epi16(a, N); }
  template <int N>
  static I slli16(I a) { return _mm256_slli_epi16(a, N); }
  static I min16(I a, I b) { return _mm256_min_epi16(a, b); }
  static I max16(I a, I b) { return _mm256_max_epi16(a, b); }
  static I mulhi16(I a, I b) { return _mm256_mulhi_epi16(a, b); }
  static I subsu16(I a, I b) { return _mm256_subs_epu16(a, b); }
  static I minu16(I a, I b) { return _mm256_min_epu16(a, b); }
  static I and_(I a, I b) { return _mm256_and_si256(a, b); }
  static I or_(I a, I b) { return _mm256_or_si256(a, b); }
  static I andnot(I a, I b) { return _mm256_andnot_si256(a, b); }
  static I xor_(I a, I b) { return _mm256_xor_si256(a, b); }
  // a | b | c; m ? a : b bit by bit; a & (b ^ c).
  static I or3(I a, I b, I c) { return _mm256_or_si256(_mm256_or_si256(a, b), c); }
  static I select(I m, I a, I b) { return _mm256_blendv_epi8(b, a, m); }
  template <int N>
  static I srai16(I a) { return _mm256_srai_epi16(a, N); }
  static I andXor(I a, I b, I c) { return _mm256_and_si256(a, _mm256_xor_si256(b, c)); }
  // (a & m) | b.
  static I orAnd(I a, I b, I m) { return _mm256_or_si256(_mm256_and_si256(a, m), b); }
  static I cmpeq32(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
  static I cmpeq8(I a, I b) { return _mm256_cmpeq_epi8(a, b); }
  static I minu8(I a, I b) { return _mm256_min_epu8(a, b); }
  static I addsu8(I a, I b) { return _mm256_adds_epu8(a, b); }
  static I subsu8(I a, I b) { return _mm256_subs_epu8(a, b); }
  // Eight weights, each in the four bytes of its pixel.
  static I spread4(const uint8_t *w) {
    const I both = _mm256_broadcastsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(w)));
    return _mm256_shuffle_epi8(both, _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3,  //
                                                      4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7));
  }
  // Vector k of a block of thirty-two 24-bit pixels: each byte with the
  // weight of its pixel, from the weights of the block's pixels from
  // kSpreadFrom[k], sixteen of which are read.
  static constexpr bool kTestsInMasks24 = false;  // no mask registers
  static constexpr bool kSpreads3 = true;
  static constexpr int32_t kSpreadFrom[3] = {0, 10, 21}, kSpreadReads = 21 + 16;
  static I spread3(const uint8_t *w, int32_t k) {
    const I both = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w + kSpreadFrom[k])));
    alignas(32) static constexpr uint8_t kIndex[3][32] = {
        {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10},
        {0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 11},
        {0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10, 10}};
    return _mm256_shuffle_epi8(both, _mm256_load_si256(reinterpret_cast<const __m256i *>(kIndex[k])));
  }
  // The targets of sixteen field values of 0 to 31 in words, from a table
  // of 32 bytes held as its two halves in both 128-bit lanes.
  static constexpr bool kLooksUp32 = true, kIndexesLow5 = false;
  static I lookup32(I f, I low, I high) {
    const I picked = _mm256_blendv_epi8(_mm256_shuffle_epi8(low, f), _mm256_shuffle_epi8(high, f), _mm256_slli_epi16(f, 3));
    return _mm256_and_si256(picked, _mm256_set1_epi16(0xFF));
  }
  static I halfTable(const uint8_t *sixteen) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(sixteen)));
  }
  static void tables32(const uint8_t *table, I &low, I &high) {
    low = halfTable(table);
    high = halfTable(table + 16);
  }
  // Sixteen bytes as words.
  static I widen(const uint8_t *p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
  }
  // The words that lo8 (or hi8) makes of a vector whose bytes have the
  // given values: eight from each 128-bit half.
  static I wordsOf(const int16_t *perByte, bool high) {
    const int32_t from = high ? 8 : 0;
    return _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i *>(perByte + from)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(perByte + 16 + from)));
  }
  static I pattern(const uint8_t *bytes, int32_t period, int32_t phase) {
    alignas(32) uint8_t v[32];
    for (int32_t i = 0; i < 32; ++i) v[i] = bytes[(i + phase) % period];
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(v));
  }
};

}  // namespace

const Rows kAvx2Rows[kKinds] = {rowsOf<Avx2, Kind::kOffset>(), rowsOf<Avx2, Kind::kBlend255>(),
                                rowsOf<Avx2, Kind::kContrast>(), rowsOf<Avx2, Kind::kThreshold>()};

}  // namespace kvt::colour::masked

#include "pixels/avx2_region_end.h"
