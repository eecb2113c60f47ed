// Counting allocator for the benchmark, native builds without sanitizers.
//
// The plugin is a shared library in this process: its operator new and
// malloc calls, like the stand-in host's picture storage, resolve to the C
// allocator's entry points, which this program replaces. Each replacement
// hands the call to the C library's own allocator (__libc_malloc and
// friends, which glibc exports for this purpose) and adds or subtracts the
// block's usable size. The counts are process-wide: a call's peak is the
// most held during the call less what was held when it began.
#include "heap_count.h"

#if defined(KVT_COUNT_HEAP)

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void *__libc_malloc(size_t);
void __libc_free(void *);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
}

namespace {

std::atomic<int64_t> g_held{0};
std::atomic<int64_t> g_peak{0};

void counted(void *p) {
  if (p == nullptr) return;
  const auto n = static_cast<int64_t>(malloc_usable_size(p));
  const int64_t held = g_held.fetch_add(n, std::memory_order_relaxed) + n;
  int64_t peak = g_peak.load(std::memory_order_relaxed);
  while (held > peak && !g_peak.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
  }
}

void uncounted(void *p) {
  if (p != nullptr) g_held.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}

}  // namespace

extern "C" {

void *malloc(size_t n) {
  void *p = __libc_malloc(n);
  counted(p);
  return p;
}

void free(void *p) {
  uncounted(p);
  __libc_free(p);
}

void *calloc(size_t count, size_t n) {
  void *p = __libc_calloc(count, n);
  counted(p);
  return p;
}

void *realloc(void *old, size_t n) {
  const int64_t before = old != nullptr ? static_cast<int64_t>(malloc_usable_size(old)) : 0;
  void *p = __libc_realloc(old, n);
  if (p != nullptr || n == 0) {
    g_held.fetch_sub(before, std::memory_order_relaxed);
    counted(p);
  }
  return p;
}

void *memalign(size_t alignment, size_t n) {
  void *p = __libc_memalign(alignment, n);
  counted(p);
  return p;
}

void *aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }

int posix_memalign(void **out, size_t alignment, size_t n) {
  if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void *p = memalign(alignment, n);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

void *valloc(size_t n) { return memalign(4096, n); }

void *pvalloc(size_t n) { return memalign(4096, (n + 4095) & ~static_cast<size_t>(4095)); }

}  // extern "C"

namespace kvt::bench {
bool heapCounted() { return true; }
int64_t heapBytes() { return g_held.load(std::memory_order_relaxed); }
int64_t heapPeakBytes() { return g_peak.load(std::memory_order_relaxed); }
void resetHeapPeak() { g_peak.store(g_held.load(std::memory_order_relaxed), std::memory_order_relaxed); }
}  // namespace kvt::bench

#else

namespace kvt::bench {
bool heapCounted() { return false; }
int64_t heapBytes() { return 0; }
int64_t heapPeakBytes() { return 0; }
void resetHeapPeak() {}
}  // namespace kvt::bench

#endif
