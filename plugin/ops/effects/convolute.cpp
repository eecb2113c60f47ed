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
#include "ops/effects/convolute.h"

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
  k.short16 = true;
  k.nonNegative = true;
  for (int32_t i = 0; i < k.n; ++i) {
    const int32_t c = static_cast<int32_t>(sign * k.coefficients[i]);
    k.narrowCoefficients[i] = c;
    if (c < 0) k.nonNegative = false;
    if (c < INT16_MIN || c > INT16_MAX) {
      k.short16 = false;
    } else {
      k.shortCoefficients[i] = static_cast<int16_t>(c);
    }
  }
  const int64_t d = sign * k.divisor;  // 1 .. 2^31 / 255
  // Positive sums stay below 2^31, so no dividend reaches 2^31 either.
  const int64_t limit = std::min<int64_t>(256 * d, int64_t{1} << 31);
  k.cap = static_cast<uint32_t>(limit - 1);
  k.divide = ops::ExactDivider(static_cast<uint32_t>(d), static_cast<uint64_t>(limit));
  k.narrow = k.divide.usable();
  k.symmetric = true;
  for (int32_t i = 0; i < k.half; ++i) k.symmetric = k.symmetric && k.coefficients[i] == k.coefficients[k.n - 1 - i];
  if (k.narrow && k.short16 && 255 * magnitude <= INT16_MAX) {
    // cap = 256 d - 1 < 2^15 here; with b its bit count, (s << (16 - b))
    // stays below 2^16 and the divider's shift is at least b.
    int32_t bits = 0;
    while ((k.cap >> bits) != 0) ++bits;
    const uint32_t m = k.divide.multiplier();
    const int32_t shift = static_cast<int32_t>(k.divide.shift());
    if (m <= UINT16_MAX && shift >= bits) {
      k.sums16 = true;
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

// Runs of pixels read, written and copied as stored values of one format.
template <class Px>
struct StoredRuns {
  static void read(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, Colour *out) {
    const uint8_t *p = b.at(x, y);
    for (int32_t i = 0; i < n; ++i, p += Px::kBytes) out[i] = Px::read(p);
  }
  static void write(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, const Colour *in) {
    uint8_t *p = b.at(x, y);
    for (int32_t i = 0; i < n; ++i, p += Px::kBytes) Px::write(p, in[i]);
  }
  static void copy(const PixelBuffer &from, const PixelBuffer &to, int32_t x, int32_t y, int32_t n) {
    if (n > 0) copyStored<Px>(from.at(x, y), to.at(x, y), n);
  }
};

// Runs through each buffer's own codec.
struct CodecRuns {
  static void read(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, Colour *out) { b.readSpan(x, y, n, out); }
  static void write(const PixelBuffer &b, int32_t x, int32_t y, int32_t n, const Colour *in) {
    b.writeSpan(x, y, n, in);
  }
  static void copy(const PixelBuffer &from, const PixelBuffer &to, int32_t x, int32_t y, int32_t n) {
    if (n > 0) copyRunThroughCodec(from, to, x, y, n);
  }
};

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
  return k.divide(v < k.cap ? v : k.cap);
}

void finish(const Sums &s, int32_t n, const Kernel &k, Colour *out) {
  for (int32_t i = 0; i < n; ++i)
    out[i] = (finishChannel(s.red[i], k) << 16) | (finishChannel(s.green[i], k) << 8) | finishChannel(s.blue[i], k);
}

template <class C>
const C *coefficientsOf(const Kernel &k) {
  if constexpr (sizeof(C) == 2) {
    return k.shortCoefficients;
  } else {
    return k.narrowCoefficients;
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

template <class Runs, class C>
void passFast(const PixelBuffer &in, const PixelBuffer &out, const Selection &sel, const Kernel &k, bool alongRows) {
  const int32_t w = in.width();
  for (int32_t y = 0; y < in.height(); ++y) {
    if (!k.filters || !sel.containsRow(y)) {
      Runs::copy(in, out, 0, y, w);
      continue;
    }
    Runs::copy(in, out, 0, y, sel.left);
    for (int32_t x = sel.left; x <= sel.right; x += kRun) {
      const int32_t n = std::min(sel.right - x + 1, kRun);
      if (alongRows) {
        filterRunAlongRow<Runs, C>(in, out, x, y, n, k);
      } else {
        filterRunDownColumns<Runs, C>(in, out, x, y, n, k);
      }
    }
    Runs::copy(in, out, sel.right + 1, y, w - sel.right - 1);
  }
}

template <class C>
void passStoredOf(const PixelBuffer &in, const PixelBuffer &out, const Selection &sel, const Kernel &k,
                  bool alongRows) {
  switch (in.format()) {
    case PixelFormat::kRgb32: return passFast<StoredRuns<Px32>, C>(in, out, sel, k, alongRows);
    case PixelFormat::kRgb24: return passFast<StoredRuns<Px24>, C>(in, out, sel, k, alongRows);
    default: return passFast<StoredRuns<Px16>, C>(in, out, sel, k, alongRows);
  }
}

void passCodec(const PixelBuffer &in, const PixelBuffer &out, const Selection &sel, const Kernel &k, bool alongRows) {
  if (!k.filters || k.short16) return passFast<CodecRuns, int16_t>(in, out, sel, k, alongRows);
  passFast<CodecRuns, int32_t>(in, out, sel, k, alongRows);
}

// The scalar fast paths: stored values where both pictures share a format,
// runs through the codecs otherwise.
constexpr PassTable kScalarPasses{{
    {{FormatKey::kRgb32, FormatKey::kRgb32}, &passStoredScalar},
    {{FormatKey::kRgb24, FormatKey::kRgb24}, &passStoredScalar},
    {{FormatKey::kRgb16, FormatKey::kRgb16}, &passStoredScalar},
}};
constexpr FastPathTable<PassFn, 2, 1> kCodecPasses{{
    {{FormatKey::kAny, FormatKey::kAny}, &passCodec},
}};

void runPass(const PixelBuffer &in, const PixelBuffer &out, const Selection &sel, const Kernel &k, bool alongRows) {
  // Kernels whose sums need more than 32 bits are the general path's alone.
  if (k.filters && !k.narrow) return passGeneral(in, out, sel, k, alongRows);
  const auto keys = formatKeys(in, out);
  PassFn pass = k.filters && k.short16 ? choosePath<PassFn>(&passGeneral, keys, kVectorPasses, kScalarPasses, kCodecPasses)
                                       : choosePath<PassFn>(&passGeneral, keys, kScalarPasses, kCodecPasses);
  pass(in, out, sel, k, alongRows);
}

}  // namespace

void passStoredScalar(const PixelBuffer &in, const PixelBuffer &out, const Selection &sel, const Kernel &k,
                      bool alongRows) {
  if (!k.filters || k.short16) return passStoredOf<int16_t>(in, out, sel, k, alongRows);
  passStoredOf<int32_t>(in, out, sel, k, alongRows);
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
