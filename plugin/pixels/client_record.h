// The instance data of a KVT_ClientPicture: pixels in a buffer the plugin
// owns (the buffer form), or one reference to a host picture (the picture form).
#pragma once

#include <cstdint>

#include "shell/abi.h"

namespace kvt {

struct ClientPictureRecord {
  int32_t width;
  int32_t height;
  int32_t depth;
  void *block;       // the allocation holding the rows (buffer form)
  uint8_t *data;     // row 0: block rounded up to a multiple of 16
  int32_t rowBytes;
  bool hasMask;
  int32_t maskDepth;
  uint8_t *maskData;  // one grey byte per pixel (buffer form)
  int32_t maskRowBytes;
  HostObject pic;     // the wrapped picture (picture form); one reference held
};

#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(ClientPictureRecord) == 44, "client picture record is 44 bytes on 32-bit");
#endif

}  // namespace kvt
