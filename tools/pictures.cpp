#include "pictures.h"

#include "pixels/codec.h"
#include "values.h"

namespace kvt::tool {
namespace {

// Decodes stored pixels of any depth into colours, through the colour
// table at 8 bits and below.
std::vector<uint32_t> coloursOf(Host &host, Obj pic) {
  standin::PictureInfo info = host.info(pic);
  std::vector<uint8_t> bytes = host.bytes(pic);
  std::vector<uint32_t> palette = info.depth <= 8 ? host.palette(pic) : std::vector<uint32_t>{};
  std::vector<uint32_t> out(static_cast<size_t>(info.width) * info.height);
  for (int32_t y = 0; y < info.height; ++y) {
    const uint8_t *row = bytes.data() + static_cast<size_t>(y) * info.rowBytes;
    for (int32_t x = 0; x < info.width; ++x) {
      uint32_t c = 0;
      switch (info.depth) {
        case 32: c = Px32::read(row + 4 * x) & 0xFFFFFF; break;
        case 24: c = Px24::read(row + 3 * x); break;
        case 16: c = Px16::read(row + 2 * x); break;
        default: {
          size_t bit = static_cast<size_t>(x) * info.depth;
          uint32_t index = (row[bit / 8] >> (8 - info.depth - bit % 8)) & ((1u << info.depth) - 1);
          c = index < palette.size() ? palette[index] : 0;
        }
      }
      out[static_cast<size_t>(y) * info.width + x] = c;
    }
  }
  return out;
}

}  // namespace

uint8_t greyOf(uint32_t c) {
  uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  if (r == g && g == b) return static_cast<uint8_t>(b);
  return static_cast<uint8_t>((r * 77 + g * 150 + b * 29 + 128) >> 8);
}

Obj pictureFromImage(Host &host, const Image &image, const LoadOptions &options) {
  int32_t depth = options.grey ? 8 : options.depth;
  if (depth != 8 && depth != 16 && depth != 24 && depth != 32) throw BadInput("pictures load at 16, 24 or 32 bits");
  Obj pic = host.picture(image.width, image.height, depth, standin::PictureOptions{standin::Kind::Section, true});
  if (pic == nullptr) throw BadInput("cannot make a picture of " + std::to_string(image.width) + " x " + std::to_string(image.height));
  standin::PictureInfo info = host.info(pic);
  std::vector<uint8_t> bytes(static_cast<size_t>(info.rowBytes) * info.height, 0);
  for (int32_t y = 0; y < image.height; ++y) {
    uint8_t *row = bytes.data() + static_cast<size_t>(y) * info.rowBytes;
    const uint32_t *in = image.pixels.data() + static_cast<size_t>(y) * image.width;
    for (int32_t x = 0; x < image.width; ++x) {
      switch (depth) {
        case 32: Px32::write(row + 4 * x, in[x] & 0xFFFFFF); break;
        case 24: Px24::write(row + 3 * x, in[x]); break;
        case 16: Px16::write(row + 2 * x, in[x]); break;
        default: row[x] = greyOf(in[x]); break;  // 8 bits with the grey table
      }
    }
  }
  host.setBytes(pic, bytes);
  if (options.alphaMask && !options.grey && !image.alpha.empty()) {
    Obj mask = host.addMask(pic, 8);
    standin::PictureInfo m = host.info(mask);
    std::vector<uint8_t> mb(static_cast<size_t>(m.rowBytes) * m.height, 0);
    for (int32_t y = 0; y < image.height; ++y) {
      for (int32_t x = 0; x < image.width; ++x) {
        mb[static_cast<size_t>(y) * m.rowBytes + x] =
            static_cast<uint8_t>(255 - image.alpha[static_cast<size_t>(y) * image.width + x]);
      }
    }
    host.setBytes(mask, mb);
  }
  return pic;
}

Obj loadPicture(Host &host, const std::string &path, const LoadOptions &options) {
  return pictureFromImage(host, readImageFile(path), options);
}

Image imageOfPicture(Host &host, Obj pic) {
  standin::PictureInfo info = host.info(pic);
  Image image;
  image.width = info.width;
  image.height = info.height;
  image.depth = info.depth;
  image.pixels = coloursOf(host, pic);
  if (Obj mask = host.mask(pic)) {
    std::vector<uint32_t> m = coloursOf(host, mask);
    image.alpha.resize(m.size());
    for (size_t i = 0; i < m.size(); ++i) image.alpha[i] = static_cast<uint8_t>(255 - (m[i] & 0xFF));
  }
  return image;
}

std::vector<uint8_t> bmpOfPicture(Host &host, Obj pic) {
  standin::PictureInfo info = host.info(pic);
  if (info.depth == 2) {
    // BMP has no 2-bit form: the colours as an 8-bit palette picture would
    // need a table search, so write them as 24 bits.
    Image image = imageOfPicture(host, pic);
    int32_t rowBytes = (image.width * 24 + 31) / 32 * 4;
    std::vector<uint8_t> rows(static_cast<size_t>(rowBytes) * image.height, 0);
    for (int32_t y = 0; y < image.height; ++y)
      for (int32_t x = 0; x < image.width; ++x)
        Px24::write(&rows[static_cast<size_t>(y) * rowBytes + 3 * x], image.pixels[static_cast<size_t>(y) * image.width + x]);
    return encodeBmp(image.width, image.height, 24, {}, rows, rowBytes);
  }
  std::vector<uint32_t> palette = info.depth <= 8 ? host.palette(pic) : std::vector<uint32_t>{};
  return encodeBmp(info.width, info.height, info.depth, palette, host.bytes(pic), info.rowBytes);
}

void savePicture(Host &host, Obj pic, const std::string &path, const SaveOptions &options) {
  FileFormat format = outputFormat(path, options);
  writeFileBytes(path, format == FileFormat::Bmp ? bmpOfPicture(host, pic) : encodeImage(imageOfPicture(host, pic), format, options));
}

std::string pictureSummary(Host &host, Obj pic) {
  standin::PictureInfo info = host.info(pic);
  std::string s = std::to_string(info.width) + " x " + std::to_string(info.height) + ", " +
                  std::to_string(info.depth) + " bits";
  if (host.mask(pic) != nullptr) s += ", with a mask";
  return s;
}

}  // namespace kvt::tool
