// Bytes the process holds from malloc (and so from operator new), where the
// benchmark can count them: natively the program replaces the C allocator's
// entry points with counting ones (heap_count.cpp); elsewhere nothing is
// counted and heapCounted() is false.
#pragma once

#include <cstdint>

namespace kvt::bench {

bool heapCounted();
int64_t heapBytes();      // held now
int64_t heapPeakBytes();  // the most held at once since resetHeapPeak()
void resetHeapPeak();

}  // namespace kvt::bench
