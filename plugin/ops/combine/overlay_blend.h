// How the composites place an overlay over a picture and blend the two.
//
// Written once for every composite: the opacity as a weight of 256, where
// the overlay falls on the result (covered rows and columns, clipped to the
// picture, in 64-bit arithmetic so no position can wrap), the blend of one
// channel, and the row walk that copies uncovered runs and blends covered
// ones. The pixel loops come in two kinds, picked once per call by the
// dispatcher: stored loops for a source, overlay and result of the same 32,
// 24 or 16-bit format, and the general loop through each buffer's codec,
// which is the reference the stored loops are held to.
//
// What is not here: the argument checks and the opening of buffers, which
// differ from member to member and live with each member.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>

#include "ops/combine/kernels_avx2.h"
#include "ops/combine/kernels_avx512.h"
#include "ops/combine/kernels_sse2.h"
#include "pixels/access.h"
#include "pixels/codec.h"
#include "pixels/dispatch.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"
#include "pixels/selection.h"
#include "pixels/simd/stores.h"

namespace kvt::combine {

// --- the opacity ---

// An opacity lies in 0.0 to 1.0, both ends included; NaN lies nowhere.
inline bool fractionOutOfRange(double fraction) { return !(fraction >= 0.0 && fraction <= 1.0); }

// A checked opacity as a weight of 256, truncated toward zero: 0 to 256.
inline int32_t weightOf(double fraction) { return static_cast<int32_t>(fraction * 256.0); }

// --- placement ---

struct Placement {
  int32_t left, top;  // the overlay's top-left pixel, in the picture's coordinates
  // The result rows top..bottom and columns left..right that the overlay
  // covers; top > bottom when it covers nothing.
  Selection covered;

  // The overlay column of a covered result column x, always 0 to OW - 1.
  int32_t overlayX(int32_t x) const { return static_cast<int32_t>(int64_t{x} - left); }
  int32_t overlayY(int32_t y) const { return static_cast<int32_t>(int64_t{y} - top); }
};

// An overlay of overlayWidth × overlayHeight with its top-left pixel at
// (left, top) over a width × height picture. An overlay whose rows or
// columns all fall outside the picture covers nothing.
inline Placement placeOverlay(int32_t width, int32_t height, int32_t overlayWidth, int32_t overlayHeight,
                              int32_t left, int32_t top) {
  const int64_t r0 = std::max<int64_t>(top, 0), c0 = std::max<int64_t>(left, 0);
  const int64_t r1 = std::min<int64_t>(int64_t{top} + overlayHeight - 1, int64_t{height} - 1);
  const int64_t c1 = std::min<int64_t>(int64_t{left} + overlayWidth - 1, int64_t{width} - 1);
  Placement p{left, top, Selection{0, 0, -1, -1}};
  if (r0 <= r1 && c0 <= c1) {
    p.covered = Selection{static_cast<int32_t>(c0), static_cast<int32_t>(r0), static_cast<int32_t>(c1),
                          static_cast<int32_t>(r1)};
  }
  return p;
}

// --- the blend ---

// Overlay channel o over source channel s with weight w of 256, truncated.
// Used alike on 8-bit channels and on the 5-bit fields of 16-bit pixels.
inline int32_t blendChannel(int32_t o, int32_t s, int32_t w) { return (o * w + s * (256 - w)) >> 8; }

struct Channels {
  int32_t r, g, b;
};

// The forms a pixel takes in the loops. Each splits a pixel into its three
// channels (8-bit values, or the 5-bit fields of a 16-bit pixel, whose
// width kFieldShift tells) and joins three channels into a computed pixel
// (a 32-bit one with top byte 0, a 16-bit one with bit 15 clear). kept()
// is a pixel as the codec writes it back after reading it.
struct ColourForm {
  using Value = Colour;
  static constexpr int kFieldShift = 0;
  static Channels split(Value v) { return {redOf(v), greenOf(v), blueOf(v)}; }
  static Value join(Channels c) { return rgb(c.r, c.g, c.b); }
  static Value kept(Value v) { return v; }
};

// 32 and 24-bit stored pixels blend as colours.
template <class Px>
struct StoredColour : ColourForm {
  static constexpr int32_t kBytes = Px::kBytes;
  static Value load(const uint8_t *p) { return Px::read(p); }
  static void store(uint8_t *p, Value v) { Px::write(p, v); }
};

// 16-bit stored pixels blend their 5-bit fields without widening them.
struct Fields16 {
  using Value = uint32_t;
  static constexpr int32_t kBytes = 2;
  static constexpr int kFieldShift = 3;
  static Value load(const uint8_t *p) { return Px16::load(p); }
  static void store(uint8_t *p, Value v) { Px16::store(p, static_cast<uint16_t>(v)); }
  static Channels split(Value v) {
    return {static_cast<int32_t>((v >> 10) & 31), static_cast<int32_t>((v >> 5) & 31), static_cast<int32_t>(v & 31)};
  }
  static Value join(Channels c) {
    return (static_cast<Value>(c.r) << 10) | (static_cast<Value>(c.g) << 5) | static_cast<Value>(c.b);
  }
  static Value kept(Value v) { return v & 0x7FFF; }
};

// The overlay pixel o over the source pixel s with weight w.
struct Over {
  template <class Form>
  static typename Form::Value pixel(typename Form::Value o, typename Form::Value s, int32_t w) {
    const Channels oc = Form::split(o), sc = Form::split(s);
    return Form::join({blendChannel(oc.r, sc.r, w), blendChannel(oc.g, sc.g, w), blendChannel(oc.b, sc.b, w)});
  }
};

// The same, but a pixel of weight 0 is the source pixel as read.
struct OverUnlessUnweighted {
  template <class Form>
  static typename Form::Value pixel(typename Form::Value o, typename Form::Value s, int32_t w) {
    return w == 0 ? Form::kept(s) : Over::pixel<Form>(o, s, w);
  }
};

// --- weights ---

// One weight for every covered pixel.
struct UniformWeight {
  int32_t weight;
  void load(int32_t, int32_t, int32_t) {}
  int32_t at(int32_t) const { return weight; }
};

// Weights from a mask at the overlay's coordinates: one channel of the
// mask's colour (the red one for a picture's own mask, the blue one for a
// mask argument), turned into a weight by a table made once per call. Once
// the table is filled, prepare() lets an 8-bit mask (grey, or through a
// colour table) be read a byte at a time: its 256 byte values decoded once
// and weighed in a second table, where the fast paths may, and looked up
// there a span at a time (by byte permutes where AVX-512 is at hand).
class MaskWeights {
 public:
  MaskWeights(const PixelBuffer &mask, int channelShift) : mask_(mask), shift_(channelShift) {}
  uint16_t table[256];

  void prepare() {
    using ByteColour = Colour (*)(const PixelBuffer &, uint32_t);
    static constexpr FastPathTable<ByteColour, 1, 2> kPaths{{
        {{FormatKey::kGrey8}, greyOf},
        {{FormatKey::kPalette8}, paletteColourOf},
    }};
    using WeighBytes = void (*)(const uint8_t *, int32_t, const sse2::ByteWeights &, uint16_t *);
    static constexpr FastPathTable<WeighBytes, 1, 4> kWeighs{{
        {{FormatKey::kGrey8}, avx512::weighBytes, Isa::kAvx512},
        {{FormatKey::kPalette8}, avx512::weighBytes, Isa::kAvx512},
        {{FormatKey::kGrey8}, weighBytes},
        {{FormatKey::kPalette8}, weighBytes},
    }};
    const ByteColour colourOf = choosePath<ByteColour>(nullptr, formatKeys(mask_), kPaths);
    weigh_ = choosePath<WeighBytes>(nullptr, formatKeys(mask_), kWeighs);
    byByte_ = colourOf != nullptr && weigh_ != nullptr;
    if (byByte_) {
      for (uint32_t v = 0; v < 256; ++v) weightOfByte_.whole[v] = table[(colourOf(mask_, v) >> shift_) & 0xFF];
      weightOfByte_.split();
    }
  }
  void load(int32_t ox, int32_t oy, int32_t n) {
    if (byByte_) {
      weigh_(mask_.at(ox, oy), n, weightOfByte_, weights_);
      return;
    }
    mask_.readSpan(ox, oy, n, scratch_);
    for (int32_t i = 0; i < n; ++i) weights_[i] = table[(scratch_[i] >> shift_) & 0xFF];
  }
  int32_t at(int32_t i) const { return weights_[i]; }
  // The weights of the last span loaded.
  const uint16_t *span() const { return weights_; }

 private:
  // The colours the codec reads for a byte value of an 8-bit mask.
  static Colour greyOf(const PixelBuffer &, uint32_t v) {
    const uint8_t b = static_cast<uint8_t>(v);
    return PxGrey8::read(&b);
  }
  static Colour paletteColourOf(const PixelBuffer &mask, uint32_t v) {
    const RGBQUAD &q = mask.palette()[v];
    return rgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
  }
  static void weighBytes(const uint8_t *bytes, int32_t n, const sse2::ByteWeights &t, uint16_t *out) {
    for (int32_t i = 0; i < n; ++i) out[i] = t.whole[bytes[i]];
  }

  const PixelBuffer &mask_;
  int shift_;
  bool byByte_ = false;
  void (*weigh_)(const uint8_t *, int32_t, const sse2::ByteWeights &, uint16_t *) = nullptr;
  sse2::ByteWeights weightOfByte_;
  Colour scratch_[kSpan];
  uint16_t weights_[kSpan];
};

// --- the SSE2 kernels of each stored format ---

// A run of n pixels blended with one weight (uniformStreamed for a large
// call, see pixels/simd/stores.h, which the SSE2 forms write through it all the
// same), with a weight per pixel (the Keep form leaves a pixel of weight 0
// as the source pixel read and written back), or tinted with one colour.
struct Vector32 {
  static constexpr int32_t kBytes = 4;
  static constexpr auto uniform = sse2::blendWords32;
  static constexpr auto uniformStreamed = sse2::blendWords32;
  static constexpr auto weighted = sse2::blendWeighted32;
  static constexpr auto weightedKeep = sse2::blendWeightedKeep32;
  static constexpr auto tint = sse2::tintWords32;
  static constexpr auto tintStreamed = sse2::tintWords32Streamed;
};

struct Vector24 {
  static constexpr int32_t kBytes = 3;
  static void uniform(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, int32_t w) {
    sse2::blendBytes(o, s, d, 3 * n, w);
  }
  static constexpr auto uniformStreamed = uniform;
  static constexpr auto weighted = sse2::blendWeighted24;
  static constexpr auto weightedKeep = sse2::blendWeighted24;
  static constexpr auto tint = sse2::tintBytes24;
  static constexpr auto tintStreamed = sse2::tintBytes24Streamed;
};

struct Vector16 {
  static constexpr int32_t kBytes = 2;
  static constexpr auto uniform = sse2::blendFields16;
  static constexpr auto uniformStreamed = sse2::blendFields16;
  static constexpr auto weighted = sse2::blendWeighted16;
  static constexpr auto weightedKeep = sse2::blendWeighted16;
  static constexpr auto tint = sse2::tintFields16;
  static constexpr auto tintStreamed = sse2::tintFields16Streamed;
};

// The same with the AVX2 blends (one weight, a weight per pixel) and
// colour composite.
struct Vector32Avx2 : Vector32 {
  static constexpr auto weighted = avx2::blendWeighted32;
  static constexpr auto weightedKeep = avx2::blendWeightedKeep32;
  static constexpr auto uniform = avx2::blendWords32;
  static constexpr auto uniformStreamed = avx2::blendWords32Streamed;
  static constexpr auto tint = avx2::tintWords32;
  static constexpr auto tintStreamed = avx2::tintWords32Streamed;
};
struct Vector24Avx2 : Vector24 {
  static void uniform(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, int32_t w) {
    avx2::blendBytes(o, s, d, 3 * n, w);
  }
  static void uniformStreamed(const uint8_t *o, const uint8_t *s, uint8_t *d, int32_t n, int32_t w) {
    avx2::blendBytesStreamed(o, s, d, 3 * n, w);
  }
  static constexpr auto weighted = avx2::blendWeighted24;
  static constexpr auto weightedKeep = avx2::blendWeighted24;
  static constexpr auto tint = avx2::tintBytes24;
  static constexpr auto tintStreamed = avx2::tintBytes24Streamed;
};
struct Vector16Avx2 : Vector16 {
  static constexpr auto weighted = avx2::blendWeighted16;
  static constexpr auto weightedKeep = avx2::blendWeighted16;
  static constexpr auto uniform = avx2::blendFields16;
  static constexpr auto uniformStreamed = avx2::blendFields16Streamed;
  static constexpr auto tint = avx2::tintFields16;
  static constexpr auto tintStreamed = avx2::tintFields16Streamed;
};
// And the AVX-512 colour composite of 16-bit pixels.
struct Vector16Avx512 : Vector16Avx2 {
  static constexpr auto tint = avx512::tintFields16;
  static constexpr auto tintStreamed = avx512::tintFields16Streamed;
};

// --- runs and rows ---

// The table of a loop that has a stored kernel per form and a general one:
// Loop::template vectored<Vector..> (AVX2 or SSE2) or Loop::template stored<Form>
// where all N buffers share a stored 32, 24 or 16-bit format, Loop::general
// otherwise.
template <size_t N, class Loop>
auto chooseFormLoop(const std::array<FormatKey, N> &keys) {
  using Fn = decltype(&Loop::general);
  static constexpr FastPathTable<Fn, N, 10> kPaths{{
      {everyBuffer<N>(FormatKey::kRgb16), &Loop::template vectored<Vector16Avx512>, Isa::kAvx512},
      {everyBuffer<N>(FormatKey::kRgb32), &Loop::template vectored<Vector32Avx2>, Isa::kAvx2},
      {everyBuffer<N>(FormatKey::kRgb24), &Loop::template vectored<Vector24Avx2>, Isa::kAvx2},
      {everyBuffer<N>(FormatKey::kRgb16), &Loop::template vectored<Vector16Avx2>, Isa::kAvx2},
      {everyBuffer<N>(FormatKey::kRgb32), &Loop::template vectored<Vector32>, Isa::kSse2},
      {everyBuffer<N>(FormatKey::kRgb24), &Loop::template vectored<Vector24>, Isa::kSse2},
      {everyBuffer<N>(FormatKey::kRgb16), &Loop::template vectored<Vector16>, Isa::kSse2},
      {everyBuffer<N>(FormatKey::kRgb32), &Loop::template stored<StoredColour<Px32>>},
      {everyBuffer<N>(FormatKey::kRgb24), &Loop::template stored<StoredColour<Px24>>},
      {everyBuffer<N>(FormatKey::kRgb16), &Loop::template stored<Fields16>},
  }};
  return choosePath(&Loop::general, keys, kPaths);
}

struct Layers {
  const PixelBuffer &source;
  const PixelBuffer &overlay;
  const PixelBuffer &result;
  Placement placement;
};

// n covered pixels of row y from column x, on stored values.
template <class Form, class Rule, class Weights>
void blendStoredRun(const Layers &l, int32_t x, int32_t y, int32_t n, Weights &weights) {
  const int32_t ox = l.placement.overlayX(x), oy = l.placement.overlayY(y);
  const uint8_t *s = l.source.at(x, y);
  const uint8_t *o = l.overlay.at(ox, oy);
  uint8_t *d = l.result.at(x, y);
  for (int32_t done = 0; done < n;) {
    const int32_t m = std::min(kSpan, n - done);
    weights.load(ox + done, oy, m);
    for (int32_t i = 0; i < m; ++i, s += Form::kBytes, o += Form::kBytes, d += Form::kBytes) {
      Form::store(d, Rule::template pixel<Form>(Form::load(o), Form::load(s), weights.at(i)));
    }
    done += m;
  }
}

// The same through an SSE2 kernel: one call for a uniform weight, one per
// span of mask weights.
template <class V, class Rule>
void blendVectorRun(const Layers &l, int32_t x, int32_t y, int32_t n, UniformWeight &weight) {
  static_assert(std::is_same_v<Rule, Over>, "a uniform weight blends every covered pixel");
  (simd::streamsResult(simd::Streaming::kPointwise, l.result, l.source, l.overlay) ? V::uniformStreamed : V::uniform)(l.overlay.at(l.placement.overlayX(x), l.placement.overlayY(y)),
                                            l.source.at(x, y), l.result.at(x, y), n, weight.weight);
}

template <class V, class Rule>
void blendVectorRun(const Layers &l, int32_t x, int32_t y, int32_t n, MaskWeights &weights) {
  constexpr auto kernel = std::is_same_v<Rule, Over> ? V::weighted : V::weightedKeep;
  const int32_t ox = l.placement.overlayX(x), oy = l.placement.overlayY(y);
  const uint8_t *s = l.source.at(x, y);
  const uint8_t *o = l.overlay.at(ox, oy);
  uint8_t *d = l.result.at(x, y);
  for (int32_t done = 0; done < n;) {
    const int32_t m = std::min(kSpan, n - done);
    weights.load(ox + done, oy, m);
    kernel(o + done * V::kBytes, s + done * V::kBytes, d + done * V::kBytes, m, weights.span());
    done += m;
  }
}

// The same through the codecs: the general loop.
template <class Rule, class Weights>
void blendCodecRun(const Layers &l, int32_t x, int32_t y, int32_t n, Weights &weights) {
  Colour s[kSpan], o[kSpan];
  const int32_t ox = l.placement.overlayX(x), oy = l.placement.overlayY(y);
  for (int32_t done = 0; done < n;) {
    const int32_t m = std::min(kSpan, n - done);
    l.source.readSpan(x + done, y, m, s);
    l.overlay.readSpan(ox + done, oy, m, o);
    weights.load(ox + done, oy, m);
    for (int32_t i = 0; i < m; ++i) s[i] = Rule::template pixel<ColourForm>(o[i], s[i], weights.at(i));
    l.result.writeSpan(x + done, y, m, s);
    done += m;
  }
}

// The whole result: uncovered pixels copied by copy, covered ones blended
// by Rule with the weights.
template <class Rule, class Weights>
struct CompositeLayers {
  template <class Blend>
  static void walk(const Layers &l, CopyRun copy, const Blend &blend) {
    walkRows(
        l.source.width(), l.source.height(), l.placement.covered,
        [&](int32_t x, int32_t y, int32_t n) { copy(l.source, l.result, x, y, n); }, blend);
  }
  template <class Form>
  static void stored(const Layers &l, CopyRun copy, Weights &weights) {
    walk(l, copy, [&](int32_t x, int32_t y, int32_t n) { blendStoredRun<Form, Rule>(l, x, y, n, weights); });
  }
  template <class V>
  static void vectored(const Layers &l, CopyRun copy, Weights &weights) {
    walk(l, copy, [&](int32_t x, int32_t y, int32_t n) { blendVectorRun<V, Rule>(l, x, y, n, weights); });
  }
  static void general(const Layers &l, CopyRun copy, Weights &weights) {
    walk(l, copy, [&](int32_t x, int32_t y, int32_t n) { blendCodecRun<Rule>(l, x, y, n, weights); });
  }
};

template <class Rule, class Weights>
void compositeLayers(const Layers &l, CopyRun copy, Weights &weights) {
  const auto keys = formatKeys(l.source, l.overlay, l.result);
  chooseFormLoop<3, CompositeLayers<Rule, Weights>>(keys)(l, copy, weights);
}

// --- the overlay composite, shared by the picture and client-picture forms ---

// Whether the overlay's own mask weighs the blend: a 32-bit overlay over a
// 32-bit source, or a 24-bit one over a 24-bit source.
bool overlayMaskApplies(const PixelBuffer &source, const PixelBuffer &overlay);

// Whether an opened overlay mask can be read at every overlay pixel.
bool overlayMaskUsable(const PixelBuffer &mask, const PixelBuffer &overlay);

// Every result pixel: covered ones the overlay blended over the source with
// weight f (0 to 256), scaled down toward 0 where the overlay's mask, when
// given, is white; uncovered ones copied, bit for bit where source and
// result share a format.
void compositeOverlay(const PixelBuffer &source, const PixelBuffer &overlay, const PixelBuffer *overlayMask,
                      const PixelBuffer &result, const Placement &placement, int32_t f);

}  // namespace kvt::combine
