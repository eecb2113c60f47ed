// Contrast around a centre colour: each channel's distance from the centre's
// channel scaled by a factor of its own, in a selection or weighted by a
// mask, and the mean distance of a selection from the centre.
//
// Factors become 8.8 fixed-point coefficients once per call; since a
// channel's result depends on nothing but its own value, each call fills a
// 256-entry table per channel with the exact formula and the pixel loops
// only look values up.
#include <emmintrin.h>

#include <cstdlib>

#include "ops/colour/channel_tables.h"
#include "ops/colour/channel_map.h"
#include "ops/colour/channel_sums.h"
#include "ops/colour/colour.h"
#include "ops/op_support.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"
#include "pixels/selection.h"
#include "shell/errors.h"

namespace kvt::colour {
namespace {

using ops::fail;
using ops::writableResultDepth;

// (c − cc) × k shifted right arithmetically by 8 (rounding toward minus
// infinity: −8372 gives −33), plus cc, clamped. |c − cc| ≤ 255 and
// k ≤ 65280, so 32 bits hold every product.
int32_t contrast(int32_t c, int32_t cc, int32_t k) { return clampChannel((((c - cc) * k) >> 8) + cc); }

struct ChannelTable {
  uint8_t v[256];
  int32_t centre, k;  // kept for the vector kernels, which compute the formula itself
  void fill(int32_t cc, int32_t factor) {
    centre = cc;
    k = factor;
    for (int32_t c = 0; c < 256; ++c) v[c] = static_cast<uint8_t>(contrast(c, cc, factor));
  }
  int32_t operator[](int32_t c) const { return v[c]; }
};

using ContrastTables = ChannelTables<ChannelTable>;

// The formula itself on sixteen channels at a time in SSE2, exactly: with
// d = c − cc and k = 256 × kh + kl (kh, kl < 256), (d × k) >> 8 is
// d × kh + ((d × kl) >> 8), the second term taken from the 32-bit product's
// middle bytes (mulhi and mullo). One 16-bit multiply-add of (d, that term
// + cc) with (kh, 1) gives the unclamped result in 32 bits, and the two
// saturating packs clamp it to 0..255. The fourth byte of a 32-bit pixel
// has cc = k = 0, so it comes out 0 as it must.
struct ContrastVectors {
  // Per 8-channel half of a 16-byte block (six halves span the 48-byte
  // block of 24-bit pixels, two the 16 bytes of 32-bit ones).
  __m128i centre[6], low[6], high[6][2];

  explicit ContrastVectors(const ContrastTables &t, int32_t period) {
    const ChannelTable *byByte[4] = {&t.blue, &t.green, &t.red, nullptr};
    for (int32_t j = 0; j < 6; ++j) {
      alignas(16) int16_t cc[8], kl[8], kh[16];
      for (int32_t i = 0; i < 8; ++i) {
        const ChannelTable *c = byByte[(8 * j + i) % period];
        cc[i] = static_cast<int16_t>(c != nullptr ? c->centre : 0);
        const int32_t k = c != nullptr ? c->k : 0;
        kl[i] = static_cast<int16_t>(k & 0xFF);
        kh[2 * i] = static_cast<int16_t>(k >> 8);
        kh[2 * i + 1] = 1;
      }
      centre[j] = _mm_load_si128(reinterpret_cast<const __m128i *>(cc));
      low[j] = _mm_load_si128(reinterpret_cast<const __m128i *>(kl));
      high[j][0] = _mm_load_si128(reinterpret_cast<const __m128i *>(kh));
      high[j][1] = _mm_load_si128(reinterpret_cast<const __m128i *>(kh + 8));
    }
  }

  // Eight channels (words) of half j: the eight results as words.
  __m128i half(__m128i c, int32_t j) const {
    const __m128i d = _mm_sub_epi16(c, centre[j]);
    const __m128i lo = _mm_mullo_epi16(d, low[j]), hi = _mm_mulhi_epi16(d, low[j]);
    const __m128i shifted = _mm_or_si128(_mm_slli_epi16(hi, 8), _mm_srli_epi16(lo, 8));
    const __m128i t = _mm_add_epi16(shifted, centre[j]);
    const __m128i a = _mm_madd_epi16(_mm_unpacklo_epi16(d, t), high[j][0]);
    const __m128i b = _mm_madd_epi16(_mm_unpackhi_epi16(d, t), high[j][1]);
    return _mm_packs_epi32(a, b);
  }
  __m128i block(__m128i v, int32_t k) const {
    const __m128i zero = _mm_setzero_si128();
    return _mm_packus_epi16(half(_mm_unpacklo_epi8(v, zero), 2 * k), half(_mm_unpackhi_epi8(v, zero), 2 * k + 1));
  }

  void row(const uint8_t *s, uint8_t *d, int32_t n, Px32) const {
    simd::blockwise<16>(s, d, n * 4,
                        [&](const uint8_t *in, uint8_t *out) { simd::store(out, block(simd::load(in), 0)); });
  }
  void row(const uint8_t *s, uint8_t *d, int32_t n, Px24) const {
    simd::blockwise<48>(s, d, n * 3, [&](const uint8_t *in, uint8_t *out) {
      for (int32_t k = 0; k < 3; ++k) simd::store(out + 16 * k, block(simd::load(in + 16 * k), k));
    });
  }
};

template <class Px, class Copy>
void contrastKernel(const PixelBuffer &src, const PixelBuffer &dst, const Selection &sel, const ContrastTables &t) {
  const ContrastVectors vectors(t, Px::kBytes == 3 ? 3 : 4);
  walkStored<Px, Copy>(src, dst, sel, false,
                       [&](const uint8_t *s, uint8_t *d, int32_t n) { vectors.row(s, d, n, Px{}); });
}

using ContrastFn = ChannelKernels<ContrastTables>::Fn;

template <class Copy>
constexpr FastPathTable<ContrastFn, 2, 2> contrastKernels() {
  return {{
      {everyBuffer<2>(FormatKey::kRgb32), &contrastKernel<Px32, Copy>, Isa::kSse2},
      {everyBuffer<2>(FormatKey::kRgb24), &contrastKernel<Px24, Copy>, Isa::kSse2},
  }};
}
constexpr auto kContrastKernels = contrastKernels<CopyThroughCodec>();
constexpr auto kContrastKernelsAsStored = contrastKernels<CopyAsStored>();

// Weights of 128 and above count one more, so 255 gives the full effect on
// a scale of 256; weight 0 keeps the source colour as it was read.
struct WeightedContrast {
  const ContrastTables &t;
  static int32_t blend(int32_t target, int32_t s, int32_t w) {
    return clampChannel((target * w + s * (256 - w)) >> 8);
  }
  Colour operator()(Colour c, uint8_t weight) const {
    int32_t w = weight > 127 ? weight + 1 : weight;
    int32_t r = redOf(c), g = greenOf(c), b = blueOf(c);
    const Colour blended = rgb(blend(t.red[r], r, w), blend(t.green[g], g, w), blend(t.blue[b], b, w));
    // Chosen without a branch, which noisy masks would mispredict.
    const Colour kept = 0u - static_cast<Colour>(w == 0);
    return (c & kept) | (blended & ~kept);
  }
};

// Four pixels of the mask form: the targets looked up, blended on a scale
// of 256 (one multiply-add of target and source paired with w and 256 − w),
// and the source kept where the weight is 0.
struct WeightedContrastFour : weighted::LookedUp<WeightedContrast, ContrastTables> {
  explicit WeightedContrastFour(const WeightedContrast &op) : LookedUp(op.t) {}
  __m128i operator()(__m128i c, __m128i w, int32_t i) const {
    using namespace weighted;
    const __m128i w1 = _mm_add_epi32(w, _mm_srli_epi32(w, 7));
    const __m128i wp = pair(w1, _mm_sub_epi32(_mm_set1_epi32(256), w1));
    const __m128i t = load(i);
    const __m128i blended = join(_mm_srli_epi32(_mm_madd_epi16(pair(red(t), red(c)), wp), 8),
                                 _mm_srli_epi32(_mm_madd_epi16(pair(green(t), green(c)), wp), 8),
                                 _mm_srli_epi32(_mm_madd_epi16(pair(blue(t), blue(c)), wp), 8));
    return select(_mm_cmpeq_epi32(w, _mm_setzero_si128()), c, blended);
  }
};

}  // namespace

HostObject AdjustContrast(HostObject pic, HostObject rect, uint32_t center, double redFactor, double greenFactor,
                          double blueFactor) {
  // Unselected pixels are copied as stored (a 16-bit pixel keeps bit 15),
  // where gamma's go through the codec: each member keeps what it has
  // always given.
  return adjustChannels<ContrastTables>(pic, rect, center, redFactor, greenFactor, blueFactor,
                                        [](auto &source, auto &result, auto &sel, const auto &tables) {
                                          mapChannelsAsStored(source, result, sel, tables, kContrastKernelsAsStored, kContrastKernels);
                                        });
}

HostObject AdjustContrastWithMask(HostObject pic, HostObject mask, uint32_t center, double redFactor,
                                  double greenFactor, double blueFactor) {
  return adjustChannelsWithMask<ContrastTables, WeightedContrast, WeightedContrastFour>(pic, mask, center, redFactor, greenFactor,
                                                                  blueFactor);
}

void GetAverageContrast(HostObject pic, HostObject rect, uint32_t center, int32_t *redContrast,
                        int32_t *greenContrast, int32_t *blueContrast) {
  auto checks = [&] { return ops::sourceGiven(pic); };
  ops::workOnSelection(pic, rect, checks, [&](auto &source, auto &sel) {
    // 64-bit sums: a selection of any size gives the exact mean.
    const ChannelTotals sums = channelDistances(source, sel, center);
    const int64_t count = int64_t{sel.right - sel.left + 1} * (sel.bottom - sel.top + 1);
    *redContrast = static_cast<int32_t>(sums.red / count);
    *greenContrast = static_cast<int32_t>(sums.green / count);
    *blueContrast = static_cast<int32_t>(sums.blue / count);
  });
}

}  // namespace kvt::colour
