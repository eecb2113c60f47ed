// Separable convolution: the selected pixels filtered first along their rows
// with the horizontal kernel (source to an intermediate picture), then
// along their columns with the vertical kernel (intermediate to the result).
// Neighbours come from the whole picture, the edge pixel repeating beyond
// it; pixels outside the selection pass through the codec unchanged.
//
// Each output channel is the weighted sum of its neighbours divided by the
// sum of the coefficients (toward zero), then clamped to 0..255. A kernel
// whose coefficients sum to 0 divides by 1, which gives edge filters their
// plain response; a kernel that was never loaded filters nothing.
//
// The general path works pixel by pixel through the codec, in 64-bit sums,
// exactly as stated. The fast paths take kernels whose sums fit 32 bits (255
// times the sum of the coefficients' magnitudes below 2^31) and divide by an
// exact reciprocal. The vector passes (convolute_sse2.cpp, with the lane
// filter of convolute_lanes.h in SSE2 and AVX2) serve coefficients of 16
// bits on two pictures of one stored format: each row decoded once, a ring
// of decoded rows for the vertical pass. The run kernels here serve the
// rest: runs of up to 256 pixels decoded into channel planes, one
// coefficient at a time over the whole run.
#include "ops/effects/effects.h"

#include <algorithm>
#include <cstdint>

#include "classes/convolution.h"
#include "ops/effects/convolute_kernels.h"
#include "ops/exact_divider.h"
#include "ops/op_support.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"
#include "pixels/selection.h"
#include "shell/errors.h"

namespace kvt::effects {
namespace convolution {
namespace {

constexpr int32_t kRun = 256;

Kernel readKernel(HostObject object) {
  Kernel k;
  const ConvolutionRecord *r = convolutionData(object);
  if (r == nullptr || r->width < 1 || r->width > kMaxKernelWidth) return k;
  k.filters = true;
  k.n = r->width;
  k.half = (k.n - 1) / 2;
  int64_t sum = 0, magnitude = 0;
  for (int32_t i = 0; i < k.n; ++i) {
    const int64_t c = r->coefficients[i];
    k.coefficients[i] = c;
    sum += c;
    magnitude += c < 0 ? -c : c;
  }
  k.divisor = sum != 0 ? sum : 1;
  if (255 * magnitude > INT32_MAX) return k;
  const int64_t sign = k.divisor < 0 ? -1 : 1;
  k.fitsInt16 = true;
  k.nonNegative = true;
  for (int32_t i = 0; i < k.n; ++i) {
    const int32_t c = static_cast<int32_t>(sign * k.coefficients[i]);
    k.coefficients32[i] = c;
    if (c < 0) k.nonNegative = false;
    if (c < INT16_MIN || c > INT16_MAX) {
      k.fitsInt16 = false;
    } else {
      k.coefficients16[i] = static_cast<int16_t>(c);
    }
  }
  const int64_t d = sign * k.divisor;  // 1 .. 2^31 / 255
  // Positive sums stay below 2^31, so no dividend reaches 2^31 either.
  const int64_t limit = std::min<int64_t>(256 * d, int64_t{1} << 31);
  k.largestSum = static_cast<uint32_t>(limit - 1);
  k.divide = ops::ExactDivider(static_cast<uint32_t>(d), static_cast<uint64_t>(limit));
  k.fitsInt32 = k.divide.usable();
  k.symmetric = true;
  for (int32_t i = 0; i < k.half; ++i) k.symmetric = k.symmetric && k.coefficients[i] == k.coefficients[k.n - 1 - i];
  if (k.fitsInt32 && k.fitsInt16 && 255 * magnitude <= INT16_MAX) {
    // largestSum = 256 d - 1 < 2^15 here; with b its bit count,
    // (s << (16 - b)) stays below 2^16 and the divider's shift is at least b.
    int32_t bits = 0;
    while ((k.largestSum >> bits) != 0) ++bits;
    const uint32_t m = k.divide.multiplier();
    const int32_t shift = static_cast<int32_t>(k.divide.shift());
    if (m <= UINT16_MAX && shift >= bits) {
      k.sums16 = true;
      k.fitsInt8 = true;
      for (int32_t i = 0; i < k.n; ++i) k.fitsInt8 = k.fitsInt8 && k.coefficients16[i] >= INT8_MIN && k.coefficients16[i] <= INT8_MAX;
      k.multiplier16 = static_cast<uint16_t>(m);
      k.preShift = 16 - bits;
      k.postShift = shift - bits;
    }
  }
  return k;
}

int32_t clampTo(int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); }

// --- the general path ---

int32_t channelOf(int64_t sum, int64_t divisor) {
  const int64_t q = sum / divisor;
  return static_cast<int32_t>(q < 0 ? 0 : (q > 255 ? 255 : q));
}

Colour filterPixel(const PixelBuffer &in, int32_t x, int32_t y, const Kernel &k, bool alongRows) {
  int64_t red = 0, green = 0, blue = 0;
  for (int32_t i = 0; i < k.n; ++i) {
    const int32_t nx = alongRows ? clampTo(x - k.half + i, 0, in.width() - 1) : x;
    const int32_t ny = alongRows ? y : clampTo(y - k.half + i, 0, in.height() - 1);
    const Colour c = in.readColour(nx, ny);
    red += k.coefficients[i] * redOf(c);
    green += k.coefficients[i] * greenOf(c);
    blue += k.coefficients[i] * blueOf(c);
  }
  return rgb(channelOf(red, k.divisor), channelOf(green, k.divisor), channelOf(blue, k.divisor));
}

void passGeneral(const PixelBuffer &in, const PixelBuffer &out, const Selection &sel, const Kernel &k,
                 bool alongRows) {
  for (int32_t y = 0; y < in.height(); ++y) {
    for (int32_t x = 0; x < in.width(); ++x) {
      const bool selected = k.filters && sel.containsRow(y) && sel.containsColumn(x);
      out.writeColour(x, y, selected ? filterPixel(in, x, y, k, alongRows) : in.readColour(x, y));
    }
  }
}

// --- the fast path ---

struct Sums {
  int32_t red[kRun], green[kRun], blue[kRun];
  void clear(int32_t n) {
    std::fill(red, red + n, 0);
    std::fill(green, green + n, 0);
    std::fill(blue, blue + n, 0);
  }
};

uint32_t finishChannel(int32_t sum, const Kernel &k) {
  if (sum <= 0) return 0;
  const uint32_t v = static_cast<uint32_t>(sum);
  return k.divide(v < k.largestSum ? v : k.largestSum);
}

void finish(const Sums &s, int32_t n, const Kernel &k, Colour *out) {
  for (int32_t i = 0; i < n; ++i)
    out[i] = (finishChannel(s.red[i], k) << 16) | (finishChannel(s.green[i], k) << 8) | finishChannel(s.blue[i], k);
}

template <class C>
const C *coefficientsOf(const Kernel &k) {
  if constexpr (sizeof(C) == 2) {
    return k.coefficients16;
  } else {
    return k.coefficients32;
  }
}

// Row y of `in` filtered along the row from column x0 for n <= kRun pixels;
// channels and coefficients of type C.
template <class Runs, class C>
void filterRunAlongRow(const PixelBuffer &in, const PixelBuffer &out, int32_t x0, int32_t y, int32_t n,
                       const Kernel &k) {
  constexpr int32_t kSpanWithEdges = kRun + 2 * kMaxHalf;
  Colour colours[kSpanWithEdges];
  C red[kSpanWithEdges], green[kSpanWithEdges], blue[kSpanWithEdges];
  // Neighbours x0 - half .. x0 + n - 1 + half, the edge pixels repeating.
  const int32_t low = x0 - k.half, high = x0 + n - 1 + k.half, span = high - low + 1;
  const int32_t first = std::max(low, 0), last = std::min(high, in.width() - 1);
  Runs::read(in, first, y, last - first + 1, colours + (first - low));
  for (int32_t i = 0; i < first - low; ++i) colours[i] = colours[first - low];
  for (int32_t i = last - low + 1; i < span; ++i) colours[i] = colours[last - low];
  for (int32_t i = 0; i < span; ++i) {
    red[i] = static_cast<C>((colours[i] >> 16) & 0xFF);
    green[i] = static_cast<C>((colours[i] >> 8) & 0xFF);
    blue[i] = static_cast<C>(colours[i] & 0xFF);
  }
  const C *coefficients = coefficientsOf<C>(k);
  Sums s;
  s.clear(n);
  for (int32_t j = 0; j < k.n; ++j) {
    const int32_t c = coefficients[j];
    for (int32_t i = 0; i < n; ++i) {
      s.red[i] += c * red[i + j];
      s.green[i] += c * green[i + j];
      s.blue[i] += c * blue[i + j];
    }
  }
  finish(s, n, k, colours);
  Runs::write(out, x0, y, n, colours);
}

// Row y of the output filtered down the columns x0 .. x0 + n - 1, n <= kRun.
template <class Runs, class C>
void filterRunDownColumns(const PixelBuffer &in, const PixelBuffer &out, int32_t x0, int32_t y, int32_t n,
                          const Kernel &k) {
  Colour colours[kRun];
  C red[kRun], green[kRun], blue[kRun];
  const C *coefficients = coefficientsOf<C>(k);
  Sums s;
  s.clear(n);
  for (int32_t j = 0; j < k.n; ++j) {
    Runs::read(in, x0, clampTo(y - k.half + j, 0, in.height() - 1), n, colours);
    for (int32_t i = 0; i < n; ++i) {
      red[i] = static_cast<C>((colours[i] >> 16) & 0xFF);
      green[i] = static_cast<C>((colours[i] >> 8) & 0xFF);
      blue[i] = static_cast<C>(colours[i] & 0xFF);
    }
    const int32_t c = coefficients[j];
    for (int32_t i = 0; i < n; ++i) {
      s.red[i] += c * red[i];
      s.green[i] += c * green[i];
      s.blue[i] += c * blue[i];
    }
  }
  finish(s, n, k, colours);
  Runs::write(out, x0, y, n, colours);
}

// The selected runs filtered kRun pixels at a time, every other pixel
// copied; an identity kernel filters nothing. Runs reads, writes and
// copies runs as stored values of one format or through the codecs.
template <class Runs, class C>
void passRuns(const PixelBuffer &in, const PixelBuffer &out, const Selection &sel, const Kernel &k, bool alongRows) {
  const Selection filtered = k.filters ? sel : Selection{0, 0, -1, -1};
  walkRows(
      in.width(), in.height(), filtered, [&](int32_t x, int32_t y, int32_t n) { Runs::copy(in, out, x, y, n); },
      [&](int32_t left, int32_t y, int32_t count) {
        for (int32_t x = left; x < left + count; x += kRun) {
          const int32_t n = std::min(left + count - x, kRun);
          if (alongRows) {
            filterRunAlongRow<Runs, C>(in, out, x, y, n, k);
          } else {
            filterRunDownColumns<Runs, C>(in, out, x, y, n, k);
          }
        }
      });
}

using Pass = PassFn;

// The run kernels for channels and coefficients of type C: stored values
// where both buffers share a format, the codecs for any other pair.
template <class C>
constexpr FastPathTable<Pass, 2, 4> kRunPaths{{
    {{FormatKey::kRgb32, FormatKey::kRgb32}, passRuns<StoredPixels<Px32>, C>},
    {{FormatKey::kRgb24, FormatKey::kRgb24}, passRuns<StoredPixels<Px24>, C>},
    {{FormatKey::kRgb16, FormatKey::kRgb16}, passRuns<StoredPixels<Px16>, C>},
    {{FormatKey::kAny, FormatKey::kAny}, passRuns<CodecPixels, C>},
}};

void runPass(const PixelBuffer &in, const PixelBuffer &out, const Selection &sel, const Kernel &k, bool alongRows) {
  const auto keys = formatKeys(in, out);
  Pass pass = passGeneral;
  if (!k.filters) {
    pass = choosePath<Pass>(passGeneral, keys, kRunPaths<int16_t>);
  } else if (k.fitsInt32 && k.fitsInt16) {
    pass = choosePath<Pass>(passGeneral, keys, kVectorPasses, kRunPaths<int16_t>);
  } else if (k.fitsInt32) {
    pass = choosePath<Pass>(passGeneral, keys, kRunPaths<int32_t>);
  }
  // Wider coefficients have no run kernel: the general path serves them.
  pass(in, out, sel, k, alongRows);
}

}  // namespace

// Called by the vector passes alone, on two buffers of one stored format.
void passStoredScalar(const PixelBuffer &in, const PixelBuffer &out, const Selection &sel, const Kernel &k,
                      bool alongRows) {
  const bool wide = k.filters && !k.fitsInt16;
  switch (in.format()) {
    case PixelFormat::kRgb32:
      return wide ? passRuns<StoredPixels<Px32>, int32_t>(in, out, sel, k, alongRows)
                  : passRuns<StoredPixels<Px32>, int16_t>(in, out, sel, k, alongRows);
    case PixelFormat::kRgb24:
      return wide ? passRuns<StoredPixels<Px24>, int32_t>(in, out, sel, k, alongRows)
                  : passRuns<StoredPixels<Px24>, int16_t>(in, out, sel, k, alongRows);
    default:
      return wide ? passRuns<StoredPixels<Px16>, int32_t>(in, out, sel, k, alongRows)
                  : passRuns<StoredPixels<Px16>, int16_t>(in, out, sel, k, alongRows);
  }
}

}  // namespace convolution

using convolution::Kernel;
using convolution::readKernel;
using convolution::runPass;
using ops::fail;

HostObject Convolute(HostObject pic, HostObject rect, HostObject horizontal, HostObject vertical) {
  clearLastError();
  if (pic == nullptr) return fail(kSourceNil);

  PixelBuffer source;
  Selection sel;
  if (int32_t code = ops::openSelected(source, pic, rect, &sel)) return fail(code);
  const int32_t width = source.width(), height = source.height();
  const int32_t depth = ops::writableResultDepth(source);
  const Kernel across = readKernel(horizontal);
  const Kernel down = readKernel(vertical);

  // The result is declared first so that the intermediate, opened before
  // it, is released before it on every path.
  PixelBuffer result;
  PixelBuffer intermediate;
  if (!intermediate.create(width, height, depth)) return fail(kIntermediateLock);
  runPass(source, intermediate, sel, across, true);
  source.close();  // the source is done with before the result is made

  if (!result.create(width, height, depth)) return fail(kResultLock);
  runPass(intermediate, result, sel, down, false);
  intermediate.close();
  return result.handOver();
}

}  // namespace kvt::effects
