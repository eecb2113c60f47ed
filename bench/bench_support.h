// Set-up shared by the benchmark programs: the picture sizes the figures are
// quoted for, and pictures filled with noise from a fixed seed. Every program
// passes its own seeds, so its inputs are the same from run to run and its
// figures stay comparable with earlier ones.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "standin_host.h"

namespace kvt::bench {

using standin::Host;
using standin::Obj;

// The usual picture is 1024 × 768; the colour adjustments use a 1024 × 1024 square.
constexpr int32_t kWidth = 1024, kHeight = 768;
constexpr int32_t kSide = 1024;

// Overwrites the stored bytes of pic (every row in memory order, row padding
// included; not its mask, not its palette) with bytes drawn from rng. The
// stream goes on from where it stops, so a caller can fill more from it.
inline void fillNoise(Host &host, Obj pic, std::mt19937 &rng) {
  std::vector<uint8_t> bytes = host.bytes(pic);
  for (uint8_t &b : bytes) b = static_cast<uint8_t>(rng());
  host.setBytes(pic, bytes);
}

inline void fillNoise(Host &host, Obj pic, uint32_t seed) {
  std::mt19937 rng(seed);
  fillNoise(host, pic, rng);
}

// A width × height picture of the given depth filled from rng; withMask adds an
// 8-bit mask filled from the same stream after the picture.
inline Obj noisyPicture(Host &host, int32_t width, int32_t height, int32_t depth, std::mt19937 &rng,
                        bool withMask = false) {
  Obj pic = host.picture(width, height, depth);
  fillNoise(host, pic, rng);
  if (withMask) fillNoise(host, host.addMask(pic, 8), rng);
  return pic;
}

// A width × height picture of the given depth filled with noise from seed, no mask.
inline Obj noisyPicture(Host &host, int32_t width, int32_t height, int32_t depth, uint32_t seed) {
  std::mt19937 rng(seed);
  return noisyPicture(host, width, height, depth, rng);
}

// The same with an 8-bit mask filled with noise from its own seed.
inline Obj noisyPicture(Host &host, int32_t width, int32_t height, int32_t depth, uint32_t seed, uint32_t maskSeed) {
  Obj pic = noisyPicture(host, width, height, depth, seed);
  fillNoise(host, host.addMask(pic, 8), maskSeed);
  return pic;
}

}  // namespace kvt::bench
