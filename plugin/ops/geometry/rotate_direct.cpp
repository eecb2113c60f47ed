// KVT_FreeRotateDirect: the picture turned by whole quarter turns with
// KVT_FlipRotate, then by the residual angle (0° to 90°) in one pass. Each
// result pixel's square is mapped back into the quarter-turned picture and
// the source pixels its bounding box covers are averaged, weighted by their
// overlap in sixteenths of a pixel; where the box reaches outside the
// picture the frame colour stands in, so the sides blend into the frame.
//
// Each row skips the pixels left of the picture's left side (with a margin
// of two), works out one source position from polar coordinates where the
// picture begins, walks on by fixed-point steps, and stops sampling once the
// run has left the picture.
#include <cmath>

#include "ops/geometry/geometry.h"
#include "ops/geometry/transforms.h"
#include "ops/op_support.h"
#include "pixels/loops.h"
#include "pixels/pixel_buffer.h"
#include "shell/errors.h"
#include "shell/host_api.h"

namespace kvt::geometry {
namespace {

// 3, 1.5 and 1.25 times the five-digit pi, as the rotation has always
// worked them out: written out, for 3 × kPi and 1.5 × kPi in double differ
// from these in the last bit.
constexpr double kThreePi = 9.42477;
constexpr double kThreeHalvesPi = 4.712385;
constexpr double kFiveQuartersPi = 3.9269875;

double normalised(double a) {
  if (a < 0) a += kTwoPi;
  if (a > kTwoPi) a -= kTwoPi;
  return a;
}

// Integer division rounding down, and the remainder that goes with it.
inline int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
inline int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }

template <class Source, class Result>
void rotatePixels(const DirectRotationPlan &p, const Source &src, int32_t w, int32_t h, const Result &dst,
                  Colour frame) {
  const int64_t w16 = int64_t{16} * w, h16 = int64_t{16} * h;
  const int32_t wr = static_cast<int32_t>(p.resultWidth), hr = static_cast<int32_t>(p.resultHeight);
  const int32_t halfW = wr - wr / 2, halfH = hr - hr / 2;
  const int32_t fr = redOf(frame), fg = greenOf(frame), fb = blueOf(frame);

  for (int32_t row = 0; row < hr; ++row) {
    const int64_t y = row - halfH;
    const int64_t edge =
        (static_cast<double>(y) <= p.cornerY ? saturatedInt(std::floor(static_cast<double>(y + 1) * p.fromCornerSlope + p.fromCornerOffset))
                                         : saturatedInt(std::floor(static_cast<double>(y - 1) * p.toCornerSlope + p.toCornerOffset))) -
        2;
    enum { kNotStarted, kStarted, kEnded } run = kNotStarted;
    int64_t px = 0, py = 0;
    for (int32_t col = 0; col < wr; ++col) {
      const int64_t x = col - halfW;
      if (x < edge || run == kEnded) {
        dst.put(col, row, frame);
        continue;
      }
      int64_t left;
      if (run == kStarted) {
        left = (px + p.upX) / 65536;
        px -= p.stepX;
        py -= p.stepY;
      } else {
        // The corner (x + 1, y + 1) in polar coordinates, turned back by θ.
        const int64_t cornerX = x + 1, cornerY = y + 1;
        const double r = std::sqrt(static_cast<double>(cornerX * cornerX + cornerY * cornerY));
        double sx = static_cast<double>(p.cx), sy = static_cast<double>(p.cy);
        if (r > 0) {
          double phi = std::asin(static_cast<double>(cornerY) / r);
          if (cornerX < 0) phi = cornerY > 0 ? kPi - phi : kThreePi - phi;
          sx = static_cast<double>(p.cx) + 16 * r * std::cos(phi - p.theta);
          sy = static_cast<double>(p.cy) + 16 * r * std::sin(phi - p.theta);
        }
        px = saturatedInt(std::trunc(sx * 65536));
        py = saturatedInt(std::trunc(sy * 65536));
        left = (px + p.diagX) / 65536;
      }
      // The footprint's bounding box in sixteenths of a source pixel.
      const int64_t top = (py + p.upY) / 65536;
      const int64_t bottom = (py + p.stepY + 65535) / 65536;
      const int64_t right = (px + 65535) / 65536;

      int32_t red = 0, green = 0, blue = 0, total = 0;
      if (!(top >= h16 || bottom < 0 || left >= w16 || right < 0)) {
        const int64_t j0 = floorDiv(top, 16), j1 = bottom / 16;
        const int64_t i0 = floorDiv(left, 16), i1 = right / 16;
        const int32_t topWeight = static_cast<int32_t>(16 - floorMod(top, 16));
        const int32_t bottomWeight = static_cast<int32_t>(bottom % 16);
        const int32_t leftWeight = static_cast<int32_t>(16 - floorMod(left, 16));
        const int32_t rightWeight = static_cast<int32_t>(right % 16);
        for (int64_t j = j0; j <= j1; ++j) {
          const int32_t rowWeight = j == j0 ? topWeight : (j == j1 ? bottomWeight : 16);
          const bool rowInside = j >= 0 && j < h;
          for (int64_t i = i0; i <= i1; ++i) {
            const int32_t weight = rowWeight * (i == i0 ? leftWeight : (i == i1 ? rightWeight : 16));
            if (rowInside && i >= 0 && i < w) {
              const Colour c = src.get(static_cast<int32_t>(i), static_cast<int32_t>(j));
              red += weight * redOf(c);
              green += weight * greenOf(c);
              blue += weight * blueOf(c);
            } else {
              red += weight * fr;
              green += weight * fg;
              blue += weight * fb;
            }
            total += weight;
          }
        }
      }
      if (total >= 1) {
        dst.put(col, row, rgb(red / total, green / total, blue / total));
        run = kStarted;
      } else {
        dst.put(col, row, frame);
        if (run == kStarted) run = kEnded;
      }
    }
  }
}

// Every result pixel, from stored values of one format on both sides or
// through the codecs (1-bit pictures bit by bit). Flattened: reached through
// the dispatcher's pointer, the kernel is no longer inlined into the member,
// and left to itself the compiler keeps the sample helpers out of its loop.
template <class Places>
__attribute__((flatten)) void rotateBuffers(const DirectRotationPlan &p, const PixelBuffer &src, const PixelBuffer &dst, Colour frame) {
  rotatePixels(p, Places::of(src), src.width(), src.height(), Places::of(dst), frame);
}

using Rotate = void (*)(const DirectRotationPlan &, const PixelBuffer &, const PixelBuffer &, Colour);

constexpr FastPathTable<Rotate, 2, 3> kRotatePaths{{
    {everyBuffer<2>(FormatKey::kRgb32), rotateBuffers<StoredPlaces<Px32>>},
    {everyBuffer<2>(FormatKey::kRgb24), rotateBuffers<StoredPlaces<Px24>>},
    {everyBuffer<2>(FormatKey::kRgb16), rotateBuffers<StoredPlaces<Px16>>},
}};

}  // namespace

DirectRotationPlan planDirectRotation(int32_t w, int32_t h, double rotation) {
  DirectRotationPlan p{};
  p.quarterTurns = static_cast<int32_t>(std::floor(rotation / 90.0));
  const double rho = rotation - 90.0 * p.quarterTurns;
  p.theta = rho * 2.0 * kPi / 360.0;

  // The bounding box of the picture turned by θ, and its corners relative
  // to the result's centre.
  const double r = std::sqrt(static_cast<double>(int64_t{w} * w + int64_t{h} * h) / 4.0);
  const double d = 2.0 * r;
  const double alpha = std::atan(static_cast<double>(h) / static_cast<double>(w));
  const double a1 = normalised(alpha + p.theta);
  const double a2 = normalised(kPi - alpha + p.theta);
  const double a3 = normalised(alpha + kPi + p.theta);
  const double a4 = normalised(p.theta - alpha);
  const double c1x = r * std::cos(a1), c1y = r * std::sin(a1);
  const double c2x = r * std::cos(a2), c2y = r * std::sin(a2);
  const double c3x = r * std::cos(a3), c3y = r * std::sin(a3);
  p.resultWidth = saturatedInt(std::ceil(d * std::cos(a4)));
  p.resultHeight = saturatedInt(std::ceil(d * std::sin(a1)));

  // The picture's left side: from c1 to c2 and from c2 to c3.
  p.cornerY = c2y;
  p.toCornerSlope = (c2x - c1x) / (c2y - c1y);
  p.toCornerOffset = c2x - p.toCornerSlope * c2y;
  p.fromCornerSlope = (c3x - c2x) / (c3y - c2y);
  p.fromCornerOffset = c2x - p.fromCornerSlope * c2y;

  // The source centre in sixteenths, and the source displacements of one
  // result pixel to the left, one up, and one up and left.
  p.cx = p.resultWidth / 2 - (p.resultWidth - int64_t{16} * w) / 2;
  p.cy = p.resultHeight / 2 - (p.resultHeight - int64_t{16} * h) / 2;
  auto fixed = [](double v) { return saturatedInt(std::trunc(v * 16 * 65536)); };
  p.stepX = fixed(std::cos(kPi - p.theta));
  p.stepY = fixed(std::sin(kPi - p.theta));
  p.upX = fixed(std::cos(kThreeHalvesPi - p.theta));
  p.upY = fixed(std::sin(kThreeHalvesPi - p.theta));
  p.diagX = fixed(std::sqrt(2.0) * std::cos(kFiveQuartersPi - p.theta));
  return p;
}

HostObject FreeRotateDirect(HostObject pic, double rotation, uint32_t frameColour) {
  clearLastError();
  if (rotationRefused(pic, rotation)) return nullptr;

  const int32_t k = static_cast<int32_t>(std::floor(rotation / 90.0));
  const double rho = rotation - 90.0 * k;
  HostObject turned = FlipRotate(pic, false, false, k);
  if (rho == 0.0) return turned;  // with the mask FlipRotate moved, and its last error
  if (turned == nullptr) return nullptr;

  // The quarter-turned picture is released on every path, after the buffer
  // that views it is closed.
  const host::Owned owned(turned);
  PixelBuffer source;
  if (!source.openPicture(turned)) return ops::fail(kIntermediateLock);
  const DirectRotationPlan plan = planDirectRotation(source.width(), source.height(), rotation);
  PixelBuffer result;
  if (!createPicture(result, plan.resultWidth, plan.resultHeight, ops::resultDepth(source))) {
    return ops::fail(kResultLock);
  }
  choosePath<Rotate>(rotateBuffers<CodecPlaces>, formatKeys(source, result), kRotatePaths)(plan, source, result,
                                                                                  frameColour & 0xFFFFFF);
  return result.handOver();
}

}  // namespace kvt::geometry
