#include "support/pictures.h"

#include <sstream>

namespace kvt::test {

using standin::Host;
using standin::Obj;

bool formSupported(int32_t depth, const standin::PictureOptions &form) {
#ifdef _WIN32
  return !(depth == 2 && form.kind == standin::Kind::Section);
#else
  (void)depth;
  (void)form;
  return true;
#endif
}

Obj randomPicture(Host &host, int32_t width, int32_t height, int32_t depth, standin::PictureOptions form,
                  std::mt19937 &rng) {
  Obj pic = host.picture(width, height, depth, form);
  if (pic == nullptr) return nullptr;  // a form the platform does not have
  std::vector<uint8_t> bytes = host.bytes(pic);
  // The distribution is over int because the standard does not define it for 8-bit types.
  std::uniform_int_distribution<int> byte(0, 255);
  for (uint8_t &b : bytes) b = static_cast<uint8_t>(byte(rng));
  host.setBytes(pic, bytes);
  if (depth == 8) {
    // One entry for each value a byte can take, so no random pixel lacks a colour.
    std::vector<uint32_t> table(256);
    for (uint32_t &c : table) c = static_cast<uint32_t>(rng()) & 0xFFFFFF;
    host.setPalette(pic, table);
  }
  return pic;
}

Obj pictureOf(Host &host, int32_t width, int32_t height, int32_t depth, const std::vector<uint32_t> &stored,
              standin::PictureOptions form) {
  Obj pic = host.picture(width, height, depth, form);
  // stored must hold at least width * height values, since at() throws on a shorter one.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) host.setPixel(pic, x, y, stored.at(static_cast<size_t>(y * width + x)));
  return pic;
}

std::vector<uint32_t> storedPixels(Host &host, Obj pic) {
  standin::PictureInfo i = host.info(pic);
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < i.height; ++y)
    for (int32_t x = 0; x < i.width; ++x) out.push_back(host.pixel(pic, x, y));
  return out;
}

std::string pixelDifferences(Host &host, Obj a, Obj b) {
  // Two nulls count as equal.
  if (a == nullptr || b == nullptr) return a == b ? "" : "one picture is nil";
  standin::PictureInfo ia = host.info(a), ib = host.info(b);
  std::ostringstream s;
  if (ia.width != ib.width || ia.height != ib.height || ia.depth != ib.depth) {
    s << ia.width << "x" << ia.height << "x" << ia.depth << " vs " << ib.width << "x" << ib.height << "x" << ib.depth;
    return s.str();
  }
  // At most five differences are listed; coordinates print in decimal, values in hex.
  int shown = 0;
  for (int32_t y = 0; y < ia.height && shown < 5; ++y)
    for (int32_t x = 0; x < ia.width && shown < 5; ++x) {
      uint32_t pa = host.pixel(a, x, y), pb = host.pixel(b, x, y);
      if (pa != pb) {
        s << "(" << x << "," << y << "): " << std::hex << pa << " vs " << pb << std::dec << "; ";
        ++shown;
      }
    }
  return s.str();
}

}  // namespace kvt::test
