// The convolution's passes in SSE2, for two pictures of one stored format
// and kernels whose coefficients fit 16 bits.
//
// Each row the pass needs is decoded once into 16-bit lanes: 32 and 24-bit
// pixels as their bytes in stored order (blue, green, red, and for 32 bits a
// fourth lane held at 0, so that filtered pixels get a top byte of 0), 16-bit
// pixels as three planes of 5-bit channels shifted left by 3, as the codec
// reads them. The horizontal pass decodes the selected run with its
// neighbours (the edge pixel repeating beyond the picture) and takes tap k at
// k pixels' lanes further on; the vertical pass keeps the last n decoded rows
// of the intermediate in a ring, each decoded once, and takes tap k from the
// ring row of y − half + k (clamped to the picture).
//
// The sum of each lane is built in 16 bits when the kernel's magnitudes
// allow (no partial sum can leave −32768..32767 then), else in 32 bits from
// pairs of taps (madd). It is clamped to 0..cap and divided exactly by the
// divisor (ops::ExactDivider's multiplier and shift), which gives the
// general path's truncating division followed by its clamp to 0..255.
#include "ops/effects/convolute_kernels.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pixels/codec.h"

namespace kvt::effects::convolution {
namespace {

// Lanes a vector block covers, and the padding every lane row has beyond
// its last lane so that a block may read past it.
constexpr int32_t kBlock = 16;
constexpr int32_t kPad = 2 * kBlock;

inline __m128i loadu(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
inline void storeu(void *p, __m128i v) { _mm_storeu_si128(static_cast<__m128i *>(p), v); }

// The kernel's constants, broadcast once per pass.
struct Vectors {
  __m128i single[kMaxKernelWidth];            // coefficient k in every 16-bit lane
  __m128i pairs[(kMaxKernelWidth + 1) / 2];   // coefficients 2j and 2j + 1 alternating
  __m128i cap16, multiplier16, preShift, postShift;
  __m128i cap32, multiplier32, shift32;

  explicit Vectors(const Kernel &k) {
    for (int32_t j = 0; j < kMaxKernelWidth; ++j) single[j] = _mm_set1_epi16(j < k.n ? k.shortCoefficients[j] : 0);
    for (int32_t j = 0; j < (kMaxKernelWidth + 1) / 2; ++j) {
      const int16_t a = 2 * j < k.n ? k.shortCoefficients[2 * j] : 0;
      const int16_t b = 2 * j + 1 < k.n ? k.shortCoefficients[2 * j + 1] : 0;
      pairs[j] = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(a) | (static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16)));
    }
    cap16 = _mm_set1_epi16(static_cast<int16_t>(k.sums16 ? k.cap : 0));
    multiplier16 = _mm_set1_epi16(static_cast<int16_t>(k.multiplier16));
    preShift = _mm_cvtsi32_si128(k.preShift);
    postShift = _mm_cvtsi32_si128(k.postShift);
    cap32 = _mm_set1_epi32(static_cast<int32_t>(k.cap));
    multiplier32 = _mm_set1_epi32(static_cast<int32_t>(k.divide.multiplier()));
    shift32 = _mm_cvtsi32_si128(static_cast<int32_t>(k.divide.shift()));
  }
};

// --- sums, divided and clamped: 16 lanes of rows[0..n) at lane i to bytes ---

// 8 lanes of 16-bit sums to their quotients.
inline __m128i finish16(__m128i s, const Vectors &v) {
  s = _mm_min_epi16(_mm_max_epi16(s, _mm_setzero_si128()), v.cap16);
  return _mm_srl_epi16(_mm_mulhi_epu16(_mm_sll_epi16(s, v.preShift), v.multiplier16), v.postShift);
}

inline __m128i block16(const uint16_t *const *rows, int32_t n, int32_t i, const Vectors &v) {
  __m128i a0 = _mm_setzero_si128(), a1 = _mm_setzero_si128();
  for (int32_t j = 0; j < n; ++j) {
    const uint16_t *r = rows[j] + i;
    a0 = _mm_add_epi16(a0, _mm_mullo_epi16(loadu(r), v.single[j]));
    a1 = _mm_add_epi16(a1, _mm_mullo_epi16(loadu(r + 8), v.single[j]));
  }
  return _mm_packus_epi16(finish16(a0, v), finish16(a1, v));
}

// 4 lanes of 32-bit sums to their quotients.
inline __m128i finish32(__m128i s, const Vectors &v) {
  s = _mm_and_si128(s, _mm_cmpgt_epi32(s, _mm_setzero_si128()));
  const __m128i over = _mm_cmpgt_epi32(s, v.cap32);
  s = _mm_or_si128(_mm_and_si128(over, v.cap32), _mm_andnot_si128(over, s));
  const __m128i even = _mm_srl_epi64(_mm_mul_epu32(s, v.multiplier32), v.shift32);
  const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(s, 32), v.multiplier32), v.shift32);
  return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
}

// 8 lanes from pairs of taps.
inline __m128i half32(const uint16_t *const *rows, int32_t n, int32_t i, const Vectors &v) {
  __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
  int32_t j = 0;
  for (; j + 1 < n; j += 2) {
    const __m128i a = loadu(rows[j] + i), b = loadu(rows[j + 1] + i);
    lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), v.pairs[j / 2]));
    hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), v.pairs[j / 2]));
  }
  if (j < n) {  // the last tap, its pair's coefficient 0
    const __m128i a = loadu(rows[j] + i), z = _mm_setzero_si128();
    lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, z), v.pairs[j / 2]));
    hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, z), v.pairs[j / 2]));
  }
  return _mm_packs_epi32(finish32(lo, v), finish32(hi, v));
}

inline __m128i block32(const uint16_t *const *rows, int32_t n, int32_t i, const Vectors &v) {
  return _mm_packus_epi16(half32(rows, n, i, v), half32(rows, n, i + 8, v));
}

// out[i] for i < count: the clamped quotient of lane i's sum over the taps.
template <bool kSums16>
void filterLanes(const uint16_t *const *rows, int32_t n, int32_t count, const Vectors &v, uint8_t *out) {
  int32_t i = 0;
  for (; i + kBlock <= count; i += kBlock) storeu(out + i, kSums16 ? block16(rows, n, i, v) : block32(rows, n, i, v));
  if (i < count) {
    alignas(16) uint8_t last[kBlock];
    _mm_store_si128(reinterpret_cast<__m128i *>(last), kSums16 ? block16(rows, n, i, v) : block32(rows, n, i, v));
    std::memcpy(out + i, last, static_cast<size_t>(count - i));
  }
}

// --- formats: decoding pixels to lanes, copying, encoding ---

// 32 and 24-bit pixels: one row of lanes, kLanes per pixel, in stored order.
template <int kLanes>
struct ByteLanes {
  static constexpr int32_t kPlanes = 1;
  static constexpr int32_t kBytes = kLanes;

  static size_t laneRow(int32_t pixels) { return static_cast<size_t>(pixels) * kLanes + kPad; }

  // pixels stored pixels from p to lanes at `to` (plane stride unused).
  static void decode(const uint8_t *p, int32_t pixels, uint16_t *to, size_t /*stride*/) {
    const int32_t bytes = pixels * kLanes;
    const __m128i keep = kLanes == 4 ? _mm_set1_epi32(0x00FFFFFF) : _mm_set1_epi32(-1);
    const __m128i zero = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
      const __m128i b = _mm_and_si128(loadu(p + i), keep);
      storeu(to + i, _mm_unpacklo_epi8(b, zero));
      storeu(to + i + 8, _mm_unpackhi_epi8(b, zero));
    }
    for (; i < bytes; ++i) to[i] = (kLanes == 4 && i % 4 == 3) ? 0 : p[i];
  }
  // Pixel `from` repeated at pixel `to` (lane positions in pixels).
  static void repeat(uint16_t *lanes, size_t /*stride*/, int32_t from, int32_t to) {
    std::memcpy(lanes + to * kLanes, lanes + from * kLanes, kLanes * sizeof(uint16_t));
  }
  // A run copied as the codec reads and writes it back: byte for byte.
  static void copy(const uint8_t *from, uint8_t *to, int32_t pixels) {
    if (pixels > 0) std::memcpy(to, from, static_cast<size_t>(pixels) * kLanes);
  }
  // Filtered lanes straight into the stored pixels.
  template <bool kSums16>
  static void filter(const uint16_t *const *rows, int32_t n, size_t /*stride*/, int32_t pixels, const Vectors &v,
                     uint8_t * /*scratch*/, uint8_t *out) {
    filterLanes<kSums16>(rows, n, pixels * kLanes, v, out);
  }
  static size_t scratchBytes(int32_t /*pixels*/) { return 0; }
};

// 16-bit pixels: three planes of lanes (blue, green, red), one lane per pixel.
struct PlaneLanes {
  static constexpr int32_t kPlanes = 3;
  static constexpr int32_t kBytes = 2;

  static size_t laneRow(int32_t pixels) { return 3 * (static_cast<size_t>(pixels) + kPad); }

  static void decode(const uint8_t *p, int32_t pixels, uint16_t *to, size_t stride) {
    uint16_t *b = to, *g = to + stride, *r = to + 2 * stride;
    const __m128i top5 = _mm_set1_epi16(0xF8);
    int32_t i = 0;
    for (; i + 8 <= pixels; i += 8) {
      const __m128i w = loadu(p + 2 * i);
      storeu(b + i, _mm_and_si128(_mm_slli_epi16(w, 3), top5));
      storeu(g + i, _mm_and_si128(_mm_srli_epi16(w, 2), top5));
      storeu(r + i, _mm_and_si128(_mm_srli_epi16(w, 7), top5));
    }
    for (; i < pixels; ++i) {
      const uint32_t w = Px16::load(p + 2 * i);
      b[i] = static_cast<uint16_t>((w << 3) & 0xF8);
      g[i] = static_cast<uint16_t>((w >> 2) & 0xF8);
      r[i] = static_cast<uint16_t>((w >> 7) & 0xF8);
    }
  }
  static void repeat(uint16_t *lanes, size_t stride, int32_t from, int32_t to) {
    for (int32_t c = 0; c < 3; ++c) lanes[c * stride + static_cast<size_t>(to)] = lanes[c * stride + static_cast<size_t>(from)];
  }
  static void copy(const uint8_t *from, uint8_t *to, int32_t pixels) { copyStored<Px16>(from, to, pixels); }
  // Each plane filtered to bytes in scratch, then the three encoded together.
  template <bool kSums16>
  static void filter(const uint16_t *const *rows, int32_t n, size_t stride, int32_t pixels, const Vectors &v,
                     uint8_t *scratch, uint8_t *out) {
    const uint16_t *planeRows[kMaxKernelWidth];
    const size_t bytesStride = static_cast<size_t>(pixels) + kBlock;
    for (int32_t c = 0; c < 3; ++c) {
      for (int32_t j = 0; j < n; ++j) planeRows[j] = rows[j] + c * stride;
      filterLanes<kSums16>(planeRows, n, pixels, v, scratch + c * bytesStride);
    }
    encode(scratch, scratch + bytesStride, scratch + 2 * bytesStride, pixels, out);
  }
  static size_t scratchBytes(int32_t pixels) { return 3 * (static_cast<size_t>(pixels) + kBlock); }

  static void encode(const uint8_t *b, const uint8_t *g, const uint8_t *r, int32_t pixels, uint8_t *out) {
    const __m128i zero = _mm_setzero_si128(), top5 = _mm_set1_epi16(0xF8);
    int32_t i = 0;
    for (; i + 8 <= pixels; i += 8) {
      const __m128i vb = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(b + i)), zero);
      const __m128i vg = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(g + i)), zero);
      const __m128i vr = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(r + i)), zero);
      const __m128i w = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(vr, top5), 7),
                                                  _mm_slli_epi16(_mm_and_si128(vg, top5), 2)),
                                     _mm_srli_epi16(vb, 3));
      storeu(out + 2 * i, w);
    }
    for (; i < pixels; ++i) Px16::store(out + 2 * i, Px16::encode(rgb(r[i], g[i], b[i])));
  }
};

// The working memory of one pass, released on every path.
struct Scratch {
  void *block = nullptr;
  ~Scratch() { std::free(block); }
};

// Bytes for `rows` lane rows of laneRow lanes and `extra` bytes, or 0 when
// that does not fit a size_t.
size_t scratchSize(size_t laneRow, int32_t rows, size_t extra) {
  const uint64_t lanes = static_cast<uint64_t>(laneRow) * static_cast<uint64_t>(rows);
  const uint64_t total = lanes * sizeof(uint16_t) + extra + 64;
  if (total > SIZE_MAX / 2) return 0;
  return static_cast<size_t>(total);
}

template <class F, bool kSums16>
void alongRows(const PixelBuffer &in, const PixelBuffer &out, const Selection &sel, const Kernel &k,
               uint16_t *lanes, uint8_t *scratch) {
  const int32_t w = in.width(), half = k.half, n = k.n;
  const int32_t m = sel.right - sel.left + 1, span = m + 2 * half;
  const size_t stride = static_cast<size_t>(span) + kPad;  // plane stride (planar formats)
  const Vectors v(k);
  // Tap j reads the lanes j pixels further on.
  const uint16_t *rows[kMaxKernelWidth];
  for (int32_t j = 0; j < n; ++j) rows[j] = lanes + j * (F::kPlanes == 1 ? F::kBytes : 1);
  const int32_t low = sel.left - half;
  const int32_t first = low > 0 ? low : 0;
  const int32_t last = sel.right + half < w - 1 ? sel.right + half : w - 1;
  for (int32_t y = 0; y < in.height(); ++y) {
    const uint8_t *s = in.row(y);
    uint8_t *d = out.row(y);
    if (!sel.containsRow(y)) {
      F::copy(s, d, w);
      continue;
    }
    F::copy(s, d, sel.left);
    F::decode(s + static_cast<intptr_t>(first) * F::kBytes, last - first + 1,
              lanes + (F::kPlanes == 1 ? (first - low) * F::kBytes : first - low), stride);
    for (int32_t i = 0; i < first - low; ++i) F::repeat(lanes, stride, first - low, i);
    for (int32_t i = last - low + 1; i < span; ++i) F::repeat(lanes, stride, last - low, i);
    F::template filter<kSums16>(rows, n, stride, m, v, scratch, d + static_cast<intptr_t>(sel.left) * F::kBytes);
    F::copy(s + static_cast<intptr_t>(sel.right + 1) * F::kBytes, d + static_cast<intptr_t>(sel.right + 1) * F::kBytes,
            w - sel.right - 1);
  }
}

template <class F, bool kSums16>
void downColumns(const PixelBuffer &in, const PixelBuffer &out, const Selection &sel, const Kernel &k,
                 uint16_t *ring, uint8_t *scratch) {
  const int32_t w = in.width(), h = in.height(), half = k.half, n = k.n;
  const int32_t m = sel.right - sel.left + 1;
  const size_t laneRow = F::laneRow(m), stride = static_cast<size_t>(m) + kPad;
  const Vectors v(k);
  // Ring slot r mod n holds decoded row r: the rows one output row needs
  // are at most n consecutive ones, so they never share a slot.
  int32_t slotRow[kMaxKernelWidth];
  for (int32_t j = 0; j < n; ++j) slotRow[j] = -1;
  const uint16_t *rows[kMaxKernelWidth];
  const intptr_t left = static_cast<intptr_t>(sel.left) * F::kBytes;
  const intptr_t right = static_cast<intptr_t>(sel.right + 1) * F::kBytes;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t *s = in.row(y);
    uint8_t *d = out.row(y);
    if (!sel.containsRow(y)) {
      F::copy(s, d, w);
      continue;
    }
    for (int32_t j = 0; j < n; ++j) {
      int32_t r = y - half + j;
      r = r < 0 ? 0 : (r > h - 1 ? h - 1 : r);
      const int32_t slot = r % n;
      uint16_t *lanes = ring + static_cast<size_t>(slot) * laneRow;
      if (slotRow[slot] != r) {
        F::decode(in.row(r) + left, m, lanes, stride);
        slotRow[slot] = r;
      }
      rows[j] = lanes;
    }
    F::copy(s, d, sel.left);
    F::template filter<kSums16>(rows, n, stride, m, v, scratch, d + left);
    F::copy(s + right, d + right, w - sel.right - 1);
  }
}

template <class F>
void pass(const PixelBuffer &in, const PixelBuffer &out, const Selection &sel, const Kernel &k, bool alongRowsPass) {
  if (!k.filters || !k.short16 || !k.narrow) return passStoredScalar(in, out, sel, k, alongRowsPass);
  const int32_t m = sel.right - sel.left + 1;
  const size_t laneRow = F::laneRow(alongRowsPass ? m + 2 * k.half : m);
  const size_t size = scratchSize(laneRow, alongRowsPass ? 1 : k.n, F::scratchBytes(m));
  Scratch scratch;
  // Zeroed, so that the padding a block reads past the last lane is defined.
  if (size != 0) scratch.block = std::calloc(size, 1);
  if (scratch.block == nullptr) return passStoredScalar(in, out, sel, k, alongRowsPass);
  auto *lanes = static_cast<uint16_t *>(scratch.block);
  auto *bytes = reinterpret_cast<uint8_t *>(lanes + laneRow * static_cast<size_t>(alongRowsPass ? 1 : k.n));
  if (alongRowsPass) {
    if (k.sums16) return alongRows<F, true>(in, out, sel, k, lanes, bytes);
    return alongRows<F, false>(in, out, sel, k, lanes, bytes);
  }
  if (k.sums16) return downColumns<F, true>(in, out, sel, k, lanes, bytes);
  downColumns<F, false>(in, out, sel, k, lanes, bytes);
}

}  // namespace

const PassTable kSse2Passes{{
    {{FormatKey::kRgb32, FormatKey::kRgb32}, &pass<ByteLanes<4>>, Isa::kSse2},
    {{FormatKey::kRgb24, FormatKey::kRgb24}, &pass<ByteLanes<3>>, Isa::kSse2},
    {{FormatKey::kRgb16, FormatKey::kRgb16}, &pass<PlaneLanes>, Isa::kSse2},
}};

}  // namespace kvt::effects::convolution

#else

namespace kvt::effects::convolution {
// Without SSE2 the table offers nothing the processor could run.
const PassTable kSse2Passes{{
    {{FormatKey::kRgb32, FormatKey::kRgb32}, &passStoredScalar, Isa::kAvx2},
    {{FormatKey::kRgb24, FormatKey::kRgb24}, &passStoredScalar, Isa::kAvx2},
    {{FormatKey::kRgb16, FormatKey::kRgb16}, &passStoredScalar, Isa::kAvx2},
}};
}  // namespace kvt::effects::convolution

#endif
