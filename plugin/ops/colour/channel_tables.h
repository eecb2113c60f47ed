// What the contrast and gamma members share: their factor check, the three
// 256-entry tables, one per channel, that each call fills with its exact
// formula so that the pixel loops only look values up, and the steps of
// their selection and mask forms.
#pragma once

#include <cstdint>

#include "ops/colour/channel_map.h"
#include "ops/colour/weighted_lanes.h"
#include "ops/op_support.h"
#include "pixels/codec.h"
#include "pixels/loops.h"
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

// How the selection form writes the pixels outside the selection: copied as
// stored (a 16-bit pixel keeps bit 15) or through the codec (it loses bit 15).
enum class Unselected { kAsStored, kThroughCodec };

// The selection form of both members: the nil source, then the factors;
// the selected pixels go through the tables, the others as kUnselected says.
// extra are the member's own vector kernel tables, tried before the lookups.
template <class Tables, Unselected kUnselected, class... Extra>
HostObject adjustChannels(HostObject pic, HostObject rect, uint32_t center, double redFactor, double greenFactor,
                          double blueFactor, const Extra &...extra) {
  auto checks = [&] {
    if (pic == nullptr) return int32_t{kSourceNil};
    return checkFactors(redFactor, greenFactor, blueFactor);
  };
  return ops::adjustSelection(pic, rect, checks, ops::writableResultDepth,
                              [&](const PixelBuffer &source, const PixelBuffer &result, const Selection &sel) {
                                const Tables tables(center, redFactor, greenFactor, blueFactor);
                                if constexpr (kUnselected == Unselected::kAsStored) {
                                  mapChannelsAsStored(source, result, sel, tables, extra...);
                                } else {
                                  mapChannels(source, result, sel, tables, extra...);
                                }
                              });
}

// The mask form: the nil source, the nil mask, then the factors; every
// pixel becomes Weighted{tables}(colour, weight), which the stored kernels
// of kind kKind (masked_kernels.h) give too.
template <class Tables, class Weighted, masked::Kind kKind>
HostObject adjustChannelsWithMask(HostObject pic, HostObject mask, uint32_t center, double redFactor,
                                  double greenFactor, double blueFactor) {
  auto checks = [&] {
    if (pic == nullptr) return int32_t{kSourceNil};
    if (mask == nullptr) return int32_t{kMaskNil};
    return checkFactors(redFactor, greenFactor, blueFactor);
  };
  return ops::adjustMasked(pic, mask, checks, ops::writableResultDepth,
                           [&](const PixelBuffer &source, const PixelBuffer &maskBuffer, const PixelBuffer &result) {
                             Tables tables(center, redFactor, greenFactor, blueFactor);
                             masked::Blend b;
                             b.red = tables.red.v, b.green = tables.green.v, b.blue = tables.blue.v;
                             // Tables of looked-up targets also say how the
                             // kernels may compute them for this source.
                             if constexpr (kKind == masked::Kind::kBlend255) tables.describeTargets(source, b);
                             if constexpr (kKind == masked::Kind::kContrast) {
                               b.centre[0] = tables.red.centre, b.centre[1] = tables.green.centre;
                               b.centre[2] = tables.blue.centre;
                               b.factor[0] = tables.red.k, b.factor[1] = tables.green.k, b.factor[2] = tables.blue.k;
                             }
                             weighted::mapMasked(source, maskBuffer, result, kKind, b, Weighted{tables});
                           });
}

}  // namespace kvt::colour
