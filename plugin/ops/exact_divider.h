// Division by a number fixed for a whole call, done in the pixel loops by
// one multiplication and a shift instead of a hardware division.
//
// For a divisor d and a bound L on the dividends, let s be the least shift
// with 2^s >= L × d and m = ceil(2^s / d). Then m × d = 2^s + e with
// 0 <= e < d, and for 0 <= n < L
//   n × m / 2^s = n / d + n × e / (d × 2^s),
// where the second term is below 1 / d because n × e < L × d <= 2^s. Adding
// less than 1 / d to n / d never reaches the next integer, so
// floor(n × m / 2^s) = floor(n / d) exactly. m is below 2 × L + 1, so for
// bounds up to 2^31 the multiplier fits 32 bits and n × m fits 64.
#pragma once

#include <cstdint>

namespace kvt::ops {

class ExactDivider {
 public:
  // d >= 1, 1 <= limit <= 2^31; usable() tells whether the bound was met.
  ExactDivider(uint32_t d, uint64_t limit) {
    if (d == 0 || limit == 0 || limit > (uint64_t{1} << 31)) return;
    const uint64_t product = limit * d;  // below 2^63
    uint32_t s = 0;
    while ((uint64_t{1} << s) < product) ++s;
    const uint64_t m = ((uint64_t{1} << s) + d - 1) / d;
    if (m > UINT32_MAX) return;
    multiplier_ = static_cast<uint32_t>(m);
    shift_ = s;
    usable_ = true;
  }

  bool usable() const { return usable_; }
  // The multiplier and shift, for vector code that divides many at once.
  uint32_t multiplier() const { return multiplier_; }
  uint32_t shift() const { return shift_; }
  // floor(n / d) for 0 <= n < limit.
  uint32_t operator()(uint32_t n) const {
    return static_cast<uint32_t>((uint64_t{n} * multiplier_) >> shift_);
  }

 private:
  uint32_t multiplier_ = 0;
  uint32_t shift_ = 0;
  bool usable_ = false;
};

}  // namespace kvt::ops
