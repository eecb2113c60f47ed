/*
 * Implements an integer rectangle kept as a corner and a size, with the right and bottom edges
 * worked out on demand. Each member fetches the record through rectangleData and, where that
 * yields null, changes nothing and returns 0 or false. Edges are inclusive, so they sit one less
 * than start plus size. Sizes of zero or below are stored as they come, and callers learn of them
 * through IsValid. Arithmetic goes through the wrapping helpers, except scaling, which saturates.
 */
#include "classes/rectangle.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "classes/instance.h"
#include "shell/host_api.h"

namespace kvt {
namespace {

// Signed overflow is undefined in C++, so the sum is formed in unsigned and cast back: 2147483647
// + 1 gives -2147483648.
int32_t add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t mul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

// Left 10 and width 5 cover columns 10 to 14, so this gives 14. A width of 0 gives left - 1.
int32_t rightOf(const RectangleRecord &r) { return sub(add(r.left, r.width), 1); }
int32_t bottomOf(const RectangleRecord &r) { return sub(add(r.top, r.height), 1); }

// A double truncated toward zero into 32 bits, saturating where the value
// does not fit (and 0 for NaN) instead of leaving it undefined.
int32_t truncateToInt(double v) {
  // Must come first: NaN fails both comparisons below and would reach the cast, which is undefined
  // for it.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

RectangleRecord *rectangleData(HostObject rect) {
  return static_cast<RectangleRecord *>(instanceData(rect, g_rectangleClass));
}

namespace rectangle {

void construct(HostObject self) {
  if (RectangleRecord *r = rectangleData(self)) *r = RectangleRecord{0, 0, 0, 0};
}

void destruct(HostObject) {}

int32_t getProperty(HostObject self, int32_t param) {
  const RectangleRecord *r = rectangleData(self);
  if (r == nullptr) return 0;
  switch (param) {
    case 1: return r->left;
    case 2: return r->top;
    case 3: return r->width;
    case 4: return r->height;
    case 5: return rightOf(*r);
    case 6: return bottomOf(*r);
    default: return 0;
  }
}

// Setting an edge (5 or 6) keeps left or top and changes the size: with left 10, right 14 stores
// width 5. Setting left or top keeps the size, so the far edge moves along, and the order of
// assignments matters.
void setProperty(HostObject self, int32_t param, int32_t value) {
  RectangleRecord *r = rectangleData(self);
  if (r == nullptr) return;
  switch (param) {
    case 1: r->left = value; break;
    case 2: r->top = value; break;
    case 3: r->width = value; break;
    case 4: r->height = value; break;
    case 5: r->width = add(sub(value, r->left), 1); break;
    case 6: r->height = add(sub(value, r->top), 1); break;
    default: break;
  }
}

bool IsValid(HostObject self) {
  const RectangleRecord *r = rectangleData(self);
  return r != nullptr && r->width >= 1 && r->height >= 1;
}

// Nil equals nothing, not even another nil. Empty rectangles at different places also differ,
// since the stored fields are compared.
bool Equals(HostObject self, HostObject other) {
  const RectangleRecord *a = rectangleData(self);
  const RectangleRecord *b = rectangleData(other);
  if (a == nullptr || b == nullptr) return false;
  return a->left == b->left && a->top == b->top && a->width == b->width && a->height == b->height;
}

void CopyFrom(HostObject self, HostObject other) {
  RectangleRecord *a = rectangleData(self);
  const RectangleRecord *b = rectangleData(other);
  if (a == nullptr || b == nullptr) return;
  *a = *b;
}

void OffsetBy(HostObject self, int32_t h, int32_t v) {
  if (RectangleRecord *r = rectangleData(self)) {
    r->left = add(r->left, h);
    r->top = add(r->top, v);
  }
}

void MoveTo(HostObject self, int32_t left, int32_t top) {
  if (RectangleRecord *r = rectangleData(self)) {
    r->left = left;
    r->top = top;
  }
}

void Resize(HostObject self, int32_t width, int32_t height) {
  if (RectangleRecord *r = rectangleData(self)) {
    r->width = width;
    r->height = height;
  }
}

// The size shrinks by twice the inset because both sides move: left 10, width 20 and h 3 give left
// 13, width 14. Negative insets grow the rectangle, and too large an inset leaves a negative size.
void InsetBy(HostObject self, int32_t h, int32_t v) {
  if (RectangleRecord *r = rectangleData(self)) {
    r->left = add(r->left, h);
    r->top = add(r->top, v);
    r->width = sub(r->width, mul(2, h));
    r->height = sub(r->height, mul(2, v));
  }
}

// The corner stays put. Sizes truncate toward zero, so 5 × 0.5 gives 2 and -5 × 0.5 gives -2.
void ScaleBy(HostObject self, double factor) {
  if (RectangleRecord *r = rectangleData(self)) {
    r->width = truncateToInt(static_cast<double>(r->width) * factor);
    r->height = truncateToInt(static_cast<double>(r->height) * factor);
  }
}

// The product wraps, so 65536 × 65536 gives 0, and two negative sizes give a positive area.
int32_t Area(HostObject self) {
  const RectangleRecord *r = rectangleData(self);
  return r != nullptr ? mul(r->width, r->height) : 0;
}

void UnionWith(HostObject self, HostObject other) {
  RectangleRecord *a = rectangleData(self);
  const RectangleRecord *b = rectangleData(other);
  if (a == nullptr || b == nullptr) return;
  // Both far edges are taken before left and top are overwritten, since they derive from them.
  // Columns 0 to 9 joined with 20 to 24 give left 0, width 25, gap included.
  int32_t right = rightOf(*a) > rightOf(*b) ? rightOf(*a) : rightOf(*b);
  int32_t bottom = bottomOf(*a) > bottomOf(*b) ? bottomOf(*a) : bottomOf(*b);
  a->left = a->left < b->left ? a->left : b->left;
  a->top = a->top < b->top ? a->top : b->top;
  a->width = add(sub(right, a->left), 1);
  a->height = add(sub(bottom, a->top), 1);
}

void IntersectWith(HostObject self, HostObject other) {
  RectangleRecord *a = rectangleData(self);
  const RectangleRecord *b = rectangleData(other);
  if (a == nullptr || b == nullptr) return;
  // These ends are exclusive (start plus size), so the new size needs no + 1. Columns 0 to 9 with
  // 5 to 24 give left 5, width 5; against a start of 20 the width becomes -10, which IsValid
  // rejects.
  int32_t aEndX = add(a->left, a->width), bEndX = add(b->left, b->width);
  int32_t aEndY = add(a->top, a->height), bEndY = add(b->top, b->height);
  a->left = a->left > b->left ? a->left : b->left;
  a->top = a->top > b->top ? a->top : b->top;
  a->width = sub(aEndX < bEndX ? aEndX : bEndX, a->left);
  a->height = sub(aEndY < bEndY ? aEndY : bEndY, a->top);
}

bool Contains(HostObject self, HostObject other) {
  const RectangleRecord *a = rectangleData(self);
  const RectangleRecord *b = rectangleData(other);
  if (a == nullptr || b == nullptr) return false;
  // Shared edges count as inside, so a rectangle contains itself.
  return a->left <= b->left && a->top <= b->top && rightOf(*a) >= rightOf(*b) && bottomOf(*a) >= bottomOf(*b);
}

bool Intersects(HostObject self, HostObject other) {
  const RectangleRecord *a = rectangleData(self);
  const RectangleRecord *b = rectangleData(other);
  if (a == nullptr || b == nullptr) return false;
  int32_t left = a->left > b->left ? a->left : b->left;
  int32_t top = a->top > b->top ? a->top : b->top;
  int32_t right = rightOf(*a) < rightOf(*b) ? rightOf(*a) : rightOf(*b);
  int32_t bottom = bottomOf(*a) < bottomOf(*b) ? bottomOf(*a) : bottomOf(*b);
  // One common pixel is enough: columns 0 to 9 meet a rectangle starting at 9, but not one
  // starting at 10.
  return left <= right && top <= bottom;
}

void MessageBox(HostObject self) {
  const RectangleRecord *r = rectangleData(self);
  if (r == nullptr) return;
  int32_t right = rightOf(*r), bottom = bottomOf(*r);
  char text[256];
  int n = std::snprintf(text, sizeof text, "left: %ld top: %ld right: %ld bottom: %ld\nwidth: %ld height: %ld\n%s",
                        static_cast<long>(r->left), static_cast<long>(r->top), static_cast<long>(right),
                        static_cast<long>(bottom), static_cast<long>(r->width), static_cast<long>(r->height),
                        (r->left > right || r->top > bottom) ? "invalid" : "valid");
  if (n < 0) return;
  // snprintf returns the length the full text would have had, so a truncated text is cut to the
  // 255 characters actually in the buffer.
  if (n >= static_cast<int>(sizeof text)) n = sizeof text - 1;
  host::showMessage(text, n);
}

}  // namespace rectangle

}  // namespace kvt
