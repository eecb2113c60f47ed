// KVT_ConvertToString and KVT_ConvertToPicture: the string form of a picture
// (big-endian width, height and depth, a mask flag, red-green-blue bytes,
// then grey mask bytes), byte for byte, and strings that are malformed,
// truncated or lie about their sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/declarations.h"
#include "support/faults.h"
#include "support/pictures.h"
#include "support/plugin_test.h"
#include "support/string_corpus.h"

namespace kvt::test {
namespace {

using Bytes = std::string;

Bytes header(uint32_t w, uint32_t h, uint16_t depth, uint8_t flag) {
  Bytes b;
  for (uint32_t v : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>(v >> shift);
  b += static_cast<char>(depth >> 8);
  b += static_cast<char>(depth);
  b += static_cast<char>(flag);
  return b;
}

Bytes bytesOf(std::initializer_list<int> values) {
  Bytes b;
  for (int v : values) b += static_cast<char>(v);
  return b;
}

uint32_t big32(const Bytes &s, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

// What a reader of the format accepts, worked out here from the format
// alone: the exact length for a width and height of at least 1 (as signed
// 32-bit numbers) and a depth of 16, 24 or 32.
struct Header {
  bool valid = false;
  uint32_t width = 0, height = 0, depth = 0;
  bool mask = false;
};
Header expectedHeader(const Bytes &s) {
  Header h;
  if (s.size() < 11) return h;
  h.width = big32(s, 0);
  h.height = big32(s, 4);
  h.depth = (uint32_t{static_cast<uint8_t>(s[8])} << 8) | static_cast<uint8_t>(s[9]);
  h.mask = s[10] != 0;
  const bool dimensions = h.width >= 1 && h.width <= 0x7FFFFFFF && h.height >= 1 && h.height <= 0x7FFFFFFF;
  const bool depth = h.depth == 16 || h.depth == 24 || h.depth == 32;
  const uint64_t pixels = uint64_t{h.width} * h.height;
  h.valid = dimensions && depth && pixels <= s.size() && 11 + pixels * (h.mask ? 4 : 3) == s.size();
  return h;
}

// The string a valid string comes back as after a round trip: the mask flag
// as 1, and at 16 bits every channel cut to its top five bits.
Bytes normalised(const Bytes &s, const Header &h) {
  Bytes out = s;
  out[10] = h.mask ? 1 : 0;
  if (h.depth == 16)
    for (size_t i = 11; i < 11 + size_t{h.width} * h.height * 3; ++i) out[i] = static_cast<char>(out[i] & 0xF8);
  return out;
}

class PictureString : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    toStringMember.emplace(host().member<HostString *(Obj)>("", decl::kPictureToString));
    toPictureMember.emplace(host().member<Obj(HostString *)>("", decl::kStringToPicture));
  }
  // The string of a picture, or nothing for nil.
  std::optional<Bytes> toString(Obj pic) {
    HostString *s = (*toStringMember)(pic);
    if (s == nullptr) return std::nullopt;
    Bytes b = Host::text(s);
    host().release(s);
    return b;
  }
  Obj toPicture(const Bytes &bytes) {
    HostString *s = host().string(bytes);
    Obj pic = (*toPictureMember)(s);
    host().release(s);
    return pic;
  }
  std::optional<standin::Member<HostString *(Obj)>> toStringMember;
  std::optional<standin::Member<Obj(HostString *)>> toPictureMember;
};

TEST_F(PictureString, RegisteredTogetherAfterTheThreshold) {
  const auto &globals = host().globalMethods();
  auto at = [&](const char *declaration) {
    return std::find_if(globals.begin(), globals.end(), [&](const auto &m) { return m.declaration == declaration; });
  };
  ASSERT_NE(at(decl::kStringToPicture), globals.end());
  EXPECT_EQ(at(decl::kPictureToString) - at(decl::kStringToPicture), 1);
  EXPECT_GT(at(decl::kStringToPicture) - at(decl::kThresholdWithMask), 0);
}

// A 2 × 1 picture without a mask is 17 bytes; pixels follow memory rows in
// every picture form.
TEST_F(PictureString, LiteralStrings) {
  for (const PictureOptions &form : allPictureForms()) {
    SCOPED_TRACE(formName(form));
    std::optional<Bytes> s = toString(pictureOf(host(), 2, 1, 24, {0x102030, 0xA0B0C0}, form));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(*s, bytesOf({0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0x10, 0x20, 0x30, 0xA0, 0xB0, 0xC0}));

    s = toString(pictureOf(host(), 1, 2, 24, {0x010203, 0x040506}, form));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(*s, header(1, 2, 24, 0) + bytesOf({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(lastError(), 0);
  }
}

// The header records the source's depth; pixels are always 8 bits a channel.
TEST_F(PictureString, PixelsByDepth) {
  struct Case {
    int32_t depth;
    std::vector<uint32_t> stored;
    Bytes pixels;
  };
  const Case cases[] = {
      {32, {0xFF112233, 0x00FFFFFF}, bytesOf({0x11, 0x22, 0x33, 0xFF, 0xFF, 0xFF})},
      {16, {0x7FFF, 0x8421}, bytesOf({0xF8, 0xF8, 0xF8, 0x08, 0x08, 0x08})},
      {4, {15, 3}, Bytes(6, '\0')},
      {2, {3, 1}, Bytes(6, '\0')},
      {1, {1, 0}, Bytes(6, '\0')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.depth);
    PictureOptions form{formSupported(c.depth, {}) ? Kind::Section : Kind::Packed, false};
    std::optional<Bytes> s = toString(pictureOf(host(), 2, 1, c.depth, c.stored, form));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(*s, header(2, 1, static_cast<uint16_t>(c.depth), 0) + c.pixels);
  }
  Obj pal = pictureOf(host(), 2, 1, 8, {1, 0});
  host().setPalette(pal, {0x000000, 0xC08040});
  std::optional<Bytes> s = toString(pal);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(*s, header(2, 1, 8, 0) + bytesOf({0xC0, 0x80, 0x40, 0, 0, 0}));
}

// The mask section holds the red byte of each mask pixel read as a mask: an
// 8-bit mask gives its own bytes (not its colour table), 1-bit pixels read
// as 0 or 255.
TEST_F(PictureString, MaskSection) {
  struct Case {
    const char *what;
    int32_t maskDepth;
    std::vector<uint32_t> stored;
    Bytes section;
  };
  const Case cases[] = {
      {"8 bits", 8, {0, 85, 170, 255}, bytesOf({0, 85, 170, 255})},
      {"32 bits: the red byte", 32, {0x00AABBCC, 0x11000000, 0x00FF0000, 0x0000FFFF}, bytesOf({0xAA, 0, 0xFF, 0})},
      {"1 bit", 1, {1, 0, 0, 1}, bytesOf({255, 0, 0, 255})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Obj pic = pictureOf(host(), 2, 2, 24, {1, 2, 3, 4});
    Obj mask = host().addMask(pic, c.maskDepth);
    if (c.maskDepth == 8) host().setPalette(mask, {0xFF0000, 0x00FF00});
    for (int32_t i = 0; i < 4; ++i) host().setPixel(mask, i % 2, i / 2, c.stored[static_cast<size_t>(i)]);
    std::optional<Bytes> s = toString(pic);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(*s, header(2, 2, 24, 1) + bytesOf({0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4}) + c.section);
  }
}

// A string rebuilt into a picture writes every pixel (new pictures are not
// blank) and, with the mask flag, the mask through the host's mask depth.
TEST_F(PictureString, LiteralPictures) {
  const Bytes pixels = bytesOf({0x10, 0x20, 0x30, 0xFF, 0x80, 0x07});
  struct Case {
    uint16_t depth;
    std::vector<uint32_t> stored;
  };
  const Case cases[] = {
      {24, {0x102030, 0xFF8007}},
      {32, {0x102030, 0xFF8007}},
      {16, {(2u << 10) | (4u << 5) | 6u, (31u << 10) | (16u << 5) | 0u}},
  };
  for (const PictureOptions &form : allPictureForms()) {
    host().setNewPictureKind(form.kind, form.topDown);
    for (const Case &c : cases) {
      SCOPED_TRACE(formName(form) + " depth " + std::to_string(c.depth));
      Obj pic = toPicture(header(2, 1, c.depth, 0) + pixels);
      ASSERT_NE(pic, nullptr);
      EXPECT_EQ(host().info(pic).depth, c.depth);
      EXPECT_EQ(storedPixels(host(), pic), c.stored);
      EXPECT_EQ(host().mask(pic), nullptr);
      EXPECT_EQ(lastError(), 0);
    }
  }

  struct MaskCase {
    int32_t maskDepth;
    std::vector<uint32_t> stored;
  };
  const MaskCase maskCases[] = {
      {8, {0x00, 0x7F, 0x80, 0xFF}},
      {32, {0x000000, 0x7F7F7F, 0x808080, 0xFFFFFF}},
      {1, {0, 0, 1, 1}},
  };
  for (const MaskCase &c : maskCases) {
    SCOPED_TRACE("mask depth " + std::to_string(c.maskDepth));
    host().setMaskDepth(c.maskDepth);
    // Any non-zero flag is set.
    Obj pic = toPicture(header(2, 2, 24, 7) + pixels + pixels + bytesOf({0x00, 0x7F, 0x80, 0xFF}));
    ASSERT_NE(pic, nullptr);
    ASSERT_NE(host().mask(pic), nullptr);
    EXPECT_EQ(storedPixels(host(), host().mask(pic)), c.stored);
  }
}

TEST_F(PictureString, RoundTrips) {
  std::mt19937 rng(20270301);
  for (const PictureOptions &form : allPictureForms()) {
    host().setNewPictureKind(form.kind, !form.topDown);
    for (int32_t depth : {16, 24, 32}) {
      SCOPED_TRACE(formName(form) + " depth " + std::to_string(depth));
      Obj pic = randomPicture(host(), 5, 3, depth, form, rng);
      Obj mask = randomPicture(host(), 5, 3, 8, form, rng);
      (void)mask;
      Obj withMask = host().picture(5, 3, depth, form);
      host().setBytes(withMask, host().bytes(pic));
      Obj m = host().addMask(withMask, 8);
      host().setBytes(m, host().bytes(mask));

      for (Obj source : {pic, withMask}) {
        std::optional<Bytes> s = toString(source);
        ASSERT_TRUE(s.has_value());
        Obj back = toPicture(*s);
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(host().info(back).depth, depth);
        std::vector<uint32_t> expected = storedPixels(host(), source);
        for (uint32_t &v : expected) v &= depth == 32 ? 0x00FFFFFFu : depth == 16 ? 0x7FFFu : 0xFFFFFFu;
        EXPECT_EQ(storedPixels(host(), back), expected);
        if (source == withMask) {
          ASSERT_NE(host().mask(back), nullptr);
          EXPECT_EQ(storedPixels(host(), host().mask(back)), storedPixels(host(), m));
        } else {
          EXPECT_EQ(host().mask(back), nullptr);
        }
      }
    }
  }
}

// Strings of 8, 4, 2 and 1-bit pictures record their depth and do not read
// back.
TEST_F(PictureString, LowDepthsDoNotReadBack) {
  for (int32_t depth : {8, 4, 2, 1}) {
    SCOPED_TRACE(depth);
    PictureOptions form{formSupported(depth, {}) ? Kind::Section : Kind::Packed, false};
    std::optional<Bytes> s = toString(host().picture(3, 2, depth, form));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(static_cast<uint8_t>((*s)[9]), depth);
    EXPECT_EQ(toPicture(*s), nullptr);
    EXPECT_EQ(lastError(), 0);
  }
}

// Every string of the fuzz corpus: a malformed one gives nil without a code
// and touches nothing outside itself (the sanitizer build proves that); a
// valid one gives a picture whose own string is the input, normalised.
TEST_F(PictureString, Corpus) {
  const std::vector<CorpusEntry> &corpus = pictureStringCorpus();
  ASSERT_GE(corpus.size(), 10u);
  for (const CorpusEntry &entry : corpus) {
    SCOPED_TRACE(entry.name);
    const Header h = expectedHeader(entry.bytes);
    if (std::string(entry.name).rfind("valid-", 0) == 0) {
      EXPECT_TRUE(h.valid) << "a seed named valid must be";
    }
    Obj pic = toPicture(entry.bytes);
    EXPECT_EQ(lastError(), 0);
    EXPECT_TRUE(balanced(host()));
    if (!h.valid) {
      EXPECT_EQ(pic, nullptr);
      continue;
    }
    ASSERT_NE(pic, nullptr);
    std::optional<Bytes> back = toString(pic);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, normalised(entry.bytes, h));
  }
}

// Strings that lie about their sizes, next to the corpus's own.
TEST_F(PictureString, MalformedStrings) {
  const Bytes pixels(6, '\x55');
  const struct {
    const char *what;
    Bytes bytes;
  } cases[] = {
      {"one byte short", header(2, 1, 24, 0) + pixels.substr(1)},
      {"one byte long", header(2, 1, 24, 0) + pixels + "x"},
      {"width 0", header(0, 1, 24, 0)},
      {"height 0", header(2, 0, 24, 0)},
      {"depth 8", header(2, 1, 8, 0) + pixels},
      {"depth 24 in the low byte only", header(2, 1, 0x0118, 0) + pixels},
      {"mask flag without a mask section", header(2, 1, 24, 1) + pixels},
      {"3 × W × H + 11 is 17 modulo 2^32", header(6, 715827883, 24, 0) + pixels},
      {"the header alone", header(2, 1, 24, 0)},
      {"part of a header", header(2, 1, 24, 0).substr(0, 7)},
      {"nothing", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(toPicture(c.bytes), nullptr);
    EXPECT_EQ(lastError(), 0);
  }

  // A string whose length is negative, or that has no bytes, is malformed.
  HostString *s = host().string(header(2, 1, 24, 0) + pixels);
  const char *bytes = s->bytes;
  s->length = -1;
  EXPECT_EQ((*toPictureMember)(s), nullptr);
  s->length = 17;
  s->bytes = nullptr;
  EXPECT_EQ((*toPictureMember)(s), nullptr);
  s->bytes = bytes;
  EXPECT_NE((*toPictureMember)(s), nullptr);
  host().release(s);
}

TEST_F(PictureString, Failures) {
  EXPECT_EQ((*toPictureMember)(nullptr), nullptr);
  EXPECT_EQ(lastError(), 3);
  EXPECT_EQ(errorMessage(3), "Unknown Error");
  EXPECT_FALSE(toString(nullptr).has_value());
  EXPECT_EQ(lastError(), 2);

  Obj locked = host().picture(2, 2, 24);
  host().setLockBehaviour(locked, LockBehaviour::BrokenHandle);
  EXPECT_FALSE(toString(locked).has_value());
  EXPECT_EQ(lastError(), 0) << "a picture that cannot be locked leaves no code";

  Obj pic = pictureOf(host(), 2, 1, 24, {0x010203, 0x040506});
  host().failCallOf("REALBuildString", 1);
  EXPECT_FALSE(toString(pic).has_value());
  EXPECT_EQ(lastError(), 0);

  const Bytes valid = header(2, 1, 24, 1) + bytesOf({1, 2, 3, 4, 5, 6, 9, 9});
  host().failCallOf("newPicture", 1);
  EXPECT_EQ(toPicture(valid), nullptr);
  EXPECT_EQ(lastError(), 0);

  // A mask that cannot be had leaves the rebuilt picture without one.
  host().failCallOf("REALGetPictureMask", 1);
  Obj noMask = toPicture(valid);
  ASSERT_NE(noMask, nullptr);
  EXPECT_EQ(host().mask(noMask), nullptr);
  EXPECT_EQ(storedPixels(host(), noMask), (std::vector<uint32_t>{0x010203, 0x040506}));

  // A mask that is there but cannot be opened: the string keeps its full
  // length, the section 0 (opaque).
  Obj masked = pictureOf(host(), 2, 1, 24, {0x010203, 0x040506});
  host().fill(host().addMask(masked, 8), 0x80);
  host().failCallOf("REALGetPictureMask", 2);  // the first only asks whether there is one
  std::optional<Bytes> s = toString(masked);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(*s, header(2, 1, 24, 1) + bytesOf({1, 2, 3, 4, 5, 6, 0, 0}));
  host().clearFaults();

  // A success clears an earlier code.
  (*toPictureMember)(nullptr);
  EXPECT_NE(toPicture(valid), nullptr);
  EXPECT_EQ(lastError(), 0);
}

TEST_F(PictureString, FaultSweeps) {
  Obj pic = nullptr;
  std::optional<Bytes> s;
  faultSweep(
      host(),
      [&] {
        pic = pictureOf(host(), 2, 2, 16, {1, 2, 3, 4}, {Kind::Packed, true});
        host().fill(host().addMask(pic, 8), 0x40);
      },
      [&] { s = toString(pic); },
      [&](int64_t, bool fired) {
        EXPECT_EQ(lastError(), 0);
        if (!fired) {
          ASSERT_TRUE(s.has_value());
          EXPECT_EQ(s->size(), 11u + 16u);
        }
        if (s.has_value()) {
          EXPECT_TRUE(s->size() == 11u + 12u || s->size() == 11u + 16u);
        }
      });

  const Bytes valid = header(2, 2, 32, 1) + Bytes(12, '\x21') + bytesOf({1, 2, 3, 4});
  HostString *str = nullptr;
  Obj out = nullptr;
  faultSweep(
      host(), [&] { str = host().string(valid); },
      [&] {
        out = (*toPictureMember)(str);
        host().release(str);
      },
      [&](int64_t, bool fired) {
        EXPECT_EQ(lastError(), 0);
        if (!fired) {
          ASSERT_NE(out, nullptr);
          ASSERT_NE(host().mask(out), nullptr);
          EXPECT_EQ(storedPixels(host(), host().mask(out)), (std::vector<uint32_t>{1, 2, 3, 4}));
        }
        if (out != nullptr) {
          EXPECT_EQ(storedPixels(host(), out), std::vector<uint32_t>(4, 0x212121));
        }
      });
}

}  // namespace
}  // namespace kvt::test
