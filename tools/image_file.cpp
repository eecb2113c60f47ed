/*
 * Turns the bytes of picture files into an Image and an Image back into bytes. Reading goes by the
 * signature at the start of the data, writing by the format option or the file name. Writers pull
 * one row at a time from an RgbRows and push bytes into a ByteSink, which is either memory or a
 * file. A sink remembers a failure instead of throwing in the middle of a write, so the caller
 * must ask ok() or call finish() at the end. A file appears under its own name only once finish()
 * has succeeded.
 */
#include "image_file.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include "values.h"

#ifdef KVT_TOOL_CODECS
#include "codecs.h"
#endif

namespace kvt::tool {
namespace {

// Compared after each chunk is added, so a buffer can pass it by up to one chunk of 65536 bytes
// before the read is refused.
constexpr size_t kMaxFileBytes = size_t{1} << 30;

}  // namespace

// Decoders call this before they allocate, as the sizes come straight from the file. The sides are
// tested first, so the product is only formed from sides within the limit.
void checkImageSize(int64_t width, int64_t height, const std::string &name) {
  if (width <= 0 || height <= 0)
    throw BadInput(name + ": picture has no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")");
  if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
    throw BadInput(name + ": picture too large (" + std::to_string(width) + " x " + std::to_string(height) +
                   "; at most " + std::to_string(kMaxSide) + " on a side and " + std::to_string(kMaxPixels) +
                   " pixels)");
}

namespace {

// The top byte is widened before the shift, because as an int a value of 0x80 or more would run
// into the sign bit.
uint32_t le32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void put32(std::vector<uint8_t> &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t> &b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// --- BMP ---

// One channel of a bit-field pixel, widened or narrowed to 8 bits the way
// the plugin's 5-5-5 codec does (5 bits become v << 3).
struct Field {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  // Finds the lowest set bit and the length of the run above it: 0x7C00 gives shift 10 and 5 bits.
  // An empty mask must return early, as the search for a set bit would never end; its channel then
  // reads as 0.
  explicit Field(uint32_t m) : mask(m) {
    if (m == 0) return;
    while (((m >> shift) & 1) == 0) ++shift;
    while (bits + shift < 32 && ((m >> (shift + bits)) & 1) != 0) ++bits;
  }
  // The low bits are filled with zeros, so the largest 5-bit value, 31, becomes 248 and not 255. A
  // 10-bit channel loses its two lowest bits.
  uint32_t of(uint32_t v) const {
    if (bits == 0) return 0;
    uint32_t x = (v & mask) >> shift;
    return bits >= 8 ? x >> (bits - 8) : x << (8 - bits);
  }
};

// Each length is checked before the bytes behind it are read. The pixels come out as 0xRRGGBB with
// the top row first, whatever the order in the file; the alpha plane stays empty, also for 32
// bits.
Image decodeBmp(const std::vector<uint8_t> &b, const std::string &name) {
  const std::string broken = name + ": broken BMP (";
  // 26 bytes are enough to read the pixel offset and the header's own size; the rest of the header
  // is tested once that size is known.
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
  // A negative height means that the rows are stored from the top down; a positive one, that the
  // bottom row comes first.
  bool topDown = rawHeight < 0;
  int64_t height = topDown ? -int64_t{rawHeight} : rawHeight;
  checkImageSize(width, height, name);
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
    // Both layouts put the masks at byte 54 of the file.
    for (int i = 0; i < 3; ++i) masks[i] = le32(&b[14 + 40 + 4 * i]);
  } else if (bits == 16) {
    // Uncompressed 16-bit pixels are 5-5-5, with the top bit unused.
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  }
  std::vector<uint32_t> palette;
  if (bits <= 8) {
    // A count of 0 stands for the full table, such as 256 entries at 8 bits.
    uint32_t entries = coloursUsed == 0 ? (1u << bits) : coloursUsed;
    if (entries > (1u << bits)) throw BadInput(broken + "colour table of " + std::to_string(entries) + " entries)");
    size_t at = 14 + headerSize;
    if (at + size_t{entries} * 4 > b.size()) throw BadInput(broken + "truncated colour table)");
    for (uint32_t i = 0; i < entries; ++i) {
      // Entries are stored as blue, green, red and a fourth byte that is ignored.
      const uint8_t *q = &b[at + 4 * i];
      palette.push_back((uint32_t{q[2]} << 16) | (uint32_t{q[1]} << 8) | q[0]);
    }
    // Filled up with black, so an index past a short table reads 0 instead of memory behind it.
    // With 16 entries at 8 bits, index 200 is black.
    palette.resize(size_t{1} << bits, 0);
  }
  // Rows are padded to 4 bytes. A width of 5 at 24 bits is 120 bits, which gives 16 bytes rather
  // than 15.
  size_t rowBytes = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  // The offset is tested first, so the subtraction cannot wrap below zero.
  if (offBits > b.size() || rowBytes * static_cast<size_t>(height) > b.size() - offBits)
    throw BadInput(broken + "truncated pixel data)");
  Field red(masks[0]), green(masks[1]), blue(masks[2]);
  Image image;
  image.width = width;
  image.height = static_cast<int32_t>(height);
  image.pixels.resize(static_cast<size_t>(width) * image.height);
  // Judged by the pixels and not by the table: a colour entry that no pixel uses leaves the
  // picture grey.
  bool grey = bits <= 8;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t *row = &b[offBits + rowBytes * static_cast<size_t>(topDown ? y : image.height - 1 - y)];
    uint32_t *out = &image.pixels[static_cast<size_t>(y) * width];
    for (int32_t x = 0; x < width; ++x) {
      uint32_t c;
      if (bits <= 8) {
        size_t bit = static_cast<size_t>(x) * bits;
        // The leftmost pixel sits in the highest bits of a byte. At 4 bits, x = 1 starts at bit 4,
        // is shifted by 0 and so takes the low half.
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
  // Palette pictures of 1, 4 or 8 bits end up as 8 when grey and 24 when coloured; the direct
  // formats keep their own depth.
  image.depth = bits <= 8 ? (grey ? 8 : 24) : bits;
  return image;
}

bool isBmp(const std::vector<uint8_t> &bytes) { return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M'; }

}  // namespace

bool hasCodecs() {
#ifdef KVT_TOOL_CODECS
  return true;
#else
  return false;
#endif
}

const char *formatName(FileFormat f) {
  switch (f) {
    case FileFormat::Png: return "PNG";
    case FileFormat::Bmp: return "BMP";
    case FileFormat::Jpeg: return "JPEG";
    case FileFormat::Tiff: return "TIFF";
    case FileFormat::Webp: return "WebP";
    case FileFormat::Gif: return "GIF";
    case FileFormat::Pam: return "PAM";
  }
  return "?";
}

namespace {

const char *writableFormats() {
  return hasCodecs() ? ".png, .jpg, .tif, .webp, .bmp or .pam" : ".bmp or .pam (this build has no PNG, JPEG, TIFF or WebP)";
}

// Passes the format through when this build can write it and throws otherwise. The text in what
// opens the message, so the user sees which name or option was refused.
FileFormat writable(FileFormat f, const std::string &what) {
  if (f == FileFormat::Gif) throw BadInput(what + ": GIF is read only; name a " + writableFormats() + " file");
  if (!hasCodecs() && f != FileFormat::Bmp && f != FileFormat::Pam)
    throw BadInput(what + ": name a " + writableFormats() + " file");
  return f;
}

}  // namespace

FileFormat formatOfName(const std::string &path) {
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of('/');
  // A dot before the last slash belongs to a folder: a.b/photo has no extension and ends in the
  // error below.
  std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : lowerCase(path.substr(dot));
  if (ext == ".png") return writable(FileFormat::Png, path);
  // BMP and PAM skip the check in writable, as neither depends on the codecs.
  if (ext == ".bmp") return FileFormat::Bmp;
  if (ext == ".jpg" || ext == ".jpeg") return writable(FileFormat::Jpeg, path);
  if (ext == ".tif" || ext == ".tiff") return writable(FileFormat::Tiff, path);
  if (ext == ".webp") return writable(FileFormat::Webp, path);
  if (ext == ".gif") return writable(FileFormat::Gif, path);
  if (ext == ".pam") return FileFormat::Pam;
  throw BadInput(path + ": name a " + writableFormats() + " file");
}

FileFormat outputFormat(const std::string &path, const SaveOptions &options) {
  // The option wins over the extension, so a file named .png can be given another format. Standard
  // output has no name to go by and needs a default.
  if (options.hasFormat) return options.format;
  if (path == "-") return hasCodecs() ? FileFormat::Png : FileFormat::Bmp;
  return formatOfName(path);
}

FileFormat formatOfOption(const std::string &name) {
  std::string n = lowerCase(name);
  if (n == "png") return writable(FileFormat::Png, "--format " + name);
  if (n == "bmp") return FileFormat::Bmp;
  if (n == "jpeg" || n == "jpg") return writable(FileFormat::Jpeg, "--format " + name);
  if (n == "tiff" || n == "tif") return writable(FileFormat::Tiff, "--format " + name);
  if (n == "webp") return writable(FileFormat::Webp, "--format " + name);
  if (n == "pam") return FileFormat::Pam;
  if (n == "gif") return writable(FileFormat::Gif, "--format " + name);
  throw BadInput("--format: '" + name + "' is not png, jpeg, tiff, webp, bmp or pam");
}

namespace {

// Everything through write(2) in a loop; false when a write fails.
bool writeAll(int fd, const uint8_t *data, size_t size) {
  size_t done = 0;
  while (done < size) {
    // At most 1 GiB at a time, so that the count fits the unsigned argument.
    size_t chunk = std::min<size_t>(size - done, size_t{1} << 30);
    auto n = ::write(fd, data + done, static_cast<unsigned>(chunk));
    // Interrupted by a signal before a byte was written: the same piece is tried again.
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as a failure too, or the loop could go round for ever.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Small writes, such as single rows, are gathered up to this size before the system is called.
constexpr size_t kSinkBuffer = size_t{256} << 10;

}  // namespace

std::vector<uint8_t> readFileBytes(const std::string &path) {
  if (path == "-") {
#ifdef _WIN32
    // In text mode Windows would change line ends and stop at a Ctrl-Z byte, both of which occur
    // in picture data.
    _setmode(0, _O_BINARY);
#endif
    std::vector<uint8_t> bytes;
    char chunk[65536];
    while (true) {
      auto n = ::read(0, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw BadInput(std::string("standard input: cannot be read (") + std::strerror(errno) + ")");
      if (n == 0) break;
      bytes.insert(bytes.end(), chunk, chunk + n);
      if (bytes.size() > kMaxFileBytes) throw BadInput("standard input: too large");
    }
    return bytes;
  }
  struct stat st;
  // Asked before opening, so that a missing file and a folder each get a message of their own.
  if (::stat(path.c_str(), &st) != 0) throw BadInput(path + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw BadInput(path + ": is a folder, not a file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BadInput(path + ": cannot be read");
  std::vector<uint8_t> bytes;
  // Its size known, a file is read into one buffer of that size, not one
  // that doubles as it grows.
  if (S_ISREG(st.st_mode) && st.st_size > 0)
    bytes.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), kMaxFileBytes + 65536)));
  char chunk[65536];
  while (in) {
    in.read(chunk, sizeof chunk);
    // The last read is usually short and ends the loop by setting the stream's fail state, but
    // gcount still tells how many bytes arrived.
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    if (bytes.size() > kMaxFileBytes) throw BadInput(path + ": file too large");
  }
  // Only bad() is asked: fail() is also set by the ordinary end of the file.
  if (in.bad()) throw BadInput(path + ": cannot be read");
  return bytes;
}

// A sink that does not override this drops such bytes without an error.
void ByteSink::writeAt(uint64_t, const void *, size_t) {}

// Running out of memory becomes a flag, so no exception passes through the encoder that is
// writing. encodeImage and encodePam turn the flag back into bad_alloc afterwards.
void VectorSink::write(const void *data, size_t n) {
  if (!ok_) return;
  const auto *p = static_cast<const uint8_t *>(data);
  try {
    out_.insert(out_.end(), p, p + n);
  } catch (const std::bad_alloc &) {
    ok_ = false;
  }
}

void VectorSink::writeAt(uint64_t offset, const void *data, size_t n) {
  if (!ok_) return;
  try {
    // Writing past the end grows the data, and a gap in between is filled with zeros.
    if (offset + n > out_.size()) out_.resize(offset + n);
  } catch (const std::bad_alloc &) {
    ok_ = false;
    return;
  }
  std::memcpy(out_.data() + offset, data, n);
}

void VectorSink::check() const {}

FileSink::FileSink(const std::string &path) : path_(path) {
  if (path == "-") {
    // The bytes go straight to the descriptor, so text still waiting in stdio's buffer has to
    // leave first to keep its place.
    std::fflush(stdout);
#ifdef _WIN32
    _setmode(1, _O_BINARY);
#endif
    fd_ = 1;
    toStdout_ = true;
  } else {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw BadInput(path + ": is a folder, not a file");
    // The temporary file stands beside the target, so the rename in finish() stays within one
    // folder.
    std::string tmpl = path + ".kvt-XXXXXX";
    // mkstemp replaces the X characters in place and needs a writable text ending in a null byte;
    // afterwards this buffer holds the real name.
    temporary_.assign(tmpl.begin(), tmpl.end());
    temporary_.push_back('\0');
#ifdef _WIN32
    if (_mktemp_s(temporary_.data(), temporary_.size()) == 0)
      fd_ = ::_open(temporary_.data(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    fd_ = ::mkstemp(temporary_.data());  // a new file, never an existing one
#endif
    if (fd_ < 0) throw BadInput(path + ": cannot be written (" + std::strerror(errno) + ")");
  }
  buffer_.reserve(kSinkBuffer);
}

// Without a finish(), for instance when an encoder throws, the partial file is removed and
// whatever stood at the target stays as it was.
FileSink::~FileSink() {
  if (toStdout_ || finished_) return;
  ::close(fd_);
  ::unlink(temporary_.data());
}

bool FileSink::flush() {
  // The first error is kept, and after it nothing more is written. EIO fills in when errno says
  // nothing, because 0 would mean success.
  if (error_ == 0 && !buffer_.empty() && !writeAll(fd_, buffer_.data(), buffer_.size())) error_ = errno != 0 ? errno : EIO;
  buffer_.clear();
  return error_ == 0;
}

void FileSink::write(const void *data, size_t n) {
  if (error_ != 0) return;
  // Counts the bytes still in the buffer as well, so it is the offset at which the next byte
  // belongs; writeAt relies on this.
  size_ += n;
  const auto *p = static_cast<const uint8_t *>(data);
  if (buffer_.size() + n > kSinkBuffer) {
    if (!flush()) return;
    // After the flush a piece as large as the buffer goes out directly, without being copied
    // first.
    if (n >= kSinkBuffer) {
      if (!writeAll(fd_, p, n)) error_ = errno != 0 ? errno : EIO;
      return;
    }
  }
  buffer_.insert(buffer_.end(), p, p + n);
}

void FileSink::writeAt(uint64_t offset, const void *data, size_t n) {
  if (error_ != 0) return;
  // Tested before the rest, so an encoder that only continues at the end works on standard output
  // too.
  if (offset == size_) return write(data, n);
  // Output already sent to a stream cannot be changed, and a gap after the end is not filled as it
  // is in VectorSink.
  if (toStdout_ || offset > size_) {
    error_ = ESPIPE;
    return;
  }
  // Only bytes already written are written again, so the end stays where it is.
  if (!flush()) return;
  const auto *p = static_cast<const uint8_t *>(data);
  uint64_t end = size_;
  // The part that overlaps is rewritten, the rest is appended below. With 100 bytes written, 20
  // bytes at offset 90 split into 10 and 10.
  size_t before = static_cast<size_t>(std::min<uint64_t>(n, end - offset));
#ifdef _WIN32
  bool ok = _lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) >= 0 && writeAll(fd_, p, before) &&
            _lseeki64(fd_, static_cast<__int64>(end), SEEK_SET) >= 0;
#else
  // The second seek matters as much as the first: write() does not seek, so it depends on the
  // descriptor standing at the end.
  bool ok = ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0 && writeAll(fd_, p, before) &&
            ::lseek(fd_, static_cast<off_t>(end), SEEK_SET) >= 0;
#endif
  if (!ok) {
    error_ = errno != 0 ? errno : EIO;
    return;
  }
  if (before < n) write(p + before, n - before);
}

void FileSink::check() const {
  if (error_ == 0) return;
  if (toStdout_) throw BadInput(std::string("standard output: cannot be written (") + std::strerror(error_) + ")");
  throw BadInput(path_ + ": cannot be written (" + std::strerror(error_) + ")");
}

// The steps must keep this order: buffered bytes out, errors reported, file closed, then renamed.
// An incomplete file thus never replaces a good one.
void FileSink::finish() {
  flush();
  check();
  if (toStdout_) return;
  int err = 0;
#ifndef _WIN32
  if (::fchmod(fd_, 0644) != 0) {}  // mkstemp makes 0600; pictures are for everyone to look at
#endif
  // Some write errors are reported only on closing, so the result decides whether the rename takes
  // place.
  bool ok = ::close(fd_) == 0;
  if (!ok) err = errno;
  // Set even when the close failed, so the destructor does not close the descriptor a second time;
  // from here on this method removes the temporary file itself.
  finished_ = true;
#ifdef _WIN32
  // The flag lets the move replace an existing file.
  bool renamed = ok && MoveFileExA(temporary_.data(), path_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  if (ok && !renamed) err = EACCES;
#else
  // rename replaces the target in one step, so others see either the old file or the complete new
  // one.
  bool renamed = ok && ::rename(temporary_.data(), path_.c_str()) == 0;
  if (ok && !renamed) err = errno;
#endif
  if (!renamed) {
    ::unlink(temporary_.data());
    // err was saved right after the call that failed, as unlink may change errno.
    throw BadInput(path_ + ": cannot be written (" + std::strerror(err) + ")");
  }
}

void writeFileBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  FileSink sink(path);
  sink.write(bytes.data(), bytes.size());
  // Needed even for one write: without it the destructor would delete the file.
  sink.finish();
}

namespace {

// --- PAM (Netpbm's arbitrary map): the plain form every build can write,
// 8-bit RGB or RGB_ALPHA, and grey with or without alpha when read. ---

bool isPam(const std::vector<uint8_t> &b) { return b.size() >= 3 && b[0] == 'P' && b[1] == '7' && b[2] == '\n'; }

Image decodePam(const std::vector<uint8_t> &b, const std::string &name) {
  const std::string broken = name + ": broken PAM (";
  // Past the three signature bytes that isPam has tested.
  size_t at = 3;
  int64_t width = -1, height = -1, depth = -1, maxval = -1;
  std::string tupleType;
  while (true) {
    size_t end = at;
    while (end < b.size() && b[end] != '\n') ++end;
    // Data without a line end, or with an overlong line, is taken for a broken header.
    if (end >= b.size() || end - at > 200) throw BadInput(broken + "header not ended by ENDHDR)");
    std::string line(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(end));
    at = end + 1;
    if (line == "ENDHDR") break;
    if (line.empty() || line[0] == '#') continue;
    size_t space = line.find(' ');
    std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
    auto number = [&](int64_t &into) {
      // Digits only, nine at most: this keeps out signs and spaces, and stoll cannot overflow.
      if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)
        throw BadInput(broken + key + " '" + value + "')");
      into = std::stoll(value);
    };
    if (key == "WIDTH") number(width);
    else if (key == "HEIGHT") number(height);
    else if (key == "DEPTH") number(depth);
    else if (key == "MAXVAL") number(maxval);
    else if (key == "TUPLTYPE") tupleType = value;
  }
  // -1 marks a key that never came. A 0 passes here and is refused by the checks below.
  if (width < 0 || height < 0 || depth < 0 || maxval < 0) throw BadInput(broken + "WIDTH, HEIGHT, DEPTH and MAXVAL are needed)");
  if (maxval != 255 || depth < 1 || depth > 4)
    throw BadInput(name + ": PAM of depth " + std::to_string(depth) + " and maxval " + std::to_string(maxval) +
                   " is not supported (8-bit grey, RGB, with or without alpha)");
  checkImageSize(width, height, name);
  size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  // at is never past the end, since each header line ended inside the data, so the difference
  // cannot wrap.
  if (n * static_cast<size_t>(depth) > b.size() - at) throw BadInput(broken + "truncated pixel data)");
  // The layout follows from the depth alone: 1 is grey, 2 grey with alpha, 3 RGB and 4 RGB with
  // alpha.
  bool colour = depth >= 3, alpha = depth == 2 || depth == 4;
  Image image;
  image.width = static_cast<int32_t>(width);
  image.height = static_cast<int32_t>(height);
  image.depth = alpha ? 32 : colour ? 24 : 8;
  image.pixels.resize(n);
  if (alpha) image.alpha.resize(n);
  const uint8_t *p = b.data() + at;
  for (size_t i = 0; i < n; ++i, p += depth) {
    // The factor copies a grey value into all three channels: 0x80 becomes 0x808080.
    image.pixels[i] = colour ? (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2] : uint32_t{p[0]} * 0x010101u;
    // Alpha is the last sample of a pixel in both layouts, hence depth - 1.
    if (alpha) image.alpha[i] = p[depth - 1];
  }
  return image;
}

}  // namespace

ImageRows::ImageRows(const Image &image)
    : RgbRows(image.width, image.height, !image.alpha.empty()), image_(image) {}

// Writes red, green, blue and, if the picture has it, alpha; out needs room for 3 or 4 bytes per
// pixel.
void ImageRows::row(int32_t y, uint8_t *out) {
  // Widened before the multiplication, so the index of a late row does not overflow 32 bits.
  size_t at = static_cast<size_t>(y) * image_.width;
  const uint32_t *in = image_.pixels.data() + at;
  const uint8_t *a = alpha ? image_.alpha.data() + at : nullptr;
  for (int32_t x = 0; x < width; ++x) {
    *out++ = static_cast<uint8_t>(in[x] >> 16);
    *out++ = static_cast<uint8_t>(in[x] >> 8);
    *out++ = static_cast<uint8_t>(in[x]);
    if (alpha) *out++ = a[x];
  }
}

// Grey pictures are written as RGB too, so a PAM that was read as grey comes back with a depth of
// 3.
void writePam(RgbRows &rows, ByteSink &out) {
  std::string header = "P7\nWIDTH " + std::to_string(rows.width) + "\nHEIGHT " + std::to_string(rows.height) +
                       "\nDEPTH " + (rows.alpha ? "4" : "3") + "\nMAXVAL 255\nTUPLTYPE " + (rows.alpha ? "RGB_ALPHA" : "RGB") +
                       "\nENDHDR\n";
  out.write(header.data(), header.size());
  std::vector<uint8_t> row(rows.rowBytes());
  // Stops at the first failed write; the caller learns of it from the sink.
  for (int32_t y = 0; y < rows.height && out.ok(); ++y) {
    rows.row(y, row.data());
    out.write(row.data(), row.size());
  }
}

std::vector<uint8_t> encodePam(const Image &image) {
  std::vector<uint8_t> out;
  VectorSink sink(out);
  ImageRows rows(image);
  writePam(rows, sink);
  if (!sink.ok()) throw std::bad_alloc();
  return out;
}

// The extension plays no part: a BMP named photo.png is read as a BMP. The name is only used in
// messages.
Image decodeImage(const std::vector<uint8_t> &bytes, const std::string &name) {
  if (isBmp(bytes)) return decodeBmp(bytes, name);
  if (isPam(bytes)) return decodePam(bytes, name);
#ifdef KVT_TOOL_CODECS
  if (codecs::isPng(bytes)) return codecs::decodePng(bytes, name);
  if (codecs::isJpeg(bytes)) return codecs::decodeJpeg(bytes, name);
  if (codecs::isTiff(bytes)) return codecs::decodeTiff(bytes, name);
  if (codecs::isWebp(bytes)) return codecs::decodeWebp(bytes, name);
  if (codecs::isGif(bytes)) return codecs::decodeGif(bytes, name);
  throw BadInput(name + ": not a PNG, JPEG, TIFF, WebP, GIF, BMP or PAM file (unknown signature)");
#else
  throw BadInput(name + ": not a BMP or PAM file (unknown signature; this build reads no other format)");
#endif
}

Image readImageFile(const std::string &path) { return decodeImage(readFileBytes(path), path); }

// In a build without codecs this throws BadInput, because writeImage then has no case for PNG.
std::vector<uint8_t> encodePng(const Image &image, int level) {
  SaveOptions options;
  options.pngLevel = level;
  return encodeImage(image, FileFormat::Png, options);
}

void writeImage(RgbRows &rows, FileFormat format, const SaveOptions &options, ByteSink &out) {
  switch (format) {
    case FileFormat::Pam: return writePam(rows, out);
#ifdef KVT_TOOL_CODECS
    case FileFormat::Png: return codecs::writePng(rows, options.pngLevel, out);
    case FileFormat::Jpeg: return codecs::writeJpeg(rows, options.quality, out);
    case FileFormat::Tiff: return codecs::writeTiff(rows, out);
    case FileFormat::Webp: return codecs::writeWebp(rows, options.quality, out);
#endif
    // BMP ends here in every build, as its bytes are made by encodeBmp and not from rows of RGB.
    default: break;
  }
  (void)options;
  throw BadInput(std::string("cannot write ") + formatName(format) + " here");
}

void saveImage(const Image &image, const std::string &path, FileFormat format, const SaveOptions &options) {
  // Opened before encoding, so a path that cannot be written is reported before any work is done.
  FileSink sink(path);
  ImageRows rows(image);
  writeImage(rows, format, options, sink);
  sink.finish();
}

std::vector<uint8_t> encodeImage(const Image &image, FileFormat format, const SaveOptions &options) {
  std::vector<uint8_t> out;
  VectorSink sink(out);
  ImageRows rows(image);
  writeImage(rows, format, options, sink);
  if (!sink.ok()) throw std::bad_alloc();
  return out;
}

std::vector<uint8_t> bmpHeader(int32_t width, int32_t height, int32_t depth, const std::vector<uint32_t> &palette,
                               int32_t rowBytes) {
  // Depths up to 8 get a full table: at 8 bits 256 entries of 4 bytes, so the pixels start at 54 +
  // 1024 = 1078.
  uint32_t entries = depth <= 8 ? (1u << depth) : 0;
  uint32_t offBits = 14 + 40 + 4 * entries;
  uint32_t imageSize = static_cast<uint32_t>(rowBytes) * static_cast<uint32_t>(height);
  std::vector<uint8_t> b;
  b.reserve(offBits);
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
    // A palette shorter than the table is filled up with black.
    uint32_t c = i < palette.size() ? palette[i] : 0;
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(static_cast<uint8_t>(c >> 8));
    b.push_back(static_cast<uint8_t>(c >> 16));
    b.push_back(0);
  }
  return b;
}

// rows must hold at least rowBytes times height bytes, top row first; anything beyond is left out.
// rowBytes has to be the width padded to 4 bytes, because readers, decodeBmp among them, work it
// out from the width and the depth.
std::vector<uint8_t> encodeBmp(int32_t width, int32_t height, int32_t depth, const std::vector<uint32_t> &palette,
                               const std::vector<uint8_t> &rows, int32_t rowBytes) {
  std::vector<uint8_t> b = bmpHeader(width, height, depth, palette, rowBytes);
  uint32_t imageSize = static_cast<uint32_t>(rowBytes) * static_cast<uint32_t>(height);
  b.insert(b.end(), rows.begin(), rows.begin() + imageSize);
  return b;
}

}  // namespace kvt::tool
