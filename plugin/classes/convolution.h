// KVT_Convolution: a one-dimensional integer kernel of odd length 1 to 21,
// centred on its middle coefficient, loaded from a host integer array.
#pragma once

#include <cstdint>

#include "classes/instance.h"
#include "shell/abi.h"

namespace kvt {

// The class as registered; defined with the registration tables.
extern ClassDefinition g_convolutionClass;

constexpr int32_t kMaxKernelWidth = 21;

struct ConvolutionRecord {
  int32_t coefficients[kMaxKernelWidth];  // positions from width on hold 0
  int32_t sum;                            // 0 after construction and after every load
  int32_t width;                          // 0 for a new kernel, else odd, 1 to 21
};

static_assert(sizeof(ConvolutionRecord) == 92, "a convolution kernel record is 92 bytes");

// The record of a KVT_Convolution instance, or null for nil.
ConvolutionRecord *convolutionData(HostObject kernel);

namespace convolution {
Lifetime construct, destruct;
IntegerGetter getSum, getWidth;
void SetCoefficients(HostObject self, HostObject coeffs);
void MessageBox(HostObject self);
}  // namespace convolution

}  // namespace kvt
