#include "classes/convolution.h"

#include <cstdio>

#include "classes/instance.h"
#include "shell/host_api.h"

namespace kvt {
namespace {

constexpr int32_t kSumParam = 2;
constexpr int32_t kWidthParam = 3;

void clear(ConvolutionRecord &k) { k = ConvolutionRecord{}; }

}  // namespace

ConvolutionRecord *convolutionData(HostObject kernel) {
  return static_cast<ConvolutionRecord *>(instanceData(kernel, g_convolutionClass));
}

namespace convolution {

void construct(HostObject self) {
  if (ConvolutionRecord *k = convolutionData(self)) clear(*k);
}

void destruct(HostObject self) {
  if (ConvolutionRecord *k = convolutionData(self)) clear(*k);
}

int32_t getSum(HostObject self, int32_t param) {
  const ConvolutionRecord *k = convolutionData(self);
  return k != nullptr && param == kSumParam ? k->sum : 0;
}

int32_t getWidth(HostObject self, int32_t param) {
  const ConvolutionRecord *k = convolutionData(self);
  return k != nullptr && param == kWidthParam ? k->width : 0;
}

// Refused silently, keeping the previous kernel: a nil array, an empty one,
// one of more than 21 elements or of an even number of elements.
void SetCoefficients(HostObject self, HostObject coeffs) {
  ConvolutionRecord *k = convolutionData(self);
  if (k == nullptr || coeffs == nullptr) return;
  int32_t upper = host::arrayUBound(coeffs);
  if (upper < 0 || upper > kMaxKernelWidth - 1) return;
  if (upper % 2 != 0) return;
  clear(*k);
  k->width = upper + 1;
  for (int32_t i = 0; i <= upper; ++i) k->coefficients[i] = host::arrayReadInt(coeffs, i);
}

void MessageBox(HostObject self) {
  const ConvolutionRecord *k = convolutionData(self);
  if (k == nullptr) return;
  // 21 coefficients of the largest magnitude need about 270 characters; the
  // area holds that with room to spare, and every piece is written bounded.
  char text[512];
  int n = std::snprintf(text, sizeof text, "width: %d; sum: %d\n", static_cast<int>(k->width),
                        static_cast<int>(k->sum));
  if (n < 0) return;
  int32_t width = k->width < 0 ? 0 : (k->width > kMaxKernelWidth ? kMaxKernelWidth : k->width);
  for (int32_t i = 0; i < width && n < static_cast<int>(sizeof text) - 1; ++i) {
    int m = std::snprintf(text + n, sizeof text - static_cast<size_t>(n), i == 0 ? "%d" : ",%d",
                          static_cast<int>(k->coefficients[i]));
    if (m < 0) break;
    n += m;
  }
  if (n >= static_cast<int>(sizeof text)) n = sizeof text - 1;
  host::showMessage(text, n);
}

}  // namespace convolution
}  // namespace kvt
