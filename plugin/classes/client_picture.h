// KVT_ClientPicture: pixels in a buffer the plugin owns (the buffer form:
// 16, 24 or 32 bits in rows aligned to 16 bytes, with an optional 8-bit
// mask), or one reference to a host picture (the picture form). The
// client-picture operations make their results with newClientPicture.
#pragma once

#include <cstdint>

#include "classes/instance.h"
#include "pixels/client_record.h"
#include "shell/abi.h"

namespace kvt {

// The class as registered; defined with the registration tables.
extern ClassDefinition g_clientPictureClass;

// The record of a KVT_ClientPicture instance, or null for nil.
ClientPictureRecord *clientPictureData(HostObject clientPicture);

// A new KVT_ClientPicture of width × height pixels, or nil (no error code is
// set; callers report their own). The picture form wraps a new host picture
// of the given depth (any depth the host takes), with the mask the host gave
// it when withMask is set; the buffer form takes 16, 24 or 32 bits and, when
// withMask is set, an 8-bit mask (left out if it cannot be allocated). The
// pixels and mask bytes of a new buffer are not initialised: the operation
// that makes it writes every one (the bytes of the rows that hold no pixel
// are zero). The caller owns the instance's one reference.
HostObject newClientPicture(int32_t width, int32_t height, int32_t depth, bool withMask, bool asPicture);

// Lets tests make the buffer allocations fail: when n > 0, the nth
// allocation from now fails. Always 0 in the shipped plugin.
extern int32_t g_failClientAllocationAt;

namespace client_picture {
Lifetime construct, destruct;
IntegerGetter getInteger;
BooleanGetter getHasMask;
HostObject getPic(HostObject self, int32_t param);
void convertFromPicture(HostObject self, HostObject pic);
HostObject convertToPicture(HostObject self);
// Forgets the class reference kept for the factory; the classes are being
// registered (again) with a host.
void forgetClassReference();
}  // namespace client_picture

}  // namespace kvt
