// The colour codec: how stored pixels become 0x00RRGGBB colours and back.
//
// Px32, Px24, Px16 and PxGrey8 are the stored formats that fast paths work on
// directly; the span readers and writers of PixelBuffer are built from the
// same functions, so a fast path and the general path give the same bytes.
// 16-bit pixels are always 5-5-5: reading leaves the low three bits of each
// channel 0 and ignores bit 15, writing stores bit 15 as 0.
#pragma once

#include <cstdint>
#include <cstring>

namespace kvt {

using Colour = uint32_t;

inline int32_t redOf(Colour c) { return static_cast<int32_t>((c >> 16) & 0xFF); }
inline int32_t greenOf(Colour c) { return static_cast<int32_t>((c >> 8) & 0xFF); }
inline int32_t blueOf(Colour c) { return static_cast<int32_t>(c & 0xFF); }
inline Colour rgb(int32_t r, int32_t g, int32_t b) {
  return (static_cast<Colour>(r) << 16) | (static_cast<Colour>(g) << 8) | static_cast<Colour>(b);
}
inline int32_t clampChannel(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// clampChannel(v / 255) with truncating division, for any v below 130559
// (every blend of two channels by a weight is), without a division: a
// negative v clamps to 0 whatever its quotient, and (v × 0x8081) >> 23
// equals v / 255 for 0 ≤ v < 66299 and exceeds 255 above that.
inline int32_t clampedQuotient255(int32_t v) {
  if (v <= 0) return 0;
  uint32_t q = (static_cast<uint32_t>(v) * 0x8081u) >> 23;
  return q > 255 ? 255 : static_cast<int32_t>(q);
}

struct Px32 {
  static constexpr int kBytes = 4;
  static Colour read(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;  // the top byte comes along
  }
  static void write(uint8_t *p, Colour c) { std::memcpy(p, &c, 4); }
  // A pixel copied through the codec unchanged: the whole word.
  static void copy(const uint8_t *from, uint8_t *to) { std::memcpy(to, from, 4); }
};

struct Px24 {
  static constexpr int kBytes = 3;
  static Colour read(const uint8_t *p) { return rgb(p[2], p[1], p[0]); }
  static void write(uint8_t *p, Colour c) {
    p[0] = static_cast<uint8_t>(c);
    p[1] = static_cast<uint8_t>(c >> 8);
    p[2] = static_cast<uint8_t>(c >> 16);
  }
  static void copy(const uint8_t *from, uint8_t *to) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
  }
};

struct Px16 {
  static constexpr int kBytes = 2;
  static uint16_t load(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
  static void store(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
  static Colour read(const uint8_t *p) {
    uint32_t v = load(p);
    return (((v >> 10) & 31) << 19) | (((v >> 5) & 31) << 11) | ((v & 31) << 3);
  }
  static uint16_t encode(Colour c) {
    return static_cast<uint16_t>((((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) | ((c >> 3) & 31));
  }
  static void write(uint8_t *p, Colour c) { store(p, encode(c)); }
  // Read and written back, a 16-bit pixel loses bit 15.
  static void copy(const uint8_t *from, uint8_t *to) { store(to, static_cast<uint16_t>(load(from) & 0x7FFF)); }
};

// An 8-bit mask pixel: one grey byte, written as the colour's blue byte.
struct PxGrey8 {
  static constexpr int kBytes = 1;
  static Colour read(const uint8_t *p) { return Colour{p[0]} * 0x010101u; }
  static void write(uint8_t *p, Colour c) { p[0] = static_cast<uint8_t>(c); }
  static void copy(const uint8_t *from, uint8_t *to) { to[0] = from[0]; }
};

}  // namespace kvt
