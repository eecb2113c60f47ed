// The stored-format mask kernels of the colour members over AVX-512:
// sixty-four bytes of 32 or 24-bit pixels, or thirty-two 16-bit pixels, per
// step, the same lane arithmetic as the SSE2 and AVX2 kernels
// (masked_lanes.h), the targets of table blends looked up by the channel
// tables' permutes (channel_lut512.h) or, for 16-bit pixels, by word
// permutes of their 32-entry field tables.
// In the 32-bit DLL too (eight vector registers), where every row measured
// faster than the AVX2 kernel behind it (at 512², 16 bits about 2.5 times,
// 32 and 24 bits 1.1 to 2 times); there the targets go through the span's
// buffer, the twelve table vectors of the register lookups not fitting.
// Everything in this file is compiled for AVX-512, and it is only called
// where the load-time check found it.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ops/colour/averaging_lanes.h"
#include "ops/colour/channel_lut512.h"
#include "ops/colour/gamma_kernels.h"
#include "ops/colour/masked_kernels.h"
#include "pixels/access.h"
#include "pixels/codec.h"
#include "pixels/loops.h"

#include "pixels/avx512_region_begin.h"

#include "ops/colour/masked_lanes.h"
#include "ops/colour/table256_avx512.h"

namespace kvt::colour::masked {
namespace {

struct Avx512 {
  using I = __m512i;
  static constexpr int32_t kBytes = 64;
  static constexpr Isa kIsa = Isa::kAvx512;
  static constexpr bool kPermutesTargets = true;
  static void permuteTargets(const Blend &b, const uint8_t *s, uint8_t *t, int32_t n, int32_t stride) {
    const ChannelBytes tables{b.blue, b.green, b.red};
    if (stride == 4) {
      channelRun32Avx512(tables, s, t, n);
    } else {
      channelRun24Avx512(tables, s, t, n);
    }
  }
  // The targets of 32-bit pixels looked up in registers by the same
  // permutes as channelRun32Avx512, a block at a time: each channel's 256
  // entries in four vectors, two 128-entry permutes and a select on the
  // index's top bit; the top byte's target is 0.
#if defined(__x86_64__)
  static constexpr bool kFusesTargets = true;
#else
  static constexpr bool kFusesTargets = false;  // 8 vector registers: the tables alone would need 12
#endif
  struct Fused {
    Table256 blue, green, red;
    explicit Fused(const Blend &b)
        : blue(b.blue != nullptr ? b.blue : kNone), green(b.green != nullptr ? b.green : kNone),
          red(b.red != nullptr ? b.red : kNone) {}
    // The three channels' entries of the bytes each mask marks (0 in bytes
    // none marks): the lower 128 entries of every channel ORed together,
    // the upper likewise, and one select between them on each index's top
    // bit.
    __m512i targets(__m512i x, __mmask64 b, __mmask64 g, __mmask64 r) const {
      const __mmask64 top = _mm512_movepi8_mask(x);
      const __m512i lo = _mm512_ternarylogic_epi64(_mm512_maskz_permutex2var_epi8(b, blue.q0, x, blue.q1),
                                                   _mm512_maskz_permutex2var_epi8(g, green.q0, x, green.q1),
                                                   _mm512_maskz_permutex2var_epi8(r, red.q0, x, red.q1), 0xFE);
      const __m512i hi = _mm512_ternarylogic_epi64(_mm512_maskz_permutex2var_epi8(b, blue.q2, x, blue.q3),
                                                   _mm512_maskz_permutex2var_epi8(g, green.q2, x, green.q3),
                                                   _mm512_maskz_permutex2var_epi8(r, red.q2, x, red.q3), 0xFE);
      return _mm512_mask_blend_epi8(top, lo, hi);
    }
    // For 32-bit pixels each channel's own select measured faster (the
    // shared one about 1.4 times slower in contrast's blend at 2048²).
    __m512i targets32(__m512i x) const {
      const __mmask64 top = _mm512_movepi8_mask(x);
      const __m512i bl = blue.look(x, top, 0x1111111111111111ull);
      const __m512i gr = green.look(x, top, 0x2222222222222222ull);
      const __m512i rd = red.look(x, top, 0x4444444444444444ull);
      return _mm512_ternarylogic_epi64(bl, gr, rd, 0xFE);
    }
    // Sixteen 32-bit pixels v blended toward their targets by the sixteen
    // weights at w, without unpacking bytes to words and back: the even
    // bytes (blue, red) are the low halves of the words, the odd ones
    // (green, the top byte) their high halves shifted down, and a pixel's
    // weight is the same in both its words, so the weight and its
    // complement are worked out once for all four bytes. Each half's
    // targets come out of the permutes already as words (maskz zeroes the
    // other bytes), the top byte's as 0. kScale256 is contrast's blend
    // (w' = w + (w > 127), the quotient by 256), where the top byte's
    // complement is 256 at weight 0 and 0 otherwise: kept whole at weight
    // 0, 0 elsewhere; otherwise the quotient by 255, where the top byte's
    // complement is 0 and so is its result. Each result byte is put back
    // in its place from its word's quotient.
    template <bool kScale256>
    __m512i blend32(__m512i v, const uint8_t *w) const {
      alignas(64) static constexpr uint8_t kQuarter[64] = {
          0,  0,  0,  0,  1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,  4,  5,  5,
          5,  5,  6,  6,  6,  6,  7,  7,  7,  7,  8,  8,  8,  8,  9,  9,  9,  9,  10, 10, 10, 10,
          11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15};
      constexpr __mmask64 kEven = 0x5555555555555555ull, kFirst = 0x1111111111111111ull;
      const __m512i sixteen = _mm512_zextsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w)));
      __m512i wt = _mm512_maskz_permutexvar_epi8(kEven, _mm512_load_si512(kQuarter), sixteen);
      __m512i rest, restOdd;
      if constexpr (kScale256) {
        wt = _mm512_add_epi16(wt, _mm512_srli_epi16(wt, 7));
        rest = _mm512_sub_epi16(_mm512_set1_epi16(256), wt);
        restOdd = _mm512_and_si512(rest, _mm512_set1_epi32(0x0100FFFF));
      } else {
        rest = _mm512_sub_epi16(_mm512_set1_epi16(255), wt);
        restOdd = _mm512_and_si512(rest, _mm512_set1_epi32(0x0000FFFF));
      }
      const __m512i sEven = _mm512_and_si512(v, _mm512_set1_epi16(0x00FF));
      const __m512i sOdd = _mm512_srli_epi16(v, 8);
      const __mmask64 top = _mm512_movepi8_mask(v);
      const __m512i tEven = _mm512_or_si512(blue.look(v, top, kFirst), red.look(v, top, kFirst << 2));
      const __m512i tOdd = green.look(sOdd, _mm512_movepi8_mask(sOdd), kFirst);
      const __m512i dEven = _mm512_add_epi16(_mm512_mullo_epi16(sEven, rest), _mm512_mullo_epi16(tEven, wt));
      const __m512i dOdd = _mm512_add_epi16(_mm512_mullo_epi16(sOdd, restOdd), _mm512_mullo_epi16(tOdd, wt));
      const __m512i high = _mm512_set1_epi16(static_cast<int16_t>(0xFF00));
      if constexpr (kScale256) {
        return _mm512_ternarylogic_epi32(dOdd, _mm512_srli_epi16(dEven, 8), high, 0xEC);
      } else {
        // The quotient by 255 is the high half of x × 0x8081 shifted right
        // by 7: shifted left by 1 instead, the odd byte's lands in the high
        // byte (the low one is cleared).
        const __m512i m = _mm512_set1_epi16(static_cast<int16_t>(0x8081));
        return _mm512_ternarylogic_epi32(_mm512_slli_epi16(_mm512_mulhi_epu16(dOdd, m), 1),
                                         _mm512_srli_epi16(_mm512_mulhi_epu16(dEven, m), 7), high, 0xEC);
      }
    }
    // Vector k of a block of 24-bit pixels: byte j holds channel
    // (64 k + j) mod 3.
    static constexpr __mmask64 channelBytes(int32_t k, int32_t channel) {
      __mmask64 m = 0;
      for (int32_t j = 0; j < 64; ++j) {
        if ((64 * k + j) % 3 == channel) m |= __mmask64{1} << j;
      }
      return m;
    }
    __m512i targets24(__m512i x, int32_t k) const {
      static constexpr __mmask64 kMasks[3][3] = {{channelBytes(0, 0), channelBytes(0, 1), channelBytes(0, 2)},
                                                 {channelBytes(1, 0), channelBytes(1, 1), channelBytes(1, 2)},
                                                 {channelBytes(2, 0), channelBytes(2, 1), channelBytes(2, 2)}};
      return targets(x, kMasks[k][0], kMasks[k][1], kMasks[k][2]);
    }
  };
  // The tables of the kinds that have none.
  alignas(64) static constexpr uint8_t kNone[256] = {};
  static I load(const uint8_t *p) { return _mm512_loadu_si512(p); }
  static void store(uint8_t *p, I v) { _mm512_storeu_si512(p, v); }
  static I zero() { return _mm512_setzero_si512(); }
  static I set8(int32_t v) { return _mm512_set1_epi8(static_cast<char>(v)); }
  static I set16(int32_t v) { return _mm512_set1_epi16(static_cast<int16_t>(v)); }
  static I set32(int32_t v) { return _mm512_set1_epi32(v); }
  // Unpacks and packs work within each 128-bit quarter, and undo each other.
  static I lo8(I a) { return _mm512_unpacklo_epi8(a, _mm512_setzero_si512()); }
  static I hi8(I a) { return _mm512_unpackhi_epi8(a, _mm512_setzero_si512()); }
  static I pack(I a, I b) { return _mm512_packus_epi16(a, b); }
  static I add16(I a, I b) { return _mm512_add_epi16(a, b); }
  static I sub16(I a, I b) { return _mm512_sub_epi16(a, b); }
  static I mullo16(I a, I b) { return _mm512_mullo_epi16(a, b); }
  static I mulhiu16(I a, I b) { return _mm512_mulhi_epu16(a, b); }
  template <int N>
  static I srli16(I a) { return _mm512_srli_epi16(a, N); }
  template <int N>
  static I slli16(I a) { return _mm512_slli_epi16(a, N); }
  static I min16(I a, I b) { return _mm512_min_epi16(a, b); }
  static I max16(I a, I b) { return _mm512_max_epi16(a, b); }
  static I mulhi16(I a, I b) { return _mm512_mulhi_epi16(a, b); }
  static I subsu16(I a, I b) { return _mm512_subs_epu16(a, b); }
  static I minu16(I a, I b) { return _mm512_min_epu16(a, b); }
  static I and_(I a, I b) { return _mm512_and_si512(a, b); }
  static I or_(I a, I b) { return _mm512_or_si512(a, b); }
  static I andnot(I a, I b) { return _mm512_andnot_si512(a, b); }
  static I xor_(I a, I b) { return _mm512_xor_si512(a, b); }
  // a | b | c; m ? a : b bit by bit; a & (b ^ c): one ternary logic
  // operation each.
  static I or3(I a, I b, I c) { return _mm512_ternarylogic_epi32(a, b, c, 0xFE); }
  static I select(I m, I a, I b) { return _mm512_ternarylogic_epi32(m, a, b, 0xCA); }
  template <int N>
  static I srai16(I a) { return _mm512_srai_epi16(a, N); }
  static I andXor(I a, I b, I c) { return _mm512_ternarylogic_epi32(a, b, c, 0x60); }
  // (a & m) | b in one ternary logic operation.
  static I orAnd(I a, I b, I m) { return _mm512_ternarylogic_epi32(a, b, m, 0xEC); }
  static I cmpeq32(I a, I b) { return _mm512_maskz_set1_epi32(_mm512_cmpeq_epi32_mask(a, b), -1); }
  static I cmpeq8(I a, I b) { return _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(a, b)); }
  // out[j] = (cur, next)[j + N] and (prev, cur)[64 + j − N]: bytes moved
  // along a row of vectors, by two-source byte permutes.
  template <int N>
  static I down(I cur, I next) {
    return _mm512_permutex2var_epi8(cur, _mm512_add_epi8(iota(), _mm512_set1_epi8(N)), next);
  }
  template <int N>
  static I up(I prev, I cur) {
    return _mm512_permutex2var_epi8(prev, _mm512_add_epi8(iota(), _mm512_set1_epi8(64 - N)), cur);
  }
  static I iota() {
    alignas(64) static constexpr uint8_t kIota[64] = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
        22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
        44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
    return _mm512_load_si512(kIota);
  }
  // Vector k of a block of sixty-four 24-bit pixels: each byte with the
  // weight of its pixel, byte j of the block with weight j / 3, from the
  // block's sixty-four weights.
  static constexpr bool kSpreads3 = true;
  static constexpr int32_t kSpreadReads = 64;
  struct Thirds {
    alignas(64) uint8_t index[3][64];
  };
  static constexpr Thirds thirds() {
    Thirds t{};
    for (int32_t k = 0; k < 3; ++k) {
      for (int32_t j = 0; j < 64; ++j) t.index[k][j] = static_cast<uint8_t>((64 * k + j) / 3);
    }
    return t;
  }
  static I spread3(const uint8_t *w, int32_t k) {
    static constexpr Thirds kThirds = thirds();
    return _mm512_permutexvar_epi8(_mm512_load_si512(kThirds.index[k]), _mm512_loadu_si512(w));
  }
  // The bytes of r that m marks, those of v elsewhere.
  static I keepBytes(__mmask64 m, I r, I v) { return _mm512_mask_blend_epi8(m, v, r); }
  // The threshold test of a block of 24-bit pixels in mask registers: each
  // byte's test (v ^ flip ≤ limit, ^ all as in ByteTest) in a mask, each
  // pixel's bytes ORed and the result spread back over them in general
  // registers, whose ports the vector work leaves free: a 192-bit row of
  // marks, a pixel's first byte at every third bit. The 32-bit build
  // would do that 64-bit work in pairs of registers, so it keeps the
  // vector form.
#if defined(__x86_64__)
  static constexpr bool kTestsInMasks24 = true;
#else
  static constexpr bool kTestsInMasks24 = false;
#endif
  using Mask24 = __mmask64;
  struct Starts {
    uint64_t word[3];
  };
  static constexpr Starts starts() {
    Starts t{};
    for (int32_t k = 0; k < 3; ++k) {
      for (int32_t i = 0; i < 64; ++i) {
        if ((64 * k + i) % 3 == 0) t.word[k] |= uint64_t{1} << i;
      }
    }
    return t;
  }
  static void meets24(const I *v, I flip, const I *limit, bool all, __mmask64 *kept) {
    static constexpr Starts kStarts = starts();
    const uint64_t a = all ? ~uint64_t{0} : 0;
    uint64_t x[4];
    for (int32_t k = 0; k < 3; ++k) {
      x[k] = _cvtmask64_u64(_mm512_cmple_epu8_mask(_mm512_xor_si512(v[k], flip), limit[k])) ^ a;
    }
    x[3] = 0;
    // At each pixel's first byte, its own mark or either of the next two.
    uint64_t p[3];
    for (int32_t k = 0; k < 3; ++k) {
      p[k] = (x[k] | x[k] >> 1 | x[k + 1] << 63 | x[k] >> 2 | x[k + 1] << 62) & kStarts.word[k];
    }
    // Back over the pixel's second and third bytes, which may lie in the
    // next word.
    for (int32_t k = 0; k < 3; ++k) {
      const uint64_t prev = k > 0 ? p[k - 1] : 0;
      kept[k] = _cvtu64_mask64((p[k] | p[k] << 1 | prev >> 63 | p[k] << 2 | prev >> 62) ^ a);
    }
  }
  // The targets of thirty-two field values of 0 to 31 in words, by a word
  // permute of the channel's 32-entry table, which reads only each index's
  // low five bits.
  static constexpr bool kLooksUp32 = true, kIndexesLow5 = true;
  static I lookup32(I f, I table, I) { return _mm512_permutexvar_epi16(f, table); }
  static void tables32(const uint8_t *table, I &words, I &unused) {
    words = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(table)));
    unused = _mm512_setzero_si512();
  }
  // Thirty-two bytes as words.
  static I widen(const uint8_t *p) { return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p))); }
  static I minu8(I a, I b) { return _mm512_min_epu8(a, b); }
  static I addsu8(I a, I b) { return _mm512_adds_epu8(a, b); }
  static I subsu8(I a, I b) { return _mm512_subs_epu8(a, b); }
  // Sixteen weights, each in the four bytes of its pixel.
  static I spread4(const uint8_t *w) {
    const I sixteen = _mm512_zextsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w)));
    alignas(64) static constexpr uint8_t kIndex[64] = {
        0,  0,  0,  0,  1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,  4,  5,  5,
        5,  5,  6,  6,  6,  6,  7,  7,  7,  7,  8,  8,  8,  8,  9,  9,  9,  9,  10, 10, 10, 10,
        11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15};
    return _mm512_permutexvar_epi8(_mm512_load_si512(kIndex), sixteen);
  }
  // The words that lo8 (or hi8) makes of a vector whose bytes have the
  // given values: eight from each 128-bit quarter.
  static I wordsOf(const int16_t *perByte, bool high) {
    alignas(64) int16_t w[32];
    for (int32_t q = 0; q < 4; ++q) {
      for (int32_t j = 0; j < 8; ++j) w[8 * q + j] = perByte[16 * q + (high ? 8 : 0) + j];
    }
    return _mm512_load_si512(w);
  }
  static I pattern(const uint8_t *bytes, int32_t period, int32_t phase) {
    alignas(64) uint8_t v[64];
    for (int32_t i = 0; i < 64; ++i) v[i] = bytes[(i + phase) % period];
    return _mm512_load_si512(v);
  }
};

}  // namespace

const Avx512Rows kAvx512Rows[kKinds] = {rowsOf<Avx512, Kind::kOffset>(), rowsOf<Avx512, Kind::kBlend255>(),
                                        rowsOf<Avx512, Kind::kContrast>(), rowsOf<Avx512, Kind::kThreshold>()};

}  // namespace kvt::colour::masked

#include "pixels/avx512_region_end.h"

