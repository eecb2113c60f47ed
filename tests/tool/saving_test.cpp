// Saving a picture in every writable format gives the very bytes the tool
// has always written: the writers stream the picture's rows into the file,
// and these fingerprints were taken from the earlier writers, which built a
// whole copy of the picture (and of the file) first.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "image_file.h"
#include "pictures.h"
#include "standin_host.h"
#include "tool/tool_support.h"
#include "values.h"

namespace kvt::test {
namespace {

using standin::Host;
using standin::Obj;

// FNV-1a, 64 bits: a short literal that still tells any changed byte.
uint64_t fingerprint(const std::vector<uint8_t> &bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

struct Output {
  const char *name;  // the file name: its extension chooses the format
  int pngLevel;
  int quality;
};

const Output kOutputs[] = {
    {"a.bmp", 1, 90}, {"a.pam", 1, 90}, {"a.png", 1, 90}, {"b.png", 9, 90},
    {"a.jpg", 1, 90}, {"a.tif", 1, 90}, {"a.webp", 1, 90}, {"b.webp", 1, 100},
};

struct Case {
  int32_t depth;
  bool topDown;
  bool mask;
  uint64_t expected[8];  // in the order of kOutputs; BMP and PAM first (every build writes them)
};

// 7 x 5 (odd width, so rows are padded at every depth), every byte of the
// storage from a fixed formula, palette depths with a table of colours.
Obj fixturePicture(Host &host, const Case &c, standin::Kind kind = standin::Kind::Section) {
  const int32_t w = 7, h = 5;
  Obj pic = host.picture(w, h, c.depth, standin::PictureOptions{kind, c.topDown});
  standin::PictureInfo info = host.info(pic);
  std::vector<uint8_t> bytes(static_cast<size_t>(info.rowBytes) * h);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + (i / info.rowBytes) * 11 + 5);
  host.setBytes(pic, bytes);
  if (c.depth <= 8) {
    std::vector<uint32_t> table;
    for (uint32_t i = 0; i < (1u << c.depth); ++i) table.push_back((i * 0x3B1F25u + 0x102030u) & 0xFFFFFF);
    host.setPalette(pic, table);
  }
  if (c.mask) {
    Obj m = host.addMask(pic, 8);
    standin::PictureInfo mi = host.info(m);
    std::vector<uint8_t> mb(static_cast<size_t>(mi.rowBytes) * h);
    for (size_t i = 0; i < mb.size(); ++i) mb[i] = static_cast<uint8_t>(i * 53);
    host.setBytes(m, mb);
  }
  return pic;
}

const Case kCases[] = {
    {1, true, false, {0x0eb3cb89b20a3d7eull, 0x5919e3d92c499820ull, 0x4a58b5c73488f650ull, 0x7c7d2aeb9b122de8ull, 0x66db3bf99a6ad7e7ull, 0x5dbde688f097813dull, 0xd83fc68c45ca2409ull, 0xd7c53d649d57e45eull}},
    {2, true, false, {0x24bdf7a99bbdfc61ull, 0xdddbc508b2e7edc2ull, 0x44f155d1da86a213ull, 0x6879860b752c76f3ull, 0x58379a2d8e9b2a54ull, 0xf8c7868816acac87ull, 0xcc3554e2d454dc19ull, 0x1ebcc90fd19f4146ull}},
    {4, false, false, {0xd1504c3cda716155ull, 0xd57ee2438e2536baull, 0xba217e5c4bf4cd01ull, 0xd081066e59899d70ull, 0x2bffacf9827f14edull, 0xb7eb9aeac3810787ull, 0x3c3becf1699ce615ull, 0xd2ca06d7423421ccull}},
    {8, true, false, {0x7834c0877583c2b4ull, 0x95c3c95c99c92397ull, 0xd742927a66f0b8d4ull, 0xa3017bc242a9e94dull, 0x93ce91c29104990bull, 0x8d197fb2507de0a4ull, 0xa36bd54a4be00f0bull, 0x7652eb404ceb2f82ull}},
    {16, true, false, {0xc0c053a63408621aull, 0xc7e70ad41339da3bull, 0xed0a55e7af719ed4ull, 0x5b5245f77d87fcecull, 0xe2208a206d8c755cull, 0x21b14414b902cea1ull, 0x334d9b2ceb8d0241ull, 0x5bc9dec5a87c170full}},
    {24, true, false, {0x2cf887f9b2df6f0aull, 0x939b2cc99da4ce50ull, 0x87d0b6c20108eeeeull, 0x304edfe477bb4210ull, 0x699a7aca1aa9fd8dull, 0xb9a9b6b0e85ec554ull, 0xb1c2ec558fa03a48ull, 0xda2351567bc6f76eull}},
    {24, false, true, {0x2cf887f9b2df6f0aull, 0x1632eb07adf5dfa0ull, 0xf95b537b213b9dfbull, 0xc3731e3c6c3a574full, 0x699a7aca1aa9fd8dull, 0xc0b45eacce8004b4ull, 0x5f05a7a64a607dd1ull, 0xafbca8077512e266ull}},
    {32, true, false, {0xf9c17eec4a877356ull, 0x7c0af74b75f2f77full, 0x668a8ed80ef2ab91ull, 0xe8488f09c8d87159ull, 0xceadc76bfa956fd6ull, 0x2dce1987a33d9758ull, 0x75f2dd26af7526c8ull, 0xc4b0e45fa7eead96ull}},
    {32, false, true, {0xf9c17eec4a877356ull, 0x874a42f0f2957753ull, 0x3dce15cf92391b65ull, 0x8fe0d5606c385acdull, 0xceadc76bfa956fd6ull, 0x1c9d8e7804d565f6ull, 0x3ec0d524e09ce30bull, 0x3fd3d38ca29a367eull}},
};

TEST(ToolSaving, EveryFormatWritesTheBytesItAlwaysWrote) {
  ScratchDir dir;
  // A DIB section is read in place, a packed picture through a copy: the same bytes.
  for (standin::Kind kind : {standin::Kind::Section, standin::Kind::Packed}) {
    for (const Case &c : kCases) {
      Host host;
      Obj pic = fixturePicture(host, c, kind);
      for (size_t k = 0; k < std::size(kOutputs); ++k) {
        const Output &o = kOutputs[k];
        if (k >= 2 && !tool::hasCodecs()) break;
        tool::SaveOptions options;
        options.pngLevel = o.pngLevel;
        options.quality = o.quality;
        std::string path = dir.file(o.name);
        tool::savePicture(host, pic, path, options);
        uint64_t f = fingerprint(readFile(path));
        EXPECT_EQ(f, c.expected[k]) << (kind == standin::Kind::Packed ? "packed, " : "") << c.depth << " bits"
                                    << (c.topDown ? " top-down" : " bottom-up") << (c.mask ? " with a mask, " : ", ")
                                    << o.name;
        std::remove(path.c_str());
      }
      host.release(pic);
      EXPECT_EQ(host.lockedPictures(), 0);
      EXPECT_TRUE(host.violations().empty());
    }
  }
}

// Standard output cannot be gone back over: TIFF, which fills in its header
// last, is then made in memory first, and comes out the same.
class StreamOnly : public tool::ByteSink {
 public:
  void write(const void *data, size_t n) override {
    const auto *p = static_cast<const uint8_t *>(data);
    bytes.insert(bytes.end(), p, p + n);
  }
  uint64_t size() const override { return bytes.size(); }
  std::vector<uint8_t> bytes;
};

TEST(ToolSaving, FormatsWrittenToAStreamAreTheSame) {
  if (!tool::hasCodecs()) GTEST_SKIP() << "this build writes BMP and PAM only";
  Host host;
  Obj pic = fixturePicture(host, kCases[8]);
  tool::Image image = tool::imageOfPicture(host, pic);
  for (tool::FileFormat f : {tool::FileFormat::Pam, tool::FileFormat::Png, tool::FileFormat::Jpeg, tool::FileFormat::Tiff,
                             tool::FileFormat::Webp}) {
    tool::SaveOptions options;
    StreamOnly stream;
    tool::ImageRows rows(image);
    tool::writeImage(rows, f, options, stream);
    EXPECT_EQ(stream.bytes, tool::encodeImage(image, f, options)) << tool::formatName(f);
  }
  host.release(pic);
  EXPECT_EQ(host.lockedPictures(), 0);
  EXPECT_TRUE(host.violations().empty());
}

// A writer that fails part way leaves neither its file nor a temporary one,
// and whatever stood at the path before stays.
TEST(ToolSaving, AFailedSaveLeavesNoFile) {
  ScratchDir dir;
  Host host;
  Obj pic = fixturePicture(host, kCases[5]);
  writeText(dir.file("a.webp"), "before");
  if (tool::hasCodecs()) {
    Obj wide = host.picture(16384, 1, 24, standin::PictureOptions{standin::Kind::Section, true});
    EXPECT_THROW(tool::savePicture(host, wide, dir.file("a.webp")), tool::BadInput);  // WebP's limit
    host.release(wide);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.webp"}));
    std::vector<uint8_t> before = readFile(dir.file("a.webp"));
    EXPECT_EQ(std::string(before.begin(), before.end()), "before");
  }
  EXPECT_THROW(tool::savePicture(host, pic, dir.file("no/such/a.bmp")), tool::BadInput);
  EXPECT_THROW(tool::savePicture(host, pic, dir.path() + "/.bmp/"), tool::BadInput);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.webp"}));
  host.release(pic);
  EXPECT_EQ(host.lockedPictures(), 0);
  EXPECT_TRUE(host.violations().empty());
}

}  // namespace
}  // namespace kvt::test
