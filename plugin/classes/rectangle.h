// KVT_Rectangle: the integer rectangle callers pass to choose the pixels an
// operation works on. Arithmetic is signed 32-bit and wraps.
#pragma once

#include <cstdint>

#include "classes/instance.h"
#include "shell/abi.h"

namespace kvt {

struct Selection;

// The class as registered; defined with the registration tables.
extern ClassDefinition g_rectangleClass;

struct RectangleRecord {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
};

// The record of a KVT_Rectangle instance, or null for nil.
RectangleRecord *rectangleData(HostObject rect);

// Clips the rectangle argument of an operation (nil: the whole picture) to
// a width × height picture. Returns false for an empty selection; the
// caller reports kInvalidSelection.
bool selectionFromRect(HostObject rect, int32_t width, int32_t height, Selection *out);

namespace rectangle {
Lifetime construct, destruct;
IntegerGetter getProperty;
void setProperty(HostObject self, int32_t param, int32_t value);
bool IsValid(HostObject self);
bool Equals(HostObject self, HostObject r);
void CopyFrom(HostObject self, HostObject r);
void OffsetBy(HostObject self, int32_t h, int32_t v);
void MoveTo(HostObject self, int32_t left, int32_t top);
void Resize(HostObject self, int32_t width, int32_t height);
void InsetBy(HostObject self, int32_t h, int32_t v);
void ScaleBy(HostObject self, double factor);
int32_t Area(HostObject self);
void UnionWith(HostObject self, HostObject r);
void IntersectWith(HostObject self, HostObject r);
bool Contains(HostObject self, HostObject r);
bool Intersects(HostObject self, HostObject r);
void MessageBox(HostObject self);
}  // namespace rectangle

}  // namespace kvt
