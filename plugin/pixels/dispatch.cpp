#include "pixels/dispatch.h"

#include "pixels/access.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace kvt {
namespace {

// AVX2 needs the processor's support and the system's: the upper halves of
// the vector registers saved on a task switch (XCR0 bits 1 and 2).
Isa detectIsa() {
#if defined(__i386__) || defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return Isa::kSse2;
  const bool osSavesAvx = (c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0;
  if (!osSavesAvx) return Isa::kSse2;
  unsigned xcr0Low = 0, xcr0High = 0;
  __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  if ((xcr0Low & 6u) != 6u) return Isa::kSse2;
  if (__get_cpuid_max(0, nullptr) < 7) return Isa::kSse2;
  __cpuid_count(7, 0, a, b, c, d);
  return (b & bit_AVX2) != 0 ? Isa::kAvx2 : Isa::kSse2;
#else
  return Isa::kScalar;
#endif
}

}  // namespace

bool g_fastPathsEnabled = true;
Isa g_kernelIsa = detectIsa();

FormatKey formatKeyOf(const PixelBuffer &b) {
  switch (b.format()) {
    case PixelFormat::kRgb32: return FormatKey::kRgb32;
    case PixelFormat::kRgb24: return FormatKey::kRgb24;
    case PixelFormat::kRgb16: return FormatKey::kRgb16;
    case PixelFormat::kGrey8: return FormatKey::kGrey8;
    case PixelFormat::kMaskBits: return FormatKey::kMaskBits;
    case PixelFormat::kPalette8: return FormatKey::kPalette8;
    default: return BitPicture::is(b) ? FormatKey::kBits1 : FormatKey::kOther;
  }
}

}  // namespace kvt
