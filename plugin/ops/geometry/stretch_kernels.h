// The stretch's fast engine: both passes of a picture done row by row, with
// the cursor of each line length planned once into a table.
//
// Every result sample j of a line collects the units [j × share,
// (j + 1) × share) of the source units, sample i carrying [i × unit,
// (i + 1) × unit). So j reads the source samples first..last: the first
// with weight wf, the last with weight wl, every one between with weight
// unit (first = last takes share), and is floor(sum / share) per channel.
// That is exactly what the cursor hands out, planned once per line length
// instead of walked per line.
//
// All those weights are multiples of g = gcd(unit, share), and so is every
// sum; dividing weights and share by g keeps every quotient. For the usual
// ratios (½, ¾, 5/4, any integer ratio) the reduced share is small (2 or
// 4), every sum of a sample fits 16 bits, and the SIMD kernels work in
// 16-bit lanes with an exact multiply-high division. Other ratios (wide
// plans) are summed in 32 bits.
#pragma once

#include <cstdint>

#include "ops/exact_divider.h"
#include "ops/geometry/resampler.h"
#include "pixels/codec.h"
#include "pixels/pixel_buffer.h"

namespace kvt::geometry {

// A line plan as a table: per result sample its source span and weights,
// sized by the result's length. The arrays live in the call's workspace.
struct AxisTable {
  int32_t n = 0, m = 0;
  uint32_t unit = 0;   // reduced middle weight
  uint32_t share = 0;  // reduced share, at least 2
  // Narrow: every sum fits 16 bits (share <= 128), and floor(s / share) is
  // (s × mult16) >> 16 >> shift16 for every sum s.
  bool narrow = false;
  uint16_t mult16 = 0;
  int32_t shift16 = 0;
  ops::ExactDivider divide{0, 0};  // floor(s / share) for every sum s
  int32_t *first = nullptr, *last = nullptr;
  uint32_t *wf = nullptr, *wl = nullptr;  // reduced weights of first and last
  // Narrow tables along rows also keep each sample's weights spread over the
  // blue, green and red lanes of a pixel (the fourth lane 0): 4 per sample.
  uint16_t *lanesF = nullptr, *lanesL = nullptr;
  // And both weights of a sample side by side (8 per sample), for the
  // kernels that read a sample's first and first + 1 pixels with one load.
  uint16_t *taps = nullptr;
  // And as bytes, first and next weight side by side in each channel (8 per
  // sample, the fourth channel's 0), for kernels that multiply the bytes of
  // both pixels at once (maddubs); made when every weight is below 128.
  uint8_t *byteTaps = nullptr;
  bool byteWeights = false;
  // No sample reads more than two source pixels; the samples from
  // tapsEnd on have no pixel first + 1 inside the line.
  bool twoTaps = false;
  // n = 2m: every sample the floor of the half sum of two pixels.
  bool halves = false;
  int32_t tapsEnd = 0;
};

// Bytes an AxisTable for m result samples needs (with the lane weights).
inline size_t axisTableBytes(int32_t m) { return static_cast<size_t>(m) * (4 * 4 + 2 * 8 + 16 + 8); }

// Fills t from plan into memory of axisTableBytes(plan.m) bytes, 16-aligned.
void buildAxisTable(const LinePlan &plan, uint8_t *memory, AxisTable *t);

// The row kernels of one instruction set. Colours are 0x00RRGGBB words
// (their top byte is 0); a source row for `across` is stored 32-bit pixels
// whose top byte the kernel ignores.
struct StretchKernels {
  // One row of t.n source pixels into t.m result colours, each masked by
  // keep (0xF8F8F8 when the intermediate is 16-bit, 0xFFFFFF otherwise).
  void (*across)(const uint8_t *source, const AxisTable &t, Colour keep, Colour *out);
  // m colours of result row j from rows a (weight wa) and b (weight wb) and,
  // when middle is not null, the per-byte sums of the rows between them
  // (weight t.unit); written as stored 32-bit pixels at out.
  void (*down)(const Colour *a, const Colour *b, const uint32_t *middle, uint32_t wa, uint32_t wb,
               const AxisTable &t, int32_t m, uint8_t *out);
  // sums[k] += byte k of row, for the 4 × m bytes of m colours.
  void (*accumulate)(uint32_t *sums, const Colour *row, int32_t m);
  // n pixels of row y from column x of a 24 or 16-bit buffer as colours and
  // back, exactly as the codec reads and writes them.
  void (*read24)(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, Colour *out);
  void (*write24)(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, const Colour *in);
  void (*read16)(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, Colour *out);
  void (*write16)(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, const Colour *in);
  // One result row of m pixels from source rows a and b of 2m pixels, when
  // source, intermediate and result share the stored 16 or 24-bit format
  // and both lines halve: what the two passes give, in that format
  // throughout. Null where the set has none.
  void (*halve16)(const uint8_t *rowA, const uint8_t *rowB, int32_t m, uint8_t *out);
  void (*halve24)(const uint8_t *rowA, const uint8_t *rowB, int32_t m, uint8_t *out);
};

extern const StretchKernels kScalarStretchKernels;
extern const StretchKernels kSse2StretchKernels;
// Compiled for AVX2; used only where the processor has it.
extern const StretchKernels kAvx2StretchKernels;

}  // namespace kvt::geometry
