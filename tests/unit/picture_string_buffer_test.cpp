// The picture string is built in a buffer the plugin keeps from call to
// call: each string must be exactly its own picture's bytes, whatever a
// larger or smaller string left in that buffer before it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/declarations.h"
#include "support/pictures.h"
#include "unit/in_process.h"

namespace kvt::test {
namespace {

class PictureStringBuffer : public InProcessTest {};

// The string a w × h 24-bit picture of one colour gives, with a mask
// section of `maskW` × `maskH` greys `grey` (the rest 0) when masked.
std::string expected(uint32_t w, uint32_t h, uint32_t colour, bool masked, uint32_t maskW, uint32_t maskH,
                     uint8_t grey) {
  std::string s;
  for (uint32_t v : {w, h}) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>(v >> shift));
  }
  s += std::string{'\0', '\x18', masked ? '\x01' : '\0'};
  for (uint32_t i = 0; i < w * h; ++i) {
    s.push_back(static_cast<char>(colour >> 16));
    s.push_back(static_cast<char>(colour >> 8));
    s.push_back(static_cast<char>(colour));
  }
  if (masked)
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) s.push_back(static_cast<char>(x < maskW && y < maskH ? grey : 0));
  return s;
}

TEST_F(PictureStringBuffer, EachStringIsItsOwnPictureWhateverCameBefore) {
  struct Case {
    int32_t w, h;
    uint32_t colour;
    bool masked;
    int32_t maskW, maskH;  // a mask smaller than its picture leaves the rest of the section 0
    uint8_t grey;
  };
  // Large, then smaller, then a partial mask after a full one, then larger again.
  const Case cases[] = {
      {40, 30, 0xA1B2C3, true, 40, 30, 0xEE}, {3, 2, 0x010203, false, 0, 0, 0},
      {9, 7, 0x445566, true, 4, 3, 0x7F},      {9, 7, 0x445566, true, 9, 7, 0x11},
      {9, 7, 0x778899, true, 2, 7, 0xFF},      {64, 33, 0x0F1E2D, false, 0, 0, 0},
      {64, 33, 0x0F1E2D, true, 63, 33, 0x80},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.masked ? " masked" : ""));
    Obj pic = host().picture(c.w, c.h, 24);
    host().fill(pic, c.colour);
    if (c.masked) {
      Obj mask = host().addMask(pic, 8, c.maskW, c.maskH);
      host().fill(mask, c.grey);
    }
    EXPECT_EQ(pictureString(pic), expected(c.w, c.h, c.colour, c.masked, c.maskW, c.maskH, c.grey));
    host().release(pic);
  }
}

}  // namespace
}  // namespace kvt::test
