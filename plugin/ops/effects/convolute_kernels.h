// What the convolution's passes share between the pass in convolute.cpp and
// its vector kernels: the kernel as a pass reads it once per call, the pass
// signature the dispatcher picks by, and the kernel tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "classes/convolution.h"
#include "ops/exact_divider.h"
#include "pixels/dispatch.h"
#include "pixels/pixel_buffer.h"
#include "pixels/selection.h"

namespace kvt::effects::convolution {

constexpr int32_t kMaxHalf = (kMaxKernelWidth - 1) / 2;

// A kernel as a pass uses it, read once per call.
struct Kernel {
  bool filters = false;  // false: the pass copies every pixel
  int32_t n = 0;
  int32_t half = 0;
  int64_t coefficients[kMaxKernelWidth] = {};
  int64_t divisor = 1;  // the sum of the coefficients, or 1 where it is 0

  // The fast paths' form: signs turned so that the divisor is positive
  // (a / b = (-a) / (-b) toward zero), sums and coefficients in 32 bits.
  bool fitsInt32 = false;  // and the exact divider serves the divisor
  int32_t coefficients32[kMaxKernelWidth] = {};
  // The same in 16 bits, when every coefficient fits: 16-bit products are
  // what vector units multiply fastest.
  bool fitsInt16 = false;
  int16_t coefficients16[kMaxKernelWidth] = {};
  uint32_t largestSum = 0;  // the largest sum worth dividing: 256 × divisor − 1
  ops::ExactDivider divide{1, 1};

  // Sums that fit 16 bits (255 times the coefficients' magnitudes at most
  // 32767): vector kernels then add 16-bit products and divide a sum s,
  // clamped to 0..largestSum, as
  // ((s << preShift) × multiplier16 / 2^16) >> postShift,
  // which is the exact divider's (s × m) >> shift split around a 16-bit high
  // multiply.
  bool sums16 = false;
  // Coefficient k equals coefficient n − 1 − k: vector kernels add the two
  // neighbours first and multiply once.
  bool symmetric = false;
  // No coefficient below 0 (signs turned): every sum lies in 0..255 × divisor,
  // inside 0..largestSum, and needs no clamp before its division.
  bool nonNegative = false;
  // 16-bit sums and every coefficient within −128..127: AVX2 multiplies the
  // stored bytes of two rows by two coefficients at once (maddubs), and no
  // pair of products can leave −32768..32767.
  bool fitsInt8 = false;
  uint16_t multiplier16 = 0;
  int32_t preShift = 0;
  int32_t postShift = 0;
};

// One pass from `in` to `out`: along the rows, or down the columns.
using PassFn = void (*)(const PixelBuffer &in, const PixelBuffer &out, const Selection &sel, const Kernel &k,
                        bool alongRows);

// The pass on stored pixels in scalar code; vector kernels fall back to it
// when they cannot get their working memory.
void passStoredScalar(const PixelBuffer &in, const PixelBuffer &out, const Selection &sel, const Kernel &k,
                      bool alongRows);

// The vector steps one instruction set offers; the passes in
// convolute_sse2.cpp are built on them.
struct LaneSteps {
  // out[i] for i < count: the clamped quotient of the sum over taps j of
  // coefficient j times rows[j][i]; every row readable 2 blocks past count.
  // With stream the stores bypass the caches (the caller fences at the end).
  // step, where not 0, says rows[j] is rows[0] + j × step lanes for every j.
  void (*filter)(const uint16_t *const *rows, int32_t count, const Kernel &k, int32_t step, bool stream,
                 uint8_t *out);
  // bytes stored bytes to 16-bit lanes; with clearTop every fourth (the top
  // byte of a 32-bit pixel) becomes 0.
  void (*decodeBytes)(const uint8_t *from, int32_t bytes, bool clearTop, uint16_t *to);
  // 16-bit pixels to three planes of channels as the codec reads them.
  void (*decode555)(const uint8_t *from, int32_t pixels, uint16_t *blue, uint16_t *green, uint16_t *red);
  // The same sums over three planes of channels (blue, green, red, stride
  // lanes apart), encoded to `count` 16-bit pixels; step as for filter.
  void (*filter555)(const uint16_t *const *rows, size_t stride, int32_t count, const Kernel &k, int32_t step,
                    bool stream, uint8_t *out);
  // The same as filter for a kernel that fits 8 bits, straight from stored
  // 32 or 24-bit bytes (lanesPerPixel 4 or 3; the top byte of a 32-bit pixel
  // weighs nothing, so its result is 0). Rows are read within count bytes
  // only. Null where the instruction set has no such step.
  void (*filterBytes)(const uint8_t *const *rows, int32_t count, const Kernel &k, int32_t lanesPerPixel, bool stream,
                      uint8_t *out);
  // Whether filterBytes serves the horizontal pass too, not the vertical
  // one alone (where it measured faster than the lane filter there).
  bool bytesAlongRows;
};
extern const LaneSteps kSse2Steps;

extern const LaneSteps kAvx2Steps;

// The same steps in AVX-512 (convolute_avx512.cpp), for the passes'
// AVX-512 rows.
extern const LaneSteps kAvx512Steps;

// Vector kernels for kernels whose coefficients fit 16 bits, both buffers of
// one stored format.
using PassTable = FastPathTable<PassFn, 2, 3>;
using VectorPassTable = FastPathTable<PassFn, 2, 9>;
extern const VectorPassTable kVectorPasses;  // AVX-512 rows first, then AVX2, then SSE2

}  // namespace kvt::effects::convolution
