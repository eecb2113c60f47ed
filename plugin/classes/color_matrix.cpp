#include "classes/color_matrix.h"

#include <cmath>
#include <cstdio>

#include "classes/instance.h"
#include "shell/host_api.h"

namespace kvt {
namespace {

constexpr const char *kClassName = "KVT_ColorMatrix";

bool inRange(int32_t i, int32_t j) { return i >= 0 && i <= 2 && j >= 0 && j <= 2; }

double &at(ColorMatrixRecord &m, int32_t i, int32_t j) { return m.element[3 * i + j]; }
double at(const ColorMatrixRecord &m, int32_t i, int32_t j) { return m.element[3 * i + j]; }

// A new matrix made by the host (it starts as the identity), or null with
// its record when the host cannot make one.
HostObject newMatrix(ColorMatrixRecord **record) {
  HostObject made = host::newInstance(kClassName);
  *record = colorMatrixData(made);
  return made;
}

// The inverse of m × 2^-exponent by cofactors, scaled back by the same
// power of two (both scalings are exact); false when the determinant is 0
// or anything comes out non-finite.
bool inverseScaled(const ColorMatrixRecord &m, int exponent, ColorMatrixRecord *out) {
  double a[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[i][j] = std::ldexp(at(m, i, j), -exponent);
  // The inverse is the transposed cofactor matrix divided by the determinant.
  double c[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      c[i][j] = a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1];
    }
  }
  double det = a[0][0] * c[0][0] + a[0][1] * c[0][1] + a[0][2] * c[0][2];
  if (det == 0.0 || !std::isfinite(det)) return false;
  ColorMatrixRecord r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double v = std::ldexp(c[j][i] / det, -exponent);
      if (!std::isfinite(v)) return false;
      at(r, i, j) = v;
    }
  }
  *out = r;
  return true;
}

// The inverse of m in double precision, or false when m is singular or its
// inverse is not finite. Integer-valued matrices give exact cofactors, so a
// singular one is recognised exactly. A matrix whose cofactors overflow or
// vanish as they stand (all elements near 1e200 or 1e-120) is tried again
// scaled so that its largest element lies near 1.
bool inverse(const ColorMatrixRecord &m, ColorMatrixRecord *out) {
  double largest = 0.0;
  for (double e : m.element) {
    if (!std::isfinite(e)) return false;
    largest = std::fmax(largest, std::fabs(e));
  }
  if (largest == 0.0) return false;
  if (inverseScaled(m, 0, out)) return true;
  int exponent = 0;
  std::frexp(largest, &exponent);
  return exponent != 0 && inverseScaled(m, exponent, out);
}

}  // namespace

ColorMatrixRecord *colorMatrixData(HostObject matrix) {
  return static_cast<ColorMatrixRecord *>(instanceData(matrix, g_colorMatrixClass));
}

namespace color_matrix {

void construct(HostObject self) {
  if (ColorMatrixRecord *m = colorMatrixData(self)) *m = ColorMatrixRecord{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
}

void destruct(HostObject) {}

double getValue(HostObject self, int32_t i, int32_t j) {
  const ColorMatrixRecord *m = colorMatrixData(self);
  if (m == nullptr || !inRange(i, j)) return 0.0;
  return at(*m, i, j);
}

void setValue(HostObject self, int32_t i, int32_t j, double value) {
  ColorMatrixRecord *m = colorMatrixData(self);
  if (m == nullptr || !inRange(i, j)) return;
  at(*m, i, j) = value;
}

void CopyFrom(HostObject self, HostObject source) {
  ColorMatrixRecord *m = colorMatrixData(self);
  const ColorMatrixRecord *s = colorMatrixData(source);
  if (m == nullptr || s == nullptr) return;
  *m = *s;
}

HostObject MultiplyByFactor(HostObject self, double factor) {
  const ColorMatrixRecord *m = colorMatrixData(self);
  if (m == nullptr) return nullptr;
  ColorMatrixRecord *r = nullptr;
  HostObject made = newMatrix(&r);
  if (r == nullptr) return made;
  for (int k = 0; k < 9; ++k) r->element[k] = factor * m->element[k];
  return made;
}

// Callers rely on the result being the transpose of this × source: element
// (i, j) of the product is stored at (j, i).
HostObject MultiplyByMatrix(HostObject self, HostObject source) {
  const ColorMatrixRecord *a = colorMatrixData(self);
  const ColorMatrixRecord *b = colorMatrixData(source);
  if (a == nullptr || b == nullptr) return nullptr;
  ColorMatrixRecord *r = nullptr;
  HostObject made = newMatrix(&r);
  if (r == nullptr) return made;
  // The operands are read in full first: a result can never alias them, but
  // the sums must not depend on that.
  const ColorMatrixRecord x = *a, y = *b;
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 3; ++j) at(*r, j, i) = at(x, i, 0) * at(y, 0, j) + at(x, i, 1) * at(y, 1, j) + at(x, i, 2) * at(y, 2, j);
  return made;
}

HostObject Invert(HostObject self) {
  const ColorMatrixRecord *m = colorMatrixData(self);
  if (m == nullptr) return nullptr;
  ColorMatrixRecord inv;
  if (!inverse(*m, &inv)) return nullptr;
  ColorMatrixRecord *r = nullptr;
  HostObject made = newMatrix(&r);
  if (r == nullptr) return made;
  *r = inv;
  return made;
}

void MessageBox(HostObject self) {
  const ColorMatrixRecord *m = colorMatrixData(self);
  if (m == nullptr) return;
  // Values of any size are cut at the end of the area, never past it.
  char text[1024];
  const double *e = m->element;
  int n = std::snprintf(text, sizeof text,
                        "%4.2f  %4.2f  %4.2f\n%4.2f  %4.2f  %4.2f\n%4.2f  %4.2f  %4.2f", e[0], e[1], e[2], e[3], e[4],
                        e[5], e[6], e[7], e[8]);
  if (n < 0) return;
  if (n >= static_cast<int>(sizeof text)) n = sizeof text - 1;
  host::showMessage(text, n);
}

}  // namespace color_matrix
}  // namespace kvt
