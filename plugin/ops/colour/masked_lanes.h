// The stored-format mask kernels of masked_kernels.h, written once over a
// vector type V (SSE2 in masked_sse2.cpp, AVX2 in masked_avx2.cpp, AVX-512
// in masked_avx512.cpp); the colour matrix's and HSV's mask forms include it
// for its mask weight readers (PaletteWeights). Everything here sits in an unnamed
// namespace so that each file keeps its own copies: an AVX2 copy of a
// shared function could otherwise be linked into the SSE2 path.
//
// 32 and 24-bit pixels are blended byte by byte, each byte with its
// pixel's weight (a 32-bit pixel's top byte with a weight that gives its
// member's top byte: see Span32); 16-bit pixels are split into their three
// fields, each scaled to the 8-bit channel the codec reads. Every value
// sits in a 16-bit lane:
// - (t w + s (255 − w)) / 255 is 255 s + (t − s) w, which lies in 0 to
//   65025 and so is exact modulo 2^16 whatever the sign of t − s; its
//   quotient by 255 is the high half of x × 0x8081 shifted right by 7,
//   equal to x / 255 for every x of 16 bits;
// - the scale of 256 is the same with 256 s and w + (w > 127), 0 to 65280;
// - an offset d: 255 s + w d over 255 toward zero, clamped, is
//   s + ⌊w d / 255⌋ clamped at 255 for d ≥ 0 and s − ⌈w |d| / 255⌉ clamped
//   at 0 for d < 0 (⌈y / 255⌉ = (y + 254) / 255); a saturating add of the
//   one and subtract of the other, one of them 0, gives both.
// The targets of gamma and averaging are computed where the member gives
// its selection form's arithmetic (V::computeTargets), whole blocks of a
// span into a buffer the blend reads; the span's last pixels, and the
// other members', are looked up in 256-entry target tables.
// Those lookups, and in SSE2 (which has no byte
// shuffle) the 24-bit weights spread over their bytes and the 16-bit
// targets, are scalar, per span, into buffers on the stack; AVX2 spreads
// and looks up 32-entry tables with byte shuffles, AVX-512 with byte and
// word permutes (and looks the 32 and 24-bit targets up by the channel
// tables' permutes).
#pragma once

#include <cstdint>
#include <cstring>

#include "ops/colour/masked_kernels.h"
#include "pixels/access.h"
#include "pixels/codec.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"

namespace kvt::colour::masked {
namespace {

// The weights of a run of a 32, 24 or 16-bit mask picture: each pixel's
// blue channel as the codec reads it.
template <class Px>
struct StoredWeights {
  explicit StoredWeights(const PixelBuffer &) {}
  const uint8_t *read(const PixelBuffer &mask, int32_t x, int32_t y, int32_t n, Colour *, uint8_t *weights) const {
    const uint8_t *p = mask.at(x, y);
    for (int32_t i = 0; i < n; ++i, p += Px::kBytes) weights[i] = static_cast<uint8_t>(Px::read(p));
    return weights;
  }
};

// The weights of a run of an 8-bit picture: the blue of each index's
// colour, through a table made once per call, or the indices themselves
// when the table is the usual grey one (the blue of index i is i).
struct PaletteWeights {
  uint8_t table[256];
  bool grey = true;
  explicit PaletteWeights(const PixelBuffer &mask) {
    for (int32_t i = 0; i < 256; ++i) {
      table[i] = mask.palette()[i].rgbBlue;
      grey = grey && table[i] == i;
    }
  }
  const uint8_t *read(const PixelBuffer &mask, int32_t x, int32_t y, int32_t n, Colour *, uint8_t *weights) const {
    const uint8_t *p = mask.at(x, y);
    if (grey) return p;
    for (int32_t i = 0; i < n; ++i) weights[i] = table[p[i]];
    return weights;
  }
};

template <class V>
struct Lanes {
  using I = typename V::I;
  // x / 255 for 0 ≤ x < 65536: (x × 0x8081) >> 23, as in clampedQuotient255.
  static I quotient255(I x) { return V::template srli16<7>(V::mulhiu16(x, V::set16(0x8081))); }
  // Word forms: s, t of 0 to 255, w of 0 to 255. The dividends are
  // t w + s (255 − w) and t w' + s (256 − w'), two products and a sum
  // (the weight's complement shared by the channels blended with it); the
  // 32-bit build, with eight vector registers, keeps the one-product forms
  // 255 s + (t − s) w and 256 s + (t − s) w', which measured faster there.
  static I dividend255(I s, I t, I w) {
#if defined(__x86_64__)
    return V::add16(V::mullo16(s, V::sub16(V::set16(255), w)), V::mullo16(t, w));
#else
    return V::add16(V::sub16(V::template slli16<8>(s), s), V::mullo16(V::sub16(t, s), w));
#endif
  }
  static I dividend256(I s, I t, I w) {
    const I w1 = V::add16(w, V::template srli16<7>(w));
#if defined(__x86_64__)
    return V::add16(V::mullo16(s, V::sub16(V::set16(256), w1)), V::mullo16(t, w1));
#else
    return V::add16(V::template slli16<8>(s), V::mullo16(V::sub16(t, s), w1));
#endif
  }
  static I blend255(I s, I t, I w) { return quotient255(dividend255(s, t, w)); }
  static I blend256(I s, I t, I w) { return V::template srli16<8>(dividend256(s, t, w)); }
  // ⌊w up / 255⌋ and ⌈w down / 255⌉.
  static I raise(I w, I up) { return quotient255(V::mullo16(w, up)); }
  static I lower(I w, I down) { return quotient255(V::add16(V::mullo16(w, down), V::set16(254))); }

  // Byte forms: sixteen (or thirty-two) bytes, each with its own weight.
  static I blend255Bytes(I s, I t, I w) {
    return V::pack(blend255(V::lo8(s), V::lo8(t), V::lo8(w)), blend255(V::hi8(s), V::hi8(t), V::hi8(w)));
  }
  static I blend256Bytes(I s, I t, I w) {
    return V::pack(blend256(V::lo8(s), V::lo8(t), V::lo8(w)), blend256(V::hi8(s), V::hi8(t), V::hi8(w)));
  }
  // The contrast target of channels c as words: with a = c − centre and
  // the factor k = 256 high + low, (a k) >> 8 is a high + ((a low) >> 8),
  // the latter the high half of (a << 7) × (2 low). Beyond ±limit (at
  // least 512 / high) a high clamps the result whatever the rest adds, so a
  // is clamped there first and every sum fits a word.
  struct Contrast {
    I centre, high, low2, limit, negLimit;
  };
  // Per byte of a vector (kBytes entries) or per lane: centre c and factor k.
  static Contrast contrastOf(const int16_t *centre, const int32_t *k, bool high) {
    int16_t h[V::kBytes], l2[V::kBytes], lim[V::kBytes], neg[V::kBytes];
    for (int32_t i = 0; i < V::kBytes; ++i) {
      const int32_t kh = k[i] >> 8;
      h[i] = static_cast<int16_t>(kh);
      l2[i] = static_cast<int16_t>(2 * (k[i] & 0xFF));
      lim[i] = static_cast<int16_t>(kh > 0 ? (512 + kh - 1) / kh : 256);
      neg[i] = static_cast<int16_t>(-lim[i]);
    }
    return {V::wordsOf(centre, high), V::wordsOf(h, high), V::wordsOf(l2, high), V::wordsOf(lim, high),
            V::wordsOf(neg, high)};
  }
  static I contrastTarget(I c, const Contrast &k) {
    const I a = V::sub16(c, k.centre);
    const I scaled = V::mullo16(V::max16(V::min16(a, k.limit), k.negLimit), k.high);
    const I v = V::add16(V::add16(scaled, V::mulhi16(V::template slli16<7>(a), k.low2)), k.centre);
    return V::max16(V::min16(v, V::set16(255)), V::zero());
  }
  // Bytes s blended toward their contrast targets; lo and hi are the
  // constants of the vector's low and high words.
  static I contrastBytes(I s, I w, const Contrast &lo, const Contrast &hi) {
    const I sl = V::lo8(s), sh = V::hi8(s);
    return V::pack(blend256(sl, contrastTarget(sl, lo), V::lo8(w)), blend256(sh, contrastTarget(sh, hi), V::hi8(w)));
  }
  // up and down: a byte pattern's deltas widened, low and high halves.
  struct Deltas {
    I upLo, upHi, downLo, downHi;
  };
  static Deltas deltas(const uint8_t *up, const uint8_t *down, int32_t period, int32_t phase) {
    const I u = V::pattern(up, period, phase), d = V::pattern(down, period, phase);
    return {V::lo8(u), V::hi8(u), V::lo8(d), V::hi8(d)};
  }
  static I offsetBytes(I s, I w, const Deltas &k) {
    const I wl = V::lo8(w), wh = V::hi8(w);
    const I up = V::pack(raise(wl, k.upLo), raise(wh, k.upHi));
    const I down = V::pack(lower(wl, k.downLo), lower(wh, k.downHi));
    return V::subsu8(V::addsu8(s, up), down);
  }
};

// The targets of n pixels of kStride bytes from s, blue first as pixels
// store them, four bytes to each pixel from t + kStride × i (a 24-bit
// pixel's fourth byte is overwritten by the next). The tables come as
// arguments so that they stay in registers across the byte stores. Kept
// scalar: for AVX2 the compiler would otherwise build each vector of
// lookups byte by byte, several times slower than plain loads.
#if defined(__clang__)
#define KVT_MASKED_SCALAR_LOOKUPS
#define KVT_MASKED_SCALAR_LOOP _Pragma("clang loop vectorize(disable) interleave(disable)")
#else
#define KVT_MASKED_SCALAR_LOOKUPS __attribute__((optimize("no-tree-vectorize")))
#define KVT_MASKED_SCALAR_LOOP
#endif
template <int32_t kStride>
KVT_MASKED_SCALAR_LOOKUPS inline void lookUpTargets(const uint8_t *red, const uint8_t *green, const uint8_t *blue,
                                                    const uint8_t *s, int32_t n, uint8_t *t) {
  // Each pixel's bytes in one load, which for 24-bit pixels reads the next
  // pixel's first byte: the last pixel is read byte by byte.
  const int32_t whole = kStride == 4 ? n : n - 1;
  KVT_MASKED_SCALAR_LOOP
  for (int32_t i = 0; i < whole; ++i) {
    uint32_t p;
    std::memcpy(&p, s + kStride * i, 4);
    const uint32_t tv = uint32_t{blue[p & 0xFF]} | uint32_t{green[(p >> 8) & 0xFF]} << 8 |
                        uint32_t{red[(p >> 16) & 0xFF]} << 16;
    std::memcpy(t + kStride * i, &tv, 4);
  }
  for (int32_t i = whole > 0 ? whole : 0; i < n; ++i) {
    const uint8_t *p = s + kStride * i;
    const uint32_t tv = uint32_t{blue[p[0]]} | uint32_t{green[p[1]]} << 8 | uint32_t{red[p[2]]} << 16;
    std::memcpy(t + kStride * i, &tv, 4);
  }
}

// The targets of n pixels of kStride bytes from s into t as lookUpTargets
// gives them: the whole blocks the member's vector arithmetic computes,
// where it gives one for this pixel size, the rest looked up.
template <class V, int32_t kStride>
inline void targetsOf(const Blend &b, const uint8_t *s, int32_t n, uint8_t *t) {
  if constexpr (V::kPermutesTargets) {
    // Every target of the span from the tables (the fourth byte of a 24-bit
    // pixel's is not written; the spans clear what follows the last pixel).
    V::permuteTargets(b, s, t, n, kStride);
  } else {
    const int32_t done = b.period == kStride ? V::computeTargets(b, s, t, kStride * n, kStride == 3 ? 3 : 1) : 0;
    lookUpTargets<kStride>(b.red, b.green, b.blue, s + done, n - done / kStride, t + done);
  }
}

// The per-byte deltas of an offset, blue first as pixels store them.
inline void deltaBytes(const Blend &b, uint8_t *up, uint8_t *down) {
  const int32_t d[4] = {b.db, b.dg, b.dr, 0};
  for (int32_t i = 0; i < 4; ++i) {
    up[i] = static_cast<uint8_t>(d[i] > 0 ? d[i] : 0);
    down[i] = static_cast<uint8_t>(d[i] < 0 ? -d[i] : 0);
  }
}

// The vector test of bytes: a byte v is on the tested side of limit t when
// min(v', t') = v' for v' = v ^ flip, t' = t ^ flip (flip 0 for darker,
// 0xFF for lighter, which turns ≥ into ≤); a pixel meets the test when no
// channel fails (all) or some channel passes (any).
template <class V>
struct ByteTest {
  using I = typename V::I;
  I flip, all, notAll;
  explicit ByteTest(const Blend &b)
      : flip(V::set8(b.darker ? 0 : 0xFF)), all(V::set8(b.all ? 0xFF : 0)), notAll(V::set8(b.all ? 0 : 0xFF)) {}
  // All ones in each byte on the tested side.
  I sides(I v, I limitFlipped) const {
    const I f = V::xor_(v, flip);
    return V::cmpeq8(V::minu8(f, limitFlipped), f);
  }
};

// --- 32-bit pixels: four (eight) to a vector, weights spread over their bytes ---

template <class V, Kind K>
struct Span32 {
  using I = typename V::I;
  using L = Lanes<V>;
  static constexpr int32_t kBytes = V::kBytes;
  // Contrast's targets too are looked up where the vectors permute tables
  // in registers (its tables hold the same targets, 0 for the top byte),
  // which costs less than computing them; through the span's buffer (the
  // 32-bit build) they cost more (AVX-512 under Wine, 2048²: about 1.3
  // times the computed form's time).
  static constexpr bool kLooksUp =
      K == Kind::kBlend255 || (K == Kind::kContrast && V::kPermutesTargets && V::kFusesTargets);
  // Where the vectors look targets up in registers (V::Fused), each block's
  // targets are looked up as it is blended, without a buffer between.
  static constexpr bool kFused = kLooksUp && V::kFusesTargets;
  const Blend b;
  typename V::Fused fused;
  I rgbBytes, topByte;
  typename L::Deltas deltas{};
  I target{}, limit{};
  ByteTest<V> test;
  typename L::Contrast contrastLo{}, contrastHi{};
  alignas(32) uint8_t t[kSpan * 4 + 64];  // the targets of kBlend255

  explicit Span32(const Blend &blend)
      : b(blend),
        fused(blend),
        rgbBytes(V::set32(0x00FFFFFF)),
        topByte(V::set32(static_cast<int32_t>(0xFF000000u))),
        test(blend) {
    uint8_t up[4], down[4];
    deltaBytes(b, up, down);
    deltas = L::deltas(up, down, 4, 0);
    const uint8_t tb[4] = {static_cast<uint8_t>(blueOf(b.target)), static_cast<uint8_t>(greenOf(b.target)),
                           static_cast<uint8_t>(redOf(b.target)), 0};
    target = V::pattern(tb, 4, 0);
    const uint8_t fl = b.darker ? 0 : 0xFF;
    const uint8_t lb[4] = {static_cast<uint8_t>(blueOf(b.threshold) ^ fl), static_cast<uint8_t>(greenOf(b.threshold) ^ fl),
                           static_cast<uint8_t>(redOf(b.threshold) ^ fl), 0};
    limit = V::pattern(lb, 4, 0);
    if constexpr (K == Kind::kContrast && !kLooksUp) {
      // Blue, green, red, and 0 for the top byte.
      int16_t centre[kBytes];
      int32_t k[kBytes];
      for (int32_t i = 0; i < kBytes; ++i) {
        const int32_t c = i % 4;
        centre[i] = static_cast<int16_t>(c == 3 ? 0 : b.centre[2 - c]);
        k[i] = c == 3 ? 0 : b.factor[2 - c];
      }
      contrastLo = L::contrastOf(centre, k, false);
      contrastHi = L::contrastOf(centre, k, true);
    }
  }

  I targetsAt(I v, const uint8_t *targets) const {
    if constexpr (kFused) {
      return fused.targets32(v);
    } else {
      return V::load(targets);
    }
  }

  I block(I v, I w, const uint8_t *targets) const {
    if constexpr (K == Kind::kOffset) {
      return V::and_(L::offsetBytes(v, w, deltas), rgbBytes);
    } else if constexpr (K == Kind::kBlend255) {
      // Weight 255 and target 0 for the top byte: it comes out 0.
      return L::blend255Bytes(v, targetsAt(v, targets), V::or_(w, topByte));
    } else if constexpr (K == Kind::kContrast) {
      // The top byte (target 0) kept at weight 0, 0 otherwise (weight 255
      // is 256).
      const I top = V::andnot(V::cmpeq32(w, V::zero()), topByte);
      const I weights = V::or_(V::and_(w, rgbBytes), top);
      if constexpr (kLooksUp) return L::blend256Bytes(v, targetsAt(v, targets), weights);
      return L::contrastBytes(v, weights, contrastLo, contrastHi);
    } else {
      // The channels that fail (all) or pass (any); a pixel meets the test
      // when none fails, or when not none passes.
      const I counted = V::andXor(rgbBytes, test.sides(v, limit), test.all);
      // Every pixel blended, those that fail kept whole at the end: the
      // test then runs beside the blend rather than before it.
      const I meets = V::xor_(V::cmpeq32(counted, V::zero()), test.notAll);
      return V::select(meets, L::blend255Bytes(v, target, V::or_(w, topByte)), v);
    }
  }

  void run(const uint8_t *s, const uint8_t *w, uint8_t *d, int32_t n) {
    if constexpr (kLooksUp && !kFused) {
      targetsOf<V, 4>(b, s, n, t);
      std::memset(t + 4 * n, 0, kBytes);
    }
    constexpr int32_t kPixels = kBytes / 4;
    int32_t i = 0;
    if constexpr (kFused) {
      // The vectors' own word form of the blend (V::Fused::blend32).
      for (; i + kPixels <= n; i += kPixels) {
        V::store(d + 4 * i, fused.template blend32<K == Kind::kContrast>(V::load(s + 4 * i), w + i));
      }
    } else {
      for (; i + kPixels <= n; i += kPixels) V::store(d + 4 * i, block(V::load(s + 4 * i), V::spread4(w + i), t + 4 * i));
    }
    if (i < n) {
      alignas(32) uint8_t in[kBytes] = {}, out[kBytes], weights[16] = {};
      const auto m = static_cast<size_t>(n - i);
      std::memcpy(in, s + 4 * i, 4 * m);
      std::memcpy(weights, w + i, m);
      if constexpr (kFused) {
        V::store(out, fused.template blend32<K == Kind::kContrast>(V::load(in), weights));
      } else {
        V::store(out, block(V::load(in), V::spread4(weights), t + 4 * i));
      }
      std::memcpy(d + 4 * i, out, 4 * m);
    }
  }
};

// --- 24-bit pixels: three vectors to a block, whose byte patterns repeat ---

template <class V, Kind K>
struct Span24 {
  using I = typename V::I;
  using L = Lanes<V>;
  static constexpr int32_t kBytes = V::kBytes, kBlock = 3 * V::kBytes;
  // Where the vectors look targets up in registers (V::Fused), each block's
  // are looked up as it is blended, contrast's too (which through a buffer
  // measured slower than computing them).
  static constexpr bool kFused = (K == Kind::kBlend255 || K == Kind::kContrast) && V::kFusesTargets;
  static constexpr bool kLooksUp = K == Kind::kBlend255 || kFused;
  const Blend b;
  typename V::Fused fused;
  typename L::Deltas deltas[3]{};
  I target[3]{}, limit[3]{}, phase[3][3]{};
  ByteTest<V> test;
  alignas(32) uint8_t wb[kSpan * 3 + kBlock + 8];   // each pixel's weight in each of its bytes
  alignas(32) uint8_t t[kSpan * 3 + 2 * kBlock + 8];  // the targets of kBlend255
  typename L::Contrast contrast[3][2]{};               // each vector's, low and high words

  explicit Span24(const Blend &blend) : b(blend), fused(blend), test(blend) {
    uint8_t up[4], down[4];
    deltaBytes(b, up, down);
    const uint8_t tb[3] = {static_cast<uint8_t>(blueOf(b.target)), static_cast<uint8_t>(greenOf(b.target)),
                           static_cast<uint8_t>(redOf(b.target))};
    const uint8_t fl = b.darker ? 0 : 0xFF;
    const uint8_t lb[3] = {static_cast<uint8_t>(blueOf(b.threshold) ^ fl), static_cast<uint8_t>(greenOf(b.threshold) ^ fl),
                           static_cast<uint8_t>(redOf(b.threshold) ^ fl)};
    for (int32_t k = 0; k < 3; ++k) {
      deltas[k] = L::deltas(up, down, 3, (k * kBytes) % 3);
      target[k] = V::pattern(tb, 3, (k * kBytes) % 3);
      limit[k] = V::pattern(lb, 3, (k * kBytes) % 3);
      for (int32_t q = 0; q < 3; ++q) {
        const uint8_t only[3] = {static_cast<uint8_t>(q == 0 ? 0xFF : 0), static_cast<uint8_t>(q == 1 ? 0xFF : 0),
                                 static_cast<uint8_t>(q == 2 ? 0xFF : 0)};
        phase[k][q] = V::pattern(only, 3, (k * kBytes) % 3);
      }
      if constexpr (K == Kind::kContrast && !kFused) {
        int16_t centre[kBytes];
        int32_t f[kBytes];
        for (int32_t i = 0; i < kBytes; ++i) {
          const int32_t c = (k * kBytes + i) % 3;  // blue, green, red
          centre[i] = static_cast<int16_t>(b.centre[2 - c]);
          f[i] = b.factor[2 - c];
        }
        contrast[k][0] = L::contrastOf(centre, f, false);
        contrast[k][1] = L::contrastOf(centre, f, true);
      }
    }
  }

  // One block; w holds each byte's weight, or with kSpread each pixel's
  // (spread over its bytes here).
  // Where each byte's pixel meets the threshold test, in the three vectors
  // of a block whose bytes are v: the bytes that fail (all) or pass (any)
  // marked, each byte's mark ORed with its pixel's two other bytes' (which
  // lie in the block: it starts at a pixel); the block turns the marks
  // back (^ all) as it applies them to the weights.
  void meets(const I *v, I *m) const {
    I x[3];
    for (int32_t k = 0; k < 3; ++k) x[k] = V::xor_(test.sides(v[k], limit[k]), test.all);
    const I none = V::zero();
    for (int32_t k = 0; k < 3; ++k) {
      const I next = k < 2 ? x[k + 1] : none, prev = k > 0 ? x[k - 1] : none;
      const I r1 = V::template down<1>(x[k], next), r2 = V::template down<2>(x[k], next);
      const I l1 = V::template up<1>(prev, x[k]), l2 = V::template up<2>(prev, x[k]);
      // A pixel's first byte takes its own mark and the next two, its
      // second the one before and after, its third the two before.
      const I first = V::or3(x[k], r1, r2), second = V::or3(l1, x[k], r1), third = V::or3(l2, l1, x[k]);
      m[k] = V::select(phase[k][0], first, V::select(phase[k][1], second, third));
    }
  }

  template <bool kSpread>
  void block(const uint8_t *s, const uint8_t *w, const uint8_t *targets, uint8_t *d) const {
    if constexpr (K == Kind::kThreshold && V::kTestsInMasks24) {
      // The bytes' tests in mask registers, each pixel's verdict gathered
      // from its three bytes there (V::meets24); every pixel blended and
      // those that fail kept whole at the end, so that the test is not on
      // the way from the loads to the blend (clearing their weights before
      // the blend, the AVX-512 kernel at 2048² took about 1.1 times as
      // long).
      static_assert(V::kSpreads3, "the mask-register test comes with spread weights");
      const I v[3] = {V::load(s), V::load(s + kBytes), V::load(s + 2 * kBytes)};
      typename V::Mask24 kept[3];
      V::meets24(v, test.flip, limit, b.all, kept);
      for (int32_t k = 0; k < 3; ++k) {
        V::store(d + kBytes * k, V::keepBytes(kept[k], L::blend255Bytes(v[k], target[k], V::spread3(w, k)), v[k]));
      }
      return;
    }
    I m[3];
    if constexpr (K == Kind::kThreshold) {
      const I v[3] = {V::load(s), V::load(s + kBytes), V::load(s + 2 * kBytes)};
      meets(v, m);
    }
    for (int32_t k = 0; k < 3; ++k) {
      const I v = V::load(s + kBytes * k);
      I wk;
      if constexpr (kSpread) {
        wk = V::spread3(w, k);
      } else {
        wk = V::load(w + kBytes * k);
      }
      I r;
      if constexpr (K == Kind::kOffset) {
        r = L::offsetBytes(v, wk, deltas[k]);
      } else if constexpr (K == Kind::kBlend255) {
        I tk;
        if constexpr (kFused) {
          tk = fused.targets24(v, k);
        } else {
          tk = V::load(targets + kBytes * k);
        }
        r = L::blend255Bytes(v, tk, wk);
      } else if constexpr (K == Kind::kContrast && kFused) {
        r = L::blend256Bytes(v, fused.targets24(v, k), wk);
      } else if constexpr (K == Kind::kContrast) {
        r = L::contrastBytes(v, wk, contrast[k][0], contrast[k][1]);
      } else {
        // Every pixel blended, those that fail kept whole at the end, the
        // test beside the blend rather than before it.
        r = V::select(V::xor_(m[k], test.all), L::blend255Bytes(v, target[k], wk), v);
      }
      V::store(d + kBytes * k, r);
    }
  }

  void run(const uint8_t *s, const uint8_t *w, uint8_t *d, int32_t n) {
    const int32_t bytes = 3 * n;
    if constexpr (V::kSpreads3) {
      // Targets looked up per pixel; the vectors spread the weights.
      const uint8_t *weights = w;
      if constexpr (kLooksUp && !kFused) {
        targetsOf<V, 3>(b, s, n, t);
        std::memset(t + bytes, 0, 2 * kBlock);
      }
      constexpr int32_t kPixels = kBlock / 3;
      // Whole blocks while every weight the vectors read (V::kSpreadReads
      // from the block's first pixel) lies in the run, the rest (up to two
      // blocks) through padded copies.
      constexpr int32_t kReads = kPixels > V::kSpreadReads ? kPixels : V::kSpreadReads;
      static_assert(kReads + kPixels <= 2 * kPixels + 16, "the padded weights cover every read of the tail");
      int32_t i = 0;
      for (; i + kReads <= n; i += kPixels) block<true>(s + 3 * i, weights + i, t + 3 * i, d + 3 * i);
      if (i < n) {
        alignas(32) uint8_t in[2 * kBlock] = {}, out[2 * kBlock], wl[2 * kPixels + 16] = {};
        const int32_t m = n - i;
        std::memcpy(in, s + 3 * i, static_cast<size_t>(3 * m));
        std::memcpy(wl, weights + i, static_cast<size_t>(m));
        for (int32_t j = 0; j < m; j += kPixels) block<true>(in + 3 * j, wl + j, t + 3 * (i + j), out + 3 * j);
        std::memcpy(d + 3 * i, out, static_cast<size_t>(3 * m));
      }
      return;
    } else {
      // Four bytes stored per pixel, the fourth overwritten by the next.
      for (int32_t i = 0; i < n; ++i) {
        const uint32_t spread = uint32_t{w[i]} * 0x010101u;
        std::memcpy(wb + 3 * i, &spread, 4);
      }
      if constexpr (kLooksUp) targetsOf<V, 3>(b, s, n, t);
      std::memset(wb + bytes, 0, kBlock);
      if constexpr (kLooksUp) std::memset(t + bytes, 0, kBlock);
      int32_t i = 0;
      for (; i + kBlock <= bytes; i += kBlock) block<false>(s + i, wb + i, t + i, d + i);
      if (i < bytes) {
        alignas(32) uint8_t in[kBlock] = {}, out[kBlock];
        std::memcpy(in, s + i, static_cast<size_t>(bytes - i));
        block<false>(in, wb + i, t + i, out);
        std::memcpy(d + i, out, static_cast<size_t>(bytes - i));
      }
    }
  }
};

// --- 16-bit pixels: eight (sixteen) to a vector, in three fields ---

template <class V, Kind K>
struct Span16 {
  using I = typename V::I;
  using L = Lanes<V>;
  static constexpr int32_t kBytes = V::kBytes, kPixels = V::kBytes / 2, kPlane = kSpan + 32;
  // Contrast's targets too come from its tables where the vectors look up
  // 32 entries, which costs less than computing them.
  static constexpr bool kLooksUp = K == Kind::kBlend255 || (K == Kind::kContrast && V::kLooksUp32);
  const Blend b;
  I fieldMask, target[3]{};
  // The threshold test as one rule: a pixel passes where every channel c
  // has c ^ chainFlip > chainLimit, the pass turned over by chainInvert.
  // With x = c ^ fl and lim the limit ^ fl (fl 0 for darker, 0xFF for
  // lighter): the all-channels test asks x ≤ lim of each, which is
  // x ^ 0xFF > 254 − lim; the any-channel test is the opposite of every
  // x > lim.
  I chainFlip{}, chainLimit[3]{}, chainInvert{};
  I offsetFactor[3]{}, offsetBase[3]{}, offsetBack[3]{};  // see offsetBlock
  I low[3]{}, high[3]{};   // the tables' halves where the vectors look targets up
  typename L::Contrast contrast[3]{};
  uint8_t table[3][32]{};  // each channel's target for each field value
  alignas(32) uint8_t t[3 * kPlane];  // the targets, a plane per channel

  explicit Span16(const Blend &blend) : b(blend), fieldMask(V::set16(0xF8)) {
    const int32_t d[3] = {b.dr, b.dg, b.db};
    const Colour tc[3] = {static_cast<Colour>(redOf(b.target)), static_cast<Colour>(greenOf(b.target)),
                          static_cast<Colour>(blueOf(b.target))};
    const int32_t fl = b.darker ? 0 : 0xFF;
    const int32_t lim[3] = {redOf(b.threshold) ^ fl, greenOf(b.threshold) ^ fl, blueOf(b.threshold) ^ fl};
    for (int32_t c = 0; c < 3; ++c) {
      target[c] = V::set16(static_cast<int32_t>(tc[c]));
      offsetFactor[c] = V::set16(d[c] >= 0 ? d[c] : 65536 + d[c]);
      offsetBase[c] = V::set16(d[c] >= 0 ? 0 : 65280);
      offsetBack[c] = V::set16(d[c] >= 0 ? 0 : 32 << (10 - 5 * c));
    }
    chainFlip = V::set16(b.all ? fl ^ 0xFF : fl);
    for (int32_t c = 0; c < 3; ++c) chainLimit[c] = V::set16(b.all ? 254 - lim[c] : lim[c]);
    chainInvert = V::set16(b.all ? 0 : 0xFFFF);
    if constexpr (K == Kind::kContrast && !kLooksUp) {
      for (int32_t c = 0; c < 3; ++c) {
        int16_t centre[V::kBytes];
        int32_t k[V::kBytes];
        for (int32_t i = 0; i < V::kBytes; ++i) {
          centre[i] = static_cast<int16_t>(b.centre[c]);
          k[i] = b.factor[c];
        }
        contrast[c] = L::contrastOf(centre, k, false);
      }
    }
    if constexpr (kLooksUp) {
      for (int32_t f = 0; f < 32; ++f) {
        table[0][f] = b.red[f << 3];
        table[1][f] = b.green[f << 3];
        table[2][f] = b.blue[f << 3];
      }
      if constexpr (V::kLooksUp32) {
        for (int32_t k = 0; k < 3; ++k) V::tables32(table[k], low[k], high[k]);
      }
    }
  }

  // Channel k's field value as lookup32's index: where it reads only an
  // index's low five bits (V::kIndexesLow5), the pixel shifted to bring the
  // field down, otherwise the channel c[k] shifted back to 0 to 31.
  static I fieldIndex(I v, const I *c, int32_t k) {
    if constexpr (V::kIndexesLow5) {
      return k == 0 ? V::template srli16<10>(v) : k == 1 ? V::template srli16<5>(v) : v;
    } else {
      return V::template srli16<3>(c[k]);
    }
  }

  // The table blends of the two-product build work on the fields
  // themselves: a channel c is 8 f for its field f, so c (255 − w) is
  // f × 8 (255 − w) (and c (256 − w') is f × 8 (256 − w')), below 2^16,
  // the complement scaled once for the three fields, and the fields index
  // the tables directly.
#if defined(__x86_64__)
  static constexpr bool kFieldProducts = K == Kind::kBlend255 || K == Kind::kContrast;
#else
  static constexpr bool kFieldProducts = false;
#endif
  // The result pixel from each channel's q (see block).
  static I joinFields(const I *q) {
    return V::orAnd(q[0], V::orAnd(V::template srli16<5>(q[1]), V::template srli16<10>(q[2]), V::set16(0x03E0)),
                    V::set16(0x7C00));
  }

  I fieldBlock(I v, I w, const uint8_t *targets) const {
    const I five = V::set16(31);
    const I f[3] = {V::and_(V::template srli16<10>(v), five), V::and_(V::template srli16<5>(v), five), V::and_(v, five)};
    I q[3];
    if constexpr (K == Kind::kBlend255) {
      const I rest = V::template slli16<3>(V::sub16(V::set16(255), w));
      for (int32_t k = 0; k < 3; ++k) {
        I tk;
        if constexpr (V::kLooksUp32) {
          tk = V::lookup32(f[k], low[k], high[k]);
        } else {
          tk = V::widen(targets + kPlane * k);
        }
        q[k] = V::mulhiu16(V::add16(V::mullo16(f[k], rest), V::mullo16(tk, w)), V::set16(0x8081));
      }
    } else {
      const I w1 = V::add16(w, V::template srli16<7>(w));
      const I rest = V::template slli16<3>(V::sub16(V::set16(256), w1));
      for (int32_t k = 0; k < 3; ++k) {
        I tk;
        if constexpr (kLooksUp) {
          tk = V::lookup32(f[k], low[k], high[k]);
        } else {
          tk = L::contrastTarget(V::template slli16<3>(f[k]), contrast[k]);
        }
        q[k] = V::template srli16<1>(V::add16(V::mullo16(f[k], rest), V::mullo16(tk, w1)));
      }
    }
    return joinFields(q);
  }

  // An offset on the fields in their places: with c = 8 f, the codec's
  // result field is min(f + ⌊w u / 2040⌋, 31) for a delta u ≥ 0 and
  // max(f − ⌈w d / 2040⌉, 0) for a delta −d < 0, and ⌈x / 2040⌉ is
  // 32 − ⌊(65280 − x) / 2040⌋ (65280 = 32 × 2040). So each field adds
  // q = ⌊X / 2040⌋ (the quotient by 255's high half shifted right by 10)
  // of X = w u, or of X = 65280 − w d and takes 32 back, saturating at 0;
  // q is at most 32, so every sum fits its place and the next field's.
  I offsetBlock(I v, I w) const {
    I q[3];
    for (int32_t k = 0; k < 3; ++k) {
      q[k] = V::mulhiu16(V::add16(V::mullo16(w, offsetFactor[k]), offsetBase[k]), V::set16(0x8081));
    }
    const I r0 = V::add16(V::and_(v, V::set16(0x7C00)), V::and_(q[0], V::set16(0xFC00)));
    const I r1 = V::add16(V::and_(v, V::set16(0x03E0)), V::and_(V::template srli16<5>(q[1]), V::set16(0x07E0)));
    const I r2 = V::add16(V::and_(v, V::set16(0x001F)), V::template srli16<10>(q[2]));
    const I f0 = V::minu16(V::subsu16(r0, offsetBack[0]), V::set16(0x7C00));
    const I f1 = V::minu16(V::subsu16(r1, offsetBack[1]), V::set16(0x03E0));
    const I f2 = V::minu16(V::subsu16(r2, offsetBack[2]), V::set16(0x001F));
    return V::or_(V::or_(f0, f1), f2);
  }

  I block(I v, I w, const uint8_t *targets) const {
    if constexpr (K == Kind::kOffset) return offsetBlock(v, w);
    if constexpr (kFieldProducts) return fieldBlock(v, w, targets);
    // The channels as the codec reads them: each field's five bits at the
    // top of a byte.
    I c[3] = {V::and_(V::template srli16<7>(v), fieldMask), V::and_(V::template srli16<2>(v), fieldMask),
              V::and_(V::template slli16<3>(v), fieldMask)};
    I kept{};
    if constexpr (K == Kind::kThreshold) {
      // Each channel's c ^ chainFlip > chainLimit in the sign of their
      // difference (see chainFlip), all three in the sign of the three
      // differences' AND: all ones in the lanes of the pixels that pass.
      // Every pixel is blended and those that fail are kept at the end, so
      // that the test runs beside the blend rather than before it (clearing
      // their weights first, the AVX-512 kernel at 2048² took about 1.2
      // times as long).
      const I e = V::and_(V::and_(V::sub16(chainLimit[0], V::xor_(c[0], chainFlip)),
                                  V::sub16(chainLimit[1], V::xor_(c[1], chainFlip))),
                          V::sub16(chainLimit[2], V::xor_(c[2], chainFlip)));
      kept = V::xor_(V::template srai16<15>(e), chainInvert);
    }
    // Each channel's result c = q >> 7 for a q below 2^15 (q the high
    // half of x × 0x8081 for a quotient by 255, x >> 1 for one by 256),
    // so its five field bits, c >> 3, are q's bits 10 to 14: red's place
    // in the pixel already, green's five bits further down, blue's ten.
    I q[3];
    for (int32_t k = 0; k < 3; ++k) {
      if constexpr (K == Kind::kBlend255) {
        I tk;
        if constexpr (V::kLooksUp32) {
          tk = V::lookup32(fieldIndex(v, c, k), low[k], high[k]);
        } else {
          tk = V::widen(targets + kPlane * k);
        }
        q[k] = V::mulhiu16(L::dividend255(c[k], tk, w), V::set16(0x8081));
      } else if constexpr (K == Kind::kContrast) {
        I tk;
        if constexpr (kLooksUp) {
          tk = V::lookup32(fieldIndex(v, c, k), low[k], high[k]);
        } else {
          tk = L::contrastTarget(c[k], contrast[k]);
        }
        q[k] = V::template srli16<1>(L::dividend256(c[k], tk, w));
      } else {
        q[k] = V::mulhiu16(L::dividend255(c[k], target[k], w), V::set16(0x8081));
      }
    }
    // A failing pixel is its weight-0 blend: its fields, the top bit clear.
    if constexpr (K == Kind::kThreshold) return V::select(kept, joinFields(q), V::and_(v, V::set16(0x7FFF)));
    return joinFields(q);
  }

  void run(const uint8_t *s, const uint8_t *w, uint8_t *d, int32_t n) {
    if constexpr (K == Kind::kBlend255 && !V::kLooksUp32) {
      for (int32_t i = 0; i < n; ++i) {
        const uint32_t v = Px16::load(s + 2 * i);
        t[i] = table[0][(v >> 10) & 31];
        t[kPlane + i] = table[1][(v >> 5) & 31];
        t[2 * kPlane + i] = table[2][v & 31];
      }
      for (int32_t k = 0; k < 3; ++k) std::memset(t + kPlane * k + n, 0, kPixels);
    }
    int32_t i = 0;
    for (; i + kPixels <= n; i += kPixels) V::store(d + 2 * i, block(V::load(s + 2 * i), V::widen(w + i), t + i));
    if (i < n) {
      alignas(32) uint8_t in[kBytes] = {}, out[kBytes], weights[kPixels] = {};
      const auto m = static_cast<size_t>(n - i);
      std::memcpy(in, s + 2 * i, 2 * m);
      std::memcpy(weights, w + i, m);
      V::store(out, block(V::load(in), V::widen(weights), t + i));
      std::memcpy(d + 2 * i, out, 2 * m);
    }
  }
};

template <class V, Kind K, class Px>
struct SpanOf;
template <class V, Kind K>
struct SpanOf<V, K, Px32> {
  using type = Span32<V, K>;
};
template <class V, Kind K>
struct SpanOf<V, K, Px24> {
  using type = Span24<V, K>;
};
template <class V, Kind K>
struct SpanOf<V, K, Px16> {
  using type = Span16<V, K>;
};

// The walk of every mask kernel here and of HSV's 16-bit one: each row of
// src span by span (at most kSpan pixels), the span's weights read once
// into bytes, and fn(x, y, n, weights) for the span's n pixels from x.
// The walk and fn are inlined whole: left to the compiler, the 32-bit
// build made calls of them, about 10 % slower (16-bit blends under Wine).
template <class Weights, class Fn>
__attribute__((always_inline)) inline void eachSpan(const PixelBuffer &src, const PixelBuffer &mask, Fn &&fn) {
  const Weights weightsOf(mask);
  Colour scratch[kSpan];
  alignas(32) uint8_t buffer[kSpan];
  const int32_t width = src.width();
  for (int32_t y = 0; y < src.height(); ++y) {
    for (int32_t x = 0; x < width; x += kSpan) {
      const int32_t m = width - x < kSpan ? width - x : kSpan;
      fn(x, y, m, weightsOf.read(mask, x, y, m, scratch, buffer));
    }
  }
}

// The kernel: each row span by span, its weights read once into bytes.
template <class V, Kind K, class Px, class Weights>
void run(const PixelBuffer &src, const PixelBuffer &mask, const PixelBuffer &dst, const Blend &b) {
  typename SpanOf<V, K, Px>::type span(b);
  const auto spanAt = [&](int32_t x, int32_t y, int32_t n, const uint8_t *w) __attribute__((always_inline)) {
    span.run(src.at(x, y), w, dst.at(x, y), n);
  };
  eachSpan<Weights>(src, mask, spanAt);
}

// The rows of one kind: each source depth (the result of the same depth)
// with each kind of mask.
template <class V, Kind K, class Px, class Table>
constexpr void addRows(Table &rows, size_t &n, FormatKey k) {
  rows[n++] = {{k, FormatKey::kGrey8, k}, &run<V, K, Px, loops::GreyWeights>, V::kIsa};
  rows[n++] = {{k, FormatKey::kPalette8, k}, &run<V, K, Px, PaletteWeights>, V::kIsa};
  rows[n++] = {{k, FormatKey::kRgb32, k}, &run<V, K, Px, StoredWeights<Px32>>, V::kIsa};
  rows[n++] = {{k, FormatKey::kRgb24, k}, &run<V, K, Px, StoredWeights<Px24>>, V::kIsa};
  rows[n++] = {{k, FormatKey::kRgb16, k}, &run<V, K, Px, StoredWeights<Px16>>, V::kIsa};
  rows[n++] = {{k, FormatKey::kAny, k}, &run<V, K, Px, loops::CodecWeights>, V::kIsa};
}

template <class V, Kind K>
constexpr Rows rowsOf() {
  Rows rows{};
  size_t n = 0;
  addRows<V, K, Px32>(rows, n, FormatKey::kRgb32);
  addRows<V, K, Px24>(rows, n, FormatKey::kRgb24);
  addRows<V, K, Px16>(rows, n, FormatKey::kRgb16);
  return rows;
}

}  // namespace
}  // namespace kvt::colour::masked
