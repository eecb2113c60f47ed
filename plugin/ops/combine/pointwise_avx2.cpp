// AVX2 forms of the combine family's point operations, whose cost is in
// moving bytes: add and subtract, the 32 and 16-bit difference maps, the
// colour composite and the composites' blends (one weight, or a weight
// per pixel). Each does the SSE2 twin's lane arithmetic (see
// add_subtract_sse2.cpp, difference_sse2.cpp, blend_sse2.cpp) on 32 bytes
// at a time, two blocks per turn of the loop, and leaves the head of a
// streamed row, or of an add or subtract row through the cache (up to the
// result's 32-byte alignment), and every row's tail to the SSE2 kernel,
// which takes any length. Reached only through dispatch rows that need AVX2.
#include <immintrin.h>

#include <cstdint>

#include "ops/combine/kernels_avx2.h"
#include "ops/combine/kernels_sse2.h"
#include "pixels/simd/stores.h"

#include "pixels/avx2_region_begin.h"

namespace kvt::combine::avx2 {
namespace {

inline __m256i load(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
inline __m256i widen(const uint8_t *p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
// Two sets of sixteen 16-bit lanes (0 to 255) packed back into 32 bytes in order.
inline __m256i narrow(__m256i lo, __m256i hi) { return _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8); }

// Result blocks through the cache or streamed past it; a row hands its
// units to the SSE2 kernel until its result reaches 32-byte alignment (none
// through the cache; when streaming, the whole row if no whole number of
// units gets there).
using simd::put;
template <bool kStream>
inline int32_t headUnits(const uint8_t *out, int32_t unitBytes, int32_t n) {
  return simd::headUnits<kStream>(out, unitBytes, n, 32);
}

using PairRow = void (*)(const uint8_t *, const uint8_t *, uint8_t *, int32_t);

// --- add and subtract modulo 256 ---

// The 16-bit pixels' three fields at once, as in add_subtract_sse2.cpp:
// each field's low four bits (kLows) add or subtract with the carry or
// borrow stopping at its top bit (kTops), which comes back by an exclusive
// or; subtraction first sets the top bits and bit 15 (kSet).
constexpr int16_t kLows = 0x3DEF, kTops = 0x4210, kSet = static_cast<int16_t>(0xC210);

struct Plus {
  static __m256i bytes(__m256i a, __m256i b) { return _mm256_add_epi8(a, b); }
  static __m256i fields(__m256i a, __m256i b, __m256i lows, __m256i, __m256i tops) {
    return _mm256_xor_si256(_mm256_add_epi16(_mm256_and_si256(a, lows), _mm256_and_si256(b, lows)), tops);
  }
};

struct Minus {
  static __m256i bytes(__m256i a, __m256i b) { return _mm256_sub_epi8(a, b); }
  static __m256i fields(__m256i a, __m256i b, __m256i lows, __m256i set, __m256i tops) {
    return _mm256_xor_si256(_mm256_xor_si256(_mm256_sub_epi16(_mm256_or_si256(a, set), _mm256_and_si256(b, lows)), tops),
                            set);
  }
};

// A row of n units of kUnitBytes: 32-byte result blocks, block(x + k, y + k)
// for the block at byte k, through the cache or streamed, and the units
// around them, which rest(i, count) writes through the SSE2 kernel from
// unit i. A streamed row hands its units to rest until its result reaches
// 32-byte alignment (the whole row if no whole number of units gets
// there), except where it starts or ends 16 bytes off a 32-byte boundary
// (every other row of rows 8208 bytes apart): that part is a half block,
// its first or last block's half streamed with a 16-byte store. A row with
// a store through the cache waits for it at the fence that ends the row,
// which cost such rows their gain from streaming.
//
// With kAlignCached a row through the cache also hands its head to rest
// until its result is 32-byte aligned: a result 16 bytes off that alignment
// otherwise splits every other 32-byte store across two cache lines (the
// host's pictures often start 16 bytes off it).
template <bool kStream, int32_t kUnitBytes, class Block, class Rest, bool kAlignCached = false>
inline void blockRow(const uint8_t *x, const uint8_t *y, uint8_t *out, int32_t n, const Block &block,
                     const Rest &rest) {
  constexpr int32_t kPerBlock = 32 / kUnitBytes, kPerHalf = 16 / kUnitBytes;
  const int32_t bytes = n * kUnitBytes;
  const uintptr_t at = reinterpret_cast<uintptr_t>(out);
  const bool halfHead = kStream && bytes >= 32 && (at & 31) == 16;
  const bool halfTail = kStream && bytes >= 32 && ((at + static_cast<uintptr_t>(bytes)) & 31) == 16;
  int32_t i = 0;
  if (halfHead) {
    _mm_stream_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(block(x, y)));
    i = kPerHalf;
  } else {
    i = headUnits<kStream || kAlignCached>(out, kUnitBytes, n);
    rest(0, i);
  }
  const int32_t end = halfTail ? n - kPerHalf : n;
  for (; i + 2 * kPerBlock <= end; i += 2 * kPerBlock) {
    const int32_t k = i * kUnitBytes;
    const __m256i u = block(x + k, y + k), v = block(x + k + 32, y + k + 32);
    put<kStream>(out + k, u);
    put<kStream>(out + k + 32, v);
  }
  for (; i + kPerBlock <= end; i += kPerBlock) put<kStream>(out + i * kUnitBytes, block(x + i * kUnitBytes, y + i * kUnitBytes));
  if (halfTail && i == end) {
    const int32_t k = bytes - 32;
    _mm_stream_si128(reinterpret_cast<__m128i *>(out + k + 16), _mm256_extracti128_si256(block(x + k, y + k), 1));
    i = n;
  }
  rest(i, n - i);
  simd::endStreamed<kStream>();
}

// The SSE2 kernel of a pair of pictures for blockRow's units around its
// blocks (a functor rather than a lambda, so that it is compiled for AVX2
// like the rest of the file).
template <int32_t kUnitBytes, PairRow kSse2>
struct PairRest {
  const uint8_t *a, *b;
  uint8_t *out;
  void operator()(int32_t i, int32_t count) const {
    kSse2(a + i * kUnitBytes, b + i * kUnitBytes, out + i * kUnitBytes, count);
  }
};

// Units of unitBytes, 32 / unitBytes of them to a 32-byte block; block(a, b)
// gives the result block of the inputs at a and b.
template <bool kStream, int32_t kUnitBytes, PairRow kSse2, class Block>
inline void pairRun(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n, const Block &block) {
  using Rest = PairRest<kUnitBytes, kSse2>;
  blockRow<kStream, kUnitBytes, Block, Rest, true>(a, b, out, n, block, Rest{a, b, out});
}

// The result blocks of the three pixel forms (functors rather than
// lambdas, so that they are compiled for AVX2 like the rest of the file).
template <class Op>
struct BytesBlock {
  __m256i operator()(const uint8_t *x, const uint8_t *y) const { return Op::bytes(load(x), load(y)); }
};

template <class Op>
struct Words32Block {
  __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
  __m256i operator()(const uint8_t *x, const uint8_t *y) const { return _mm256_and_si256(Op::bytes(load(x), load(y)), rgb); }
};

template <class Op>
struct Fields16Block {
  __m256i lows = _mm256_set1_epi16(kLows), tops = _mm256_set1_epi16(kTops), set = _mm256_set1_epi16(kSet);
  __m256i operator()(const uint8_t *x, const uint8_t *y) const {
    const __m256i u = load(x), v = load(y);
    return Op::fields(u, v, lows, set, _mm256_and_si256(_mm256_xor_si256(u, v), tops));
  }
};

template <class Op, bool kStream, PairRow kSse2>
void bytesRow(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t bytes) {
  pairRun<kStream, 1, kSse2>(a, b, out, bytes, BytesBlock<Op>{});
}

template <class Op, bool kStream, PairRow kSse2>
void words32Row(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n) {
  pairRun<kStream, 4, kSse2>(a, b, out, n, Words32Block<Op>{});
}

template <class Op, bool kStream, PairRow kSse2>
void fields16Row(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n) {
  pairRun<kStream, 2, kSse2>(a, b, out, n, Fields16Block<Op>{});
}

// --- the difference maps: white where the decoded colours agree, red where not ---

inline __m256i markLanes(__m256i equal) {
  return _mm256_or_si256(_mm256_set1_epi32(0xFF0000), _mm256_and_si256(equal, _mm256_set1_epi32(0xFFFFFF ^ 0xFF0000)));
}

template <bool kStream>
void markWords32Run(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n) {
  int32_t i = headUnits<kStream>(map, 4, n);
  sse2::markWords32(a, b, map, i);
  for (; i + 16 <= n; i += 16) {
    const int32_t k = 4 * i;
    const __m256i x = markLanes(_mm256_cmpeq_epi32(load(a + k), load(b + k)));
    const __m256i y = markLanes(_mm256_cmpeq_epi32(load(a + k + 32), load(b + k + 32)));
    put<kStream>(map + k, x);
    put<kStream>(map + k + 32, y);
  }
  for (; i + 8 <= n; i += 8) put<kStream>(map + 4 * i, markLanes(_mm256_cmpeq_epi32(load(a + 4 * i), load(b + 4 * i))));
  sse2::markWords32(a + 4 * i, b + 4 * i, map + 4 * i, n - i);
  simd::endStreamed<kStream>();
}

// Sixteen 16-bit pixels compared in the low 15 bits, their answers widened
// to sixteen 32-bit map words.
template <bool kStream>
void markFields16Run(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n) {
  const __m256i bits = _mm256_set1_epi16(0x7FFF);
  int32_t i = headUnits<kStream>(map, 4, n);
  sse2::markFields16(a, b, map, i);
  for (; i + 16 <= n; i += 16) {
    const __m256i eq = _mm256_cmpeq_epi16(_mm256_and_si256(load(a + 2 * i), bits), _mm256_and_si256(load(b + 2 * i), bits));
    const __m256i lo = markLanes(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(eq)));
    const __m256i hi = markLanes(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(eq, 1)));
    put<kStream>(map + 4 * i, lo);
    put<kStream>(map + 4 * i + 32, hi);
  }
  sse2::markFields16(a + 2 * i, b + 2 * i, map + 4 * i, n - i);
  simd::endStreamed<kStream>();
}

// --- the colour composite (s × g + fc) >> 8 ---

using TintRow = void (*)(const uint8_t *, uint8_t *, int32_t, const sse2::TintWeights &);

inline __m256i tintLanes(__m256i s, __m256i g, __m256i fc) {
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(s, g), fc), 8);
}

template <bool kStream, int32_t kUnitBytes, int32_t kPerTurn, TintRow kSse2, class Turn>
inline void tintRun(const uint8_t *s, uint8_t *d, int32_t n, const sse2::TintWeights &t, const Turn &turn) {
  int32_t i = headUnits<kStream>(d, kUnitBytes, n);
  kSse2(s, d, i, t);
  for (; i + kPerTurn <= n; i += kPerTurn) turn.template run<kStream>(s + i * kUnitBytes, d + i * kUnitBytes);
  kSse2(s + i * kUnitBytes, d + i * kUnitBytes, n - i, t);
  simd::endStreamed<kStream>();
}

// Sixteen pixels a turn; the colour products repeat blue, green, red, 0.
struct TintWords32Turn {
  __m256i g, fc, rgb;
  explicit TintWords32Turn(const sse2::TintWeights &t)
      : g(_mm256_set1_epi16(static_cast<int16_t>(t.g))),
        fc(_mm256_set1_epi64x(static_cast<int64_t>(static_cast<uint16_t>(t.fb)) |
                              (static_cast<int64_t>(static_cast<uint16_t>(t.fg)) << 16) |
                              (static_cast<int64_t>(static_cast<uint16_t>(t.fr)) << 32))),
        rgb(_mm256_set1_epi32(0x00FFFFFF)) {}
  __m256i block(const uint8_t *p) const {
    return _mm256_and_si256(narrow(tintLanes(widen(p), g, fc), tintLanes(widen(p + 16), g, fc)), rgb);
  }
  template <bool kStream>
  void run(const uint8_t *p, uint8_t *q) const {
    const __m256i x = block(p), y = block(p + 32);
    put<kStream>(q, x);
    put<kStream>(q + 32, y);
  }
};

// Thirty-two pixels (96 bytes, six sets of sixteen lanes) a turn: set c
// starts at byte 16c, whose channel is c mod 3 (blue, green, red).
struct TintBytes24Turn {
  __m256i g, f0, f1, f2;
  explicit TintBytes24Turn(const sse2::TintWeights &t) : g(_mm256_set1_epi16(static_cast<int16_t>(t.g))) {
    const int32_t fc3[3] = {t.fb, t.fg, t.fr};
    alignas(32) int16_t lanes[3][16];
    for (int o = 0; o < 3; ++o)
      for (int k = 0; k < 16; ++k) lanes[o][k] = static_cast<int16_t>(fc3[(o + k) % 3]);
    f0 = _mm256_load_si256(reinterpret_cast<const __m256i *>(lanes[0]));
    f1 = _mm256_load_si256(reinterpret_cast<const __m256i *>(lanes[1]));
    f2 = _mm256_load_si256(reinterpret_cast<const __m256i *>(lanes[2]));
  }
  template <bool kStream>
  void run(const uint8_t *p, uint8_t *q) const {
    const __m256i x = narrow(tintLanes(widen(p), g, f0), tintLanes(widen(p + 16), g, f1));
    const __m256i y = narrow(tintLanes(widen(p + 32), g, f2), tintLanes(widen(p + 48), g, f0));
    const __m256i z = narrow(tintLanes(widen(p + 64), g, f1), tintLanes(widen(p + 80), g, f2));
    put<kStream>(q, x);
    put<kStream>(q + 32, y);
    put<kStream>(q + 64, z);
  }
};

// ((f << 3) × g + fc) >> 11 for each 5-bit field f, which has 32 values:
// each channel's 32 answers are a table looked up by byte shuffles (two
// halves of 16, chosen by the field's bit 4). Thirty-two pixels a turn: the
// fields of two blocks packed into bytes (in the order of the packing,
// which the unpacking at the end undoes), looked up, and the answers put
// back into 16-bit pixels, low byte blue and green's low bits, high byte
// green's high bits and red.
struct TintFields16Turn {
  __m256i loR, hiR, loG, hiG, loB, hiB;
  __m256i five = _mm256_set1_epi16(31), fiveBytes = _mm256_set1_epi8(31);
  __m256i greenLow = _mm256_set1_epi8(static_cast<char>(0xE0)), greenHigh = _mm256_set1_epi8(3);
  explicit TintFields16Turn(const sse2::TintWeights &t) {
    alignas(32) uint8_t answers[3][32];
    const int32_t fc[3] = {t.fr, t.fg, t.fb};
    for (int c = 0; c < 3; ++c)
      for (int32_t f = 0; f < 32; ++f) answers[c][f] = static_cast<uint8_t>(((f << 3) * t.g + fc[c]) >> 11);
    loR = half(answers[0]), hiR = half(answers[0] + 16), loG = half(answers[1]), hiG = half(answers[1] + 16);
    loB = half(answers[2]), hiB = half(answers[2] + 16);
  }
  // Sixteen answers in both halves of a register.
  static __m256i half(const uint8_t *answers) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(answers)));
  }
  static __m256i look(__m256i field, __m256i lo, __m256i hi) {
    return _mm256_blendv_epi8(_mm256_shuffle_epi8(lo, field), _mm256_shuffle_epi8(hi, field), _mm256_slli_epi16(field, 3));
  }
  template <bool kStream>
  void run(const uint8_t *p, uint8_t *q) const {
    const __m256i a = load(p), b = load(p + 32);
    const __m256i blue = _mm256_packus_epi16(_mm256_and_si256(a, five), _mm256_and_si256(b, five));
    const __m256i green = _mm256_packus_epi16(_mm256_and_si256(_mm256_srli_epi16(a, 5), five),
                                              _mm256_and_si256(_mm256_srli_epi16(b, 5), five));
    const __m256i red = _mm256_and_si256(_mm256_packus_epi16(_mm256_srli_epi16(a, 10), _mm256_srli_epi16(b, 10)), fiveBytes);
    const __m256i rb = look(red, loR, hiR), gb = look(green, loG, hiG), bb = look(blue, loB, hiB);
    // Shifts of 16-bit lanes carry bits between neighbouring bytes; the
    // masks drop them.
    const __m256i low = _mm256_or_si256(bb, _mm256_and_si256(_mm256_slli_epi16(gb, 5), greenLow));
    const __m256i high = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(gb, 3), greenHigh), _mm256_slli_epi16(rb, 2));
    put<kStream>(q, _mm256_unpacklo_epi8(low, high));
    put<kStream>(q + 32, _mm256_unpackhi_epi8(low, high));
  }
};

template <bool kStream>
void tintWords32Run(const uint8_t *s, uint8_t *d, int32_t n, const sse2::TintWeights &t) {
  tintRun<kStream, 4, 16, sse2::tintWords32>(s, d, n, t, TintWords32Turn(t));
}
template <bool kStream>
void tintBytes24Run(const uint8_t *s, uint8_t *d, int32_t n, const sse2::TintWeights &t) {
  tintRun<kStream, 3, 32, sse2::tintBytes24>(s, d, n, t, TintBytes24Turn(t));
}
template <bool kStream>
void tintFields16Run(const uint8_t *s, uint8_t *d, int32_t n, const sse2::TintWeights &t) {
  tintRun<kStream, 2, 32, sse2::tintFields16>(s, d, n, t, TintFields16Turn(t));
}

// --- the composite blend (o × w + s × (256 − w)) >> 8, one weight w ---

// (x × wx + y × wy) >> 8 per lane; the sum fits 16 bits.
inline __m256i weigh(__m256i x, __m256i wx, __m256i y, __m256i wy) {
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(x, wx), _mm256_mullo_epi16(y, wy)), 8);
}

using BlendRow = void (*)(const uint8_t *, const uint8_t *, uint8_t *, int32_t, int32_t);

struct BlendBytesBlock {
  __m256i w, rest, keep;
  BlendBytesBlock(int32_t weight, int32_t keepBits)
      : w(_mm256_set1_epi16(static_cast<int16_t>(weight))),
        rest(_mm256_set1_epi16(static_cast<int16_t>(256 - weight))),
        keep(_mm256_set1_epi32(keepBits)) {}
  __m256i operator()(const uint8_t *o, const uint8_t *s) const {
    return _mm256_and_si256(narrow(weigh(widen(o), w, widen(s), rest), weigh(widen(o + 16), w, widen(s + 16), rest)), keep);
  }
};

// Sixteen 16-bit pixels blended field by field.
struct BlendFields16Block {
  __m256i w, rest, five;
  explicit BlendFields16Block(int32_t weight)
      : w(_mm256_set1_epi16(static_cast<int16_t>(weight))),
        rest(_mm256_set1_epi16(static_cast<int16_t>(256 - weight))),
        five(_mm256_set1_epi16(31)) {}
  __m256i field(__m256i o, __m256i s, int shift) const {
    const __m256i fo = _mm256_and_si256(_mm256_srli_epi16(o, shift), five);
    const __m256i fs = _mm256_and_si256(_mm256_srli_epi16(s, shift), five);
    return _mm256_slli_epi16(weigh(fo, w, fs, rest), shift);
  }
  __m256i operator()(const uint8_t *op, const uint8_t *sp) const {
    const __m256i o = load(op), s = load(sp);
    return _mm256_or_si256(_mm256_or_si256(field(o, s, 10), field(o, s, 5)), field(o, s, 0));
  }
};

// The SSE2 blend for blockRow's units around its blocks.
template <int32_t kUnitBytes>
struct BlendRest {
  BlendRow sse2Row;
  const uint8_t *o, *s;
  uint8_t *d;
  int32_t w;
  void operator()(int32_t i, int32_t count) const {
    sse2Row(o + i * kUnitBytes, s + i * kUnitBytes, d + i * kUnitBytes, count, w);
  }
};

template <bool kStream, int32_t kUnitBytes, class Block>
inline void blendRun(BlendRow sse2Row, const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, int32_t w,
                     const Block &block) {
  blockRow<kStream, kUnitBytes>(o, s, d, n, block, BlendRest<kUnitBytes>{sse2Row, o, s, d, w});
}

// Eight 32-bit pixels a step, each with its own weight (w[i] of 256): the
// weights spread over their pixels' bytes by a byte shuffle of the eight
// (the low register half takes pixels 0 and 1 of a set of four, the high
// half pixels 2 and 3). The Keep form leaves a pixel of weight 0 as the
// source pixel read, top byte and all.
template <bool kKeepUnweighted>
struct BlendWeightedWords {
  __m256i spreadLow, spreadHigh, full, rgb;
  BlendWeightedWords()
      : spreadLow(_mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3,  //
                                   4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7)),
        spreadHigh(_mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 10, 11, 10, 11, 10, 11, 10, 11,  //
                                    12, 13, 12, 13, 12, 13, 12, 13, 14, 15, 14, 15, 14, 15, 14, 15)),
        full(_mm256_set1_epi16(256)),
        rgb(_mm256_set1_epi32(0x00FFFFFF)) {}
  __m256i operator()(const uint8_t *o, const uint8_t *s, const uint16_t *w) const {
    const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w));
    const __m256i both = _mm256_broadcastsi128_si256(eight);
    const __m256i wLow = _mm256_shuffle_epi8(both, spreadLow), wHigh = _mm256_shuffle_epi8(both, spreadHigh);
    const __m256i lo = weigh(widen(o), wLow, widen(s), _mm256_sub_epi16(full, wLow));
    const __m256i hi = weigh(widen(o + 16), wHigh, widen(s + 16), _mm256_sub_epi16(full, wHigh));
    const __m256i v = _mm256_and_si256(narrow(lo, hi), rgb);
    if (!kKeepUnweighted) return v;
    const __m256i none = _mm256_cmpeq_epi32(_mm256_cvtepu16_epi32(eight), _mm256_setzero_si256());
    return _mm256_blendv_epi8(v, load(s), none);
  }
};

template <bool kKeepUnweighted>
void blendWeightedWordsRun(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, const uint16_t *w) {
  const BlendWeightedWords<kKeepUnweighted> block;
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i x = block(o + 4 * i, s + 4 * i, w + i), y = block(o + 4 * i + 32, s + 4 * i + 32, w + i + 8);
    put<false>(d + 4 * i, x);
    put<false>(d + 4 * i + 32, y);
  }
  for (; i + 8 <= n; i += 8) put<false>(d + 4 * i, block(o + 4 * i, s + 4 * i, w + i));
  (kKeepUnweighted ? sse2::blendWeightedKeep32 : sse2::blendWeighted32)(o + 4 * i, s + 4 * i, d + 4 * i, n - i, w + i);
}

// Sixteen 24-bit pixels (48 bytes, three sets of sixteen lanes) a step,
// each with its own weight: a lane of byte k takes pixel k / 3's weight,
// picked by a byte shuffle from eight weights read at pixel 0, 5 and 8 of
// the step (each register half sees the same eight).
struct BlendWeightedBytes24 {
  __m256i pick0, pick1, pick2, full;
  BlendWeightedBytes24()
      : pick0(_mm256_setr_epi8(0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 4, 5, 4, 5,  //
                               4, 5, 6, 7, 6, 7, 6, 7, 8, 9, 8, 9, 8, 9, 10, 11)),
        pick1(_mm256_setr_epi8(0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 4, 5, 4, 5, 4, 5,  //
                               6, 7, 6, 7, 6, 7, 8, 9, 8, 9, 8, 9, 10, 11, 10, 11)),
        pick2(_mm256_setr_epi8(4, 5, 6, 7, 6, 7, 6, 7, 8, 9, 8, 9, 8, 9, 10, 11,  //
                               10, 11, 10, 11, 12, 13, 12, 13, 12, 13, 14, 15, 14, 15, 14, 15)),
        full(_mm256_set1_epi16(256)) {}
  static __m256i eight(const uint16_t *w) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w)));
  }
  __m256i lanes(const uint8_t *o, const uint8_t *s, __m256i w) const {
    return weigh(widen(o), w, widen(s), _mm256_sub_epi16(full, w));
  }
  void operator()(const uint8_t *o, const uint8_t *s, uint8_t *d, const uint16_t *w) const {
    const __m256i r0 = lanes(o, s, _mm256_shuffle_epi8(eight(w), pick0));
    const __m256i r1 = lanes(o + 16, s + 16, _mm256_shuffle_epi8(eight(w + 5), pick1));
    const __m256i r2 = lanes(o + 32, s + 32, _mm256_shuffle_epi8(eight(w + 8), pick2));
    put<false>(d, narrow(r0, r1));
    put<false>(d + 32, _mm_packus_epi16(_mm256_castsi256_si128(r2), _mm256_extracti128_si256(r2, 1)));
  }
};

void blendWeightedBytes24Run(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, const uint16_t *w) {
  const BlendWeightedBytes24 block;
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) block(o + 3 * i, s + 3 * i, d + 3 * i, w + i);
  sse2::blendWeighted24(o + 3 * i, s + 3 * i, d + 3 * i, n - i, w + i);
}

// Sixteen 16-bit pixels a step, field by field, each with its own weight.
struct BlendWeightedFields16 {
  __m256i full, five;
  BlendWeightedFields16() : full(_mm256_set1_epi16(256)), five(_mm256_set1_epi16(31)) {}
  __m256i field(__m256i o, __m256i s, __m256i w, __m256i rest, int shift) const {
    const __m256i fo = _mm256_and_si256(_mm256_srli_epi16(o, shift), five);
    const __m256i fs = _mm256_and_si256(_mm256_srli_epi16(s, shift), five);
    return _mm256_slli_epi16(weigh(fo, w, fs, rest), shift);
  }
  __m256i operator()(const uint8_t *op, const uint8_t *sp, const uint16_t *wp) const {
    const __m256i o = load(op), s = load(sp);
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(wp)), rest = _mm256_sub_epi16(full, w);
    return _mm256_or_si256(_mm256_or_si256(field(o, s, w, rest, 10), field(o, s, w, rest, 5)), field(o, s, w, rest, 0));
  }
};

void blendWeightedFields16Run(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, const uint16_t *w) {
  const BlendWeightedFields16 block;
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) put<false>(d + 2 * i, block(o + 2 * i, s + 2 * i, w + i));
  sse2::blendWeighted16(o + 2 * i, s + 2 * i, d + 2 * i, n - i, w + i);
}

}  // namespace

#define KVT_PAIR_ROWS(name, Row, Op)                                                             \
  void name(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n) {                       \
    Row<Op, false, sse2::name>(a, b, out, n);                                                    \
  }                                                                                              \
  void name##Streamed(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t n) {             \
    Row<Op, true, sse2::name>(a, b, out, n);                                                     \
  }

KVT_PAIR_ROWS(addBytes, bytesRow, Plus)
KVT_PAIR_ROWS(addWords32, words32Row, Plus)
KVT_PAIR_ROWS(addFields16, fields16Row, Plus)
KVT_PAIR_ROWS(subtractBytes, bytesRow, Minus)
KVT_PAIR_ROWS(subtractWords32, words32Row, Minus)
KVT_PAIR_ROWS(subtractFields16, fields16Row, Minus)
#undef KVT_PAIR_ROWS

void markWords32(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n) { markWords32Run<false>(a, b, map, n); }
void markWords32Streamed(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n) {
  markWords32Run<true>(a, b, map, n);
}
void markFields16(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n) { markFields16Run<false>(a, b, map, n); }
void markFields16Streamed(const uint8_t *a, const uint8_t *b, uint8_t *map, int32_t n) {
  markFields16Run<true>(a, b, map, n);
}

void tintWords32(const uint8_t *s, uint8_t *d, int32_t n, const sse2::TintWeights &t) { tintWords32Run<false>(s, d, n, t); }
void tintBytes24(const uint8_t *s, uint8_t *d, int32_t n, const sse2::TintWeights &t) { tintBytes24Run<false>(s, d, n, t); }
void tintFields16(const uint8_t *s, uint8_t *d, int32_t n, const sse2::TintWeights &t) {
  tintFields16Run<false>(s, d, n, t);
}
void tintWords32Streamed(const uint8_t *s, uint8_t *d, int32_t n, const sse2::TintWeights &t) {
  tintWords32Run<true>(s, d, n, t);
}
void tintBytes24Streamed(const uint8_t *s, uint8_t *d, int32_t n, const sse2::TintWeights &t) {
  tintBytes24Run<true>(s, d, n, t);
}
void tintFields16Streamed(const uint8_t *s, uint8_t *d, int32_t n, const sse2::TintWeights &t) {
  tintFields16Run<true>(s, d, n, t);
}

void blendBytes(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t bytes, int32_t w) {
  blendRun<false, 1>(sse2::blendBytes, o, s, d, bytes, w, BlendBytesBlock(w, -1));
}
void blendWords32(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, int32_t w) {
  blendRun<false, 4>(sse2::blendWords32, o, s, d, n, w, BlendBytesBlock(w, 0x00FFFFFF));
}
void blendFields16(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, int32_t w) {
  blendRun<false, 2>(sse2::blendFields16, o, s, d, n, w, BlendFields16Block(w));
}
void blendBytesStreamed(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t bytes, int32_t w) {
  blendRun<true, 1>(sse2::blendBytes, o, s, d, bytes, w, BlendBytesBlock(w, -1));
}
void blendWords32Streamed(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, int32_t w) {
  blendRun<true, 4>(sse2::blendWords32, o, s, d, n, w, BlendBytesBlock(w, 0x00FFFFFF));
}
void blendFields16Streamed(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, int32_t w) {
  blendRun<true, 2>(sse2::blendFields16, o, s, d, n, w, BlendFields16Block(w));
}

void blendWeighted32(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, const uint16_t *w) {
  blendWeightedWordsRun<false>(o, s, d, n, w);
}
void blendWeightedKeep32(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, const uint16_t *w) {
  blendWeightedWordsRun<true>(o, s, d, n, w);
}
void blendWeighted24(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, const uint16_t *w) {
  blendWeightedBytes24Run(o, s, d, n, w);
}
void blendWeighted16(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, const uint16_t *w) {
  blendWeightedFields16Run(o, s, d, n, w);
}

}  // namespace kvt::combine::avx2

#include "pixels/avx2_region_end.h"
