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
// exactly as stated. The fast path decodes runs of up to 256 pixels into
// channel planes, accumulates one coefficient at a time over the whole run,
// and divides by an exact reciprocal; it takes kernels whose sums fit 32
// bits (255 times the sum of the coefficients' magnitudes below 2^31), and
// works on stored 32, 24 and 16-bit values when both pictures share the
// format.
#include "ops/effects/effects.h"

#include <algorithm>
#include <cstdint>

#include "classes/convolution.h"
#include "ops/exact_divider.h"
#include "ops/op_support.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"
#include "pixels/selection.h"
#include "shell/errors.h"

namespace kvt::effects {
namespace {

using ops::fail;

constexpr int32_t kRun = 256;
constexpr int32_t kMaxHalf = (kMaxKernelWidth - 1) / 2;

// A kernel as a pass uses it, read once per call.
struct Kernel {
  bool filters = false;  // false: the pass copies every pixel
  int32_t n = 0;
  int32_t half = 0;
  int64_t coefficients[kMaxKernelWidth] = {};
  int64_t divisor = 1;  // the sum of the coefficients, or 1 where it is 0

  // The fast path's form: signs turned so that the divisor is positive
  // (a / b = (-a) / (-b) toward zero), sums and coefficients in 32 bits.
  bool fitsInt32 = false;  // and the exact divider serves the divisor
  int32_t coefficients32[kMaxKernelWidth] = {};
  // The same in 16 bits, when every coefficient fits: 16-bit products are
  // what vector units multiply fastest.
  bool fitsInt16 = false;
  int16_t coefficients16[kMaxKernelWidth] = {};
  uint32_t largestSum = 0;  // the largest sum worth dividing: 256 × divisor − 1
  ops::ExactDivider divide{1, 1};
};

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
  for (int32_t i = 0; i < k.n; ++i) {
    const int32_t c = static_cast<int32_t>(sign * k.coefficients[i]);
    k.coefficients32[i] = c;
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

using Pass = void (*)(const PixelBuffer &, const PixelBuffer &, const Selection &, const Kernel &, bool);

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
  if (!k.filters || (k.fitsInt32 && k.fitsInt16)) {
    pass = choosePath<Pass>(passGeneral, keys, kRunPaths<int16_t>);
  } else if (k.fitsInt32) {
    pass = choosePath<Pass>(passGeneral, keys, kRunPaths<int32_t>);
  }
  // Wider coefficients have no run kernel: the general path serves them.
  pass(in, out, sel, k, alongRows);
}

}  // namespace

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
