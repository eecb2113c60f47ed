// The convolution's vector passes, for two pictures of one stored format
// and kernels whose coefficients fit 16 bits. They run on the steps of one
// instruction set (LaneSteps: SSE2 here, AVX2 in convolute_avx2.cpp, AVX-512
// in convolute_avx512.cpp).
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
// Where the steps can multiply stored bytes directly (AVX2, AVX-512) and the
// kernel is short and fits 8 bits, 32 and 24-bit rows are not decoded at all:
// the horizontal pass copies the run with its neighbours, the vertical one
// reads the intermediate's rows in place (with AVX2 on 32-bit x86 the
// vertical pass alone, see LaneSteps::bytesAlongRows). Large results are
// written with streaming stores, by the plugin's one rule for calls that
// move a picture into a result of its size (simd::streamsResult). The lane filter itself is convolute_lanes.h.
#include "ops/effects/convolute_kernels.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pixels/codec.h"
#include "pixels/simd/stores.h"

namespace kvt::effects::convolution {
namespace {

inline __m128i loadu(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
inline void storeu(void *p, __m128i v) { _mm_storeu_si128(static_cast<__m128i *>(p), v); }

struct Sse2 {
  using R = __m128i;
  static constexpr int32_t kLanes = 8;
  static R load(const uint16_t *p) { return loadu(p); }
  static void storeBytes(uint8_t *p, R v) { storeu(p, v); }
  static void streamBytes(uint8_t *p, R v) { _mm_stream_si128(reinterpret_cast<__m128i *>(p), v); }
  static R zero() { return _mm_setzero_si128(); }
  static R set16(int16_t v) { return _mm_set1_epi16(v); }
  static R set32(int32_t v) { return _mm_set1_epi32(v); }
  static R add16(R a, R b) { return _mm_add_epi16(a, b); }
  static R mullo16(R a, R b) { return _mm_mullo_epi16(a, b); }
  static R max16(R a, R b) { return _mm_max_epi16(a, b); }
  static R min16(R a, R b) { return _mm_min_epi16(a, b); }
  static R sll16(R a, __m128i n) { return _mm_sll_epi16(a, n); }
  static R srl16(R a, __m128i n) { return _mm_srl_epi16(a, n); }
  static R mulhiu16(R a, R b) { return _mm_mulhi_epu16(a, b); }
  static R packus16(R a, R b) { return _mm_packus_epi16(a, b); }
  static R packs32(R a, R b) { return _mm_packs_epi32(a, b); }
  static R unpacklo16(R a, R b) { return _mm_unpacklo_epi16(a, b); }
  static R unpackhi16(R a, R b) { return _mm_unpackhi_epi16(a, b); }
  static R madd(R a, R b) { return _mm_madd_epi16(a, b); }
  static R add32(R a, R b) { return _mm_add_epi32(a, b); }
  static R cmpgt32(R a, R b) { return _mm_cmpgt_epi32(a, b); }
  static R and_(R a, R b) { return _mm_and_si128(a, b); }
  static R or_(R a, R b) { return _mm_or_si128(a, b); }
  static R andnot(R a, R b) { return _mm_andnot_si128(a, b); }
  static R mulu32(R a, R b) { return _mm_mul_epu32(a, b); }
  static R srl64(R a, __m128i n) { return _mm_srl_epi64(a, n); }
  static R shiftDown32(R a) { return _mm_srli_epi64(a, 32); }
  static R shiftUp32(R a) { return _mm_slli_epi64(a, 32); }
  template <int kBits>
  static R sll16i(R a) { return _mm_slli_epi16(a, kBits); }
  template <int kBits>
  static R srl16i(R a) { return _mm_srli_epi16(a, kBits); }
};

}  // namespace
}  // namespace kvt::effects::convolution

#include "ops/effects/convolute_decode.h"
#include "ops/effects/convolute_lanes.h"

namespace kvt::effects::convolution {
namespace {

// Lanes every lane row has beyond its last lane, so that the widest
// instruction set's last block may read past it.
constexpr int32_t kPad = 64;

void decodeBytesSse2(const uint8_t *p, int32_t bytes, bool clearTop, uint16_t *to) {
  const __m128i keep = clearTop ? _mm_set1_epi32(0x00FFFFFF) : _mm_set1_epi32(-1);
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    const __m128i b = _mm_and_si128(loadu(p + i), keep);
    storeu(to + i, _mm_unpacklo_epi8(b, zero));
    storeu(to + i + 8, _mm_unpackhi_epi8(b, zero));
  }
  for (; i < bytes; ++i) to[i] = (clearTop && i % 4 == 3) ? 0 : p[i];
}

// --- formats: decoding pixels to lanes, copying, encoding ---

// n bytes copied 16 at a time: rows are copied often, and the C library's
// copy is a call (under Wine a slow one) for a few kilobytes.
inline void copyRowBytes(uint8_t *to, const uint8_t *from, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) storeu(to + i, loadu(from + i));
  for (; i < n; ++i) to[i] = from[i];
}

// 32 and 24-bit pixels: one row of lanes, kLanes per pixel, in stored order.
template <int kLanes>
struct ByteLanes {
  static constexpr int32_t kPlanes = 1;
  static constexpr int32_t kBytes = kLanes;

  static size_t laneRow(int32_t pixels) { return static_cast<size_t>(pixels) * kLanes + kPad; }
  // pixels stored pixels from p to lanes at `to` (plane stride unused).
  static void decode(const LaneSteps &steps, const uint8_t *p, int32_t pixels, uint16_t *to, size_t /*stride*/) {
    steps.decodeBytes(p, pixels * kLanes, kLanes == 4, to);
  }
  // Pixel `from` repeated at pixel `to` (lane positions in pixels).
  static void repeat(uint16_t *lanes, size_t /*stride*/, int32_t from, int32_t to) {
    std::memcpy(lanes + to * kLanes, lanes + from * kLanes, kLanes * sizeof(uint16_t));
  }
  // A run copied as the codec reads and writes it back: byte for byte.
  static void copy(const uint8_t *from, uint8_t *to, int32_t pixels) {
    if (pixels > 0) copyRowBytes(to, from, static_cast<size_t>(pixels) * kLanes);
  }
  // Filtered lanes straight into the stored pixels; step as for LaneSteps.
  static void filter(const LaneSteps &steps, const uint16_t *const *rows, const Kernel &k, size_t /*stride*/,
                     int32_t step, int32_t pixels, bool stream, uint8_t *out) {
    steps.filter(rows, pixels * kLanes, k, step, stream, out);
  }
};

// 16-bit pixels: three planes of lanes (blue, green, red), one lane per pixel.
struct PlaneLanes {
  static constexpr int32_t kPlanes = 3;
  static constexpr int32_t kBytes = 2;

  static size_t laneRow(int32_t pixels) { return 3 * (static_cast<size_t>(pixels) + kPad); }
  static void decode(const LaneSteps &steps, const uint8_t *p, int32_t pixels, uint16_t *to, size_t stride) {
    steps.decode555(p, pixels, to, to + stride, to + 2 * stride);
  }
  static void repeat(uint16_t *lanes, size_t stride, int32_t from, int32_t to) {
    for (size_t c = 0; c < 3; ++c) lanes[c * stride + static_cast<size_t>(to)] = lanes[c * stride + static_cast<size_t>(from)];
  }
  static void copy(const uint8_t *from, uint8_t *to, int32_t pixels) { copyStored<Px16>(from, to, pixels); }
  // The three planes filtered and encoded to the stored pixels.
  static void filter(const LaneSteps &steps, const uint16_t *const *rows, const Kernel &k, size_t stride,
                     int32_t step, int32_t pixels, bool stream, uint8_t *out) {
    steps.filter555(rows, stride, pixels, k, step, stream, out);
  }
};

// The next row a pass will decode asked of memory ahead of time, so that
// fetching it overlaps the work on the current one.
inline void prefetchRow(const uint8_t *p, intptr_t bytes) {
  for (intptr_t i = 0; i < bytes; i += 64) _mm_prefetch(reinterpret_cast<const char *>(p + i), _MM_HINT_T0);
}

// The working memory of one pass: on the stack when small pictures need
// little, else from the heap, released on every path.
struct Scratch {
  static constexpr size_t kLocalBytes = 8192;
  alignas(32) uint8_t local[kLocalBytes];
  void *heap = nullptr;
  void *block = nullptr;
  // Zeroed, so that the padding a block reads past the last lane is defined.
  explicit Scratch(size_t size) {
    if (size == 0) return;
    if (size <= kLocalBytes) {
      std::memset(local, 0, size);
      block = local;
    } else {
      heap = std::calloc(size, 1);
      block = heap;
    }
  }
  ~Scratch() { std::free(heap); }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
};

// Bytes for `rows` lane rows of laneRow lanes, or 0 when that does not fit
// a size_t.
size_t scratchSize(size_t laneRow, int32_t rows) {
  const uint64_t lanes = static_cast<uint64_t>(laneRow) * static_cast<uint64_t>(rows);
  const uint64_t total = lanes * sizeof(uint16_t) + 64;
  if (total > SIZE_MAX / 2) return 0;
  return static_cast<size_t>(total);
}

// Every row of a pass: a row outside the selection is copied whole; in a
// selected one the pixels left and right of the selection are copied and
// filterRow(y, s, d) makes those within it.
template <class F, class FilterRow>
void eachRow(const PixelBuffer &in, const PixelBuffer &out, const Selection &sel, FilterRow filterRow) {
  const int32_t w = in.width();
  const intptr_t right = static_cast<intptr_t>(sel.right + 1) * F::kBytes;
  for (int32_t y = 0; y < in.height(); ++y) {
    const uint8_t *s = in.row(y);
    uint8_t *d = out.row(y);
    if (!sel.containsRow(y)) {
      F::copy(s, d, w);
      continue;
    }
    F::copy(s, d, sel.left);
    filterRow(y, s, d);
    F::copy(s + right, d + right, w - sel.right - 1);
  }
}

template <class F>
void alongRows(const LaneSteps &steps, const PixelBuffer &in, const PixelBuffer &out, const Selection &sel,
               const Kernel &k, uint16_t *lanes, bool stream) {
  const int32_t w = in.width(), half = k.half, n = k.n;
  const int32_t m = sel.right - sel.left + 1, span = m + 2 * half;
  const size_t stride = static_cast<size_t>(span) + kPad;  // plane stride (planar formats)
  // Tap j reads the lanes j pixels further on.
  constexpr int32_t kStep = F::kPlanes == 1 ? F::kBytes : 1;
  const uint16_t *rows[kMaxKernelWidth];
  for (int32_t j = 0; j < n; ++j) rows[j] = lanes + j * kStep;
  const int32_t low = sel.left - half;
  const int32_t first = low > 0 ? low : 0;
  const int32_t last = sel.right + half < w - 1 ? sel.right + half : w - 1;
  eachRow<F>(in, out, sel, [&](int32_t y, const uint8_t *s, uint8_t *d) {
    if (y + 1 <= sel.bottom)
      prefetchRow(in.row(y + 1) + static_cast<intptr_t>(first) * F::kBytes,
                  static_cast<intptr_t>(last - first + 1) * F::kBytes);
    F::decode(steps, s + static_cast<intptr_t>(first) * F::kBytes, last - first + 1,
              lanes + (F::kPlanes == 1 ? (first - low) * F::kBytes : first - low), stride);
    for (int32_t i = 0; i < first - low; ++i) F::repeat(lanes, stride, first - low, i);
    for (int32_t i = last - low + 1; i < span; ++i) F::repeat(lanes, stride, last - low, i);
    F::filter(steps, rows, k, stride, kStep, m, stream, d + static_cast<intptr_t>(sel.left) * F::kBytes);
  });
}

template <class F>
void downColumns(const LaneSteps &steps, const PixelBuffer &in, const PixelBuffer &out, const Selection &sel,
                 const Kernel &k, uint16_t *ring, bool stream) {
  const int32_t h = in.height(), half = k.half, n = k.n;
  const int32_t m = sel.right - sel.left + 1;
  const size_t laneRow = F::laneRow(m), stride = static_cast<size_t>(m) + kPad;
  // Ring slot r mod n holds decoded row r: the rows one output row needs
  // are at most n consecutive ones, so they never share a slot.
  int32_t slotRow[kMaxKernelWidth];
  for (int32_t j = 0; j < n; ++j) slotRow[j] = -1;
  const uint16_t *rows[kMaxKernelWidth];
  const intptr_t left = static_cast<intptr_t>(sel.left) * F::kBytes;
  const intptr_t right = static_cast<intptr_t>(sel.right + 1) * F::kBytes;
  eachRow<F>(in, out, sel, [&](int32_t y, const uint8_t *, uint8_t *d) {
    for (int32_t j = 0; j < n; ++j) {
      int32_t r = y - half + j;
      r = r < 0 ? 0 : (r > h - 1 ? h - 1 : r);
      const int32_t slot = r % n;
      uint16_t *lanes = ring + static_cast<size_t>(slot) * laneRow;
      if (slotRow[slot] != r) {
        F::decode(steps, in.row(r) + left, m, lanes, stride);
        slotRow[slot] = r;
      }
      rows[j] = lanes;
    }
    if (y + half + 1 < h) prefetchRow(in.row(y + half + 1) + left, right - left);
    F::filter(steps, rows, k, stride, 0, m, stream, d + left);
  });
}

// The passes straight on stored bytes (filterBytes). The horizontal one
// reads the pixels whose neighbours all lie inside the picture where they
// are stored (tap j from the row j pixels further on); the few at either
// edge of the picture, whose neighbours repeat the edge pixel, are filtered
// from a copy of their run with its neighbours in `span`. The vertical one
// reads the intermediate's rows where they are.
template <int kLanes>
void alongRowsBytes(const LaneSteps &steps, const PixelBuffer &in, const PixelBuffer &out, const Selection &sel,
                    const Kernel &k, uint8_t *span, bool stream) {
  using F = ByteLanes<kLanes>;
  const int32_t w = in.width(), half = k.half, n = k.n;
  // Columns a..b need no repeated edge pixel; when there are none the
  // whole selected run goes through the span.
  int32_t a = sel.left > half ? sel.left : half;
  int32_t b = sel.right < w - 1 - half ? sel.right : w - 1 - half;
  if (a > b) {
    a = sel.right + 1;
    b = sel.right;
  }
  const int32_t first = sel.left - half > 0 ? sel.left - half : 0;
  const int32_t last = sel.right + half < w - 1 ? sel.right + half : w - 1;
  const uint8_t *rows[kMaxKernelWidth];
  const uint8_t *spanRows[kMaxKernelWidth];
  for (int32_t j = 0; j < n; ++j) spanRows[j] = span + j * kLanes;
  // Columns from..to (to >= from) of row s filtered through the span.
  auto throughSpan = [&](const uint8_t *s, uint8_t *d, int32_t from, int32_t to) {
    const int32_t low = from - half, high = to + half, pixels = high - low + 1;
    const int32_t lo = low > 0 ? low : 0, hi = high < w - 1 ? high : w - 1;
    copyRowBytes(span + (lo - low) * kLanes, s + static_cast<intptr_t>(lo) * kLanes,
                 static_cast<size_t>(hi - lo + 1) * kLanes);
    for (int32_t i = 0; i < lo - low; ++i) std::memcpy(span + i * kLanes, span + (lo - low) * kLanes, kLanes);
    for (int32_t i = hi - low + 1; i < pixels; ++i) std::memcpy(span + i * kLanes, span + (hi - low) * kLanes, kLanes);
    steps.filterBytes(spanRows, (to - from + 1) * kLanes, k, kLanes, stream, d + static_cast<intptr_t>(from) * kLanes);
  };
  eachRow<F>(in, out, sel, [&](int32_t y, const uint8_t *s, uint8_t *d) {
    if (y + 1 <= sel.bottom)
      prefetchRow(in.row(y + 1) + static_cast<intptr_t>(first) * kLanes, static_cast<intptr_t>(last - first + 1) * kLanes);
    if (a > sel.left) throughSpan(s, d, sel.left, (a < sel.right + 1 ? a : sel.right + 1) - 1);
    if (a <= b) {
      for (int32_t j = 0; j < n; ++j) rows[j] = s + static_cast<intptr_t>(a - half + j) * kLanes;
      steps.filterBytes(rows, (b - a + 1) * kLanes, k, kLanes, stream, d + static_cast<intptr_t>(a) * kLanes);
      if (b < sel.right) throughSpan(s, d, b + 1, sel.right);
    }
  });
}

template <int kLanes>
void downColumnsBytes(const LaneSteps &steps, const PixelBuffer &in, const PixelBuffer &out, const Selection &sel,
                      const Kernel &k, bool stream) {
  using F = ByteLanes<kLanes>;
  const int32_t h = in.height(), half = k.half, n = k.n;
  const int32_t m = sel.right - sel.left + 1;
  const intptr_t left = static_cast<intptr_t>(sel.left) * kLanes;
  const intptr_t right = static_cast<intptr_t>(sel.right + 1) * kLanes;
  const uint8_t *rows[kMaxKernelWidth];
  eachRow<F>(in, out, sel, [&](int32_t y, const uint8_t *, uint8_t *d) {
    for (int32_t j = 0; j < n; ++j) {
      int32_t r = y - half + j;
      r = r < 0 ? 0 : (r > h - 1 ? h - 1 : r);
      rows[j] = in.row(r) + left;
    }
    if (y + half + 1 < h) prefetchRow(in.row(y + half + 1) + left, right - left);
    steps.filterBytes(rows, m * kLanes, k, kLanes, stream, d + left);
  });
}

// Whether the byte passes serve this kernel with these steps: short
// kernels, for which decoding each row to lanes costs as much as the sums;
// longer ones read fewer rows of memory from the ring of decoded rows. The
// horizontal pass only where the steps say their byte filter pays there
// (LaneSteps::bytesAlongRows).
constexpr int32_t kLongestByteKernel = 7;

template <class F>
bool byteKernel(const LaneSteps &steps, const Kernel &k, bool alongRowsPass) {
  return F::kPlanes == 1 && steps.filterBytes != nullptr && k.fitsInt8 && k.n <= kLongestByteKernel &&
         (!alongRowsPass || steps.bytesAlongRows);
}

template <class F>
void passBytes(const LaneSteps &steps, const PixelBuffer &in, const PixelBuffer &out, const Selection &sel,
               const Kernel &k, bool alongRowsPass, bool stream) {
  if constexpr (F::kPlanes == 1) {
    if (!alongRowsPass) return downColumnsBytes<F::kBytes>(steps, in, out, sel, k, stream);
    const int32_t m = sel.right - sel.left + 1;
    Scratch scratch(static_cast<size_t>(m + 2 * k.half) * F::kBytes + 64);
    if (scratch.block == nullptr) return passStoredScalar(in, out, sel, k, alongRowsPass);
    alongRowsBytes<F::kBytes>(steps, in, out, sel, k, static_cast<uint8_t *>(scratch.block), stream);
  }
}

template <class F, const LaneSteps *kSteps>
void pass(const PixelBuffer &in, const PixelBuffer &out, const Selection &sel, const Kernel &k, bool alongRowsPass) {
  if (!k.filters || !k.fitsInt16 || !k.fitsInt32) return passStoredScalar(in, out, sel, k, alongRowsPass);
  const bool stream = simd::streamsResult(simd::Streaming::kCopies, out, in);
  if (byteKernel<F>(*kSteps, k, alongRowsPass)) {
    passBytes<F>(*kSteps, in, out, sel, k, alongRowsPass, stream);
    if (stream) simd::endStreamed();
    return;
  }
  const int32_t m = sel.right - sel.left + 1;
  const int32_t laneRows = alongRowsPass ? 1 : k.n;
  const size_t laneRow = F::laneRow(alongRowsPass ? m + 2 * k.half : m);
  Scratch scratch(scratchSize(laneRow, laneRows));
  if (scratch.block == nullptr) return passStoredScalar(in, out, sel, k, alongRowsPass);
  auto *lanes = static_cast<uint16_t *>(scratch.block);
  if (alongRowsPass) {
    alongRows<F>(*kSteps, in, out, sel, k, lanes, stream);
  } else {
    downColumns<F>(*kSteps, in, out, sel, k, lanes, stream);
  }
  if (stream) simd::endStreamed();  // the streamed stores seen before anything after the pass
}

}  // namespace

const LaneSteps kSse2Steps{&filterLanes<Sse2>, &decodeBytesSse2, &decode555<Sse2>, &filterPlanes555<Sse2>, nullptr,
                           false};

const VectorPassTable kVectorPasses{{
    {{FormatKey::kRgb32, FormatKey::kRgb32}, &pass<ByteLanes<4>, &kAvx512Steps>, Isa::kAvx512},
    {{FormatKey::kRgb24, FormatKey::kRgb24}, &pass<ByteLanes<3>, &kAvx512Steps>, Isa::kAvx512},
    {{FormatKey::kRgb16, FormatKey::kRgb16}, &pass<PlaneLanes, &kAvx512Steps>, Isa::kAvx512},
    {{FormatKey::kRgb32, FormatKey::kRgb32}, &pass<ByteLanes<4>, &kAvx2Steps>, Isa::kAvx2},
    {{FormatKey::kRgb24, FormatKey::kRgb24}, &pass<ByteLanes<3>, &kAvx2Steps>, Isa::kAvx2},
    {{FormatKey::kRgb16, FormatKey::kRgb16}, &pass<PlaneLanes, &kAvx2Steps>, Isa::kAvx2},
    {{FormatKey::kRgb32, FormatKey::kRgb32}, &pass<ByteLanes<4>, &kSse2Steps>, Isa::kSse2},
    {{FormatKey::kRgb24, FormatKey::kRgb24}, &pass<ByteLanes<3>, &kSse2Steps>, Isa::kSse2},
    {{FormatKey::kRgb16, FormatKey::kRgb16}, &pass<PlaneLanes, &kSse2Steps>, Isa::kSse2},
}};

}  // namespace kvt::effects::convolution

#else

namespace kvt::effects::convolution {
// Without SSE2 there are no vector passes: rows no processor level reaches.
const VectorPassTable kVectorPasses{{
    {{FormatKey::kRgb32, FormatKey::kRgb32}, &passStoredScalar, Isa::kAvx512},
    {{FormatKey::kRgb24, FormatKey::kRgb24}, &passStoredScalar, Isa::kAvx512},
    {{FormatKey::kRgb16, FormatKey::kRgb16}, &passStoredScalar, Isa::kAvx512},
    {{FormatKey::kRgb32, FormatKey::kRgb32}, &passStoredScalar, Isa::kAvx2},
    {{FormatKey::kRgb24, FormatKey::kRgb24}, &passStoredScalar, Isa::kAvx2},
    {{FormatKey::kRgb16, FormatKey::kRgb16}, &passStoredScalar, Isa::kAvx2},
    {{FormatKey::kRgb32, FormatKey::kRgb32}, &passStoredScalar, Isa::kAvx2},
    {{FormatKey::kRgb24, FormatKey::kRgb24}, &passStoredScalar, Isa::kAvx2},
    {{FormatKey::kRgb16, FormatKey::kRgb16}, &passStoredScalar, Isa::kAvx2},
}};
}  // namespace kvt::effects::convolution

#endif
