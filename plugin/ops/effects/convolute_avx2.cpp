// The convolution's lane steps in AVX2, twice the lanes of SSE2 per
// instruction. The passes themselves (convolute_sse2.cpp) call them through
// kAvx2Steps when the processor has AVX2, as found once at load.
//
// Every header this file shares with the rest of the plugin is included
// before the target switch, so that only this file's own functions (and its
// copy of the lane filter, in an anonymous namespace) are compiled for AVX2.
#include "ops/effects/convolute_kernels.h"

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "pixels/codec.h"
#include "pixels/simd/stores.h"

#include "pixels/avx2_region_begin.h"

namespace kvt::effects::convolution {
namespace {

inline __m256i loadu256(const void *p) { return _mm256_loadu_si256(static_cast<const __m256i *>(p)); }
inline void storeu256(void *p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i *>(p), v); }
inline __m128i loadu128(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }

struct Avx2 {
  using R = __m256i;
  static constexpr int32_t kLanes = 16;
  static R load(const uint16_t *p) { return loadu256(p); }
  static void storeBytes(uint8_t *p, R v) { storeu256(p, v); }
  static void streamBytes(uint8_t *p, R v) { _mm256_stream_si256(reinterpret_cast<__m256i *>(p), v); }
  static R zero() { return _mm256_setzero_si256(); }
  static R set16(int16_t v) { return _mm256_set1_epi16(v); }
  static R set32(int32_t v) { return _mm256_set1_epi32(v); }
  static R add16(R a, R b) { return _mm256_add_epi16(a, b); }
  static R mullo16(R a, R b) { return _mm256_mullo_epi16(a, b); }
  static R max16(R a, R b) { return _mm256_max_epi16(a, b); }
  static R min16(R a, R b) { return _mm256_min_epi16(a, b); }
  static R sll16(R a, __m128i n) { return _mm256_sll_epi16(a, n); }
  static R srl16(R a, __m128i n) { return _mm256_srl_epi16(a, n); }
  static R mulhiu16(R a, R b) { return _mm256_mulhi_epu16(a, b); }
  // packus works within 128-bit halves; the permute puts the bytes back in
  // lane order.
  static R packus16(R a, R b) { return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8); }
  static R packs32(R a, R b) { return _mm256_packs_epi32(a, b); }
  static R unpacklo16(R a, R b) { return _mm256_unpacklo_epi16(a, b); }
  static R unpackhi16(R a, R b) { return _mm256_unpackhi_epi16(a, b); }
  static R madd(R a, R b) { return _mm256_madd_epi16(a, b); }
  static R add32(R a, R b) { return _mm256_add_epi32(a, b); }
  static R cmpgt32(R a, R b) { return _mm256_cmpgt_epi32(a, b); }
  static R and_(R a, R b) { return _mm256_and_si256(a, b); }
  static R or_(R a, R b) { return _mm256_or_si256(a, b); }
  static R andnot(R a, R b) { return _mm256_andnot_si256(a, b); }
  static R mulu32(R a, R b) { return _mm256_mul_epu32(a, b); }
  static R srl64(R a, __m128i n) { return _mm256_srl_epi64(a, n); }
  static R shiftDown32(R a) { return _mm256_srli_epi64(a, 32); }
  static R shiftUp32(R a) { return _mm256_slli_epi64(a, 32); }
  template <int kBits>
  static R sll16i(R a) { return _mm256_slli_epi16(a, kBits); }
  template <int kBits>
  static R srl16i(R a) { return _mm256_srli_epi16(a, kBits); }
};

}  // namespace
}  // namespace kvt::effects::convolution

#include "ops/effects/convolute_decode.h"
#include "ops/effects/convolute_lanes.h"

namespace kvt::effects::convolution {
namespace {

void decodeBytesAvx2(const uint8_t *p, int32_t bytes, bool clearTop, uint16_t *to) {
  const __m128i keep = clearTop ? _mm_set1_epi32(0x00FFFFFF) : _mm_set1_epi32(-1);
  int32_t i = 0;
  for (; i + 16 <= bytes; i += 16) storeu256(to + i, _mm256_cvtepu8_epi16(_mm_and_si128(loadu128(p + i), keep)));
  for (; i < bytes; ++i) to[i] = (clearTop && i % 4 == 3) ? 0 : p[i];
}

// --- straight from stored bytes: two rows per multiply ---

struct ByteConstants {
  __m256i pairs[(kMaxKernelWidth + 1) / 2];  // bytes c(2j), c(2j + 1) in each 16-bit lane
  __m256i cap16, multiplier16;
  __m128i preShift, postShift;

  ByteConstants(const Kernel &k, int32_t lanesPerPixel) {
    for (int32_t j = 0; j < (kMaxKernelWidth + 1) / 2; ++j) {
      const int8_t a = 2 * j < k.n ? static_cast<int8_t>(k.coefficients16[2 * j]) : 0;
      const int8_t b = 2 * j + 1 < k.n ? static_cast<int8_t>(k.coefficients16[2 * j + 1]) : 0;
      const int16_t both = static_cast<int16_t>(static_cast<uint8_t>(a) | (static_cast<uint8_t>(b) << 8));
      // The 16-bit lanes after unpacking hold bytes whose place in their
      // pixel is the lane's number mod 4: the top byte of a 32-bit pixel
      // gets no weight.
      alignas(32) int16_t lanes[16];
      for (int32_t m = 0; m < 16; ++m) lanes[m] = lanesPerPixel == 4 && m % 4 == 3 ? 0 : both;
      pairs[j] = _mm256_load_si256(reinterpret_cast<const __m256i *>(lanes));
    }
    cap16 = _mm256_set1_epi16(static_cast<int16_t>(k.largestSum));
    multiplier16 = _mm256_set1_epi16(static_cast<int16_t>(k.multiplier16));
    preShift = _mm_cvtsi32_si128(k.preShift);
    postShift = _mm_cvtsi32_si128(k.postShift);
  }
};

template <bool kClamp>
inline __m256i finishBytes(__m256i s, const ByteConstants &c) {
  if (kClamp) s = _mm256_min_epi16(_mm256_max_epi16(s, _mm256_setzero_si256()), c.cap16);
  return _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_sll_epi16(s, c.preShift), c.multiplier16), c.postShift);
}

// 32 bytes of results from byte i of the rows. unpacklo / unpackhi, maddubs
// and packus all keep to their 128-bit halves, so the bytes come back in order.
template <bool kClamp>
inline __m256i byteBlock(const uint8_t *const *rows, int32_t n, int32_t i, const ByteConstants &c) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i lo = zero, hi = zero;
  int32_t j = 0;
  for (; j + 1 < n; j += 2) {
    const __m256i a = loadu256(rows[j] + i), b = loadu256(rows[j + 1] + i);
    lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), c.pairs[j / 2]));
    hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), c.pairs[j / 2]));
  }
  if (j < n) {  // the last row, beside bytes of 0
    const __m256i a = loadu256(rows[j] + i);
    lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, zero), c.pairs[j / 2]));
    hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, zero), c.pairs[j / 2]));
  }
  return _mm256_packus_epi16(finishBytes<kClamp>(lo, c), finishBytes<kClamp>(hi, c));
}

constexpr int32_t kByteBlock = 32;

// The blocks of a row of count result bytes, block(i) giving the 32 from
// byte i, through the cache or streamed past it; returns where they end
// (fewer than 32 bytes are left). A streamed row stores its first block as
// it falls and the next ones from its first 32-byte boundary on, the bytes
// between written twice alike.
template <bool kStream, class Block>
__attribute__((always_inline)) inline int32_t putBlocks(uint8_t *out, int32_t count, const Block &block) {
  int32_t i = 0;
  if (kStream && count >= kByteBlock) {
    i = simd::headUnits(out, 1, kByteBlock, kByteBlock);
    if (i > 0) storeu256(out, block(0));
  }
  for (; i + kByteBlock <= count; i += kByteBlock) simd::put<kStream>(out + i, block(i));
  return i;
}

template <bool kClamp, bool kStream>
void filterBytesWith(const uint8_t *const *rows, int32_t count, const Kernel &k, const ByteConstants &c,
                     uint8_t *out) {
  const int32_t i = putBlocks<kStream>(out, count, [&](int32_t at) { return byteBlock<kClamp>(rows, k.n, at, c); });
  if (i < count) {
    // The last bytes of every row copied beside zeros, so that no load
    // reaches past them.
    const size_t rest = static_cast<size_t>(count - i);
    alignas(32) uint8_t tails[kMaxKernelWidth][kByteBlock] = {};
    const uint8_t *tailRows[kMaxKernelWidth];
    for (int32_t j = 0; j < k.n; ++j) {
      std::memcpy(tails[j], rows[j] + i, rest);
      tailRows[j] = tails[j];
    }
    alignas(32) uint8_t last[kByteBlock];
    _mm256_store_si256(reinterpret_cast<__m256i *>(last), byteBlock<kClamp>(tailRows, k.n, 0, c));
    std::memcpy(out + i, last, rest);
  }
}

// The same for a kernel of kTaps coefficients known when compiled: the row
// pointers and the pairs of coefficients are held in registers and the
// taps unrolled, instead of read from memory for every block (stores to the
// result may alias them, so the compiler cannot keep them otherwise). Short
// kernels are most of the work per byte here, and 32-bit x86 has few
// registers to spare. The last bytes go through the general form.
template <bool kClamp, bool kStream, int kTaps>
void filterBytesFixed(const uint8_t *const *rows, int32_t count, const Kernel &k, const ByteConstants &c,
                      uint8_t *out) {
  constexpr int32_t kPairs = (kTaps + 1) / 2;
  const uint8_t *r[kTaps];
  for (int32_t j = 0; j < kTaps; ++j) r[j] = rows[j];
  __m256i pairs[kPairs];
  for (int32_t j = 0; j < kPairs; ++j) pairs[j] = c.pairs[j];
  const __m256i cap = c.cap16, multiplier = c.multiplier16;
  const __m128i preShift = c.preShift, postShift = c.postShift;
  auto finish = [&](__m256i s) {
    if (kClamp) s = _mm256_min_epi16(_mm256_max_epi16(s, _mm256_setzero_si256()), cap);
    return _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_sll_epi16(s, preShift), multiplier), postShift);
  };
  auto block = [&](int32_t i) {
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    for (int32_t j = 0; j + 1 < kTaps; j += 2) {
      const __m256i a = loadu256(r[j] + i), b = loadu256(r[j + 1] + i);
      lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), pairs[j / 2]));
      hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), pairs[j / 2]));
    }
    if (kTaps % 2 == 1) {
      const __m256i a = loadu256(r[kTaps - 1] + i), zero = _mm256_setzero_si256();
      lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, zero), pairs[kPairs - 1]));
      hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, zero), pairs[kPairs - 1]));
    }
    return _mm256_packus_epi16(finish(lo), finish(hi));
  };
  const int32_t i = putBlocks<kStream>(out, count, block);
  if (i < count) {
    const uint8_t *rest[kTaps];
    for (int32_t j = 0; j < kTaps; ++j) rest[j] = r[j] + i;
    filterBytesWith<kClamp, false>(rest, count - i, k, c, out + i);
  }
}

#if defined(__i386__)
// 32-bit x86 has 8 vector registers and 7 general ones: the fixed form
// above, its coefficients copied to registers and a pointer for every row,
// keeps its sums on the stack there. This form reads the coefficients and
// the divider's constants from memory as operands of the instructions that
// use them, and rows j = row0 + j × step through one pointer and the step,
// so that the sums, the loaded bytes and a zero fit the registers. For
// rows equally far apart: the horizontal pass's taps (step the pixel's
// bytes) and the vertical pass's rows away from the picture's top and
// bottom (step the row's bytes).
// 32 bytes of results from rows p + j × step; inlined into each loop
// (a call per block would spill what the loop holds in registers).
template <bool kClamp, int kTaps>
__attribute__((always_inline)) inline __m256i stridedBlock(const uint8_t *p, intptr_t step, const ByteConstants &c) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i lo = zero, hi = zero;
  for (int32_t j = 0; j + 1 < kTaps; j += 2) {
    const __m256i a = loadu256(p + j * step), b = loadu256(p + (j + 1) * step);
    lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), c.pairs[j / 2]));
    hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), c.pairs[j / 2]));
  }
  if (kTaps % 2 == 1) {
    const __m256i a = loadu256(p + (kTaps - 1) * step);
    lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, zero), c.pairs[kTaps / 2]));
    hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, zero), c.pairs[kTaps / 2]));
  }
  return _mm256_packus_epi16(finishBytes<kClamp>(lo, c), finishBytes<kClamp>(hi, c));
}

template <bool kClamp, bool kStream, int kTaps>
void filterBytesStrided(const uint8_t *row0, intptr_t step, int32_t count, const Kernel &k, const ByteConstants &c,
                        uint8_t *out) {
  auto block = [&](int32_t i) __attribute__((always_inline)) { return stridedBlock<kClamp, kTaps>(row0 + i, step, c); };
  const int32_t i = putBlocks<kStream>(out, count, block);
  if (i < count) {
    const uint8_t *rest[kTaps];
    for (int32_t j = 0; j < kTaps; ++j) rest[j] = row0 + j * step + i;
    filterBytesWith<kClamp, false>(rest, count - i, k, c, out + i);
  }
}

// The strided form where the rows are equally far apart, else the fixed one.
template <bool kClamp, bool kStream, int kTaps>
void filterBytesShort(const uint8_t *const *rows, int32_t count, const Kernel &k, const ByteConstants &c,
                      uint8_t *out) {
  const intptr_t step = rows[1] - rows[0];
  bool even = true;
  for (int32_t j = 2; j < kTaps; ++j) even = even && rows[j] - rows[j - 1] == step;
  if (even) return filterBytesStrided<kClamp, kStream, kTaps>(rows[0], step, count, k, c, out);
  filterBytesFixed<kClamp, kStream, kTaps>(rows, count, k, c, out);
}
#else
template <bool kClamp, bool kStream, int kTaps>
void filterBytesShort(const uint8_t *const *rows, int32_t count, const Kernel &k, const ByteConstants &c,
                      uint8_t *out) {
  filterBytesFixed<kClamp, kStream, kTaps>(rows, count, k, c, out);
}
#endif

template <bool kClamp, bool kStream>
void filterBytesOf(const uint8_t *const *rows, int32_t count, const Kernel &k, const ByteConstants &c, uint8_t *out) {
  switch (k.n) {
    case 3: return filterBytesShort<kClamp, kStream, 3>(rows, count, k, c, out);
    case 5: return filterBytesShort<kClamp, kStream, 5>(rows, count, k, c, out);
    case 7: return filterBytesShort<kClamp, kStream, 7>(rows, count, k, c, out);
    default: return filterBytesWith<kClamp, kStream>(rows, count, k, c, out);
  }
}

template <bool kClamp>
void filterBytesClamped(const uint8_t *const *rows, int32_t count, const Kernel &k, const ByteConstants &c, bool stream,
                        uint8_t *out) {
  if (stream) return filterBytesOf<kClamp, true>(rows, count, k, c, out);
  filterBytesOf<kClamp, false>(rows, count, k, c, out);
}

void filterBytesAvx2(const uint8_t *const *rows, int32_t count, const Kernel &k, int32_t lanesPerPixel, bool stream,
                     uint8_t *out) {
  const ByteConstants c(k, lanesPerPixel);
  if (k.nonNegative) return filterBytesClamped<false>(rows, count, k, c, stream, out);
  filterBytesClamped<true>(rows, count, k, c, stream, out);
}

}  // namespace

// On 32-bit x86, with its 8 vector registers, the byte filter serves the
// vertical pass alone: the horizontal byte pass measured slower there than
// the lane filter (the DLL under Wine, 3 and 7 taps at 2048² and 4096², 32
// and 24 bits), the vertical one faster (3 taps by a quarter, 7 taps by a
// tenth), in its strided form.
#if defined(__i386__)
constexpr bool kBytesAlongRows = false;
#else
constexpr bool kBytesAlongRows = true;
#endif

const LaneSteps kAvx2Steps{&filterLanes<Avx2>, &decodeBytesAvx2, &decode555<Avx2>, &filterPlanes555<Avx2>,
                           &filterBytesAvx2, kBytesAlongRows};

}  // namespace kvt::effects::convolution

#include "pixels/avx2_region_end.h"

#else

namespace kvt::effects::convolution {
// Never chosen where there is no AVX2: the passes' AVX2 rows need it.
extern const LaneSteps kAvx2Steps{nullptr, nullptr, nullptr, nullptr, nullptr, false};
}  // namespace kvt::effects::convolution

#endif
