// The convolution's lane filter written once for every vector width: V is
// the instruction set's small set of operations (convolute_sse2.cpp,
// convolute_avx2.cpp). Included by those files alone, each compiling it for
// its own instruction set; the anonymous namespace keeps each copy apart.
//
// The sum of each lane is built in 16 bits when the kernel's magnitudes
// allow (no partial sum can leave −32768..32767 then), else in 32 bits from
// pairs of taps (madd). A symmetric kernel adds the two neighbours that share
// a coefficient first. The sum is clamped to 0..largestSum (a kernel without
// negative coefficients has no sum outside it) and divided exactly by
// the divisor (ops::ExactDivider's multiplier and shift), which gives the
// general path's truncating division followed by its clamp to 0..255.
#pragma once

#include <cstdint>
#include <cstring>

#include "ops/effects/convolute_kernels.h"

namespace kvt::effects::convolution {
namespace {

template <class V>
struct Constants {
  using R = typename V::R;
  R single[kMaxKernelWidth];           // coefficient j in every 16-bit lane
  R pairs[(kMaxKernelWidth + 1) / 2];  // coefficients 2j and 2j + 1 alternating
  R cap16, multiplier16, cap32, multiplier32;
  __m128i preShift, postShift, shift32;

  explicit Constants(const Kernel &k) {
    // Without negative coefficients the 16-bit sums take the shift before
    // the division into their coefficients: (s << preShift) is the sum of the
    // products with coefficients << preShift, each below 256 (largestSum =
    // 256 d − 1 < 2^(16 − preShift)), the sum below 2^16, exact as unsigned.
    const int32_t scale = k.sums16 && k.nonNegative ? k.preShift : 0;
    for (int32_t j = 0; j < kMaxKernelWidth; ++j)
      single[j] = V::set16(static_cast<int16_t>(j < k.n ? k.coefficients16[j] * (1 << scale) : 0));
    for (int32_t j = 0; j < (kMaxKernelWidth + 1) / 2; ++j) {
      const int16_t a = 2 * j < k.n ? k.coefficients16[2 * j] : 0;
      const int16_t b = 2 * j + 1 < k.n ? k.coefficients16[2 * j + 1] : 0;
      pairs[j] = V::set32(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(a)) |
                                               (static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16)));
    }
    cap16 = V::set16(static_cast<int16_t>(k.sums16 ? k.largestSum : 0));
    multiplier16 = V::set16(static_cast<int16_t>(k.multiplier16));
    preShift = _mm_cvtsi32_si128(k.preShift);
    postShift = _mm_cvtsi32_si128(k.postShift);
    cap32 = V::set32(static_cast<int32_t>(k.largestSum));
    multiplier32 = V::set32(static_cast<int32_t>(k.divide.multiplier()));
    shift32 = _mm_cvtsi32_si128(static_cast<int32_t>(k.divide.shift()));
  }
};

// Term j of a sum at lane i: tap j, or for a symmetric kernel taps j and
// n − 1 − j added (j < half) and the middle tap alone (j = half).
template <class V, bool kSymmetric, class Rows>
inline typename V::R term(const Rows &rows, int32_t n, int32_t half, int32_t j, int32_t i) {
  if (kSymmetric && j < half) return V::add16(V::load(rows[j] + i), V::load(rows[n - 1 - j] + i));
  return V::load(rows[j] + i);
}

// One register of 16-bit sums to their quotients.
// Without a clamp (no negative coefficients) the sums come shifted already.
template <class V, bool kClamp>
inline typename V::R finish16(typename V::R s, const Constants<V> &c) {
  if (!kClamp) return V::srl16(V::mulhiu16(s, c.multiplier16), c.postShift);
  s = V::min16(V::max16(s, V::zero()), c.cap16);
  return V::srl16(V::mulhiu16(V::sll16(s, c.preShift), c.multiplier16), c.postShift);
}

// One register of 32-bit sums to their quotients.
template <class V, bool kClamp>
inline typename V::R finish32(typename V::R s, const Constants<V> &c) {
  using R = typename V::R;
  if (kClamp) {
    s = V::and_(s, V::cmpgt32(s, V::zero()));
    const R over = V::cmpgt32(s, c.cap32);
    s = V::or_(V::and_(over, c.cap32), V::andnot(over, s));
  }
  const R even = V::srl64(V::mulu32(s, c.multiplier32), c.shift32);
  const R odd = V::srl64(V::mulu32(V::shiftDown32(s), c.multiplier32), c.shift32);
  return V::or_(even, V::shiftUp32(odd));
}

// The 16-bit sums of kRegisters registers of lanes from lane i: tap j times
// coefficient j, or for a symmetric kernel the two taps that share a
// coefficient added first and the middle one alone. Written without a test
// inside the loops, which 32-bit x86, short of registers, pays for dearly.
template <class V, bool kSymmetric, int kRegisters, class Rows>
inline void sums16(const Rows &rows, int32_t n, int32_t half, int32_t i, const Constants<V> &c,
                   typename V::R (&a)[kRegisters]) {
  for (int r = 0; r < kRegisters; ++r) a[r] = V::zero();
  if (kSymmetric) {
    for (int32_t j = 0; j < half; ++j) {
      const uint16_t *p = rows[j] + i, *q = rows[n - 1 - j] + i;
      for (int r = 0; r < kRegisters; ++r)
        a[r] = V::add16(a[r], V::mullo16(V::add16(V::load(p + r * V::kLanes), V::load(q + r * V::kLanes)), c.single[j]));
    }
    const uint16_t *p = rows[half] + i;
    for (int r = 0; r < kRegisters; ++r) a[r] = V::add16(a[r], V::mullo16(V::load(p + r * V::kLanes), c.single[half]));
  } else {
    for (int32_t j = 0; j < n; ++j) {
      const uint16_t *p = rows[j] + i;
      for (int r = 0; r < kRegisters; ++r) a[r] = V::add16(a[r], V::mullo16(V::load(p + r * V::kLanes), c.single[j]));
    }
  }
}

// 2 × V::kLanes lanes from lane i to bytes, 16-bit sums.
template <class V, bool kSymmetric, bool kClamp, class Rows>
inline typename V::R block16(const Rows &rows, int32_t n, int32_t half, int32_t i, const Constants<V> &c) {
  typename V::R a[2];
  sums16<V, kSymmetric, 2>(rows, n, half, i, c, a);
  return V::packus16(finish16<V, kClamp>(a[0], c), finish16<V, kClamp>(a[1], c));
}

// V::kLanes lanes from lane i to 16-bit quotients, 32-bit sums from pairs of terms.
template <class V, bool kSymmetric, bool kClamp, class Rows>
inline typename V::R quotients32(const Rows &rows, int32_t n, int32_t half, int32_t i,
                                 const Constants<V> &c) {
  using R = typename V::R;
  const int32_t terms = kSymmetric ? half + 1 : n;
  R lo = V::zero(), hi = V::zero();
  int32_t j = 0;
  for (; j + 1 < terms; j += 2) {
    const R a = term<V, kSymmetric>(rows, n, half, j, i), b = term<V, kSymmetric>(rows, n, half, j + 1, i);
    lo = V::add32(lo, V::madd(V::unpacklo16(a, b), c.pairs[j / 2]));
    hi = V::add32(hi, V::madd(V::unpackhi16(a, b), c.pairs[j / 2]));
  }
  if (j < terms) {  // the last term, beside lanes of 0
    const R a = term<V, kSymmetric>(rows, n, half, j, i);
    lo = V::add32(lo, V::madd(V::unpacklo16(a, V::zero()), c.pairs[j / 2]));
    hi = V::add32(hi, V::madd(V::unpackhi16(a, V::zero()), c.pairs[j / 2]));
  }
  // unpacklo / unpackhi and packs work within the same 128-bit halves, so
  // the quotients come back in lane order.
  return V::packs32(finish32<V, kClamp>(lo, c), finish32<V, kClamp>(hi, c));
}

template <class V, bool kSymmetric, bool kClamp, class Rows>
inline typename V::R block32(const Rows &rows, int32_t n, int32_t half, int32_t i, const Constants<V> &c) {
  return V::packus16(quotients32<V, kSymmetric, kClamp>(rows, n, half, i, c),
                     quotients32<V, kSymmetric, kClamp>(rows, n, half, i + V::kLanes, c));
}

// Where each tap's lanes start, offset lanes into the rows the pass gives.
// With kStep above 0 the taps lie kStep lanes apart (the horizontal pass:
// tap j reads the lanes j pixels further on) and one pointer serves them
// all, their distances folded into the loads' addresses. Otherwise each tap
// has its own pointer, copied where the stores cannot reach them so that
// they may stay in registers (a store of bytes may alias anything the
// compiler cannot see is local); 32-bit x86, with 7 general registers, still
// reads them from the stack for every block, which the spaced form spares.
template <int kStep, int32_t kSlots>
struct TapRows {
  const uint16_t *first;
  TapRows(const uint16_t *const *rows, int32_t /*n*/, size_t offset) : first(rows[0] + offset) {}
  const uint16_t *operator[](int32_t j) const { return first + j * kStep; }
};

template <int32_t kSlots>
struct TapRows<0, kSlots> {
  const uint16_t *each[kSlots];
  TapRows(const uint16_t *const *rows, int32_t n, size_t offset) {
    for (int32_t j = 0; j < n; ++j) each[j] = rows[j] + offset;
  }
  const uint16_t *operator[](int32_t j) const { return each[j]; }
};

// Where `stream` is set the bytes bypass the caches (aligned stores that
// need not read the lines they fill): the first block is stored as it falls,
// the next ones from the first aligned place on (simd::headUnits: the files
// that include this one include pixels/simd/stores.h before their
// instruction set's region), the overlap written twice with the same bytes.
//
// kTaps, where not 0, is the kernel's length known when compiled: the taps
// are unrolled. Short kernels spend most of their time reading their row
// pointers otherwise, 32-bit x86 above all. kStep as for TapRows.
template <class V, bool kSums16, bool kSymmetric, bool kClamp, int kTaps = 0, int kStep = 0>
void filterWith(const uint16_t *const *rowsIn, int32_t count, const Kernel &k, const Constants<V> &c, bool stream,
                uint8_t *out) {
  constexpr int32_t kBlock = 2 * V::kLanes;  // lanes, and bytes, of one block
  constexpr int32_t kSlots = kTaps > 0 ? kTaps : kMaxKernelWidth;
  const int32_t n = kTaps > 0 ? kTaps : k.n, half = kTaps > 0 ? (kTaps - 1) / 2 : k.half;
  const TapRows<kStep, kSlots> rows(rowsIn, n, 0);
  auto block = [&](int32_t i) {
    return kSums16 ? block16<V, kSymmetric, kClamp>(rows, n, half, i, c)
                   : block32<V, kSymmetric, kClamp>(rows, n, half, i, c);
  };
  int32_t i = 0;
  if (stream && count >= kBlock) {
    i = simd::headUnits(out, 1, kBlock, kBlock);
    if (i > 0) V::storeBytes(out, block(0));
    for (; i + kBlock <= count; i += kBlock) V::streamBytes(out + i, block(i));
  }
  for (; i + kBlock <= count; i += kBlock) V::storeBytes(out + i, block(i));
  if (i < count) {
    uint8_t last[kBlock];
    V::storeBytes(last, block(i));
    std::memcpy(out + i, last, static_cast<size_t>(count - i));
  }
}

// V::kLanes lanes from lane i to 16-bit quotients, either sum form.
template <class V, bool kSums16, bool kSymmetric, bool kClamp, class Rows>
inline typename V::R quotients(const Rows &rows, int32_t n, int32_t half, int32_t i, const Constants<V> &c) {
  using R = typename V::R;
  if (!kSums16) return quotients32<V, kSymmetric, kClamp>(rows, n, half, i, c);
  R a[1];
  sums16<V, kSymmetric, 1>(rows, n, half, i, c, a);
  return finish16<V, kClamp>(a[0], c);
}

// Three planes (blue, green, red, `stride` lanes apart) filtered and encoded
// straight to 16-bit pixels: each channel's top five bits in place.
// kTaps and kStep as for filterWith.
template <class V, bool kSums16, bool kSymmetric, bool kClamp, int kTaps = 0, int kStep = 0>
void filter555With(const uint16_t *const *rowsIn, size_t stride, int32_t count, const Kernel &k, const Constants<V> &c,
                   bool stream, uint8_t *out) {
  using R = typename V::R;
  constexpr int32_t kSlots = kTaps > 0 ? kTaps : kMaxKernelWidth;
  const int32_t n = kTaps > 0 ? kTaps : k.n, half = kTaps > 0 ? (kTaps - 1) / 2 : k.half;
  const TapRows<kStep, kSlots> blue(rowsIn, n, 0), green(rowsIn, n, stride), red(rowsIn, n, 2 * stride);
  const R top5 = V::set16(0xF8);
  auto pixels = [&](int32_t i) {
    const R b = quotients<V, kSums16, kSymmetric, kClamp>(blue, n, half, i, c);
    const R g = quotients<V, kSums16, kSymmetric, kClamp>(green, n, half, i, c);
    const R r = quotients<V, kSums16, kSymmetric, kClamp>(red, n, half, i, c);
    return V::or_(V::or_(V::template sll16i<7>(V::and_(r, top5)), V::template sll16i<2>(V::and_(g, top5))), V::template srl16i<3>(b));
  };
  int32_t i = 0;
  constexpr int32_t kBytes = 2 * V::kLanes;
  // 16-bit rows start on even addresses, so some pixel starts each aligned block.
  if (stream && count >= V::kLanes) {
    i = simd::headUnits(out, 2, V::kLanes, kBytes);
    if (i > 0) V::storeBytes(out, pixels(0));
    for (; i + V::kLanes <= count; i += V::kLanes) V::streamBytes(out + 2 * i, pixels(i));
  }
  for (; i + V::kLanes <= count; i += V::kLanes) V::storeBytes(out + 2 * i, pixels(i));
  if (i < count) {
    uint8_t last[2 * V::kLanes];
    V::storeBytes(last, pixels(i));
    std::memcpy(out + 2 * i, last, 2 * static_cast<size_t>(count - i));
  }
}

template <class V, bool kSums16, bool kSymmetric, int kTaps, int kStep = 0>
void filter555Signed(const uint16_t *const *rows, size_t stride, int32_t count, const Kernel &k, const Constants<V> &c,
                     bool stream, uint8_t *out) {
  if (k.nonNegative)
    return filter555With<V, kSums16, kSymmetric, false, kTaps, kStep>(rows, stride, count, k, c, stream, out);
  filter555With<V, kSums16, kSymmetric, true, kTaps, kStep>(rows, stride, count, k, c, stream, out);
}

// 16-bit sums of the short kernels (3, 5 or 7 taps) by their own unrolled
// forms, every other kernel by the loops over its taps.
template <class V, bool kSymmetric, int kStep>
void filter555Sums16(const uint16_t *const *rows, size_t stride, int32_t count, const Kernel &k, const Constants<V> &c,
                     bool stream, uint8_t *out) {
  switch (k.n) {
    case 3: return filter555Signed<V, true, kSymmetric, 3, kStep>(rows, stride, count, k, c, stream, out);
    case 5: return filter555Signed<V, true, kSymmetric, 5, kStep>(rows, stride, count, k, c, stream, out);
    case 7: return filter555Signed<V, true, kSymmetric, 7, kStep>(rows, stride, count, k, c, stream, out);
    default: return filter555Signed<V, true, kSymmetric, 0>(rows, stride, count, k, c, stream, out);
  }
}

// The short kernels' taps one lane apart (step 1) read through one pointer.
template <class V, bool kSymmetric>
void filter555Spaced(const uint16_t *const *rows, size_t stride, int32_t count, const Kernel &k, const Constants<V> &c,
                     int32_t step, bool stream, uint8_t *out) {
  if (step == 1) return filter555Sums16<V, kSymmetric, 1>(rows, stride, count, k, c, stream, out);
  filter555Sums16<V, kSymmetric, 0>(rows, stride, count, k, c, stream, out);
}

template <class V>
void filterPlanes555(const uint16_t *const *rows, size_t stride, int32_t count, const Kernel &k, int32_t step,
                     bool stream, uint8_t *out) {
  const Constants<V> c(k);
  if (k.sums16) {
    if (k.symmetric) return filter555Spaced<V, true>(rows, stride, count, k, c, step, stream, out);
    return filter555Spaced<V, false>(rows, stride, count, k, c, step, stream, out);
  }
  if (k.symmetric) return filter555Signed<V, false, true, 0>(rows, stride, count, k, c, stream, out);
  filter555Signed<V, false, false, 0>(rows, stride, count, k, c, stream, out);
}

template <class V, bool kSums16, bool kSymmetric, int kTaps, int kStep = 0>
void filterSigned(const uint16_t *const *rows, int32_t count, const Kernel &k, const Constants<V> &c, bool stream,
                  uint8_t *out) {
  if (k.nonNegative) return filterWith<V, kSums16, kSymmetric, false, kTaps, kStep>(rows, count, k, c, stream, out);
  filterWith<V, kSums16, kSymmetric, true, kTaps, kStep>(rows, count, k, c, stream, out);
}

template <class V, bool kSymmetric, int kStep>
void filterSums16(const uint16_t *const *rows, int32_t count, const Kernel &k, const Constants<V> &c, bool stream,
                  uint8_t *out) {
  switch (k.n) {
    case 3: return filterSigned<V, true, kSymmetric, 3, kStep>(rows, count, k, c, stream, out);
    case 5: return filterSigned<V, true, kSymmetric, 5, kStep>(rows, count, k, c, stream, out);
    case 7: return filterSigned<V, true, kSymmetric, 7, kStep>(rows, count, k, c, stream, out);
    default: return filterSigned<V, true, kSymmetric, 0>(rows, count, k, c, stream, out);
  }
}

// The short kernels' taps a 24 or 32-bit pixel's lanes apart (step 3 or 4)
// read through one pointer.
template <class V, bool kSymmetric>
void filterSpaced(const uint16_t *const *rows, int32_t count, const Kernel &k, const Constants<V> &c, int32_t step,
                  bool stream, uint8_t *out) {
  switch (step) {
    case 3: return filterSums16<V, kSymmetric, 3>(rows, count, k, c, stream, out);
    case 4: return filterSums16<V, kSymmetric, 4>(rows, count, k, c, stream, out);
    default: return filterSums16<V, kSymmetric, 0>(rows, count, k, c, stream, out);
  }
}

template <class V>
void filterLanes(const uint16_t *const *rows, int32_t count, const Kernel &k, int32_t step, bool stream, uint8_t *out) {
  const Constants<V> c(k);
  if (k.sums16) {
    if (k.symmetric) return filterSpaced<V, true>(rows, count, k, c, step, stream, out);
    return filterSpaced<V, false>(rows, count, k, c, step, stream, out);
  }
  if (k.symmetric) return filterSigned<V, false, true, 0>(rows, count, k, c, stream, out);
  filterSigned<V, false, false, 0>(rows, count, k, c, stream, out);
}

}  // namespace
}  // namespace kvt::effects::convolution
