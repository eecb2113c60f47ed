// The one place a pixel loop is chosen: a table of fast paths, each a
// combination of buffer formats and the kernel written for it, with the
// general path (through each buffer's codec) behind them as the fallback.
//
// Adding a kernel: write it as a function with the same signature as the
// loop's general path, and give the loop's table a row naming the format of
// each buffer the loop touches, in the loop's order (FormatKey::kAny where
// any format will do), the kernel, and the instruction set it needs. Rows
// are tried in order and the first whose formats match and whose
// instruction set the processor has wins, so put the more particular and the
// wider rows first. SIMD kernels live in their own files, compiled with
// target attributes (SSE2 is always there; an AVX2 row needs Isa::kAvx2, an
// AVX-512 one Isa::kAvx512, and is skipped on a processor without it); such a file exports its rows as a
// std::array of FastPath and the family passes that table to choosePath
// before its scalar one (for the shared loops of loops.h, it specialises
// ExtraPaths below). Every kernel must give the general path's bytes: the
// differential tests run each member both ways and compare.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "pixels/access.h"
#include "pixels/pixel_buffer.h"

namespace kvt {

// Lets tests run the general path alone to hold the fast paths to it.
// Always true in the shipped plugin; read by choosePath alone.
extern bool g_fastPathsEnabled;

// The instruction sets a kernel can ask for, each level including the ones
// before it. kScalar is plain C++; kAvx512 is AVX-512 F, BW, VL and VBMI
// (the byte permutes over 64 and 128 entries).
enum class Isa : uint8_t { kScalar, kSse2, kAvx2, kAvx512 };

// The widest set the processor offers, found once when the plugin loads.
// Tests may lower it to hold each level's kernels to the general path.
extern Isa g_kernelIsa;

// How a kernel sees a buffer's pixels: the stored format, with the 1-bit
// pictures that only the geometry members read bit by bit told apart from
// the other pictures the codec reads as black.
enum class FormatKey : uint8_t {
  kAny,  // in a table row only: matches every buffer
  kOther,
  kRgb32,
  kRgb24,
  kRgb16,
  kGrey8,     // an 8-bit mask
  kBits1,     // a 1-bit picture (not a mask)
  kMaskBits,  // a 1, 2 or 4-bit mask
  kPalette8,
};

FormatKey formatKeyOf(const PixelBuffer &b);

template <class Fn, size_t N>
struct FastPath {
  std::array<FormatKey, N> formats;
  Fn kernel;
  Isa needs = Isa::kScalar;
};

template <class Fn, size_t N, size_t M>
using FastPathTable = std::array<FastPath<Fn, N>, M>;

namespace detail {

template <class Fn, size_t N, size_t M>
bool findPath(const FastPathTable<Fn, N, M> &table, const std::array<FormatKey, N> &keys, Fn *out) {
  for (const FastPath<Fn, N> &row : table) {
    if (row.needs > g_kernelIsa) continue;
    bool match = true;
    for (size_t i = 0; i < N; ++i) {
      if (row.formats[i] != FormatKey::kAny && row.formats[i] != keys[i]) match = false;
    }
    if (match) {
      *out = row.kernel;
      return true;
    }
  }
  return false;
}

}  // namespace detail

// The keys of the buffers a loop touches, in the loop's order.
template <class... Buffers>
std::array<FormatKey, sizeof...(Buffers)> formatKeys(const Buffers &...buffers) {
  return {formatKeyOf(buffers)...};
}

// The kernel for these buffer formats from the first table that has one,
// or the general path when none has or the fast paths are off.
template <class Fn, size_t N, size_t... M>
Fn choosePath(Fn general, const std::array<FormatKey, N> &keys, const FastPathTable<Fn, N, M> &...tables) {
  if (!g_fastPathsEnabled) return general;
  Fn found = general;
  (void)(detail::findPath(tables, keys, &found) || ...);
  return found;
}

// A row's formats when all N buffers share one.
template <size_t N>
constexpr std::array<FormatKey, N> everyBuffer(FormatKey k) {
  std::array<FormatKey, N> keys{};
  for (size_t i = 0; i < N; ++i) keys[i] = k;
  return keys;
}

// The most common table: every buffer of the loop holds the same stored
// 32, 24 or 16-bit format, served by Loop::template run<StoredPixels<Px>>;
// Loop::template run<CodecPixels> is then its general path.
template <size_t N, class Loop>
constexpr auto sameStoredRgbPaths() {
  using Fn = decltype(&Loop::template run<CodecPixels>);
  return FastPathTable<Fn, N, 3>{{
      {everyBuffer<N>(FormatKey::kRgb32), &Loop::template run<StoredPixels<Px32>>},
      {everyBuffer<N>(FormatKey::kRgb24), &Loop::template run<StoredPixels<Px24>>},
      {everyBuffer<N>(FormatKey::kRgb16), &Loop::template run<StoredPixels<Px16>>},
  }};
}

// Kernels that later files add to one shared loop for one operation (a SIMD
// form of a formula, say), tried before the scalar rows: such a file
// specialises ExtraPaths<Loop, N> with its own static `paths` table, in a
// header the member includes before it runs the loop.
template <class Loop, size_t N>
struct ExtraPaths {
  static constexpr FastPathTable<decltype(&Loop::template run<CodecPixels>), N, 0> paths{};
};

// The kernel of Loop for the buffers' shared stored format when the fast
// paths may, its run through the codecs otherwise. keys are those of the
// buffers that decide.
template <class Loop, size_t N>
auto chooseSameStoredRgb(const std::array<FormatKey, N> &keys) {
  static constexpr auto kPaths = sameStoredRgbPaths<N, Loop>();
  return choosePath(&Loop::template run<CodecPixels>, keys, ExtraPaths<Loop, N>::paths, kPaths);
}

template <class Loop, size_t N, class... Args>
void runSameStoredRgb(const std::array<FormatKey, N> &keys, Args &&...args) {
  chooseSameStoredRgb<Loop>(keys)(std::forward<Args>(args)...);
}

}  // namespace kvt
