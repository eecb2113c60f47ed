// Holds the fast paths of the memory block export and of the picture
// string, both ways, to the general codec path: every source depth, both
// picture kinds and both row orders, masks of several depths, random
// pixels and selections, widths around the kernels' steps, at every
// instruction-set level the processor has (AVX2, SSE2, plain C++).
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pixels/dispatch.h"
#include "pixels/loops.h"
#include "support/declarations.h"
#include "support/fast_path_cases.h"
#include "support/pictures.h"
#include "unit/in_process.h"

namespace kvt::test {
namespace {

// The three tests share this fixture and set g_kernelIsa themselves before each comparison.
// bothPaths then runs one call twice, first with the fast paths on and then on the general path
// alone.
class ConvertFastPaths : public FastPathTest {};

// Widths at and around the kernels' steps of 4, 8 and 16 pixels (and the
// pixels they keep beyond a step), or any width up to 300.
int32_t anyWidth(std::mt19937 &rng) {
  static const int32_t kEdges[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 15, 16, 17, 18, 19, 31, 33, 34, 35, 37};
  if (rng() % 2 == 0) return kEdges[rng() % std::size(kEdges)];
  return static_cast<int32_t>(1 + rng() % 300);
}

std::string levelName(Isa isa) {
  return isaName(isa);
}

// The tests index this with rng() % 6, so adding or removing a depth means changing that number in
// each of them.
const int32_t kMaskDepths[] = {1, 4, 8, 16, 24, 32};

// A kind that cannot hold the depth gives way to a packed picture, but the row order asked for is
// kept.
PictureOptions usableForm(int32_t depth, const PictureOptions &form) {
  return formSupported(depth, form) ? form : PictureOptions{Kind::Packed, form.topDown};
}

TEST_F(ConvertFastPaths, MemoryBlockMatchesGeneralPath) {
  // The fixed seed makes runs repeatable. One sequence runs on through the levels, so each level
  // sees different pictures and a case depends on the draws before it.
  std::mt19937 rng(20270315);
  auto make = host().member<Obj(Obj, Obj, bool, int32_t *)>("", decl::kMakeMemoryBlock);
  std::uniform_int_distribution<int32_t> size(1, 300), coord(-20, 320);
  for (Isa isa : levels())
  for (const PictureCase &c : pictureCases(4)) {
    // The dispatcher skips kernels that need a wider set than this, so a processor with AVX2 runs
    // the narrower kernels as well.
    g_kernelIsa = isa;
    SCOPED_TRACE(c.name + " " + levelName(isa));
    const int32_t w = anyWidth(rng), h = size(rng) / 4 + 1;
    Obj src = randomPicture(host(), w, h, c.depth, c.form, rng);
    // Every other round the picture has a mask, for the alpha bytes.
    if (c.round % 2 == 1) {
      const int32_t maskDepth = kMaskDepths[rng() % 6];
      Obj mask = host().addMask(src, maskDepth);
      host().setBytes(mask, host().bytes(randomPicture(host(), w, h, maskDepth, usableForm(maskDepth, c.form), rng)));
    }
    // The first two rounds pass no selection. In the others the remainder keeps the sign of coord,
    // so a selection may start left of or above the picture: with w = 16, -20 gives -4. It may
    // also run past the far edges or miss the picture.
    Obj r = c.round < 2 ? nullptr : rect(coord(rng) % w, coord(rng) % h, anyWidth(rng), size(rng) / 4 + 1);
    auto [fast, general] = bothPaths([&] {
      // Starts at a value no row size can have, so a call that leaves it unset shows up.
      int32_t rowBytes = -1;
      Obj block = make(src, r, true, &rowBytes);
      std::optional<std::pair<std::vector<uint8_t>, int32_t>> out;
      // The bytes are copied out here because the block is released before the two results are
      // compared.
      if (block != nullptr) out.emplace(host().memoryBytes(block), rowBytes);
      host().release(block);
      return out;
    });
    // A call that fails on both paths counts as agreement.
    ASSERT_EQ(fast.has_value(), general.has_value());
    if (fast) {
      EXPECT_EQ(fast->second, general->second);
      EXPECT_TRUE(fast->first == general->first);
    }
  }
}

TEST_F(ConvertFastPaths, PictureToStringMatchesGeneralPath) {
  std::mt19937 rng(20270316);
  auto toString = host().member<HostString *(Obj)>("", decl::kPictureToString);
  std::uniform_int_distribution<int32_t> size(1, 300);
  for (Isa isa : levels())
  for (const PictureCase &c : pictureCases(2)) {
    g_kernelIsa = isa;
    SCOPED_TRACE(c.name + " " + levelName(isa));
    const int32_t w = anyWidth(rng), h = size(rng) / 4 + 1;
    Obj src = randomPicture(host(), w, h, c.depth, c.form, rng);
    const int32_t maskDepth = kMaskDepths[rng() % 6];
    Obj mask = host().addMask(src, maskDepth);
    host().setBytes(mask, host().bytes(randomPicture(host(), w, h, maskDepth, usableForm(maskDepth, c.form), rng)));
    auto [fast, general] = bothPaths([&] {
      HostString *s = toString(src);
      std::string text = Host::text(s);
      host().release(s);
      return text;
    });
    // An 11-byte header, then four bytes a pixel because every picture here has a mask: 10 x 5
    // gives 11 + 200 = 211.
    ASSERT_EQ(fast.size(), 11u + 4u * w * h) << "mask depth " << maskDepth;
    EXPECT_TRUE(fast == general) << "mask depth " << maskDepth;
  }
}

TEST_F(ConvertFastPaths, StringToPictureMatchesGeneralPath) {
  std::mt19937 rng(20270317);
  auto toPicture = host().member<Obj(HostString *)>("", decl::kStringToPicture);
  std::uniform_int_distribution<int32_t> size(1, 300);
  const std::vector<PictureOptions> forms = allPictureForms();
  for (Isa isa : levels())
  for (int32_t depth : {16, 24, 32}) {
    g_kernelIsa = isa;
    for (const PictureOptions &form : forms) {
      for (bool withMask : {false, true}) {
        const int32_t maskDepth = kMaskDepths[rng() % 6];
        SCOPED_TRACE("depth " + std::to_string(depth) + " " + formName(form) + " mask " + std::to_string(withMask) +
                     " of depth " + std::to_string(maskDepth) + " " + levelName(isa));
        // The string carries neither kind nor row order, so the form of the result is set on the
        // host.
        host().setNewPictureKind(form.kind, form.topDown);
        host().setMaskDepth(maskDepth);
        const uint32_t w = static_cast<uint32_t>(anyWidth(rng)), h = static_cast<uint32_t>(size(rng) / 4 + 1);
        std::string bytes;
        // Width and height go in as four bytes each, high byte first: 300 becomes 00 00 01 2C.
        for (uint32_t v : {w, h})
          for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(v >> shift);
        bytes += static_cast<char>(depth >> 8);
        bytes += static_cast<char>(depth);
        // Any nonzero byte announces a mask, so the whole range 1 to 255 is drawn.
        bytes += static_cast<char>(withMask ? 1 + rng() % 255 : 0);
        // A pixel takes three bytes, or four with a mask, whatever the depth in the header.
        for (size_t i = 0; i < size_t{w} * h * (withMask ? 4 : 3); ++i) bytes += static_cast<char>(rng());
        HostString *s = host().string(bytes);
        auto [fast, general] = bothPaths([&] { return toPicture(s); });
        // Both runs read this one string, so it is released only after the second.
        host().release(s);
        ASSERT_NE(fast, nullptr);
        EXPECT_EQ(pixelDifferences(host(), fast, general), "");
        ASSERT_EQ(host().mask(fast) != nullptr, withMask);
        if (withMask) {
          EXPECT_EQ(pixelDifferences(host(), host().mask(fast), host().mask(general)), "");
        }
      }
    }
  }
}

}  // namespace
}  // namespace kvt::test
