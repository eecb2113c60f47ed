// Line shears: every row (horizontal) or column (vertical) of one open buffer
// slid along itself by an amount proportional to its index, into another open
// buffer of any size, with sub-pixel shifts blended linearly between
// neighbours.
//
// Along a line, the sheared band of floor(length + lines × |s|) pixels is
// centred in the destination, or its middle kept when the destination is
// shorter; across lines, the source lines are centred or cut the same way.
// Positions have 16 fraction bits: line i starts at
//   (offset − cut) × 65536 + max(step, 0) × lines − step × i,  step = floor(s × 65536),
// and a destination pixel k places into the line mixes source pixels k and
// k − 1 by the start's fraction f: (S[k] × (65535 − f) + S[k−1] × f) / 65535,
// per channel, truncated. What stands in for S[−1] and S[length] and what
// fills the uncovered pixels depends on the form:
//   - with a frame colour F: F, F, and F;
//   - with masks, for the picture: S[0], S[length − 1], and the background
//     grey; for the mask (its blue byte as the value): white, white, white.
#pragma once

#include "pixels/codec.h"
#include "pixels/pixel_buffer.h"

namespace kvt::geometry {

// With a frame colour: dst gets no mask.
void shearHorizontal(const PixelBuffer &src, const PixelBuffer &dst, double shear, Colour frame);
void shearVertical(const PixelBuffer &src, const PixelBuffer &dst, double shear, Colour frame);

// With masks: srcMask has src's size, dstMask dst's.
void shearHorizontal(const PixelBuffer &src, const PixelBuffer &srcMask, const PixelBuffer &dst,
                     const PixelBuffer &dstMask, double shear);
void shearVertical(const PixelBuffer &src, const PixelBuffer &srcMask, const PixelBuffer &dst,
                   const PixelBuffer &dstMask, double shear);

// A horizontal shear by `first` from src into a picture of mid's size, then
// a vertical one by `second` from that into dst: the same pixels as the two
// calls above with mid between them. The fast paths leave mid (and midMask)
// unwritten, making each strip of it that the vertical shear reads in a
// buffer of their own.
void shearHorizontalThenVertical(const PixelBuffer &src, const PixelBuffer &mid, const PixelBuffer &dst, double first,
                                 double second, Colour frame);
void shearHorizontalThenVertical(const PixelBuffer &src, const PixelBuffer &srcMask, const PixelBuffer &mid,
                                 const PixelBuffer &midMask, const PixelBuffer &dst, const PixelBuffer &dstMask,
                                 double first, double second);

// Whether shearHorizontalThenVertical leaves mid (and midMask) unwritten
// for these buffers.
bool shearsSkipMiddle(const PixelBuffer &src, const PixelBuffer &mid, const PixelBuffer &dst);
bool shearsSkipMiddle(const PixelBuffer &src, const PixelBuffer &srcMask, const PixelBuffer &mid,
                      const PixelBuffer &midMask, const PixelBuffer &dst, const PixelBuffer &dstMask);

// The same two shears into mid2, then a horizontal shear by `third` from
// mid2 into dst, for a caller whose picture between the first two (of
// midWidth × midHeight) is gone: shearsSkipMiddle must have held for src,
// that picture and mid2. The fast paths leave mid2 unwritten as well,
// making it in bands of rows that the third shear reads.
void shearThreeTimes(const PixelBuffer &src, int32_t midWidth, int32_t midHeight, const PixelBuffer &mid2,
                     const PixelBuffer &dst, double first, double second, double third, Colour frame);
void shearThreeTimes(const PixelBuffer &src, const PixelBuffer &srcMask, int32_t midWidth, int32_t midHeight,
                     const PixelBuffer &mid2, const PixelBuffer &mid2Mask, const PixelBuffer &dst,
                     const PixelBuffer &dstMask, double first, double second, double third);

}  // namespace kvt::geometry
