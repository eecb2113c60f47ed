// The line shears. One kernel shears one line; the same kernel serves rows
// and columns, the general codec path and the stored-value fast paths, which
// differ only in how a line's pixels are reached.
#include "ops/geometry/line_shear.h"

#include <algorithm>
#include <cmath>

#include "ops/geometry/geometry.h"
#include "pixels/loops.h"

namespace kvt::geometry {
namespace {

// Where the source lines go and where each starts, worked out once.
struct Layout {
  int32_t srcLength, dstLength;  // pixels along a line
  int32_t dstLines;              // lines of the destination
  int32_t firstDstLine;          // the first destination line that receives a source line
  int32_t firstSrcLine;          // ... and the source line it receives
  int32_t receiving;             // how many destination lines receive one
  int64_t start0;                // start of source line 0, 16 fraction bits
  int64_t perLine;               // change of the start from one source line to the next
};

// srcLines × srcLength into dstLines × dstLength, sheared by s.
Layout layoutOf(int32_t srcLines, int32_t srcLength, int32_t dstLines, int32_t dstLength, double s) {
  Layout l{};
  l.srcLength = srcLength;
  l.dstLength = dstLength;
  l.dstLines = dstLines;
  // Across lines: centred in a wider destination, the middle kept in a narrower one.
  if (dstLines > srcLines) {
    l.firstDstLine = (dstLines - srcLines) / 2;
  } else if (srcLines > dstLines) {
    l.firstSrcLine = (srcLines - dstLines) / 2;
  }
  l.receiving = std::min(srcLines, dstLines);
  // Along lines: the sheared band likewise.
  const int64_t step = saturatedInt(std::floor(s * 65536.0));
  const int64_t sheared = saturatedInt(std::floor(srcLength + srcLines * std::fabs(s)));
  int64_t offset = 0, cut = 0;
  if (dstLength > sheared) {
    offset = (dstLength - sheared) / 2;
  } else if (sheared > dstLength) {
    cut = (sheared - dstLength) / 2;
  }
  l.start0 = (offset - cut) * 65536 + std::max(step, int64_t{0}) * srcLines;
  l.perLine = -step;
  return l;
}

// floor(v / 2^16) and the fraction, for negative starts as well.
inline int64_t wholePixels(int64_t v) { return v >= 0 ? v / 65536 : -((-v + 65535) / 65536); }

// floor(v / 65535) for 0 ≤ v ≤ 255 × 65535, without a division.
inline int32_t per65535(uint32_t v) { return static_cast<int32_t>((v + 1 + (v >> 16)) >> 16); }

// (a × g + b × f) / 65535 per channel, with g = 65535 − f. The sum of the
// weights is 65535, so no channel can exceed 255.
inline Colour blend(Colour a, Colour b, uint32_t g, uint32_t f) {
  return rgb(per65535(redOf(a) * g + redOf(b) * f), per65535(greenOf(a) * g + greenOf(b) * f),
             per65535(blueOf(a) * g + blueOf(b) * f));
}

// A mask pixel's value is its blue byte; as a grey, blending it blends the value.
inline Colour greyOfBlue(Colour c) { return (c & 0xFF) * 0x010101u; }

// What stands beyond a line's ends and what fills uncovered pixels.
struct Edges {
  bool extend;  // the line's own end pixels stand beyond its ends
  Colour lead, trail, background;
};

// One line: `in[k]` reads source pixel k of the line, `out.put(c, colour)`
// writes destination pixel c.
template <class In, class Out>
void shearLine(const In &in, const Out &out, const Layout &l, int64_t start, const Edges &e) {
  const int32_t n = l.srcLength, m = l.dstLength;
  const int64_t first = wholePixels(start);  // destination pixel of source pixel 0
  const uint32_t f = static_cast<uint32_t>(start - first * 65536), g = 65535 - f;
  const Colour lead = e.extend ? in[0] : e.lead;
  const Colour trail = e.extend ? in[n - 1] : e.trail;
  // Destination pixels first + k, k = 0 .. n − 1, and k = n when it has a share.
  const int64_t kEnd = n + (f > 0 ? 1 : 0);
  const int32_t begin = static_cast<int32_t>(std::clamp<int64_t>(first, 0, m));
  const int32_t end = static_cast<int32_t>(std::clamp<int64_t>(first + kEnd, 0, m));
  const int32_t midEnd = static_cast<int32_t>(std::clamp<int64_t>(first + n, 0, m));
  int32_t c = 0;
  for (; c < begin; ++c) out.put(c, e.background);
  if (c < end && c == first) {
    out.put(c, blend(in[0], lead, g, f));
    ++c;
  }
  if (c < midEnd) {
    int32_t k = static_cast<int32_t>(c - first);
    if (f == 0) {
      // Whole-pixel start: each pixel is its source pixel's channels.
      for (; c < midEnd; ++c, ++k) out.put(c, in[k] & 0xFFFFFF);
    } else {
      Colour before = in[k - 1];
      for (; c < midEnd; ++c, ++k) {
        const Colour here = in[k];
        out.put(c, blend(here, before, g, f));
        before = here;
      }
    }
  }
  if (c < end) {
    out.put(c, blend(trail, in[n - 1], g, f));
    ++c;
  }
  for (; c < m; ++c) out.put(c, e.background);
}

template <class In, class Out, class Lines>
void shearLines(const Layout &l, const Lines &lines, const Edges &e) {
  for (int32_t j = 0; j < l.dstLines; ++j) {
    const Out out = lines.out(j);
    const int32_t i = j - l.firstDstLine;
    if (i < 0 || i >= l.receiving) {
      for (int32_t c = 0; c < l.dstLength; ++c) out.put(c, e.background);
      continue;
    }
    const int32_t srcLine = l.firstSrcLine + i;
    shearLine(lines.in(srcLine), out, l, l.start0 + l.perLine * srcLine, e);
  }
}

// --- the general path: every pixel through the codec ---

template <bool kRows, bool kMask>
struct CodecIn {
  const PixelBuffer *b;
  int32_t line;
  Colour operator[](int32_t k) const {
    const Colour c = kRows ? b->readColour(k, line) : b->readColour(line, k);
    return kMask ? greyOfBlue(c) : c;
  }
};

template <bool kRows>
struct CodecOut {
  const PixelBuffer *b;
  int32_t line;
  void put(int32_t k, Colour c) const { kRows ? b->writeColour(k, line, c) : b->writeColour(line, k, c); }
};

template <bool kRows, bool kMask>
struct CodecLines {
  const PixelBuffer *src, *dst;
  CodecIn<kRows, kMask> in(int32_t i) const { return {src, i}; }
  CodecOut<kRows> out(int32_t j) const { return {dst, j}; }
};

// --- the fast paths: stored values reached by pointer steps ---

struct PxGrey8 {
  static constexpr int kBytes = 1;
  static Colour read(const uint8_t *p) { return Colour{*p} * 0x010101u; }
  static void write(uint8_t *p, Colour c) { *p = static_cast<uint8_t>(c); }
};

template <class Px, bool kMask>
struct StoredIn {
  const uint8_t *p;
  intptr_t stride;
  Colour operator[](int32_t k) const {
    const Colour c = Px::read(p + k * stride);
    return kMask ? greyOfBlue(c) : c;
  }
};

template <class Px>
struct StoredOut {
  uint8_t *p;
  intptr_t stride;
  void put(int32_t k, Colour c) const { Px::write(p + k * stride, c); }
};

// Line i of a buffer: row i along its pixels, or column i down its rows.
template <bool kRows, int kBytes>
uint8_t *lineStart(const PixelBuffer &b, int32_t i) {
  return kRows ? b.row(i) : b.pixels() + static_cast<intptr_t>(i) * kBytes;
}
template <bool kRows, int kBytes>
intptr_t lineStride(const PixelBuffer &b) {
  return kRows ? kBytes : b.rowBytes();
}

template <bool kRows, bool kMask, class PxIn, class PxOut>
struct StoredLines {
  const PixelBuffer *src, *dst;
  StoredIn<PxIn, kMask> in(int32_t i) const {
    return {lineStart<kRows, PxIn::kBytes>(*src, i), lineStride<kRows, PxIn::kBytes>(*src)};
  }
  StoredOut<PxOut> out(int32_t j) const {
    return {lineStart<kRows, PxOut::kBytes>(*dst, j), lineStride<kRows, PxOut::kBytes>(*dst)};
  }
};

template <bool kRows, bool kMask, class PxIn, class PxOut>
void runStored(const Layout &l, const PixelBuffer &src, const PixelBuffer &dst, const Edges &e) {
  using Lines = StoredLines<kRows, kMask, PxIn, PxOut>;
  shearLines<StoredIn<PxIn, kMask>, StoredOut<PxOut>>(l, Lines{&src, &dst}, e);
}

// The stored formats a fast path reads and writes.
enum class Fast { kNone, k32, k24, k16, kGrey8 };
Fast fastFormat(const PixelBuffer &b) {
  switch (b.format()) {
    case PixelFormat::kRgb32: return Fast::k32;
    case PixelFormat::kRgb24: return Fast::k24;
    case PixelFormat::kRgb16: return Fast::k16;
    case PixelFormat::kGrey8: return Fast::kGrey8;
    default: return Fast::kNone;
  }
}

template <bool kRows, bool kMask, class PxIn>
bool runStoredInto(const Layout &l, const PixelBuffer &src, const PixelBuffer &dst, const Edges &e, Fast out) {
  switch (out) {
    case Fast::k32: runStored<kRows, kMask, PxIn, Px32>(l, src, dst, e); return true;
    case Fast::k24: runStored<kRows, kMask, PxIn, Px24>(l, src, dst, e); return true;
    case Fast::k16: runStored<kRows, kMask, PxIn, Px16>(l, src, dst, e); return true;
    case Fast::kGrey8: runStored<kRows, kMask, PxIn, PxGrey8>(l, src, dst, e); return true;
    default: return false;
  }
}

// Picture passes take the same-format pairs; mask passes also any of the
// four formats into an 8-bit mask.
template <bool kRows, bool kMask>
bool runFast(const Layout &l, const PixelBuffer &src, const PixelBuffer &dst, const Edges &e) {
  if (!g_fastPathsEnabled) return false;
  const Fast in = fastFormat(src), out = fastFormat(dst);
  if (in == Fast::kNone || out == Fast::kNone) return false;
  if (!(in == out || (kMask && out == Fast::kGrey8))) return false;
  if (!kMask && in == Fast::kGrey8) return false;
  switch (in) {
    case Fast::k32: return runStoredInto<kRows, kMask, Px32>(l, src, dst, e, out);
    case Fast::k24: return runStoredInto<kRows, kMask, Px24>(l, src, dst, e, out);
    case Fast::k16: return runStoredInto<kRows, kMask, Px16>(l, src, dst, e, out);
    case Fast::kGrey8: return runStoredInto<kRows, kMask, PxGrey8>(l, src, dst, e, out);
    default: return false;
  }
}

template <bool kRows, bool kMask>
void runPass(const Layout &l, const PixelBuffer &src, const PixelBuffer &dst, const Edges &e) {
  if (runFast<kRows, kMask>(l, src, dst, e)) return;
  shearLines<CodecIn<kRows, kMask>, CodecOut<kRows>>(l, CodecLines<kRows, kMask>{&src, &dst}, e);
}

Layout rowLayout(const PixelBuffer &src, const PixelBuffer &dst, double s) {
  return layoutOf(src.height(), src.width(), dst.height(), dst.width(), s);
}
Layout columnLayout(const PixelBuffer &src, const PixelBuffer &dst, double s) {
  return layoutOf(src.width(), src.height(), dst.width(), dst.height(), s);
}

const Edges kPictureWithMask{true, 0, 0, kBackgroundGrey};
const Edges kMaskEdges{false, kWhite, kWhite, kWhite};
Edges framed(Colour frame) {
  const Colour f = frame & 0xFFFFFF;
  return Edges{false, f, f, f};
}

}  // namespace

void shearHorizontal(const PixelBuffer &src, const PixelBuffer &dst, double shear, Colour frame) {
  runPass<true, false>(rowLayout(src, dst, shear), src, dst, framed(frame));
}

void shearVertical(const PixelBuffer &src, const PixelBuffer &dst, double shear, Colour frame) {
  runPass<false, false>(columnLayout(src, dst, shear), src, dst, framed(frame));
}

void shearHorizontal(const PixelBuffer &src, const PixelBuffer &srcMask, const PixelBuffer &dst,
                     const PixelBuffer &dstMask, double shear) {
  const Layout l = rowLayout(src, dst, shear);
  runPass<true, false>(l, src, dst, kPictureWithMask);
  runPass<true, true>(l, srcMask, dstMask, kMaskEdges);
}

void shearVertical(const PixelBuffer &src, const PixelBuffer &srcMask, const PixelBuffer &dst,
                   const PixelBuffer &dstMask, double shear) {
  const Layout l = columnLayout(src, dst, shear);
  runPass<false, false>(l, src, dst, kPictureWithMask);
  runPass<false, true>(l, srcMask, dstMask, kMaskEdges);
}

}  // namespace kvt::geometry
