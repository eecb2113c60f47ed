#include "pictures.h"

#include <cstring>
#include <memory>
#include <new>

#include "pixels/codec.h"
#include "platform/platform.h"
#include "values.h"

namespace kvt::tool {
namespace {

// Memory row 0 of a picture kept as a DIB section, where the host keeps its
// pixels; null for a packed one.
uint8_t *sectionBits(Host &host, Obj pic, const standin::PictureInfo &info) {
  void *section = host.sectionHandle(pic);
  if (section == nullptr) return nullptr;
  DIBSECTION ds{};
  if (GetObjectA(section, sizeof ds, &ds) != static_cast<int>(sizeof ds) || ds.dsBm.bmWidthBytes != info.rowBytes)
    return nullptr;
  return static_cast<uint8_t *>(ds.dsBm.bmBits);
}

// Lets fill write a picture's whole storage (memory row 0 first) in place;
// a packed picture is written through one copy.
template <class F>
void fillStorage(Host &host, Obj pic, F fill) {
  standin::PictureInfo info = host.info(pic);
  if (uint8_t *bits = sectionBits(host, pic, info)) return fill(bits, info);
  std::vector<uint8_t> bytes(static_cast<size_t>(info.rowBytes) * info.height, 0);
  fill(bytes.data(), info);
  host.setBytes(pic, bytes);
}

// A picture's stored rows in memory order, read where the host keeps them:
// a DIB section's own bits. A packed picture (a depth GDI has no section
// for) is copied once.
class StoredRows {
 public:
  StoredRows(Host &host, Obj pic) : info(host.info(pic)) {
    if (info.depth <= 8) palette = host.palette(pic);
    bits_ = sectionBits(host, pic, info);
    if (bits_ == nullptr) {
      copy_ = host.bytes(pic);
      bits_ = copy_.data();
    }
  }
  const uint8_t *row(int32_t y) const { return bits_ + static_cast<size_t>(y) * info.rowBytes; }
  // Row y's colours, through the colour table at 8 bits and below.
  void colours(int32_t y, uint32_t *out) const {
    const uint8_t *r = row(y);
    for (int32_t x = 0; x < info.width; ++x) {
      uint32_t c = 0;
      switch (info.depth) {
        case 32: c = Px32::read(r + 4 * x) & 0xFFFFFF; break;
        case 24: c = Px24::read(r + 3 * x); break;
        case 16: c = Px16::read(r + 2 * x); break;
        default: {
          size_t bit = static_cast<size_t>(x) * info.depth;
          uint32_t index = (r[bit / 8] >> (8 - info.depth - bit % 8)) & ((1u << info.depth) - 1);
          c = index < palette.size() ? palette[index] : 0;
        }
      }
      out[x] = c;
    }
  }
  const standin::PictureInfo info;
  std::vector<uint32_t> palette;

 private:
  const uint8_t *bits_ = nullptr;
  std::vector<uint8_t> copy_;
};

// Decodes stored pixels of any depth into colours.
std::vector<uint32_t> coloursOf(Host &host, Obj pic) {
  StoredRows rows(host, pic);
  std::vector<uint32_t> out(static_cast<size_t>(rows.info.width) * rows.info.height);
  for (int32_t y = 0; y < rows.info.height; ++y) rows.colours(y, out.data() + static_cast<size_t>(y) * rows.info.width);
  return out;
}

// A picture's rows as the file writers take them: its colours, and its mask
// (white = transparent) as alpha, one row at a time. A mask of another size
// than the picture (a broken host's) gives alpha where it covers the
// picture, opaque elsewhere.
class PictureRgbRows : public RgbRows {
 public:
  PictureRgbRows(Host &host, Obj pic, Obj mask)
      : RgbRows(host.info(pic).width, host.info(pic).height, mask != nullptr),
        picture_(host, pic),
        colours_(static_cast<size_t>(width)) {
    if (mask != nullptr) {
      mask_ = std::make_unique<StoredRows>(host, mask);
      maskColours_.resize(static_cast<size_t>(mask_->info.width));
    }
  }
  void row(int32_t y, uint8_t *out) override {
    picture_.colours(y, colours_.data());
    bool maskRow = mask_ != nullptr && y < mask_->info.height;
    if (maskRow) mask_->colours(y, maskColours_.data());
    int32_t maskWidth = maskRow ? mask_->info.width : 0;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t c = colours_[static_cast<size_t>(x)];
      *out++ = static_cast<uint8_t>(c >> 16);
      *out++ = static_cast<uint8_t>(c >> 8);
      *out++ = static_cast<uint8_t>(c);
      if (alpha) *out++ = x < maskWidth ? static_cast<uint8_t>(255 - (maskColours_[static_cast<size_t>(x)] & 0xFF)) : 255;
    }
  }

 private:
  StoredRows picture_;
  std::unique_ptr<StoredRows> mask_;
  std::vector<uint32_t> colours_, maskColours_;
};

void writeBmp(Host &host, Obj pic, ByteSink &out) {
  StoredRows rows(host, pic);
  const standin::PictureInfo &info = rows.info;
  if (info.depth == 2) {
    // BMP has no 2-bit form: the colours as an 8-bit palette picture would
    // need a table search, so write them as 24 bits.
    int32_t rowBytes = (info.width * 24 + 31) / 32 * 4;
    std::vector<uint8_t> header = bmpHeader(info.width, info.height, 24, {}, rowBytes);
    out.write(header.data(), header.size());
    std::vector<uint32_t> colours(static_cast<size_t>(info.width));
    std::vector<uint8_t> line(static_cast<size_t>(rowBytes), 0);
    for (int32_t y = 0; y < info.height && out.ok(); ++y) {
      rows.colours(y, colours.data());
      for (int32_t x = 0; x < info.width; ++x) Px24::write(&line[3 * static_cast<size_t>(x)], colours[static_cast<size_t>(x)]);
      out.write(line.data(), line.size());
    }
    return;
  }
  std::vector<uint8_t> header = bmpHeader(info.width, info.height, info.depth, rows.palette, info.rowBytes);
  out.write(header.data(), header.size());
  for (int32_t y = 0; y < info.height && out.ok(); ++y) out.write(rows.row(y), static_cast<size_t>(info.rowBytes));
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
  fillStorage(host, pic, [&](uint8_t *bits, const standin::PictureInfo &info) {
    for (int32_t y = 0; y < image.height; ++y) {
      uint8_t *row = bits + static_cast<size_t>(y) * info.rowBytes;
      std::memset(row, 0, static_cast<size_t>(info.rowBytes));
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
  });
  if (options.alphaMask && !options.grey && !image.alpha.empty()) {
    Obj mask = host.addMask(pic, 8);
    fillStorage(host, mask, [&](uint8_t *bits, const standin::PictureInfo &m) {
      for (int32_t y = 0; y < m.height; ++y) {
        uint8_t *row = bits + static_cast<size_t>(y) * m.rowBytes;
        std::memset(row, 0, static_cast<size_t>(m.rowBytes));
        if (y >= image.height) continue;
        const uint8_t *a = image.alpha.data() + static_cast<size_t>(y) * image.width;
        for (int32_t x = 0; x < image.width && x < m.width; ++x) row[x] = static_cast<uint8_t>(255 - a[x]);
      }
    });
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
  std::vector<uint8_t> out;
  VectorSink sink(out);
  writeBmp(host, pic, sink);
  if (!sink.ok()) throw std::bad_alloc();
  return out;
}

void savePicture(Host &host, Obj pic, const std::string &path, const SaveOptions &options) {
  FileFormat format = outputFormat(path, options);
  FileSink sink(path);
  if (format == FileFormat::Bmp) {
    writeBmp(host, pic, sink);
  } else {
    PictureRgbRows rows(host, pic, host.mask(pic));
    writeImage(rows, format, options, sink);
  }
  sink.finish();
}

std::string pictureSummary(Host &host, Obj pic) {
  standin::PictureInfo info = host.info(pic);
  std::string s = std::to_string(info.width) + " x " + std::to_string(info.height) + ", " +
                  std::to_string(info.depth) + " bits";
  if (host.mask(pic) != nullptr) s += ", with a mask";
  return s;
}

}  // namespace kvt::tool
