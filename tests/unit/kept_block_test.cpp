// The kept block that holds a large buffer between calls: what it keeps,
// what it hands back, what it frees; and the plugin's two users of it (the
// picture string's buffer, the client pictures' rows and masks) holding no
// more than it allows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "classes/client_picture.h"
#include "shell/kept_block.h"
#include "support/declarations.h"
#include "support/pictures.h"
#include "unit/in_process.h"

namespace kvt::test {
namespace {

using Reuse = KeptBlock::Reuse;

TEST(KeptBlock, KeepsTheLastBlockGivenAndHandsItBackWhenItServes) {
  struct Case {
    Reuse reuse;
    size_t given, asked;
    bool reused;
  };
  const Case cases[] = {
      {Reuse::kExactSize, 4096, 4096, true},   {Reuse::kExactSize, 4096, 4095, false},
      {Reuse::kExactSize, 4096, 4097, false},  {Reuse::kAnySmaller, 4096, 4096, true},
      {Reuse::kAnySmaller, 4096, 1, true},     {Reuse::kAnySmaller, 4096, 4097, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.reuse == Reuse::kExactSize ? "exact " : "any smaller ") + std::to_string(c.given) +
                 " then " + std::to_string(c.asked));
    const size_t before = keptBlockBytes();
    {
      KeptBlock kept{1024, c.reuse};
      void *first = kept.take(c.given);
      ASSERT_NE(first, nullptr);
      std::memset(first, 0x5A, c.given);
      EXPECT_EQ(kept.keptBytes(), 0u);
      kept.give(first, c.given);
      EXPECT_EQ(kept.keptBytes(), c.given);
      EXPECT_EQ(keptBlockBytes(), before + c.given);

      void *second = kept.take(c.asked);
      ASSERT_NE(second, nullptr);
      // (A kept block freed under kAnySmaller may come back from the heap
      // at the same place, so only the exact form can tell a new one.)
      if (c.reused || c.reuse == Reuse::kExactSize) {
        EXPECT_EQ(second == first, c.reused);
      }
      // An exact-size block that does not serve stays kept; a smaller one
      // under kAnySmaller is freed, the new block to take its place.
      const size_t idle = c.reused ? 0 : (c.reuse == Reuse::kExactSize ? c.given : 0);
      EXPECT_EQ(kept.keptBytes(), idle);
      EXPECT_EQ(keptBlockBytes(), before + idle);
      if (c.reused) {
        EXPECT_EQ(static_cast<uint8_t *>(second)[0], 0x5A);  // contents as they were
      }
      std::memset(second, 0xA5, c.asked);
      kept.give(second, c.asked);
      // The lent block comes back at its own size, not the size asked.
      EXPECT_EQ(kept.keptBytes(), c.reused ? c.given : c.asked);
    }
    // Destroyed (as the plugin's are when it is unloaded), it holds nothing.
    EXPECT_EQ(keptBlockBytes(), before);
  }
}

TEST(KeptBlock, FreesBlocksOutsideItsRange) {
  const size_t before = keptBlockBytes();
  KeptBlock kept{1024, Reuse::kExactSize};
  const size_t sizes[] = {1, 1023, kKeptUpTo + 1};
  for (size_t bytes : sizes) {
    SCOPED_TRACE(bytes);
    void *block = kept.take(bytes);  // not written: the pages of the largest stay untouched
    ASSERT_NE(block, nullptr);
    kept.give(block, bytes);
    EXPECT_EQ(kept.keptBytes(), 0u);
  }
  // The ends of the range are kept.
  for (size_t bytes : {size_t{1024}, kKeptUpTo}) {
    SCOPED_TRACE(bytes);
    void *block = kept.take(bytes);
    ASSERT_NE(block, nullptr);
    kept.give(block, bytes);
    EXPECT_EQ(kept.keptBytes(), bytes);
    EXPECT_EQ(keptBlockBytes(), before + bytes);
  }
  // A block out of range given back leaves the kept one in place.
  void *large = kept.take(kKeptUpTo + 1);
  ASSERT_NE(large, nullptr);
  kept.give(large, kKeptUpTo + 1);
  EXPECT_EQ(kept.keptBytes(), kKeptUpTo);
  kept.freeKept();
  EXPECT_EQ(kept.keptBytes(), 0u);
  EXPECT_EQ(keptBlockBytes(), before);
}

TEST(KeptBlock, GivesNothingForNothing) {
  KeptBlock kept{0, Reuse::kAnySmaller};
  EXPECT_EQ(kept.take(0), nullptr);
  kept.give(nullptr, 100);
  EXPECT_EQ(kept.keptBytes(), 0u);
}

class KeptBuffers : public InProcessTest {
 protected:
  Obj makeClient(int32_t w, int32_t h, int32_t d, bool withMask) {
    host().beginCall();
    Obj made = newClientPicture(w, h, d, withMask, false);
    host().endCall(made);
    return made;
  }
};

// The string's buffer stays after the call, at least the string's size,
// and serves a smaller string after it without growing.
TEST_F(KeptBuffers, ThePictureStringBufferIsKeptBetweenCalls) {
  Obj large = host().picture(300, 200, 32);
  host().fill(large, 0x123456);
  const size_t largeBytes = pictureString(large).size();
  EXPECT_EQ(largeBytes, 11u + 300u * 200u * 3u);
  const size_t afterLarge = keptBlockBytes();
  EXPECT_GE(afterLarge, largeBytes);

  Obj small = host().picture(20, 10, 24);
  host().fill(small, 0x654321);
  EXPECT_EQ(pictureString(small).size(), 11u + 20u * 10u * 3u);
  EXPECT_EQ(keptBlockBytes(), afterLarge);
  host().release(large);
  host().release(small);
  EXPECT_TRUE(balanced(host()));
}

// A client picture's rows beyond the cap are freed when it goes; rows
// within it are kept and taken by the next client picture of their size.
TEST_F(KeptBuffers, ClientPictureRowsBeyondTheCapAreNotKept) {
  // 1024 pixels of 32 bits: 4144 bytes a row, 32 bytes more a block.
  const int32_t w = 1024;
  const int64_t rowBytes = 4144;
  const int32_t within = static_cast<int32_t>((static_cast<int64_t>(kKeptUpTo) - 32) / rowBytes);
  const int32_t beyond = within + 1;
  ASSERT_GT(rowBytes * beyond + 32, static_cast<int64_t>(kKeptUpTo));

  const size_t before = keptBlockBytes();
  Obj big = makeClient(w, beyond, 32, false);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(clientPictureData(big)->rowBytes, rowBytes);
  host().release(big);
  EXPECT_EQ(keptBlockBytes(), before);

  Obj kept = makeClient(w, within, 32, false);
  ASSERT_NE(kept, nullptr);
  uint8_t *const data = clientPictureData(kept)->data;
  host().release(kept);
  EXPECT_GE(keptBlockBytes(), static_cast<size_t>(rowBytes * within + 32));
  Obj again = makeClient(w, within, 32, false);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(clientPictureData(again)->data, data);
  host().release(again);
  EXPECT_TRUE(balanced(host()));
}

}  // namespace
}  // namespace kvt::test
