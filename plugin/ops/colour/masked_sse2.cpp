// The stored-format mask kernels of the colour members over SSE2: sixteen
// bytes of 32 or 24-bit pixels, or eight 16-bit pixels, per step.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "ops/colour/averaging_kernels.h"
#include "ops/colour/masked_lanes.h"

namespace kvt::colour::masked {
namespace {

struct Sse2 {
  using I = __m128i;
  static constexpr int32_t kBytes = 16;
  static constexpr Isa kIsa = Isa::kSse2;
  static constexpr bool kPermutesTargets = false, kFusesTargets = false;
  struct Fused {
    explicit Fused(const Blend &) {}
  };
  // Without byte shuffles, 24-bit weights are spread and 16-bit targets
  // looked up in scalar code.
  static constexpr bool kSpreads3 = false, kLooksUp32 = false, kIndexesLow5 = false;
  static constexpr bool kTestsInMasks24 = false;  // no mask registers
  // The whole blocks of targets AverageRGB's SSE2 lanes compute (gamma has
  // no SSE2 form); returns the bytes done.
  static int32_t computeTargets(const Blend &b, const uint8_t *s, uint8_t *t, int32_t bytes, int32_t vectors) {
    if (b.averaging16 == nullptr) return 0;
    return b.averagingDirect ? AveragingSse2::run<true>(s, t, bytes, *b.averaging16, vectors)
                             : AveragingSse2::run<false>(s, t, bytes, *b.averaging16, vectors);
  }
  static I load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
  static void store(uint8_t *p, I v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
  // out[j] = (cur, next)[j + N] and (prev, cur)[16 + j − N]: bytes moved along a row of vectors.
  template <int N>
  static I down(I cur, I next) { return _mm_or_si128(_mm_srli_si128(cur, N), _mm_slli_si128(next, 16 - N)); }
  template <int N>
  static I up(I prev, I cur) { return _mm_or_si128(_mm_slli_si128(cur, N), _mm_srli_si128(prev, 16 - N)); }
  static I zero() { return _mm_setzero_si128(); }
  static I set8(int32_t v) { return _mm_set1_epi8(static_cast<char>(v)); }
  static I set16(int32_t v) { return _mm_set1_epi16(static_cast<int16_t>(v)); }
  static I set32(int32_t v) { return _mm_set1_epi32(v); }
  static I lo8(I a) { return _mm_unpacklo_epi8(a, _mm_setzero_si128()); }
  static I hi8(I a) { return _mm_unpackhi_epi8(a, _mm_setzero_si128()); }
  static I pack(I a, I b) { return _mm_packus_epi16(a, b); }
  static I add16(I a, I b) { return _mm_add_epi16(a, b); }
  static I sub16(I a, I b) { return _mm_sub_epi16(a, b); }
  static I mullo16(I a, I b) { return _mm_mullo_epi16(a, b); }
  static I mulhiu16(I a, I b) { return _mm_mulhi_epu16(a, b); }
  template <int N>
  static I srli16(I a) { return _mm_srli_epi16(a, N); }
  template <int N>
  static I slli16(I a) { return _mm_slli_epi16(a, N); }
  static I min16(I a, I b) { return _mm_min_epi16(a, b); }
  static I max16(I a, I b) { return _mm_max_epi16(a, b); }
  static I mulhi16(I a, I b) { return _mm_mulhi_epi16(a, b); }
  static I subsu16(I a, I b) { return _mm_subs_epu16(a, b); }
  // Unsigned word minimum (SSE2 has only the signed one).
  static I minu16(I a, I b) { return _mm_subs_epu16(a, _mm_subs_epu16(a, b)); }
  static I and_(I a, I b) { return _mm_and_si128(a, b); }
  static I or_(I a, I b) { return _mm_or_si128(a, b); }
  static I andnot(I a, I b) { return _mm_andnot_si128(a, b); }
  static I xor_(I a, I b) { return _mm_xor_si128(a, b); }
  // a | b | c; m ? a : b bit by bit; a & (b ^ c).
  static I or3(I a, I b, I c) { return _mm_or_si128(_mm_or_si128(a, b), c); }
  static I select(I m, I a, I b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
  template <int N>
  static I srai16(I a) { return _mm_srai_epi16(a, N); }
  static I andXor(I a, I b, I c) { return _mm_and_si128(a, _mm_xor_si128(b, c)); }
  // (a & m) | b.
  static I orAnd(I a, I b, I m) { return _mm_or_si128(_mm_and_si128(a, m), b); }
  static I cmpeq32(I a, I b) { return _mm_cmpeq_epi32(a, b); }
  static I cmpeq8(I a, I b) { return _mm_cmpeq_epi8(a, b); }
  static I minu8(I a, I b) { return _mm_min_epu8(a, b); }
  static I addsu8(I a, I b) { return _mm_adds_epu8(a, b); }
  static I subsu8(I a, I b) { return _mm_subs_epu8(a, b); }
  // Four weights, each in the four bytes of its pixel.
  static I spread4(const uint8_t *w) {
    int32_t four;
    std::memcpy(&four, w, 4);
    const I b = _mm_cvtsi32_si128(four);
    const I pairs = _mm_unpacklo_epi8(b, b);
    return _mm_unpacklo_epi16(pairs, pairs);
  }
  // Eight bytes as words.
  static I widen(const uint8_t *p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), _mm_setzero_si128());
  }
  // The words that lo8 (or hi8) makes of a vector whose bytes have the
  // given values.
  static I wordsOf(const int16_t *perByte, bool high) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(perByte + (high ? 8 : 0)));
  }
  static I pattern(const uint8_t *bytes, int32_t period, int32_t phase) {
    alignas(16) uint8_t v[16];
    for (int32_t i = 0; i < 16; ++i) v[i] = bytes[(i + phase) % period];
    return _mm_load_si128(reinterpret_cast<const __m128i *>(v));
  }
};

}  // namespace

const Rows kSse2Rows[kKinds] = {rowsOf<Sse2, Kind::kOffset>(), rowsOf<Sse2, Kind::kBlend255>(),
                                rowsOf<Sse2, Kind::kContrast>(), rowsOf<Sse2, Kind::kThreshold>()};

}  // namespace kvt::colour::masked
