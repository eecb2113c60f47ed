// A large block of memory kept between calls instead of being given back.
//
// A new allocation of many megabytes comes as fresh pages, which the system
// finds and clears as they are first written: several times the cost of the
// work done in them (under Wine about ten times a copy of as many bytes,
// its allocator giving every large block fresh pages). Callers that ask for
// blocks of one size call after call (the picture string's buffer, the
// client pictures' rows and masks) keep the last one they let go in a
// KeptBlock and take it back the next time.
//
// Each KeptBlock holds at most one idle block, only of kKeptUpTo bytes or
// fewer, and frees it when destroyed, so a kept block of static storage
// goes when the library is unloaded. Not for use from several threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvt {

// The largest block kept idle. Every kept block holds address space in the
// host's process while nothing uses it; a 32-bit host has 2 GB of it in all,
// so there the cap is just what a 4096 x 4096 picture needs (its 32-bit
// client-picture rows, 67.3 MB; its picture string with mask, 64 MiB and
// 11 bytes): the three kept blocks (string, rows, mask) hold at most
// 195 MiB idle there. A 64-bit process keeps blocks up to 128 MiB.
#if UINTPTR_MAX > 0xFFFFFFFFu
constexpr size_t kKeptUpTo = size_t{1} << 27;
#else
constexpr size_t kKeptUpTo = size_t{65} << 20;
#endif

class KeptBlock {
 public:
  enum class Reuse {
    kExactSize,  // the kept block serves a request of its own size alone
    kAnySmaller  // it serves any request up to its size
  };

  // Blocks below keptFrom bytes are never kept (the heap recycles small
  // blocks well enough by itself).
  constexpr KeptBlock(size_t keptFrom, Reuse reuse) : keptFrom_(keptFrom), reuse_(reuse) {}
  KeptBlock(const KeptBlock &) = delete;
  KeptBlock &operator=(const KeptBlock &) = delete;
  ~KeptBlock() { freeKept(); }

  // A block of at least `bytes` bytes (its contents whatever they were), or
  // null when none can be had. The kept block when it serves, else a new
  // one; with kAnySmaller a kept block too small for the request is freed
  // first, since a larger one will take its place.
  void *take(size_t bytes);
  // Hands back a block take() gave for `bytes` bytes: kept in place of the
  // one kept before when its size is in range, else freed.
  void give(void *block, size_t bytes);
  // Frees the kept block, if any.
  void freeKept();

  // The size of the block kept idle, 0 when there is none.
  size_t keptBytes() const { return keptBytes_; }

 private:
  size_t keptFrom_;
  Reuse reuse_;
  void *kept_ = nullptr;
  size_t keptBytes_ = 0;
  // The kept block while it is lent out by take(), and its size: given
  // back, it is kept at that size and not at the smaller one asked for.
  void *lent_ = nullptr;
  size_t lentBytes_ = 0;
};

// Bytes held idle in every KeptBlock there is: what the plugin holds
// between calls.
size_t keptBlockBytes();

}  // namespace kvt
