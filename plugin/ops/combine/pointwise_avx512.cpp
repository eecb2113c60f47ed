// The AVX-512 colour composite of 16-bit pixels, 64 bytes (32 pixels) a
// block, two blocks a turn. It has 32 answers per channel, one per field
// value, made once a call (TintWeights::answerFields): each channel's
// answers, already shifted to their field's place, fill a register of 32
// words, and a word permute looks every pixel's field up in it (the
// permute reads only an index's low five bits, so a field needs no mask).
// A row's head, up to the result's 64-byte alignment (so that no store of
// a block straddles two cache lines), and its tail go to the AVX2 kernel,
// which takes any length (its streamed form for a streamed row).
#include <immintrin.h>

#include <cstdint>

#include "ops/combine/kernels_avx2.h"
#include "ops/combine/kernels_avx512.h"
#include "ops/combine/kernels_sse2.h"
#include "pixels/simd/stores.h"

#include "pixels/avx512_region_begin.h"

namespace kvt::combine::avx512 {
namespace {

inline __m512i load(const uint8_t *p) { return _mm512_loadu_si512(p); }

template <bool kStream>
inline void put(uint8_t *p, __m512i v) {
  if (kStream) {
    _mm512_stream_si512(reinterpret_cast<__m512i *>(p), v);
  } else {
    _mm512_storeu_si512(p, v);
  }
}

// Three-input logic: a | b | c.
constexpr int kOr3 = 0xFE;

// --- the colour composite ((f << 3) × g + fc) >> 11 per field f ---

struct TintFields16 {
  __m512i red, green, blue;
  explicit TintFields16(const sse2::TintWeights &t)
      : red(_mm512_loadu_si512(t.fieldAnswers[0])),
        green(_mm512_loadu_si512(t.fieldAnswers[1])),
        blue(_mm512_loadu_si512(t.fieldAnswers[2])) {}
  __m512i operator()(__m512i v) const {
    const __m512i r = _mm512_permutexvar_epi16(_mm512_srli_epi16(v, 10), red);
    const __m512i g = _mm512_permutexvar_epi16(_mm512_srli_epi16(v, 5), green);
    return _mm512_ternarylogic_epi32(r, g, _mm512_permutexvar_epi16(v, blue), kOr3);
  }
};

template <bool kStream>
void tintFields16Row(const uint8_t *s, uint8_t *d, int32_t n, const sse2::TintWeights &t) {
  const TintFields16 tint(t);
  // The head and tail of a streamed row streamed too where they can be
  // (see pointwise_avx2.cpp): a store through the cache in a streamed row
  // is waited for at the fence that ends it.
  const auto rest = kStream ? avx2::tintFields16Streamed : avx2::tintFields16;
  int32_t i = simd::headUnits(d, 2, n, 64);
  rest(s, d, i, t);
  for (; i + 64 <= n; i += 64) {
    const int32_t k = 2 * i;
    const __m512i x = tint(load(s + k)), y = tint(load(s + k + 64));
    put<kStream>(d + k, x);
    put<kStream>(d + k + 64, y);
  }
  for (; i + 32 <= n; i += 32) put<kStream>(d + 2 * i, tint(load(s + 2 * i)));
  rest(s + 2 * i, d + 2 * i, n - i, t);
  simd::endStreamed<kStream>();
}

}  // namespace

void tintFields16(const uint8_t *s, uint8_t *d, int32_t n, const sse2::TintWeights &t) { tintFields16Row<false>(s, d, n, t); }
void tintFields16Streamed(const uint8_t *s, uint8_t *d, int32_t n, const sse2::TintWeights &t) {
  tintFields16Row<true>(s, d, n, t);
}

}  // namespace kvt::combine::avx512

#include "pixels/avx512_region_end.h"
