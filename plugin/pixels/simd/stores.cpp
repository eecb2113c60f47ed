#include "pixels/simd/stores.h"

namespace kvt::simd {

// Both kinds stream above a number of bytes read and written: point
// operations above 32 MB, copies above 16 MB (a result of more than 8 MB, as
// much read as written). At 2048² a 16-bit half turn (16 MB) ran 1.5× faster
// through the cache and a 16-bit mirror as fast; 24-bit ones (24 MB) 1.4–2.6×
// faster streamed, where the crawling ants' 24-bit copy (24 MB) ran 1.7×
// faster through the cache.
StreamThresholds g_streamFrom{(int64_t{32} << 20) + 1, (int64_t{16} << 20) + 1};

}  // namespace kvt::simd
