// One channel's 256 byte entries held in four AVX-512 vectors, looked up by
// two 128-entry permutes (vpermi2b, which read the low 7 bits of each index)
// and a select on the index's top bit: the channel tables' lookup and the
// mask forms' in-register targets share it. Include it inside an AVX-512
// region (pixels/avx512_region_begin.h).
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace kvt::colour {

struct Table256 {
  __m512i q0, q1, q2, q3;
  explicit Table256(const uint8_t *t)
      : q0(_mm512_loadu_si512(t)), q1(_mm512_loadu_si512(t + 64)), q2(_mm512_loadu_si512(t + 128)),
        q3(_mm512_loadu_si512(t + 192)) {}
  // The entries of the bytes of x where keep is set, 0 elsewhere; top holds
  // each byte's bit 7, which picks the upper 128 entries.
  __m512i look(__m512i x, __mmask64 top, __mmask64 keep) const {
    const __m512i lo = _mm512_maskz_permutex2var_epi8(keep, q0, x, q1);
    const __m512i hi = _mm512_maskz_permutex2var_epi8(keep, q2, x, q3);
    return _mm512_mask_blend_epi8(top, lo, hi);
  }
};

}  // namespace kvt::colour
