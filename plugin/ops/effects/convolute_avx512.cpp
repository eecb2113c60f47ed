// The convolution's steps in AVX-512, twice the lanes of AVX2 per
// instruction: the lane filter and the 16-bit pixels' planes
// (convolute_lanes.h, convolute_decode.h over the operations below), and the
// byte filter, the same sums as the AVX2 one (convolute_avx2.cpp) straight
// from stored 32 or 24-bit bytes, two rows per multiply, 64 bytes a block,
// the last bytes of a row read and written through a byte mask so that
// nothing past them is touched.
//
// The wider blocks matter most to 32-bit x86, whose 8 vector registers and 7
// general ones make the AVX2 forms spill their sums and reload their row
// offsets every block: there the byte filter measured less than half the
// time of the AVX2 forms on rows in the cache (7 taps, down the columns and
// along the rows). Reached through kAvx512Steps, only where the load-time
// check found AVX-512.
#include "ops/effects/convolute_kernels.h"

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "pixels/codec.h"
#include "pixels/simd/stores.h"

#include "pixels/avx512_region_begin.h"

namespace kvt::effects::convolution {
namespace {

inline __m256i loadu256(const void *p) { return _mm256_loadu_si256(static_cast<const __m256i *>(p)); }

struct Avx512 {
  using R = __m512i;
  static constexpr int32_t kLanes = 32;
  static R load(const uint16_t *p) { return _mm512_loadu_si512(p); }
  static void storeBytes(uint8_t *p, R v) { _mm512_storeu_si512(p, v); }
  static void streamBytes(uint8_t *p, R v) { _mm512_stream_si512(reinterpret_cast<__m512i *>(p), v); }
  static R zero() { return _mm512_setzero_si512(); }
  static R set16(int16_t v) { return _mm512_set1_epi16(v); }
  static R set32(int32_t v) { return _mm512_set1_epi32(v); }
  static R add16(R a, R b) { return _mm512_add_epi16(a, b); }
  static R mullo16(R a, R b) { return _mm512_mullo_epi16(a, b); }
  static R max16(R a, R b) { return _mm512_max_epi16(a, b); }
  static R min16(R a, R b) { return _mm512_min_epi16(a, b); }
  static R sll16(R a, __m128i n) { return _mm512_sll_epi16(a, n); }
  static R srl16(R a, __m128i n) { return _mm512_srl_epi16(a, n); }
  static R mulhiu16(R a, R b) { return _mm512_mulhi_epu16(a, b); }
  // packus works within 128-bit quarters; the permute puts the bytes back
  // in lane order.
  static R packus16(R a, R b) {
    return _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), _mm512_packus_epi16(a, b));
  }
  static R packs32(R a, R b) { return _mm512_packs_epi32(a, b); }
  static R unpacklo16(R a, R b) { return _mm512_unpacklo_epi16(a, b); }
  static R unpackhi16(R a, R b) { return _mm512_unpackhi_epi16(a, b); }
  static R madd(R a, R b) { return _mm512_madd_epi16(a, b); }
  static R add32(R a, R b) { return _mm512_add_epi32(a, b); }
  static R cmpgt32(R a, R b) { return _mm512_maskz_mov_epi32(_mm512_cmpgt_epi32_mask(a, b), _mm512_set1_epi32(-1)); }
  static R and_(R a, R b) { return _mm512_and_si512(a, b); }
  static R or_(R a, R b) { return _mm512_or_si512(a, b); }
  static R andnot(R a, R b) { return _mm512_andnot_si512(a, b); }
  static R mulu32(R a, R b) { return _mm512_mul_epu32(a, b); }
  static R srl64(R a, __m128i n) { return _mm512_srl_epi64(a, n); }
  static R shiftDown32(R a) { return _mm512_srli_epi64(a, 32); }
  static R shiftUp32(R a) { return _mm512_slli_epi64(a, 32); }
  template <int kBits>
  static R sll16i(R a) { return _mm512_slli_epi16(a, kBits); }
  template <int kBits>
  static R srl16i(R a) { return _mm512_srli_epi16(a, kBits); }
};

}  // namespace
}  // namespace kvt::effects::convolution

#include "ops/effects/convolute_decode.h"
#include "ops/effects/convolute_lanes.h"

namespace kvt::effects::convolution {
namespace {

void decodeBytesAvx512(const uint8_t *p, int32_t bytes, bool clearTop, uint16_t *to) {
  const __m256i keep = clearTop ? _mm256_set1_epi32(0x00FFFFFF) : _mm256_set1_epi32(-1);
  int32_t i = 0;
  for (; i + 32 <= bytes; i += 32) _mm512_storeu_si512(to + i, _mm512_cvtepu8_epi16(_mm256_and_si256(loadu256(p + i), keep)));
  for (; i < bytes; ++i) to[i] = (clearTop && i % 4 == 3) ? 0 : p[i];
}

constexpr int32_t kBlock = 64;

struct Constants512 {
  __m512i pairs[(kMaxKernelWidth + 1) / 2];  // bytes c(2j), c(2j + 1) in each 16-bit lane
  __m512i cap16, multiplier16;
  __m128i preShift, postShift;

  Constants512(const Kernel &k, int32_t lanesPerPixel) {
    for (int32_t j = 0; j < (kMaxKernelWidth + 1) / 2; ++j) {
      const int8_t a = 2 * j < k.n ? static_cast<int8_t>(k.coefficients16[2 * j]) : 0;
      const int8_t b = 2 * j + 1 < k.n ? static_cast<int8_t>(k.coefficients16[2 * j + 1]) : 0;
      const int16_t both = static_cast<int16_t>(static_cast<uint8_t>(a) | (static_cast<uint8_t>(b) << 8));
      // After unpacking, 16-bit lane m holds bytes whose place in their
      // pixel is m mod 4: the top byte of a 32-bit pixel gets no weight.
      alignas(64) int16_t lanes[32];
      for (int32_t m = 0; m < 32; ++m) lanes[m] = lanesPerPixel == 4 && m % 4 == 3 ? 0 : both;
      pairs[j] = _mm512_load_si512(lanes);
    }
    cap16 = _mm512_set1_epi16(static_cast<int16_t>(k.largestSum));
    multiplier16 = _mm512_set1_epi16(static_cast<int16_t>(k.multiplier16));
    preShift = _mm_cvtsi32_si128(k.preShift);
    postShift = _mm_cvtsi32_si128(k.postShift);
  }
};

template <bool kClamp>
inline __m512i finish(__m512i s, const Constants512 &c) {
  if (kClamp) s = _mm512_min_epi16(_mm512_max_epi16(s, _mm512_setzero_si512()), c.cap16);
  return _mm512_srl_epi16(_mm512_mulhi_epu16(_mm512_sll_epi16(s, c.preShift), c.multiplier16), c.postShift);
}

// Where tap j's bytes start: rows equally far apart (the horizontal pass's
// taps, kStep bytes apart when known when compiled; the vertical pass's rows
// away from the picture's top and bottom), through one pointer, or a pointer
// for each row, copied where the stores cannot reach them.
template <int kStep>
struct Spaced {
  const uint8_t *first;
  intptr_t step;
  const uint8_t *at(int32_t j) const { return first + j * (kStep != 0 ? kStep : step); }
};

struct Listed {
  const uint8_t *each[kMaxKernelWidth];
  Listed(const uint8_t *const *rows, int32_t n) {
    for (int32_t j = 0; j < n; ++j) each[j] = rows[j];
  }
  const uint8_t *at(int32_t j) const { return each[j]; }
};

template <bool kMasked>
__attribute__((always_inline)) inline __m512i load(const uint8_t *p, __mmask64 m) {
  return kMasked ? _mm512_maskz_loadu_epi8(m, p) : _mm512_loadu_si512(p);
}

// 64 bytes of results from byte i of the rows (the bytes m names alone when
// kMasked). unpacklo / unpackhi, maddubs and packus all keep to their
// 128-bit quarters, so the bytes come back in order. The sums add with
// saturation, which gives the plain sums here (no partial sum leaves
// −32768..32767 for a kernel that fits 8 bits) and keeps the compiler from
// reordering them into a tree of more live registers than 32-bit x86 has.
// kTaps, where not 0, is the kernel's length known when compiled.
template <bool kClamp, bool kMasked, int kTaps, class Rows>
__attribute__((always_inline)) inline __m512i block(const Rows &rows, int32_t n, int32_t i, __mmask64 m,
                                                    const Constants512 &c) {
  const int32_t taps = kTaps > 0 ? kTaps : n;
  const __m512i zero = _mm512_setzero_si512();
  __m512i lo = zero, hi = zero;
  int32_t j = 0;
  for (; j + 1 < taps; j += 2) {
    const __m512i a = load<kMasked>(rows.at(j) + i, m), b = load<kMasked>(rows.at(j + 1) + i, m);
    lo = _mm512_adds_epi16(lo, _mm512_maddubs_epi16(_mm512_unpacklo_epi8(a, b), c.pairs[j / 2]));
    hi = _mm512_adds_epi16(hi, _mm512_maddubs_epi16(_mm512_unpackhi_epi8(a, b), c.pairs[j / 2]));
  }
  if (j < taps) {  // the last row, beside bytes of 0
    const __m512i a = load<kMasked>(rows.at(j) + i, m);
    lo = _mm512_adds_epi16(lo, _mm512_maddubs_epi16(_mm512_unpacklo_epi8(a, zero), c.pairs[j / 2]));
    hi = _mm512_adds_epi16(hi, _mm512_maddubs_epi16(_mm512_unpackhi_epi8(a, zero), c.pairs[j / 2]));
  }
  return _mm512_packus_epi16(finish<kClamp>(lo, c), finish<kClamp>(hi, c));
}

// A row of count result bytes, through the cache or streamed past it. A
// streamed row stores its first block as it falls and the next ones from
// its first 64-byte boundary on, the bytes between written twice alike.
template <bool kClamp, bool kStream, int kTaps, class Rows>
void filterRow(const Rows &rows, int32_t n, int32_t count, const Constants512 &c, uint8_t *out) {
  int32_t i = 0;
  if (kStream && count >= kBlock) {
    i = simd::headUnits(out, 1, kBlock, kBlock);
    if (i > 0) _mm512_storeu_si512(out, block<kClamp, false, kTaps>(rows, n, 0, 0, c));
  }
  for (; i + kBlock <= count; i += kBlock) {
    const __m512i v = block<kClamp, false, kTaps>(rows, n, i, 0, c);
    if (kStream) {
      _mm512_stream_si512(reinterpret_cast<__m512i *>(out + i), v);
    } else {
      _mm512_storeu_si512(out + i, v);
    }
  }
  if (i < count) {
    const __mmask64 m = ~__mmask64{0} >> (kBlock - (count - i));  // the count - i (1..63) bytes left
    _mm512_mask_storeu_epi8(out + i, m, block<kClamp, true, kTaps>(rows, n, i, m, c));
  }
}

// The short kernels by their own unrolled forms: through one pointer where
// the rows are equally far apart (a pixel's bytes apart in the horizontal
// pass, known when compiled), else a pointer for each.
template <bool kClamp, bool kStream, int kTaps>
void filterShort(const uint8_t *const *rows, int32_t count, const Constants512 &c, uint8_t *out) {
  const intptr_t step = rows[1] - rows[0];
  bool even = true;
  for (int32_t j = 2; j < kTaps; ++j) even = even && rows[j] - rows[j - 1] == step;
  if (even && step == 4) return filterRow<kClamp, kStream, kTaps>(Spaced<4>{rows[0], 4}, kTaps, count, c, out);
  if (even && step == 3) return filterRow<kClamp, kStream, kTaps>(Spaced<3>{rows[0], 3}, kTaps, count, c, out);
  if (even) return filterRow<kClamp, kStream, kTaps>(Spaced<0>{rows[0], step}, kTaps, count, c, out);
  filterRow<kClamp, kStream, kTaps>(Listed(rows, kTaps), kTaps, count, c, out);
}

template <bool kClamp, bool kStream>
void filterOf(const uint8_t *const *rows, int32_t count, const Kernel &k, const Constants512 &c, uint8_t *out) {
  switch (k.n) {
    case 3: return filterShort<kClamp, kStream, 3>(rows, count, c, out);
    case 5: return filterShort<kClamp, kStream, 5>(rows, count, c, out);
    case 7: return filterShort<kClamp, kStream, 7>(rows, count, c, out);
    default: return filterRow<kClamp, kStream, 0>(Listed(rows, k.n), k.n, count, c, out);
  }
}

template <bool kClamp>
void filterClamped(const uint8_t *const *rows, int32_t count, const Kernel &k, const Constants512 &c, bool stream,
                   uint8_t *out) {
  if (stream) return filterOf<kClamp, true>(rows, count, k, c, out);
  filterOf<kClamp, false>(rows, count, k, c, out);
}

}  // namespace

void filterBytesAvx512(const uint8_t *const *rows, int32_t count, const Kernel &k, int32_t lanesPerPixel, bool stream,
                       uint8_t *out) {
  const Constants512 c(k, lanesPerPixel);
  if (k.nonNegative) return filterClamped<false>(rows, count, k, c, stream, out);
  filterClamped<true>(rows, count, k, c, stream, out);
}

// The byte filter, 64 bytes a block, serves both passes on 32-bit x86 too:
// the DLL under Wine measured its horizontal pass at about half the AVX2
// lane filter's time (3 and 7 taps, 32 and 24 bits, rows in the cache).
const LaneSteps kAvx512Steps{&filterLanes<Avx512>, &decodeBytesAvx512, &decode555<Avx512>, &filterPlanes555<Avx512>,
                             &filterBytesAvx512, true};

}  // namespace kvt::effects::convolution

#include "pixels/avx512_region_end.h"

#else

namespace kvt::effects::convolution {
// Never chosen where there is no AVX-512: the passes' AVX-512 rows need it.
extern const LaneSteps kAvx512Steps{nullptr, nullptr, nullptr, nullptr, nullptr, false};
}  // namespace kvt::effects::convolution

#endif
