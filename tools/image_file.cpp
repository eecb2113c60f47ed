#include "image_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "values.h"

namespace kvt::tool {
namespace {

constexpr size_t kMaxFileBytes = size_t{1} << 30;

void checkSize(int64_t width, int64_t height, const std::string &name) {
  if (width <= 0 || height <= 0)
    throw BadInput(name + ": picture has no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")");
  if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
    throw BadInput(name + ": picture too large (" + std::to_string(width) + " x " + std::to_string(height) +
                   "; at most " + std::to_string(kMaxSide) + " on a side and " + std::to_string(kMaxPixels) +
                   " pixels)");
}

uint32_t le32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void put32(std::vector<uint8_t> &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t> &b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// --- PNG ---

bool isPng(const std::vector<uint8_t> &bytes) { return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0; }

Image decodePng(const std::vector<uint8_t> &bytes, const std::string &name) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
    throw BadInput(name + ": broken PNG (" + png.message + ")");
  // The simplified reader owns its state; png_image_free releases it on
  // every path below.
  struct Guard {
    png_image *p;
    ~Guard() { png_image_free(p); }
  } guard{&png};
  checkSize(png.width, png.height, name);
  bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  bool grey = (png.format & PNG_FORMAT_FLAG_COLOR) == 0;
  png.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  size_t channels = alpha ? 4 : 3;
  std::vector<uint8_t> buffer(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, buffer.data(), 0, nullptr))
    throw BadInput(name + ": broken PNG (" + png.message + ")");
  Image image;
  image.width = static_cast<int32_t>(png.width);
  image.height = static_cast<int32_t>(png.height);
  image.depth = alpha ? 32 : (grey ? 8 : 24);
  size_t n = static_cast<size_t>(image.width) * image.height;
  image.pixels.resize(n);
  if (alpha) image.alpha.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t *p = buffer.data() + i * channels;
    image.pixels[i] = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    if (alpha) image.alpha[i] = p[3];
  }
  return image;
}

// --- BMP ---

// One channel of a bit-field pixel, widened or narrowed to 8 bits the way
// the plugin's 5-5-5 codec does (5 bits become v << 3).
struct Field {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit Field(uint32_t m) : mask(m) {
    if (m == 0) return;
    while (((m >> shift) & 1) == 0) ++shift;
    while (bits + shift < 32 && ((m >> (shift + bits)) & 1) != 0) ++bits;
  }
  uint32_t of(uint32_t v) const {
    if (bits == 0) return 0;
    uint32_t x = (v & mask) >> shift;
    return bits >= 8 ? x >> (bits - 8) : x << (8 - bits);
  }
};

Image decodeBmp(const std::vector<uint8_t> &b, const std::string &name) {
  const std::string broken = name + ": broken BMP (";
  if (b.size() < 14 + 12) throw BadInput(broken + "truncated header)");
  uint32_t offBits = le32(&b[10]);
  uint32_t headerSize = le32(&b[14]);
  if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 && headerSize != 124)
    throw BadInput(broken + "unsupported header of " + std::to_string(headerSize) + " bytes)");
  if (b.size() < 14 + static_cast<size_t>(headerSize)) throw BadInput(broken + "truncated header)");
  const uint8_t *h = &b[14];
  int32_t width = static_cast<int32_t>(le32(h + 4));
  int32_t rawHeight = static_cast<int32_t>(le32(h + 8));
  uint16_t planes = le16(h + 12);
  uint16_t bits = le16(h + 14);
  uint32_t compression = le32(h + 16);
  uint32_t coloursUsed = le32(h + 32);
  if (planes != 1) throw BadInput(broken + "planes must be 1)");
  if (rawHeight == INT32_MIN) throw BadInput(name + ": picture too large");
  bool topDown = rawHeight < 0;
  int64_t height = topDown ? -int64_t{rawHeight} : rawHeight;
  checkSize(width, height, name);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    throw BadInput(name + ": BMP of " + std::to_string(bits) + " bits per pixel is not supported");
  constexpr uint32_t kRgb = 0, kBitFields = 3;
  if (compression != kRgb && !(compression == kBitFields && (bits == 16 || bits == 32)))
    throw BadInput(name + ": compressed BMP (method " + std::to_string(compression) + ") is not supported");
  uint32_t masks[3] = {0, 0, 0};
  if (compression == kBitFields) {
    // The masks follow a 40-byte header, or stand in the longer headers at
    // the same place.
    if (b.size() < 14 + 40 + 12) throw BadInput(broken + "truncated bit fields)");
    for (int i = 0; i < 3; ++i) masks[i] = le32(&b[14 + 40 + 4 * i]);
  } else if (bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  }
  std::vector<uint32_t> palette;
  if (bits <= 8) {
    uint32_t entries = coloursUsed == 0 ? (1u << bits) : coloursUsed;
    if (entries > (1u << bits)) throw BadInput(broken + "colour table of " + std::to_string(entries) + " entries)");
    size_t at = 14 + headerSize;
    if (at + size_t{entries} * 4 > b.size()) throw BadInput(broken + "truncated colour table)");
    for (uint32_t i = 0; i < entries; ++i) {
      const uint8_t *q = &b[at + 4 * i];
      palette.push_back((uint32_t{q[2]} << 16) | (uint32_t{q[1]} << 8) | q[0]);
    }
    palette.resize(size_t{1} << bits, 0);
  }
  size_t rowBytes = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  if (offBits > b.size() || rowBytes * static_cast<size_t>(height) > b.size() - offBits)
    throw BadInput(broken + "truncated pixel data)");
  Field red(masks[0]), green(masks[1]), blue(masks[2]);
  Image image;
  image.width = width;
  image.height = static_cast<int32_t>(height);
  image.pixels.resize(static_cast<size_t>(width) * image.height);
  bool grey = bits <= 8;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t *row = &b[offBits + rowBytes * static_cast<size_t>(topDown ? y : image.height - 1 - y)];
    uint32_t *out = &image.pixels[static_cast<size_t>(y) * width];
    for (int32_t x = 0; x < width; ++x) {
      uint32_t c;
      if (bits <= 8) {
        size_t bit = static_cast<size_t>(x) * bits;
        uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        c = palette[index];
        grey = grey && ((c >> 16) & 0xFF) == (c & 0xFF) && ((c >> 8) & 0xFF) == (c & 0xFF);
      } else {
        uint32_t v = bits == 16 ? le16(row + 2 * x) : bits == 24 ? (row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16)) : le32(row + 4 * x);
        c = (red.of(v) << 16) | (green.of(v) << 8) | blue.of(v);
      }
      out[x] = c;
    }
  }
  image.depth = bits <= 8 ? (grey ? 8 : 24) : bits;
  return image;
}

bool isBmp(const std::vector<uint8_t> &bytes) { return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M'; }

}  // namespace

FileFormat formatOfName(const std::string &path) {
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of('/');
  std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : lowerCase(path.substr(dot));
  if (ext == ".png") return FileFormat::Png;
  if (ext == ".bmp") return FileFormat::Bmp;
  throw BadInput(path + ": name a .png or .bmp file");
}

std::vector<uint8_t> readFileBytes(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) throw BadInput(path + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw BadInput(path + ": is a folder, not a file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BadInput(path + ": cannot be read");
  std::vector<uint8_t> bytes;
  char chunk[65536];
  while (in) {
    in.read(chunk, sizeof chunk);
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    if (bytes.size() > kMaxFileBytes) throw BadInput(path + ": file too large");
  }
  if (in.bad()) throw BadInput(path + ": cannot be read");
  return bytes;
}

void writeFileBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw BadInput(path + ": is a folder, not a file");
  std::string tmpl = path + ".kvt-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());  // a new file, never an existing one
  if (fd < 0) throw BadInput(path + ": cannot be written (" + std::strerror(errno) + ")");
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  int err = errno;
  if (::fchmod(fd, 0644) != 0) {}  // mkstemp makes 0600; pictures are for everyone to look at
  if (::close(fd) != 0) ok = false;
  if (!ok || ::rename(name.data(), path.c_str()) != 0) {
    if (ok) err = errno;
    ::unlink(name.data());
    throw BadInput(path + ": cannot be written (" + std::strerror(err) + ")");
  }
}

Image decodeImage(const std::vector<uint8_t> &bytes, const std::string &name) {
  if (isPng(bytes)) return decodePng(bytes, name);
  if (isBmp(bytes)) return decodeBmp(bytes, name);
  throw BadInput(name + ": not a PNG or BMP file (unknown signature)");
}

Image readImageFile(const std::string &path) { return decodeImage(readFileBytes(path), path); }

std::vector<uint8_t> encodePng(const Image &image) {
  bool alpha = !image.alpha.empty();
  size_t channels = alpha ? 4 : 3;
  size_t n = static_cast<size_t>(image.width) * image.height;
  std::vector<uint8_t> raw(n * channels);
  for (size_t i = 0; i < n; ++i) {
    uint8_t *p = raw.data() + i * channels;
    p[0] = static_cast<uint8_t>(image.pixels[i] >> 16);
    p[1] = static_cast<uint8_t>(image.pixels[i] >> 8);
    p[2] = static_cast<uint8_t>(image.pixels[i]);
    if (alpha) p[3] = image.alpha[i];
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, raw.data(), 0, nullptr))
    throw BadInput(std::string("cannot encode PNG (") + png.message + ")");
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, raw.data(), 0, nullptr))
    throw BadInput(std::string("cannot encode PNG (") + png.message + ")");
  out.resize(size);
  return out;
}

std::vector<uint8_t> encodeBmp(int32_t width, int32_t height, int32_t depth, const std::vector<uint32_t> &palette,
                               const std::vector<uint8_t> &rows, int32_t rowBytes) {
  uint32_t entries = depth <= 8 ? (1u << depth) : 0;
  uint32_t offBits = 14 + 40 + 4 * entries;
  uint32_t imageSize = static_cast<uint32_t>(rowBytes) * static_cast<uint32_t>(height);
  std::vector<uint8_t> b;
  b.reserve(offBits + imageSize);
  b.push_back('B');
  b.push_back('M');
  put32(b, offBits + imageSize);
  put32(b, 0);
  put32(b, offBits);
  put32(b, 40);
  put32(b, static_cast<uint32_t>(width));
  put32(b, static_cast<uint32_t>(-height));  // top-down: memory row 0 is the top row
  put16(b, 1);
  put16(b, static_cast<uint16_t>(depth));
  put32(b, 0);  // uncompressed; 16 bits are 5-5-5
  put32(b, imageSize);
  put32(b, 2835);  // 72 dpi
  put32(b, 2835);
  put32(b, entries);
  put32(b, 0);
  for (uint32_t i = 0; i < entries; ++i) {
    uint32_t c = i < palette.size() ? palette[i] : 0;
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(static_cast<uint8_t>(c >> 8));
    b.push_back(static_cast<uint8_t>(c >> 16));
    b.push_back(0);
  }
  b.insert(b.end(), rows.begin(), rows.begin() + imageSize);
  return b;
}

}  // namespace kvt::tool
