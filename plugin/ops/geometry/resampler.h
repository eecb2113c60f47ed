// The line resampler of the stretch, apart so that it can be tested on its
// own: it turns n samples of a line into m by giving every source sample
// `unit` weight units and every result sample `share` units, with 32768
// units per result sample.
#pragma once

#include <cstdint>

#include "pixels/codec.h"

namespace kvt::geometry {

// --- the line resampler ---

constexpr int32_t kUnitsPerSample = 32768;
// The longest result line: m × 32768 must stay below 2^31.
constexpr int32_t kMaxStretchLength = 65535;

struct LinePlan {
  int32_t n;      // source samples
  int32_t m;      // result samples
  int32_t unit;   // weight each source sample carries: floor(m × 32768 / n)
  int32_t share;  // weight each result sample collects: floor(unit × n / m)
};

// The plan for n samples to m, or false when the fixed point cannot carry
// it: m outside 1..65535, or n outside 1..32768 × m (unit would be 0).
// Within those bounds every product stays below 2^31 and share >= 1.
inline bool planLine(int32_t n, int32_t m, LinePlan *plan) {
  if (m < 1 || m > kMaxStretchLength || n < 1 || int64_t{n} > int64_t{kUnitsPerSample} * m) return false;
  plan->n = n;
  plan->m = m;
  plan->unit = m * kUnitsPerSample / n;
  plan->share = plan->unit * n / m;
  return true;
}

// The largest channel sum of one result sample, 255 × share, is below 2^23.
inline uint32_t channelSumLimit(const LinePlan &plan) { return 255u * static_cast<uint32_t>(plan.share) + 1u; }

// One line or several lines resampled together (rows 2k and 2k+1, say)
// with one cursor: the cursor's steps depend only on n and m, so every lane
// takes the same portions of the same source positions.
//
// Lanes supplies begin() (clear the sums), load() (read each lane's next
// source sample), add(t) (add t units of each lane's current sample) and
// store() (divide each lane's sums by share and write its next result
// sample). The cursor never reads past the n source samples.
template <class Lanes>
inline void resampleLine(const LinePlan &plan, Lanes &lanes) {
  int32_t left = 0;  // units of the current source sample not yet given out
  int32_t remaining = plan.n;
  for (int32_t j = 0; j < plan.m; ++j) {
    int32_t need = plan.share;
    lanes.begin();
    while (need > 0) {
      if (left == 0) {
        if (remaining == 0) break;
        --remaining;
        lanes.load();
        left = plan.unit;
      }
      const int32_t t = left < need ? left : need;
      lanes.add(static_cast<uint32_t>(t));
      left -= t;
      need -= t;
    }
    lanes.store();
  }
}

// L lanes reading through In accessors and writing through Out accessors
// (each has next() / put(colour) and steps itself along its line); Divide
// turns a channel sum into floor(sum / share).
template <class In, class Out, int L, class Divide>
struct Lanes {
  In in[L];
  Out out[L];
  Divide divide;
  uint32_t red[L], green[L], blue[L];  // the current source sample
  uint32_t sumRed[L], sumGreen[L], sumBlue[L];

  explicit Lanes(const Divide &d) : divide(d) {}
  void begin() {
    for (int l = 0; l < L; ++l) sumRed[l] = sumGreen[l] = sumBlue[l] = 0;
  }
  void load() {
    for (int l = 0; l < L; ++l) {
      const Colour c = in[l].next();
      red[l] = (c >> 16) & 0xFF;
      green[l] = (c >> 8) & 0xFF;
      blue[l] = c & 0xFF;
    }
  }
  void add(uint32_t t) {
    for (int l = 0; l < L; ++l) {
      sumRed[l] += red[l] * t;
      sumGreen[l] += green[l] * t;
      sumBlue[l] += blue[l] * t;
    }
  }
  void store() {
    for (int l = 0; l < L; ++l) {
      out[l].put(((divide(sumRed[l]) & 0xFF) << 16) | ((divide(sumGreen[l]) & 0xFF) << 8) |
                 (divide(sumBlue[l]) & 0xFF));
    }
  }
};

// floor(sum / share) by the hardware: the reference.
struct DivideByShare {
  uint32_t share;
  uint32_t operator()(uint32_t sum) const { return sum / share; }
};

}  // namespace kvt::geometry
