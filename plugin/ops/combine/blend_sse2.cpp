// SSE2 forms of the composites' blends and of the transition frame.
//
// All of them weigh 8-bit channels (or 5-bit fields) by weights that add up
// to at most 256, so every sum fits a 16-bit lane and the lanes give the
// scalar formula's numbers exactly: the truncating shifts are the same
// shifts. 32-bit words go through the byte formula whole and their top byte
// is cleared afterwards, for a computed colour has top byte 0.
#include <cstdint>

#include "ops/combine/kernels_sse2.h"
#include "ops/combine/sse2_lanes.h"
#include "pixels/access.h"

namespace kvt::combine::sse2 {
namespace {

// A 32-bit pixel's red, green and blue bytes.
inline __m128i rgbWords() { return _mm_set1_epi32(0x00FFFFFF); }

// Assembles the word byte by byte, so p needs no alignment. p[3] is widened to unsigned before its
// shift because a byte of 128 or more moved up 24 bits would not fit a signed int.
uint32_t load32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (uint32_t{p[3]} << 24);
}
void store32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
uint16_t load16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Takes the 32-bit value the scalar formulas work in and keeps its low 16 bits; callers build v
// from fields at bits 0, 5 and 10, so nothing is lost.
void store16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// --- the transition frame ---
//   t1 = (fa × s + fb × b) >> 8, t2 = (fb × s + fa × a) >> 8,
//   result = (t1 × fb + t2 × fa) >> 8

uint32_t frameScalar(uint32_t fa, uint32_t fb, uint32_t s, uint32_t a, uint32_t b) {
  // With fa = 64, fb = 192, s = 100, a = 200, b = 40: t1 = 14080 >> 8 = 55, t2 = 32000 >> 8 = 125,
  // and the result is (55 × 192 + 125 × 64) >> 8 = 72. At fa = 0, fb = 256 the result is exactly
  // b, and at fa = 256, fb = 0 exactly a.
  const uint32_t t1 = (fa * s + fb * b) >> 8;
  const uint32_t t2 = (fb * s + fa * a) >> 8;
  return (t1 * fb + t2 * fa) >> 8;
}

// Each value is followed by its own weight: the first inner weigh is t1, the second t2. The outer
// one gives t1 the weight fb and t2 the weight fa, so exchanging them would break the end frames.
// The inner results must be truncated before the outer step, as in frameScalar.
__m128i frameLanes(__m128i fa, __m128i fb, __m128i s, __m128i a, __m128i b) {
  return weigh(weigh(s, fa, b, fb), fb, weigh(s, fb, a, fa), fa);
}

// Products of bytes need 16 bits, so the low and high eight bytes are worked out separately and
// narrowed back together in their original order.
__m128i frameVector(__m128i fa, __m128i fb, __m128i s, __m128i a, __m128i b) {
  return narrow(frameLanes(fa, fb, widenLow(s), widenLow(a), widenLow(b)),
                frameLanes(fa, fb, widenHigh(s), widenHigh(a), widenHigh(b)));
}

// --- the composite blend (o × w + s × (256 − w)) >> 8 ---

uint32_t blendScalar(uint32_t o, uint32_t s, uint32_t w) { return (o * w + s * (256 - w)) >> 8; }

// 16 bytes with the weights of their low and high eight bytes.
__m128i blendVector(__m128i o, __m128i s, __m128i wLow, __m128i wHigh) {
  // w runs from 0 to 256, both ends included: 0 gives s exactly and 256 gives o exactly. The
  // largest sum is 255 × 256 = 65280, which still fits an unsigned 16-bit lane.
  const __m128i full = _mm_set1_epi16(256);
  return narrow(weigh(widenLow(o), wLow, widenLow(s), _mm_sub_epi16(full, wLow)),
                weigh(widenHigh(o), wHigh, widenHigh(s), _mm_sub_epi16(full, wHigh)));
}

// Blends the three low bytes only; stopping at bit 24 leaves the top byte 0, matching the mask the
// vector loops apply.
uint32_t blendWordScalar(uint32_t o, uint32_t s, uint32_t w) {
  uint32_t v = 0;
  for (int c = 0; c < 24; c += 8) v |= blendScalar(o >> c & 0xFF, s >> c & 0xFF, w) << c;
  return v;
}

// Weighs the 5-bit fields as they are. Widening them by << 3 and shifting back would give the same
// number, since only one truncating division by 256 is involved: 31 over 0 at w = 128 is 3968 >> 8
// = 15, and so is (248 × 128 >> 8) >> 3. Bit 15 of the result is 0.
uint32_t blendFieldScalar(uint32_t o, uint32_t s, uint32_t w) {
  uint32_t v = 0;
  for (int c = 0; c < 15; c += 5) v |= blendScalar(o >> c & 31, s >> c & 31, w) << c;
  return v;
}

Fields blendFieldLanes(const Fields &o, const Fields &s, __m128i w, __m128i rest) {
  return {weigh(o.r, w, s.r, rest), weigh(o.g, w, s.g, rest), weigh(o.b, w, s.b, rest)};
}

// Eight 16-bit pixels blended field by field, one weight per lane.
__m128i blendFieldsVector(__m128i o, __m128i s, __m128i w) {
  const __m128i rest = _mm_sub_epi16(_mm_set1_epi16(256), w);
  return joinFields(blendFieldLanes(splitFields(o), splitFields(s), w, rest));
}

// Four 32-bit pixels, weights w[0..3] each spread over its four bytes.
template <bool kKeepUnweighted>
__m128i blendWeightedWords(__m128i o, __m128i s, const uint16_t *w) {
  // Loads exactly eight bytes, the four weights of this group, so nothing past w[3] is read.
  const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(w));
  // Doubling twice turns w0 w1 w2 w3 into w0 w0 w1 w1 and so on, then into four copies each: the
  // low vector serves the bytes of pixels 0 and 1, the high one those of pixels 2 and 3.
  const __m128i pairs = _mm_unpacklo_epi16(four, four);
  __m128i v = _mm_and_si128(blendVector(o, s, _mm_unpacklo_epi32(pairs, pairs), _mm_unpackhi_epi32(pairs, pairs)),
                            rgbWords());
  // A weight of 0 already gives the colour of s, so the difference is the top byte: for s =
  // 0xFF102030 the keeping form returns 0xFF102030, the other 0x00102030.
  if (kKeepUnweighted) {
    // The weights are widened to 32 bits before the comparison so that each mask covers a whole
    // pixel, its top byte included.
    const __m128i none = _mm_cmpeq_epi32(_mm_unpacklo_epi16(four, _mm_setzero_si128()), _mm_setzero_si128());
    v = _mm_or_si128(_mm_and_si128(none, s), _mm_andnot_si128(none, v));
  }
  return v;
}

template <bool kKeepUnweighted>
void blendWeightedWordsRun(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, const uint16_t *w) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) store(d + 4 * i, blendWeightedWords<kKeepUnweighted>(load(o + 4 * i), load(s + 4 * i), w + i));
  // The last one to three pixels follow the same rule as the vectors, including the whole-word
  // copy of s at weight 0 when kKeepUnweighted is set.
  for (; i < n; ++i) {
    const uint32_t sv = load32(s + 4 * i);
    store32(d + 4 * i, kKeepUnweighted && w[i] == 0 ? sv : blendWordScalar(load32(o + 4 * i), sv, w[i]));
  }
}

// --- the colour composite (s × g + fc) >> 8 ---

uint32_t tintScalar(uint32_t s, uint32_t g, uint32_t fc) { return (s * g + fc) >> 8; }

// Only the low 16 bits of the product and sum survive, so s × g + fc must stay at or below 65535
// for every s up to 255. The shift is a logical one, so sums from 32768 upwards are not taken as
// negative. For s = 100, g = 192, fc = 12800 the lane holds 32000 and gives 125.
__m128i tintLanes(__m128i s, __m128i g, __m128i fc) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(s, g), fc), 8);
}

}  // namespace

namespace {

// Put supplies the alignment test, the vector store and the closing step, so one loop serves the
// cached and the streamed form. Scalar steps lead up to an address Put accepts, vectors follow,
// and scalar steps finish; both scalar loops use the same formula, so where the split falls does
// not change the result. The head also stops at the end of a short row.
template <class Put>
void frameBytesRun(uint32_t fa, uint32_t fb, const uint8_t *s, const uint8_t *a, const uint8_t *b, uint8_t *out,
                int32_t bytes) {
  const __m128i va = _mm_set1_epi16(static_cast<int16_t>(fa)), vb = _mm_set1_epi16(static_cast<int16_t>(fb));
  int32_t i = 0;
  for (; i < bytes && !Put::aligned(out + i); ++i) out[i] = static_cast<uint8_t>(frameScalar(fa, fb, s[i], a[i], b[i]));
  for (; i + 16 <= bytes; i += 16) Put::put(out + i, frameVector(va, vb, load(s + i), load(a + i), load(b + i)));
  for (; i < bytes; ++i) out[i] = static_cast<uint8_t>(frameScalar(fa, fb, s[i], a[i], b[i]));
  Put::done();
}

template <class Put>
void frameWords32Run(uint32_t fa, uint32_t fb, const uint8_t *s, const uint8_t *a, const uint8_t *b, uint8_t *out,
                  int32_t n) {
  const __m128i va = _mm_set1_epi16(static_cast<int16_t>(fa)), vb = _mm_set1_epi16(static_cast<int16_t>(fb));
  const auto one = [&](int32_t i) {
    const int32_t k = 4 * i;
    for (int c = 0; c < 3; ++c) out[k + c] = static_cast<uint8_t>(frameScalar(fa, fb, s[k + c], a[k + c], b[k + c]));
    // The top byte is written as 0 rather than computed, as the mask does in the vector loop.
    out[k + 3] = 0;
  };
  int32_t i = 0;
  for (; i < n && !Put::aligned(out + 4 * i); ++i) one(i);
  for (; i + 4 <= n; i += 4) {
    const int32_t k = 4 * i;
    Put::put(out + k, _mm_and_si128(frameVector(va, vb, load(s + k), load(a + k), load(b + k)), rgbWords()));
  }
  for (; i < n; ++i) one(i);
  Put::done();
}

template <class Put>
void frameFields16Run(uint32_t fa, uint32_t fb, const uint8_t *s, const uint8_t *a, const uint8_t *b, uint8_t *out,
                   int32_t n) {
  // Here the fields must be widened to channels, because the frame truncates twice. With both
  // weights 128 and fields s = 1, a = 0, b = 2, weighing the bare fields gives t1 = 1, t2 = 0 and
  // a result of 0; as channels 8, 0 and 16 they give 12, 4 and 8, which is field 1.
  const __m128i va = _mm_set1_epi16(static_cast<int16_t>(fa)), vb = _mm_set1_epi16(static_cast<int16_t>(fb));
  // A field f is the channel f << 3; the frame's 8-bit result goes back by >> 3.
  const auto channel = [&](__m128i sf, __m128i af, __m128i bf) {
    return _mm_srli_epi16(frameLanes(va, vb, _mm_slli_epi16(sf, 3), _mm_slli_epi16(af, 3), _mm_slli_epi16(bf, 3)), 3);
  };
  const auto one = [&](int32_t i) {
    const uint32_t sv = load16(s + 2 * i), av = load16(a + 2 * i), bv = load16(b + 2 * i);
    uint32_t v = 0;
    for (int c = 0; c < 15; c += 5)
      v |= (frameScalar(fa, fb, (sv >> c & 31) << 3, (av >> c & 31) << 3, (bv >> c & 31) << 3) >> 3) << c;
    store16(out + 2 * i, v);
  };
  int32_t i = 0;
  for (; i < n && !Put::aligned(out + 2 * i); ++i) one(i);
  for (; i + 8 <= n; i += 8) {
    // fa5 and fb5 are the split fields of the pictures a and b, not the weights fa and fb, which
    // the channel lambda takes from va and vb.
    const Fields fs = splitFields(load(s + 2 * i)), fa5 = splitFields(load(a + 2 * i)), fb5 = splitFields(load(b + 2 * i));
    Put::put(out + 2 * i, joinFields({channel(fs.r, fa5.r, fb5.r), channel(fs.g, fa5.g, fb5.g), channel(fs.b, fa5.b, fb5.b)}));
  }
  for (; i < n; ++i) one(i);
  Put::done();
}

}  // namespace

// Defines the cached and the streamed entry point of one kernel by pasting Run onto its name, so
// each name used here needs a template called name##Run with these parameters.
#define KVT_FRAME(name)                                                                                           \
  void name(uint32_t fa, uint32_t fb, const uint8_t *s, const uint8_t *a, const uint8_t *b, uint8_t *out,        \
            int32_t n) {                                                                                          \
    name##Run<Cached>(fa, fb, s, a, b, out, n);                                                                   \
  }                                                                                                               \
  void name##Streamed(uint32_t fa, uint32_t fb, const uint8_t *s, const uint8_t *a, const uint8_t *b,            \
                      uint8_t *out, int32_t n) {                                                                  \
    name##Run<Streamed>(fa, fb, s, a, b, out, n);                                                                 \
  }

// For frameBytes n counts bytes, three to a 24-bit pixel; for the other two it counts pixels.
KVT_FRAME(frameBytes)
KVT_FRAME(frameWords32)
KVT_FRAME(frameFields16)

void blendBytes(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t bytes, int32_t w) {
  // One weight from 0 to 256 holds for the whole row, so the same vector serves the low and the
  // high bytes. Bytes are blended without regard to pixel borders, so a vector may end in the
  // middle of a pixel.
  const __m128i vw = _mm_set1_epi16(static_cast<int16_t>(w));
  int32_t i = 0;
  for (; i + 16 <= bytes; i += 16) store(d + i, blendVector(load(o + i), load(s + i), vw, vw));
  for (; i < bytes; ++i) d[i] = static_cast<uint8_t>(blendScalar(o[i], s[i], static_cast<uint32_t>(w)));
}

void blendWords32(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, int32_t w) {
  const __m128i vw = _mm_set1_epi16(static_cast<int16_t>(w));
  int32_t i = 0;
  for (; i + 4 <= n; i += 4)
    store(d + 4 * i, _mm_and_si128(blendVector(load(o + 4 * i), load(s + 4 * i), vw, vw), rgbWords()));
  for (; i < n; ++i) store32(d + 4 * i, blendWordScalar(load32(o + 4 * i), load32(s + 4 * i), static_cast<uint32_t>(w)));
}

void blendFields16(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, int32_t w) {
  const __m128i vw = _mm_set1_epi16(static_cast<int16_t>(w));
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) store(d + 2 * i, blendFieldsVector(load(o + 2 * i), load(s + 2 * i), vw));
  // Up to seven pixels remain, blended field by field with the formula of the lanes; bit 15 of
  // both inputs is ignored.
  for (; i < n; ++i) store16(d + 2 * i, blendFieldScalar(load16(o + 2 * i), load16(s + 2 * i), static_cast<uint32_t>(w)));
}

// A pixel of weight 0 is blended like the others here, so it keeps its colour but loses its top
// byte.
void blendWeighted32(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, const uint16_t *w) {
  blendWeightedWordsRun<false>(o, s, d, n, w);
}

void blendWeightedKeep32(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, const uint16_t *w) {
  blendWeightedWordsRun<true>(o, s, d, n, w);
}

// Each pixel's weight spread over its three bytes first, a span at a time.
void blendWeighted24(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, const uint16_t *w) {
  // A fixed buffer for one span, refilled as the row advances, so the row may have any length
  // without an allocation.
  uint16_t spread[3 * kSpan];
  for (int32_t done = 0; done < n;) {
    const int32_t m = n - done < kSpan ? n - done : kSpan;
    // Weights 10, 20 become 10 10 10 20 20 20. One weight per byte is needed because sixteen bytes
    // hold five pixels and a third of the next.
    for (int32_t i = 0; i < m; ++i) spread[3 * i] = spread[3 * i + 1] = spread[3 * i + 2] = w[done + i];
    const uint8_t *oo = o + 3 * done, *ss = s + 3 * done;
    uint8_t *dd = d + 3 * done;
    const int32_t bytes = 3 * m;
    int32_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
      const __m128i wLow = _mm_loadu_si128(reinterpret_cast<const __m128i *>(spread + i));
      const __m128i wHigh = _mm_loadu_si128(reinterpret_cast<const __m128i *>(spread + i + 8));
      store(dd + i, blendVector(load(oo + i), load(ss + i), wLow, wHigh));
    }
    // Finishes the bytes of this span that do not fill a vector. It runs for each span, not just
    // the last, since spread holds no weights beyond the span.
    for (; i < bytes; ++i) dd[i] = static_cast<uint8_t>(blendScalar(oo[i], ss[i], spread[i]));
    done += m;
  }
}

void blendWeighted16(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, const uint16_t *w) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // A 16-bit pixel fills one lane, so eight weights load directly with no spreading, and each
    // serves all three fields of its pixel.
    const __m128i vw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + i));
    store(d + 2 * i, blendFieldsVector(load(o + 2 * i), load(s + 2 * i), vw));
  }
  for (; i < n; ++i) store16(d + 2 * i, blendFieldScalar(load16(o + 2 * i), load16(s + 2 * i), w[i]));
}

namespace {

template <class Put>
void tintWords32Run(const uint8_t *s, uint8_t *d, int32_t n, const TintWeights &t) {
  const __m128i g = _mm_set1_epi16(static_cast<int16_t>(t.g));
  // The lanes follow the bytes in memory: blue, green, red, top. The 0 in the fourth lane does not
  // make that byte 0, since g still scales it; the mask after narrowing does.
  const __m128i fc = _mm_setr_epi16(static_cast<int16_t>(t.fb), static_cast<int16_t>(t.fg), static_cast<int16_t>(t.fr),
                                    0, static_cast<int16_t>(t.fb), static_cast<int16_t>(t.fg),
                                    static_cast<int16_t>(t.fr), 0);
  const uint32_t gs = static_cast<uint32_t>(t.g);
  const auto one = [&](int32_t i) {
    const uint8_t *p = s + 4 * i;
    uint8_t *q = d + 4 * i;
    q[0] = static_cast<uint8_t>(tintScalar(p[0], gs, static_cast<uint32_t>(t.fb)));
    q[1] = static_cast<uint8_t>(tintScalar(p[1], gs, static_cast<uint32_t>(t.fg)));
    q[2] = static_cast<uint8_t>(tintScalar(p[2], gs, static_cast<uint32_t>(t.fr)));
    q[3] = 0;
  };
  int32_t i = 0;
  for (; i < n && !Put::aligned(d + 4 * i); ++i) one(i);
  for (; i + 4 <= n; i += 4) {
    const __m128i v = load(s + 4 * i);
    Put::put(d + 4 * i, _mm_and_si128(narrow(tintLanes(widenLow(v), g, fc), tintLanes(widenHigh(v), g, fc)), rgbWords()));
  }
  for (; i < n; ++i) one(i);
  Put::done();
}

// Sixteen pixels (48 bytes, six sets of eight lanes) at a time: the colour
// products repeat blue, green, red along the bytes.
template <class Put>
void tintBytes24Run(const uint8_t *s, uint8_t *d, int32_t n, const TintWeights &t) {
  const int32_t fc3[3] = {t.fb, t.fg, t.fr};
  alignas(16) int16_t lanes[48];
  // Eight lanes are not a whole number of pixels, so the six vectors start in turn at blue, red,
  // green, blue, red, green. One repeated vector would put the products on the wrong channels.
  for (int k = 0; k < 48; ++k) lanes[k] = static_cast<int16_t>(fc3[k % 3]);
  const __m128i g = _mm_set1_epi16(static_cast<int16_t>(t.g));
  const __m128i *fc = reinterpret_cast<const __m128i *>(lanes);
  const uint32_t gs = static_cast<uint32_t>(t.g);
  const auto one = [&](int32_t i) {
    // k counts from the start of the row, where a pixel begins, so k % 3 picks the product of the
    // byte's own channel.
    for (int32_t k = 3 * i; k < 3 * i + 3; ++k)
      d[k] = static_cast<uint8_t>(tintScalar(s[k], gs, static_cast<uint32_t>(fc3[k % 3])));
  };
  int32_t i = 0;
  // The head moves by whole pixels to keep the colour pattern in step. As 3 and 16 share no
  // factor, at most 15 pixels lead to a 16-byte boundary.
  for (; i < n && !Put::aligned(d + 3 * i); ++i) one(i);
  // 48 bytes is the shortest length that is whole in both pixels and vectors, so each round starts
  // at a blue byte again and the stored products can be reused.
  for (; i + 16 <= n; i += 16) {
    for (int v = 0; v < 3; ++v) {
      const __m128i x = load(s + 3 * i + 16 * v);
      Put::put(d + 3 * i + 16 * v, narrow(tintLanes(widenLow(x), g, _mm_load_si128(fc + 2 * v)),
                                          tintLanes(widenHigh(x), g, _mm_load_si128(fc + 2 * v + 1))));
    }
  }
  for (; i < n; ++i) one(i);
  Put::done();
}

// ((f << 3) × g + fc) >> 11 for each field f.
template <class Put>
void tintFields16Run(const uint8_t *s, uint8_t *d, int32_t n, const TintWeights &t) {
  const __m128i g = _mm_set1_epi16(static_cast<int16_t>(t.g));
  const __m128i fr = _mm_set1_epi16(static_cast<int16_t>(t.fr)), fg = _mm_set1_epi16(static_cast<int16_t>(t.fg)),
                fb = _mm_set1_epi16(static_cast<int16_t>(t.fb));
  // Shifting by 11 does the >> 8 of the composite and the >> 3 back to a field at once. For f =
  // 20, g = 128, fc = 12800: 160 × 128 + 12800 = 33280, and 33280 >> 11 = 16, the same as 130 >>
  // 3.
  const auto channel = [&](__m128i f, __m128i fc) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_slli_epi16(f, 3), g), fc), 11);
  };
  const uint32_t gs = static_cast<uint32_t>(t.g);
  const auto one = [&](int32_t i) {
    const uint32_t v = load16(s + 2 * i);
    const uint32_t r = (((v >> 10 & 31) << 3) * gs + static_cast<uint32_t>(t.fr)) >> 11;
    const uint32_t gr = (((v >> 5 & 31) << 3) * gs + static_cast<uint32_t>(t.fg)) >> 11;
    const uint32_t b = (((v & 31) << 3) * gs + static_cast<uint32_t>(t.fb)) >> 11;
    store16(d + 2 * i, (r << 10) | (gr << 5) | b);
  };
  int32_t i = 0;
  for (; i < n && !Put::aligned(d + 2 * i); ++i) one(i);
  for (; i + 8 <= n; i += 8) {
    const Fields f = splitFields(load(s + 2 * i));
    Put::put(d + 2 * i, joinFields({channel(f.r, fr), channel(f.g, fg), channel(f.b, fb)}));
  }
  for (; i < n; ++i) one(i);
  Put::done();
}

}  // namespace

// n counts pixels in all the tint entry points, the 24-bit ones included, unlike blendBytes, which
// takes bytes.
void tintWords32(const uint8_t *s, uint8_t *d, int32_t n, const TintWeights &t) { tintWords32Run<Cached>(s, d, n, t); }
void tintBytes24(const uint8_t *s, uint8_t *d, int32_t n, const TintWeights &t) { tintBytes24Run<Cached>(s, d, n, t); }
void tintFields16(const uint8_t *s, uint8_t *d, int32_t n, const TintWeights &t) {
  tintFields16Run<Cached>(s, d, n, t);
}
void tintWords32Streamed(const uint8_t *s, uint8_t *d, int32_t n, const TintWeights &t) {
  tintWords32Run<Streamed>(s, d, n, t);
}
void tintBytes24Streamed(const uint8_t *s, uint8_t *d, int32_t n, const TintWeights &t) {
  tintBytes24Run<Streamed>(s, d, n, t);
}
void tintFields16Streamed(const uint8_t *s, uint8_t *d, int32_t n, const TintWeights &t) {
  tintFields16Run<Streamed>(s, d, n, t);
}

}  // namespace kvt::combine::sse2
