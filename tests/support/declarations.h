// The declaration strings the tests call members by, exactly as registered.
#pragma once

namespace kvt::test::decl {

constexpr const char *kAdjustRGB =
    "KVT_AdjustRGB(rect as KVT_Rectangle, red_delta as integer, green_delta as integer, blue_delta as integer) as "
    "picture";
constexpr const char *kAdjustRGBInPlace =
    "KVT_AdjustRGB_InPlace(rect as KVT_Rectangle, red_delta as integer, green_delta as integer, blue_delta as "
    "integer)";
constexpr const char *kAdjustRGBWithMask =
    "KVT_AdjustRGBWithMask(mask as picture, red_delta as integer, green_delta as integer, blue_delta as integer) as "
    "picture";

}  // namespace kvt::test::decl
