// KVT_ColorMatrix: a 3 × 3 matrix of doubles, a linear transform of the red,
// green and blue channels. Output channel j is the sum over i of input
// channel i × element (i, j), so row i says how input channel i feeds each
// output channel. The picture operations read it once per call.
#pragma once

#include <cstdint>

#include "classes/instance.h"
#include "shell/abi.h"

namespace kvt {

// The class as registered; defined with the registration tables.
extern ClassDefinition g_colorMatrixClass;

// Element (i, j) lies at 3 × i + j.
struct ColorMatrixRecord {
  double element[9];
};

static_assert(sizeof(ColorMatrixRecord) == 72, "a colour matrix is nine doubles");

// The record of a KVT_ColorMatrix instance, or null for nil.
ColorMatrixRecord *colorMatrixData(HostObject matrix);

namespace color_matrix {
Lifetime construct, destruct;
double getValue(HostObject self, int32_t i, int32_t j);
void setValue(HostObject self, int32_t i, int32_t j, double value);
void CopyFrom(HostObject self, HostObject source);
HostObject MultiplyByFactor(HostObject self, double factor);
HostObject MultiplyByMatrix(HostObject self, HostObject source);
HostObject Invert(HostObject self);
void MessageBox(HostObject self);
}  // namespace color_matrix

}  // namespace kvt
