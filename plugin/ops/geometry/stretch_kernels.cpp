// The stretch's row kernels: the plan tables, plain C++ and SSE2.
#include "ops/geometry/stretch_kernels.h"

#include "pixels/access.h"

#include <emmintrin.h>

#include <cstring>

namespace kvt::geometry {
namespace {

uint32_t gcd(uint32_t a, uint32_t b) {
  while (b != 0) {
    const uint32_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

inline Colour load32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

void buildAxisTable(const LinePlan &plan, uint8_t *memory, AxisTable *t) {
  const int32_t m = plan.m;
  t->n = plan.n;
  t->m = m;
  t->first = reinterpret_cast<int32_t *>(memory);
  t->last = t->first + m;
  t->wf = reinterpret_cast<uint32_t *>(t->last + m);
  t->wl = t->wf + m;
  t->lanesF = reinterpret_cast<uint16_t *>(t->wl + m);
  t->lanesL = t->lanesF + 4 * static_cast<size_t>(m);
  t->taps = t->lanesL + 4 * static_cast<size_t>(m);
  t->byteTaps = reinterpret_cast<uint8_t *>(t->taps + 8 * static_cast<size_t>(m));

  const uint32_t unit = static_cast<uint32_t>(plan.unit), share = static_cast<uint32_t>(plan.share);
  uint32_t g = gcd(unit, share);
  // A reduced share of 1 (each result sample one source sample) is kept at
  // 2 with every weight doubled, so that no weight reaches 2^16 / 255.
  uint32_t scale = 1;
  if (share / g == 1) scale = 2;
  t->unit = unit / g * scale;
  t->share = share / g * scale;
  for (int32_t j = 0; j < m; ++j) {
    const int64_t start = int64_t{j} * share, end = start + share;
    const int64_t f = start / unit, l = (end - 1) / unit;
    t->first[j] = static_cast<int32_t>(f);
    t->last[j] = static_cast<int32_t>(l);
    if (f == l) {
      t->wf[j] = t->share;
      t->wl[j] = 0;
    } else {
      t->wf[j] = static_cast<uint32_t>(((f + 1) * unit - start) / g) * scale;
      t->wl[j] = static_cast<uint32_t>((end - l * unit) / g) * scale;
    }
  }

  // The exact division for every sum, at most 255 × share.
  const uint64_t limit = uint64_t{255} * t->share + 1;
  t->divide = ops::ExactDivider(t->share, limit);
  t->narrow = false;
  if (t->share <= 128) {
    uint32_t s = 16;
    while ((uint64_t{1} << s) < limit * t->share) ++s;
    const uint64_t mult = ((uint64_t{1} << s) + t->share - 1) / t->share;
    if (mult <= 0xFFFF) {
      t->narrow = true;
      t->mult16 = static_cast<uint16_t>(mult);
      t->shift16 = static_cast<int32_t>(s - 16);
    }
  }
  for (int32_t j = 0; j < m; ++j) {
    // Only narrow tables use the lane weights, and theirs fit 16 bits.
    const uint16_t f = static_cast<uint16_t>(t->narrow ? t->wf[j] : 0);
    const uint16_t l = static_cast<uint16_t>(t->narrow ? t->wl[j] : 0);
    uint16_t *lf = t->lanesF + 4 * static_cast<size_t>(j), *ll = t->lanesL + 4 * static_cast<size_t>(j);
    lf[0] = lf[1] = lf[2] = f;
    ll[0] = ll[1] = ll[2] = l;
    lf[3] = ll[3] = 0;
    uint16_t *taps = t->taps + 8 * static_cast<size_t>(j);
    for (int c = 0; c < 4; ++c) {
      taps[c] = lf[c];
      taps[4 + c] = ll[c];
    }
    uint8_t *bytes = t->byteTaps + 8 * static_cast<size_t>(j);
    for (int c = 0; c < 4; ++c) {
      bytes[2 * c] = static_cast<uint8_t>(lf[c] < 128 ? lf[c] : 0);
      bytes[2 * c + 1] = static_cast<uint8_t>(ll[c] < 128 ? ll[c] : 0);
    }
  }
  t->byteWeights = t->narrow;
  for (int32_t j = 0; j < m && t->byteWeights; ++j) t->byteWeights = t->wf[j] < 128 && t->wl[j] < 128;
  t->halves = t->n == 2 * m;
  t->twoTaps = true;
  t->tapsEnd = m;
  for (int32_t j = m - 1; j >= 0 && t->first[j] + 1 >= t->n; --j) t->tapsEnd = j;
  for (int32_t j = 0; j < m; ++j) {
    if (t->last[j] - t->first[j] > 1) t->twoTaps = false;
  }
}

namespace {

// --- plain C++: every plan, and the tails of the SIMD kernels ---

void acrossScalar(const uint8_t *source, const AxisTable &t, Colour keep, Colour *out) {
  for (int32_t j = 0; j < t.m; ++j) {
    const int32_t f = t.first[j], l = t.last[j];
    const Colour cf = load32(source + 4 * static_cast<intptr_t>(f));
    const Colour cl = load32(source + 4 * static_cast<intptr_t>(l));
    uint32_t sums[3];
    for (int c = 0; c < 3; ++c) {
      sums[c] = t.wf[j] * ((cf >> (8 * c)) & 0xFF) + t.wl[j] * ((cl >> (8 * c)) & 0xFF);
    }
    if (l - f >= 2) {
      uint32_t mid[3] = {0, 0, 0};
      for (int32_t i = f + 1; i < l; ++i) {
        const Colour c = load32(source + 4 * static_cast<intptr_t>(i));
        mid[0] += c & 0xFF;
        mid[1] += (c >> 8) & 0xFF;
        mid[2] += (c >> 16) & 0xFF;
      }
      for (int c = 0; c < 3; ++c) sums[c] += t.unit * mid[c];
    }
    out[j] = ((t.divide(sums[2]) << 16) | (t.divide(sums[1]) << 8) | t.divide(sums[0])) & keep;
  }
}

void downBytesScalar(const uint8_t *a, const uint8_t *b, const uint32_t *middle, uint32_t wa, uint32_t wb,
                     const AxisTable &t, int32_t bytes, uint8_t *out) {
  for (int32_t k = 0; k < bytes; ++k) {
    uint32_t s = wa * a[k] + wb * b[k];
    if (middle != nullptr) s += t.unit * middle[k];
    out[k] = static_cast<uint8_t>(t.divide(s));
  }
}

void downScalar(const Colour *a, const Colour *b, const uint32_t *middle, uint32_t wa, uint32_t wb,
                const AxisTable &t, int32_t m, uint8_t *out) {
  downBytesScalar(reinterpret_cast<const uint8_t *>(a), reinterpret_cast<const uint8_t *>(b), middle, wa, wb, t,
                  4 * m, out);
}

void accumulateScalar(uint32_t *sums, const Colour *row, int32_t m) {
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(row);
  for (int32_t k = 0; k < 4 * m; ++k) sums[k] += bytes[k];
}

// --- SSE2, for narrow plans: 16-bit lanes, 4 per pixel ---

// Pixel p of a stored 32-bit row as four 16-bit lanes in the low half.
inline __m128i pixelLanes(const uint8_t *source, int32_t p) {
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(load32(source + 4 * static_cast<intptr_t>(p)))),
                           _mm_setzero_si128());
}

// The lanes of the pixels strictly between f and l, summed.
inline __m128i middleLanes(const uint8_t *source, int32_t f, int32_t l) {
  __m128i sum = _mm_setzero_si128();
  for (int32_t i = f + 1; i < l; ++i) sum = _mm_add_epi16(sum, pixelLanes(source, i));
  return sum;
}

// floor((a + b) / 2) in every byte: the rounded-up mean less the bit that
// the rounding added.
inline __m128i halfSumBytes(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// A row halved (n = 2m): result j is floor((p[2j] + p[2j+1]) / 2) per
// channel, which is what the reduced plan (weights 1 and 1, share 2) gives.
void halveSse2(const uint8_t *source, const AxisTable &t, Colour keep, Colour *out) {
  const __m128i keepBytes = _mm_set1_epi32(static_cast<int>(keep));
  int32_t j = 0;
  for (; j + 4 <= t.m; j += 4) {
    const __m128 v0 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 8 * j)));
    const __m128 v1 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 8 * j + 16)));
    const __m128i even = _mm_castps_si128(_mm_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j), _mm_and_si128(halfSumBytes(even, odd), keepBytes));
  }
  for (; j < t.m; ++j) {
    const Colour a = load32(source + 8 * j), b = load32(source + 8 * j + 4);
    out[j] = (((a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu)) & keep);
  }
}

// Pixels p and p + 1 of a stored 32-bit row as eight 16-bit lanes.
inline __m128i pixelPairLanes(const uint8_t *source, int32_t p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(source + 4 * static_cast<intptr_t>(p))),
                           _mm_setzero_si128());
}

void acrossSse2(const uint8_t *source, const AxisTable &t, Colour keep, Colour *out) {
  if (!t.narrow) return acrossScalar(source, t, keep, out);
  if (t.halves) return halveSse2(source, t, keep, out);
  const __m128i mult = _mm_set1_epi16(static_cast<short>(t.mult16));
  const __m128i shift = _mm_cvtsi32_si128(t.shift16);
  const __m128i keepLanes = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(keep)), _mm_setzero_si128());
  int32_t j = 0;
  if (t.twoTaps) {
    // Each sample from one load of its first pixel and the next, the
    // next weighing 0 when the sample lies inside its first pixel.
    const __m128i *taps = reinterpret_cast<const __m128i *>(t.taps);
    for (; j + 2 <= t.tapsEnd; j += 2) {
      const __m128i a = _mm_mullo_epi16(pixelPairLanes(source, t.first[j]), _mm_loadu_si128(taps + j));
      const __m128i b = _mm_mullo_epi16(pixelPairLanes(source, t.first[j + 1]), _mm_loadu_si128(taps + j + 1));
      const __m128i s = _mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
      const __m128i q = _mm_and_si128(_mm_srl_epi16(_mm_mulhi_epu16(s, mult), shift), keepLanes);
      _mm_storel_epi64(reinterpret_cast<__m128i *>(out + j), _mm_packus_epi16(q, q));
    }
  }
  const __m128i unit = _mm_set_epi16(0, static_cast<short>(t.unit), static_cast<short>(t.unit),
                                     static_cast<short>(t.unit), 0, static_cast<short>(t.unit),
                                     static_cast<short>(t.unit), static_cast<short>(t.unit));
  for (; j + 2 <= t.m; j += 2) {
    const int32_t f0 = t.first[j], f1 = t.first[j + 1], l0 = t.last[j], l1 = t.last[j + 1];
    const __m128i pf = _mm_unpacklo_epi64(pixelLanes(source, f0), pixelLanes(source, f1));
    const __m128i pl = _mm_unpacklo_epi64(pixelLanes(source, l0), pixelLanes(source, l1));
    const __m128i wf = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t.lanesF + 4 * static_cast<size_t>(j)));
    const __m128i wl = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t.lanesL + 4 * static_cast<size_t>(j)));
    __m128i s = _mm_add_epi16(_mm_mullo_epi16(pf, wf), _mm_mullo_epi16(pl, wl));
    if (l0 - f0 >= 2 || l1 - f1 >= 2) {
      const __m128i mid = _mm_unpacklo_epi64(middleLanes(source, f0, l0), middleLanes(source, f1, l1));
      s = _mm_add_epi16(s, _mm_mullo_epi16(mid, unit));
    }
    const __m128i q = _mm_and_si128(_mm_srl_epi16(_mm_mulhi_epu16(s, mult), shift), keepLanes);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + j), _mm_packus_epi16(q, q));
  }
  if (j < t.m) {
    const int32_t f = t.first[j], l = t.last[j];
    const __m128i wf = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(t.lanesF + 4 * static_cast<size_t>(j)));
    const __m128i wl = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(t.lanesL + 4 * static_cast<size_t>(j)));
    __m128i s = _mm_add_epi16(_mm_mullo_epi16(pixelLanes(source, f), wf), _mm_mullo_epi16(pixelLanes(source, l), wl));
    if (l - f >= 2) s = _mm_add_epi16(s, _mm_mullo_epi16(middleLanes(source, f, l), unit));
    const __m128i q = _mm_and_si128(_mm_srl_epi16(_mm_mulhi_epu16(s, mult), shift), keepLanes);
    out[j] = static_cast<Colour>(_mm_cvtsi128_si32(_mm_packus_epi16(q, q)));
  }
}

void downSse2(const Colour *a, const Colour *b, const uint32_t *middle, uint32_t wa, uint32_t wb,
              const AxisTable &t, int32_t m, uint8_t *out) {
  if (!t.narrow) return downScalar(a, b, middle, wa, wb, t, m, out);
  const uint8_t *pa = reinterpret_cast<const uint8_t *>(a), *pb = reinterpret_cast<const uint8_t *>(b);
  const int32_t bytes = 4 * m;
  int32_t k = 0;
  if (middle == nullptr && t.share == 2 * wa && wa == wb) {
    // Two rows of equal weight (halving): floor((a + b) / 2) per byte.
    for (; k + 16 <= bytes; k += 16) {
      const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pa + k));
      const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pb + k));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), halfSumBytes(va, vb));
    }
    return downBytesScalar(pa + k, pb + k, nullptr, wa, wb, t, bytes - k, out + k);
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i weightA = _mm_set1_epi16(static_cast<short>(wa)), weightB = _mm_set1_epi16(static_cast<short>(wb));
  const __m128i unit = _mm_set1_epi16(static_cast<short>(t.unit));
  const __m128i mult = _mm_set1_epi16(static_cast<short>(t.mult16));
  const __m128i shift = _mm_cvtsi32_si128(t.shift16);
  for (; k + 16 <= bytes; k += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pa + k));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pb + k));
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), weightA),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), weightB));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), weightA),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), weightB));
    if (middle != nullptr) {
      // Narrow middle sums stay below 2^15, so the signed packing keeps them.
      const __m128i *mid = reinterpret_cast<const __m128i *>(middle + k);
      const __m128i mlo = _mm_packs_epi32(_mm_loadu_si128(mid), _mm_loadu_si128(mid + 1));
      const __m128i mhi = _mm_packs_epi32(_mm_loadu_si128(mid + 2), _mm_loadu_si128(mid + 3));
      lo = _mm_add_epi16(lo, _mm_mullo_epi16(mlo, unit));
      hi = _mm_add_epi16(hi, _mm_mullo_epi16(mhi, unit));
    }
    lo = _mm_srl_epi16(_mm_mulhi_epu16(lo, mult), shift);
    hi = _mm_srl_epi16(_mm_mulhi_epu16(hi, mult), shift);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), _mm_packus_epi16(lo, hi));
  }
  downBytesScalar(pa + k, pb + k, middle != nullptr ? middle + k : nullptr, wa, wb, t, bytes - k, out + k);
}

void accumulateSse2(uint32_t *sums, const Colour *row, int32_t m) {
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(row);
  const __m128i zero = _mm_setzero_si128();
  const int32_t n = 4 * m;
  int32_t k = 0;
  for (; k + 16 <= n; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + k));
    const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
    __m128i *s = reinterpret_cast<__m128i *>(sums + k);
    _mm_storeu_si128(s, _mm_add_epi32(_mm_loadu_si128(s), _mm_unpacklo_epi16(lo, zero)));
    _mm_storeu_si128(s + 1, _mm_add_epi32(_mm_loadu_si128(s + 1), _mm_unpackhi_epi16(lo, zero)));
    _mm_storeu_si128(s + 2, _mm_add_epi32(_mm_loadu_si128(s + 2), _mm_unpacklo_epi16(hi, zero)));
    _mm_storeu_si128(s + 3, _mm_add_epi32(_mm_loadu_si128(s + 3), _mm_unpackhi_epi16(hi, zero)));
  }
  for (; k < n; ++k) sums[k] += bytes[k];
}

}  // namespace

// --- rows of 24 and 16-bit pixels as colours and back ---

namespace {

void readRow24(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, Colour *out) {
  const uint8_t *p = b.at(x, y);
  int32_t i = 0;
  // Four pixels from the first 12 of 16 loaded bytes, while all 16 lie
  // inside the row.
  const __m128i mask = _mm_set1_epi32(0xFFFFFF);
  for (; 3 * i + 16 <= 3 * n; i += 4, p += 12) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i first = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
    const __m128i second = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_and_si128(_mm_unpacklo_epi64(first, second), mask));
  }
  // Four bytes at a time with the next pixel's blue masked off; the last
  // pixel is read by its three bytes, so nothing past the row is touched.
  for (; i + 1 < n; ++i, p += 3) out[i] = load32(p) & 0xFFFFFFu;
  for (; i < n; ++i, p += 3) out[i] = Px24::read(p);
}

void writeRow24(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, const Colour *in) {
  uint8_t *p = b.at(x, y);
  int32_t i = 0;
  // Each four-byte store's top byte is overwritten by the next pixel.
  for (; i + 1 < n; ++i, p += 3) std::memcpy(p, &in[i], 4);
  for (; i < n; ++i, p += 3) Px24::write(p, in[i]);
}

void readRow16(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, Colour *out) {
  const uint8_t *p = b.at(x, y);
  const __m128i zero = _mm_setzero_si128();
  const __m128i red = _mm_set1_epi32(0x7C00), green = _mm_set1_epi32(0x03E0), blue = _mm_set1_epi32(0x001F);
  auto decode = [&](__m128i v) {
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(v, red), 9), _mm_slli_epi32(_mm_and_si128(v, green), 6)),
                        _mm_slli_epi32(_mm_and_si128(v, blue), 3));
  };
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 2 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), decode(_mm_unpacklo_epi16(v, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 4), decode(_mm_unpackhi_epi16(v, zero)));
  }
  for (; i < n; ++i) out[i] = Px16::read(p + 2 * i);
}

void writeRow16(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, const Colour *in) {
  uint8_t *p = b.at(x, y);
  const __m128i red = _mm_set1_epi32(0x7C00), green = _mm_set1_epi32(0x03E0), blue = _mm_set1_epi32(0x001F);
  auto encode = [&](__m128i c) {
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(c, 9), red), _mm_and_si128(_mm_srli_epi32(c, 6), green)),
                        _mm_and_si128(_mm_srli_epi32(c, 3), blue));
  };
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i lo = encode(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i)));
    const __m128i hi = encode(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + 4)));
    // Every encoded value is below 2^15, so the signed packing keeps it.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 2 * i), _mm_packs_epi32(lo, hi));
  }
  for (; i < n; ++i) Px16::write(p + 2 * i, in[i]);
}

// --- halving both ways in the stored form ---

// floor((u + v) / 2) in each 5-bit field of 5-5-5 words whose bit 15 is 0.
inline uint32_t halfSumFields(uint32_t u, uint32_t v) { return (u & v) + (((u ^ v) >> 1) & 0x3DEFu); }

inline __m128i halfSumFields32(__m128i u, __m128i v) {
  return _mm_add_epi32(_mm_and_si128(u, v), _mm_and_si128(_mm_srli_epi32(_mm_xor_si128(u, v), 1), _mm_set1_epi32(0x3DEF)));
}
inline __m128i halfSumFields16(__m128i u, __m128i v) {
  return _mm_add_epi16(_mm_and_si128(u, v), _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(u, v), 1), _mm_set1_epi16(0x3DEF)));
}

// Words 2i and 2i + 1 of 16 words at p (bit 15 dropped), field-halved:
// eight words.
inline __m128i halveWords(const uint8_t *p) {
  const __m128i low = _mm_set1_epi32(0x7FFF);
  const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
  const __m128i h0 = halfSumFields32(_mm_and_si128(x0, low), _mm_and_si128(_mm_srli_epi32(x0, 16), low));
  const __m128i h1 = halfSumFields32(_mm_and_si128(x1, low), _mm_and_si128(_mm_srli_epi32(x1, 16), low));
  return _mm_packs_epi32(h0, h1);  // every field sum is below 2^15
}

inline uint32_t word(const uint8_t *p) { return Px16::load(p) & 0x7FFFu; }

// A 16-bit source, intermediate and result: each channel is its 5 bits
// times 8, so halving across gives 4 × (a + b), which the intermediate
// cuts to 8 × floor((a + b) / 2); the same again down the columns. In the
// 5-bit fields: floor of the half sum, twice.
void halveBoth16(const uint8_t *rowA, const uint8_t *rowB, int32_t m, uint8_t *out) {
  int32_t j = 0;
  for (; j + 8 <= m; j += 8) {
    const __m128i v = halfSumFields16(halveWords(rowA + 4 * j), halveWords(rowB + 4 * j));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * j), v);
  }
  for (; j < m; ++j) {
    const uint32_t a = halfSumFields(word(rowA + 4 * j), word(rowA + 4 * j + 2));
    const uint32_t b = halfSumFields(word(rowB + 4 * j), word(rowB + 4 * j + 2));
    Px16::store(out + 2 * j, static_cast<uint16_t>(halfSumFields(a, b)));
  }
}

// A 24-bit source, intermediate and result: floor of the half sum of two
// neighbouring pixels' bytes in each row, then of the two rows'. The
// results of pixels 2j, 2j + 2, 2j + 4 land at bytes 0, 6 and 12 of a
// vector and are moved together.
void halveBoth24(const uint8_t *rowA, const uint8_t *rowB, int32_t m, uint8_t *out) {
  const __m128i first = _mm_setr_epi8(-1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i second = _mm_slli_si128(first, 6), third = _mm_slli_si128(first, 12);
  int32_t j = 0;
  // Loads reach 19 bytes past 6j in the source rows, the store 16 past 3j.
  // floor((x + y) / 2) is the complement of the rounded-up mean of the
  // complements, so both halvings are two rounded-up means of complements
  // and one complement at the end (taken by the masking).
  const __m128i ones = _mm_set1_epi8(-1);
  auto complement = [&](const uint8_t *p) {
    return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), ones);
  };
  for (; 6 * j + 19 <= 6 * m && 3 * j + 16 <= 3 * m; j += 3) {
    const uint8_t *a = rowA + 6 * j, *b = rowB + 6 * j;
    const __m128i w = _mm_avg_epu8(_mm_avg_epu8(complement(a), complement(a + 3)),
                                   _mm_avg_epu8(complement(b), complement(b + 3)));
    const __m128i packed =
        _mm_or_si128(_mm_or_si128(_mm_andnot_si128(w, first), _mm_srli_si128(_mm_andnot_si128(w, second), 3)),
                     _mm_srli_si128(_mm_andnot_si128(w, third), 6));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * j), packed);
  }
  for (; j < m; ++j) {
    for (int c = 0; c < 3; ++c) {
      const uint32_t a = (rowA[6 * j + c] + rowA[6 * j + 3 + c]) >> 1;
      const uint32_t b = (rowB[6 * j + c] + rowB[6 * j + 3 + c]) >> 1;
      out[3 * j + c] = static_cast<uint8_t>((a + b) >> 1);
    }
  }
}

}  // namespace

const StretchKernels kScalarStretchKernels = {
    acrossScalar,          downScalar,          accumulateScalar, StoredRun<Px24>::read, StoredRun<Px24>::write,
    StoredRun<Px16>::read, StoredRun<Px16>::write, nullptr,        nullptr};
const StretchKernels kSse2StretchKernels = {acrossSse2, downSse2,   accumulateSse2, readRow24,  writeRow24,
                                            readRow16,  writeRow16, halveBoth16,    halveBoth24};

}  // namespace kvt::geometry
