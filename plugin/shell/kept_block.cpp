#include "shell/kept_block.h"

#include <cstdlib>

namespace kvt {
namespace {

size_t g_keptBytes = 0;

}  // namespace

size_t keptBlockBytes() { return g_keptBytes; }

void *KeptBlock::take(size_t bytes) {
  if (kept_ != nullptr) {
    const bool serves = reuse_ == Reuse::kExactSize ? keptBytes_ == bytes : keptBytes_ >= bytes;
    if (serves) {
      lent_ = kept_;
      lentBytes_ = keptBytes_;
      g_keptBytes -= keptBytes_;
      kept_ = nullptr;
      keptBytes_ = 0;
      return lent_;
    }
    // Nothing in it is needed, and the block asked for will be kept in its
    // place: no copy as realloc would make, and only one of the two held.
    if (reuse_ == Reuse::kAnySmaller && bytes <= kKeptUpTo) freeKept();
  }
  return bytes > 0 ? std::malloc(bytes) : nullptr;
}

void KeptBlock::give(void *block, size_t bytes) {
  if (block == nullptr) return;
  if (block == lent_) {
    bytes = lentBytes_;
    lent_ = nullptr;
    lentBytes_ = 0;
  }
  if (bytes < keptFrom_ || bytes > kKeptUpTo) return std::free(block);
  freeKept();
  kept_ = block;
  keptBytes_ = bytes;
  g_keptBytes += bytes;
}

void KeptBlock::freeKept() {
  std::free(kept_);
  g_keptBytes -= keptBytes_;
  kept_ = nullptr;
  keptBytes_ = 0;
}

}  // namespace kvt
