/*
 * Defines the mutable threshold that streamResult reads.
 */
#include "ops/combine/streaming.h"

namespace kvt::combine {

// 32 MiB, 33554432 bytes; a total exactly equal is not streamed.
int64_t g_streamFrom = int64_t{32} << 20;

}  // namespace kvt::combine
