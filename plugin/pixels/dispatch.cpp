#include "pixels/dispatch.h"

#include "pixels/access.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace kvt {
namespace {

// AVX2 needs the processor's support and the system's: the upper halves of
// the vector registers saved on a task switch (XCR0 bits 1 and 2). AVX-512
// needs AVX2's, the F, BW, VL and VBMI sets, and the system saving the mask
// registers and all of the 512-bit registers (XCR0 bits 5, 6 and 7).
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
  if ((b & bit_AVX2) == 0) return Isa::kSse2;
  // Written out rather than taken from cpuid.h, whose names for these bits
  // differ between compilers and versions.
  constexpr unsigned kAvx512F = 1u << 16, kAvx512Bw = 1u << 30, kAvx512Vl = 1u << 31;
  constexpr unsigned kAvx512Vbmi = 1u << 1;
  constexpr unsigned kZmmState = (1u << 5) | (1u << 6) | (1u << 7);
  const unsigned wanted = kAvx512F | kAvx512Bw | kAvx512Vl;
  const bool hasAvx512 = (b & wanted) == wanted && (c & kAvx512Vbmi) != 0 && (xcr0Low & kZmmState) == kZmmState;
  return hasAvx512 ? Isa::kAvx512 : Isa::kAvx2;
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
