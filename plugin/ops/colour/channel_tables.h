// What the contrast and gamma members share: their factor check and the
// three 256-entry tables, one per channel, that each call fills with its
// exact formula so that the pixel loops only look values up.
#pragma once

#include <cstdint>

#include "pixels/codec.h"
#include "shell/errors.h"

namespace kvt::colour {

// 0 ≤ factor ≤ 255; written so that NaN is refused too.
inline bool factorInRange(double f) { return f >= 0.0 && f <= 255.0; }

// The first factor out of range, red first.
inline int32_t checkFactors(double red, double green, double blue) {
  if (!factorInRange(red)) return kRedRange;
  if (!factorInRange(green)) return kGreenRange;
  if (!factorInRange(blue)) return kBlueRange;
  return kNoError;
}

// Table::fill(centre channel, factor × 256) fills one channel's table;
// table[c] is the channel's result for value c.
template <class Table>
struct ChannelTables {
  Table red, green, blue;
  ChannelTables(uint32_t center, double redFactor, double greenFactor, double blueFactor) {
    // Truncation toward zero; the factors are known to be in range here.
    red.fill(redOf(center), static_cast<int32_t>(redFactor * 256.0));
    green.fill(greenOf(center), static_cast<int32_t>(greenFactor * 256.0));
    blue.fill(blueOf(center), static_cast<int32_t>(blueFactor * 256.0));
  }
  // A selected pixel: its three channels looked up; the top byte is 0.
  Colour operator()(Colour c) const { return rgb(red[redOf(c)], green[greenOf(c)], blue[blueOf(c)]); }
};

}  // namespace kvt::colour
