// The OpenCV equivalents, by the names the benchmark table uses. Inputs are
// noise pictures of the member's size. Results and intermediates go into
// cv::Mats kept from call to call, as a program reusing its buffers would
// do; the members' results likewise reuse released storage in benchmark mode.
#include "opencv_side.h"

#if defined(KVT_WITH_OPENCV)

#include <cmath>
#include <functional>
#include <map>
#include <tuple>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace kvt::bench {
namespace {

// Noise inputs of one size and channel count.
struct Mats {
  // Zero until makeMats fills them; openCvTime compares them with the size asked for to decide
  // whether the pictures can be used again.
  int width = 0, height = 0, channels = 0;
  cv::Mat a, b, inPlace, constant, lut, weights, inverse;
  cv::Mat out, t, hsv, hit, small;  // results and intermediates, kept from call to call
  cv::Scalar offsets, centre, threshold, target;
};

Mats makeMats(int width, int height, int channels) {
  Mats m;
  m.width = width;
  m.height = height;
  m.channels = channels;
  const int type = CV_8UC(channels);
  // A fixed seed gives the same noise for the same size and channel count on each run.
  cv::RNG rng(12345);
  m.a.create(height, width, type);
  // The upper bound is exclusive, so bytes cover 0 to 255.
  rng.fill(m.a, cv::RNG::UNIFORM, 0, 256);
  m.b.create(height, width, type);
  rng.fill(m.b, cv::RNG::UNIFORM, 0, 256);
  // A deep copy: plain assignment would share the pixels, and the in-place add would then alter
  // m.a, the source of the other operations.
  m.inPlace = m.a.clone();
  m.constant = cv::Mat(height, width, type, cv::Scalar(0xCC, 0x66, 0x33, 0));
  m.lut.create(1, 256, CV_8UC(channels));
  for (int i = 0; i < 256; ++i) {
    // One table per channel, interleaved as cv::LUT expects. For i = 100, c = 0: 300 & 255 = 44,
    // so the entry is 211.
    for (int c = 0; c < channels; ++c) m.lut.ptr<uint8_t>(0)[i * channels + c] = static_cast<uint8_t>(255 - ((i * (c + 3)) & 255));
  }
  cv::Mat grey(height, width, CV_8UC1);
  rng.fill(grey, cv::RNG::UNIFORM, 0, 256);
  grey.convertTo(m.weights, CV_32F, 1.0 / 255.0);
  // Each pair of weights sums to about 1, so blendLinear gives a plain mix: a mask byte of 51
  // takes 0.2 of the first picture and 0.8 of the second.
  m.inverse = 1.0 - m.weights;
  m.offsets = cv::Scalar(-40, 0, 40, 0);
  m.centre = cv::Scalar(128, 128, 128, 0);
  // The fourth bound is 255, so a fourth channel never keeps a pixel out of the range.
  m.threshold = cv::Scalar(128, 128, 128, 255);
  m.target = cv::Scalar(255, 0, 255, 0);
  return m;
}

cv::Mat colourMatrix(int channels) {
  // Starting from the identity lets a fourth channel pass through unchanged. The second sepia row
  // sums to 1.203, so white gives about 307 there and saturates to 255.
  cv::Mat t = cv::Mat::eye(channels, channels, CV_32F);
  const float sepia[3][3] = {{0.272f, 0.534f, 0.131f}, {0.349f, 0.686f, 0.168f}, {0.393f, 0.769f, 0.189f}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t.at<float>(i, j) = sepia[i][j];
  return t;
}

// A smoothing column with half-weight ends, scaled to sum 1: 3 taps give 0.25, 0.5, 0.25, and 7
// taps give 1/12 at the ends and 1/6 between.
cv::Mat kernel(int taps) {
  cv::Mat k(taps, 1, CV_32F, cv::Scalar(2.0f));
  k.at<float>(0) = k.at<float>(taps - 1) = 1.0f;
  return k / cv::sum(k)[0];
}

// Blends the result of an operation with its source by the mask's weights,
// as the …WithMask members do.
void blendWithSource(Mats &m, const cv::Mat &result) { cv::blendLinear(result, m.a, m.weights, m.inverse, m.out); }

void warp(Mats &m, const cv::Mat &affine, cv::Size size) {
  cv::warpAffine(m.a, m.out, affine, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(128, 128, 128, 0));
}

using Op = std::function<void(Mats &)>;

// Builds the table on the first call and hands out a copy of the entry. An unknown name gives an
// empty Op, which openCvTime tests before it runs anything.
Op lookup(const std::string &name) {
  static const std::map<std::string, Op> ops = [] {
    std::map<std::string, Op> o;
    o["add with a scalar"] = [](Mats &m) { cv::add(m.a, m.offsets, m.out); };
    // Repetitions accumulate: after seven runs the first channel is 0 throughout, since 255 - 7 *
    // 40 is below 0.
    o["add with a scalar, in place"] = [](Mats &m) { cv::add(m.inPlace, m.offsets, m.inPlace); };
    o["add with a scalar + blendLinear"] = [](Mats &m) {
      cv::add(m.a, m.offsets, m.t);
      blendWithSource(m, m.t);
    };
    o["LUT"] = [](Mats &m) { cv::LUT(m.a, m.lut, m.out); };
    o["LUT + blendLinear"] = [](Mats &m) {
      cv::LUT(m.a, m.lut, m.t);
      blendWithSource(m, m.t);
    };
    o["absdiff with a scalar + mean"] = [](Mats &m) {
      cv::absdiff(m.a, m.centre, m.t);
      // The volatile store keeps the result in use, so the compiler cannot drop it.
      volatile double r = cv::mean(m.t)[0];
      (void)r;
    };
    o["mean"] = [](Mats &m) {
      volatile double r = cv::mean(m.a)[0];
      (void)r;
    };
    o["HSV round trip"] = [](Mats &m) {
      cv::cvtColor(m.a, m.hsv, cv::COLOR_BGR2HSV);
      cv::cvtColor(m.hsv, m.out, cv::COLOR_HSV2BGR, m.channels);
    };
    o["HSV round trip + blendLinear"] = [](Mats &m) {
      cv::cvtColor(m.a, m.hsv, cv::COLOR_BGR2HSV);
      // HSV holds three channels; asking for m.channels on the way back restores the source's
      // type, which blendLinear needs because both its pictures must match.
      cv::cvtColor(m.hsv, m.t, cv::COLOR_HSV2BGR, m.channels);
      blendWithSource(m, m.t);
    };
    o["HSV + mean"] = [](Mats &m) {
      cv::cvtColor(m.a, m.hsv, cv::COLOR_BGR2HSV);
      volatile double r = cv::mean(m.hsv)[0];
      (void)r;
    };
    o["transform"] = [](Mats &m) {
      static const cv::Mat t3 = colourMatrix(3), t4 = colourMatrix(4);
      cv::transform(m.a, m.out, m.channels == 4 ? t4 : t3);
    };
    o["transform + blendLinear"] = [](Mats &m) {
      static const cv::Mat t3 = colourMatrix(3), t4 = colourMatrix(4);
      cv::transform(m.a, m.t, m.channels == 4 ? t4 : t3);
      blendWithSource(m, m.t);
    };
    o["inRange + setTo"] = [](Mats &m) {
      // Work on a copy, since setTo overwrites pixels and m.a must stay as it is. A pixel is hit
      // only if all its channels are in range: (100, 128, 129) is not.
      m.a.copyTo(m.out);
      cv::inRange(m.a, cv::Scalar(0, 0, 0, 0), m.threshold, m.hit);
      m.out.setTo(m.target, m.hit);
    };
    o["inRange + setTo + blendLinear"] = [](Mats &m) {
      m.a.copyTo(m.t);
      cv::inRange(m.a, cv::Scalar(0, 0, 0, 0), m.threshold, m.hit);
      m.t.setTo(m.target, m.hit);
      blendWithSource(m, m.t);
    };
    o["addWeighted"] = [](Mats &m) { cv::addWeighted(m.a, 0.5, m.b, 0.5, 0.0, m.out); };
    o["addWeighted with a constant picture"] = [](Mats &m) {
      cv::addWeighted(m.a, 0.5, m.constant, 0.5, 0.0, m.out);
    };
    o["blendLinear"] = [](Mats &m) { cv::blendLinear(m.b, m.a, m.weights, m.inverse, m.out); };
    o["add"] = [](Mats &m) { cv::add(m.a, m.b, m.out); };
    o["subtract"] = [](Mats &m) { cv::subtract(m.a, m.b, m.out); };
    o["absdiff"] = [](Mats &m) { cv::absdiff(m.a, m.b, m.out); };
    o["copy"] = [](Mats &m) { m.a.copyTo(m.out); };
    o["crop copy"] = [](Mats &m) {
      m.a(cv::Rect(m.width / 8, m.height / 8, m.width * 3 / 4, m.height * 3 / 4)).copyTo(m.out);
    };
    o["resize INTER_AREA 1/8 + INTER_NEAREST back"] = [](Mats &m) {
      // Without the minimum of 1, a side below 8 would become 0, which cv::resize rejects.
      cv::resize(m.a, m.small, cv::Size(std::max(1, m.width / 8), std::max(1, m.height / 8)), 0, 0, cv::INTER_AREA);
      cv::resize(m.small, m.out, m.a.size(), 0, 0, cv::INTER_NEAREST);
    };
    o["flip horizontal"] = [](Mats &m) { cv::flip(m.a, m.out, 1); };
    o["flip vertical"] = [](Mats &m) { cv::flip(m.a, m.out, 0); };
    o["rotate 90°"] = [](Mats &m) { cv::rotate(m.a, m.out, cv::ROTATE_90_CLOCKWISE); };
    o["rotate 180°"] = [](Mats &m) { cv::rotate(m.a, m.out, cv::ROTATE_180); };
    o["rotate 270°"] = [](Mats &m) { cv::rotate(m.a, m.out, cv::ROTATE_90_COUNTERCLOCKWISE); };
    o["warpAffine bilinear, shear x 0.25"] = [](Mats &m) {
      cv::Mat a = (cv::Mat_<double>(2, 3) << 1, 0.25, 0, 0, 1, 0);
      // The last row moves right by almost a quarter of the height, so the result is widened by
      // that much: 400 × 200 becomes 450 × 200.
      warp(m, a, cv::Size(m.width + m.height / 4, m.height));
    };
    o["warpAffine bilinear, shear y 0.25"] = [](Mats &m) {
      cv::Mat a = (cv::Mat_<double>(2, 3) << 1, 0, 0, 0.25, 1, 0);
      warp(m, a, cv::Size(m.width, m.height + m.width / 4));
    };
    o["warpAffine bilinear, rotate 30°"] = [](Mats &m) {
      const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
      // The bounding box of the turned picture, rounded up: 400 × 200 gives 446.4 by 373.2, hence
      // 447 × 374.
      cv::Size size(static_cast<int>(std::ceil(m.width * c + m.height * s)), static_cast<int>(std::ceil(m.width * s + m.height * c)));
      cv::Mat a = cv::getRotationMatrix2D(cv::Point2f(m.width / 2.0f, m.height / 2.0f), 30.0, 1.0);
      // The matrix turns about the source's centre; this shift moves that centre to the middle of
      // the larger result, by 23.5 and 87 for 400 × 200.
      a.at<double>(0, 2) += (size.width - m.width) / 2.0;
      a.at<double>(1, 2) += (size.height - m.height) / 2.0;
      warp(m, a, size);
    };
    for (int taps : {3, 7, 21}) {
      o["sepFilter2D " + std::to_string(taps) + " taps"] = [taps](Mats &m) {
        // One map serves all three tap counts, because the loop creates objects of the same lambda
        // type; hence the key.
        static std::map<int, cv::Mat> kernels;
        if (kernels.count(taps) == 0) kernels[taps] = kernel(taps);
        cv::sepFilter2D(m.a, m.out, -1, kernels[taps], kernels[taps], cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
      };
    }
    const std::pair<const char *, double> scales[] = {{"1/2", 0.5}, {"3/4", 0.75}, {"5/4", 1.25}};
    for (const auto &s : scales) {
      // Captured by value, as the stored operation outlives the scales array.
      const double f = s.second;
      o[std::string("resize INTER_AREA ") + s.first] = [f](Mats &m) {
        cv::resize(m.a, m.out, cv::Size(std::max(1, static_cast<int>(m.width * f)), std::max(1, static_cast<int>(m.height * f))), 0, 0,
                   cv::INTER_AREA);
      };
    }
    return o;
  }();
  auto it = ops.find(name);
  return it == ops.end() ? Op{} : it->second;
}

}  // namespace

bool openCvAvailable() { return true; }

// Looks up the result by name and size, and only on a miss prepares the pictures and runs the
// operation under timeBest. The budget is not part of the key, so the first call's budget decides
// the figure.
double openCvTime(const std::string &equivalent, int width, int height, int channels, const Budget &budget) {
  static std::map<std::tuple<std::string, int, int, int>, double> known;
  static Mats mats;
  static bool oneThread = false;
  if (!oneThread) {
    cv::setNumThreads(1);
    oneThread = true;
  }
  const auto key = std::make_tuple(equivalent, width, height, channels);
  auto found = known.find(key);
  if (found != known.end()) return found->second;
  Op op = lookup(equivalent);
  double best = -1.0;
  if (op) {
    if (mats.width != width || mats.height != height || mats.channels != channels) {
      // Releases the old buffers first, so two sets of pictures are never held at once.
      mats = Mats{};
      mats = makeMats(width, height, channels);
    }
    try {
      // The first run also allocates the result buffers; later runs find them at the right size.
      best = timeBest(budget, [&] { op(mats); }).best;
    } catch (const cv::Exception &) {
      best = -1.0;
    }
  }
  // Failures are stored too, so an unknown name or an operation that threw is not tried again.
  known[key] = best;
  return best;
}

}  // namespace kvt::bench

#else

namespace kvt::bench {
bool openCvAvailable() { return false; }
double openCvTime(const std::string &, int, int, int, const Budget &) { return -1.0; }
}  // namespace kvt::bench

#endif
