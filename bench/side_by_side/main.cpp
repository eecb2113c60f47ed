// kvt_bench: every picture member side by side with a memcpy of the same
// bytes and its nearest OpenCV equivalent on one thread, in one process.
//
// Each member is called through its registered declaration, as the host
// calls it, result creation and release included; the stand-in host runs in
// benchmark mode: new pictures get no debugging fill, and after a row's
// first call they reuse the storage of released pictures, so the time is
// the plugin's work and not the allocator's fresh pages (the host's cost).
// The memcpy copies the source picture's bytes into a buffer used before,
// the same situation, timed beside each row; a copy into freshly allocated
// memory is shown too.
// Times are the best of several repetitions within a budget per row
// (timing.h); the first call of each row, with fresh storage, gives the
// call's peak heap.
//
// Output: one tab-separated line per row on stdout (the header names the
// columns; scripts/bench.sh turns it into docs/performance.md), progress on
// stderr. Run with --help for the options.
#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "heap_count.h"
#include "opencv_side.h"
#include "standin_host.h"
#include "support/declarations.h"
#include "timing.h"

namespace {

using kvt::HostString;
using kvt::bench::Budget;
using kvt::bench::timeBest;
using kvt::standin::Host;
using kvt::standin::Obj;
namespace decl = kvt::test::decl;

// Everything a member may take, for one picture size and depth, in one host.
struct Inputs {
  int32_t width = 0, height = 0, depth = 0;
  Obj src = nullptr;      // the picture each member works on
  Obj inPlace = nullptr;  // a copy for the one member that changes its source
  Obj maskable = nullptr; // a copy for the shears without a frame colour, which give their source a mask
  Obj same = nullptr;     // equal to src (Compare's worst case: every byte read)
  Obj second = nullptr;   // another noise picture of the same size and depth
  Obj third = nullptr;
  Obj mask = nullptr;     // an 8-bit grey noise picture of the same size
  Obj cpSrc = nullptr, cpSecond = nullptr;  // client pictures wrapping src and second
  Obj cpOwn = nullptr;    // a client picture with its own copy of src's pixels
  Obj cpSpare = nullptr;  // an empty client picture, to wrap pictures in
  Obj matrix = nullptr;   // a sepia colour matrix
  Obj kernel3 = nullptr, kernel7 = nullptr, kernel21 = nullptr;
  Obj trimRect = nullptr;   // the centred three quarters
  Obj antsRect = nullptr;   // a rectangle inset by an eighth
  Obj screenRect = nullptr; // the top left width × height of the desktop
  HostString *string = nullptr;  // src as KVT_ConvertToString made it
};

// What a row's call gives back, to size its result and release it.
enum class Result { None, Picture, String, Block, Client };

struct Case {
  const char *label;       // member and variant, as the tables show it
  const char *family;
  const char *target;      // "point" (memcpy target), "flip", "desktop" (takes no picture), or ""
  const char *equivalent;  // OpenCV equivalent, "memcmp", or "" for none
  Result result;
  std::function<Obj(Host &, Inputs &)> call;
  int32_t maxSide = 1 << 30;  // larger pictures skip the row
  // Full-size pictures the member must read to write its result: a row
  // reading two or three, or one and a mask, is also timed against a loop
  // that only reads them and writes one (its floor), which memcpy, moving two
  // streams, is not.
  int32_t picturesRead = 1;
  // The member also reads an 8-bit mask of the same size (a byte a pixel):
  // its floor reads that too, not a second picture of the source's depth.
  bool readsMask = false;
};

uint64_t g_noise = 0x9E3779B97F4A7C15ull;
uint8_t noiseByte() {
  g_noise ^= g_noise << 13;
  g_noise ^= g_noise >> 7;
  g_noise ^= g_noise << 17;
  return static_cast<uint8_t>(g_noise >> 24);
}

Obj noisePicture(Host &host, int32_t w, int32_t h, int32_t depth) {
  Obj pic = host.picture(w, h, depth);
  if (pic == nullptr) throw std::runtime_error("the host cannot make a picture this large");
  std::vector<uint8_t> bytes(host.bytes(pic).size());
  for (uint8_t &b : bytes) b = noiseByte();
  host.setBytes(pic, bytes);
  return pic;
}

Obj rectangle(Host &host, int32_t left, int32_t top, int32_t width, int32_t height) {
  Obj r = host.instance("KVT_Rectangle");
  host.set<int32_t>(r, "KVT_Rectangle", "left", left);
  host.set<int32_t>(r, "KVT_Rectangle", "top", top);
  host.set<int32_t>(r, "KVT_Rectangle", "width", width);
  host.set<int32_t>(r, "KVT_Rectangle", "height", height);
  return r;
}

Obj kernel(Host &host, int taps) {
  std::vector<int32_t> c(static_cast<size_t>(taps), 2);
  c.front() = c.back() = 1;
  Obj k = host.instance("KVT_Convolution");
  Obj values = host.intArray(c);
  host.member<void(Obj, Obj)>("KVT_Convolution", decl::kSetCoefficients)(k, values);
  host.release(values);
  return k;
}

Obj clientPicture(Host &host, Obj pic) {
  Obj cp = host.instance("KVT_ClientPicture");
  host.member<void(Obj, Obj)>("KVT_ClientPicture", decl::kConvertFromPicture)(cp, pic);
  return cp;
}

Inputs makeInputs(Host &host, int32_t w, int32_t h, int32_t depth) {
  Inputs in;
  in.width = w;
  in.height = h;
  in.depth = depth;
  in.src = noisePicture(host, w, h, depth);
  in.inPlace = host.picture(w, h, depth);
  host.setBytes(in.inPlace, host.bytes(in.src));
  in.maskable = host.picture(w, h, depth);
  host.setBytes(in.maskable, host.bytes(in.src));
  in.same = host.picture(w, h, depth);
  host.setBytes(in.same, host.bytes(in.src));
  in.second = noisePicture(host, w, h, depth);
  in.third = noisePicture(host, w, h, depth);
  in.mask = noisePicture(host, w, h, 8);
  in.cpSrc = clientPicture(host, in.src);
  in.cpSecond = clientPicture(host, in.second);
  in.cpOwn = host.member<Obj(Obj, int32_t, int32_t, bool)>("", decl::kStretchClient)(in.cpSrc, w, h, false);
  in.cpSpare = host.instance("KVT_ClientPicture");
  in.matrix = host.instance("KVT_ColorMatrix");
  auto set = host.memberSetter<void(Obj, int32_t, int32_t, double)>("KVT_ColorMatrix", decl::kMatrixValue);
  const double sepia[3][3] = {{0.393, 0.349, 0.272}, {0.769, 0.686, 0.534}, {0.189, 0.168, 0.131}};
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 3; ++j) set(in.matrix, i, j, sepia[i][j]);
  in.kernel3 = kernel(host, 3);
  in.kernel7 = kernel(host, 7);
  in.kernel21 = kernel(host, 21);
  in.trimRect = rectangle(host, w / 8, h / 8, w * 3 / 4, h * 3 / 4);
  in.antsRect = rectangle(host, w / 8, h / 8, w * 3 / 4, h * 3 / 4);
  in.screenRect = rectangle(host, 0, 0, w, h);
  in.string = host.member<HostString *(Obj)>("", decl::kPictureToString)(in.src);
  return in;
}

// ByRef outputs of the measuring members.
int32_t g_i1, g_i2, g_i3;
double g_d1, g_d2, g_d3;

std::vector<Case> cases() {
  using R = Result;
  const uint32_t grey = 0x808080;
  std::vector<Case> c;
  auto add = [&](const char *label, const char *family, const char *target, const char *eq, R r,
                 std::function<Obj(Host &, Inputs &)> f) { c.push_back(Case{label, family, target, eq, r, std::move(f)}); };

  // --- colour adjustments ---
  add("AdjustRGB", "RGB offsets", "point", "add with a scalar", R::Picture, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGB)(in.src, nullptr, 40, 0, -40);
  });
  add("AdjustRGB_InPlace", "RGB offsets", "point", "add with a scalar, in place", R::None, [](Host &h, Inputs &in) {
    h.member<void(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGBInPlace)(in.inPlace, nullptr, 40, 0, -40);
    return Obj{nullptr};
  });
  add("AdjustRGBWithMask", "RGB offsets", "point", "add with a scalar + blendLinear", R::Picture, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGBWithMask)(in.src, in.mask, 40, 0, -40);
  });
  c.back().readsMask = true;
  add("AdjustContrast", "contrast", "point", "LUT", R::Picture, [grey](Host &h, Inputs &in) {
    return h.member<Obj(Obj, Obj, uint32_t, double, double, double)>("", decl::kAdjustContrast)(in.src, nullptr, grey, 1.3, 0.7, 2.0);
  });
  add("AdjustContrastWithMask", "contrast", "point", "LUT + blendLinear", R::Picture, [grey](Host &h, Inputs &in) {
    return h.member<Obj(Obj, Obj, uint32_t, double, double, double)>("", decl::kAdjustContrastWithMask)(in.src, in.mask, grey, 1.3,
                                                                                                       0.7, 2.0);
  });
  c.back().readsMask = true;
  add("GetAverageContrast", "contrast", "point", "absdiff with a scalar + mean", R::None, [grey](Host &h, Inputs &in) {
    h.member<void(Obj, Obj, uint32_t, int32_t *, int32_t *, int32_t *)>("", decl::kGetAverageContrast)(in.src, nullptr, grey, &g_i1,
                                                                                                      &g_i2, &g_i3);
    return Obj{nullptr};
  });
  add("AdjustGamma", "gamma", "point", "LUT", R::Picture, [grey](Host &h, Inputs &in) {
    return h.member<Obj(Obj, Obj, uint32_t, double, double, double)>("picture", decl::kAdjustGamma)(in.src, nullptr, grey, 0.5, 2.0,
                                                                                                   1.5);
  });
  add("AdjustGammaWithMask", "gamma", "point", "LUT + blendLinear", R::Picture, [grey](Host &h, Inputs &in) {
    return h.member<Obj(Obj, Obj, uint32_t, double, double, double)>("picture", decl::kAdjustGammaWithMask)(in.src, in.mask, grey,
                                                                                                           0.5, 2.0, 1.5);
  });
  c.back().readsMask = true;
  add("AdjustHSV", "HSV", "", "HSV round trip", R::Picture, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, Obj, double, double, double, bool)>("picture", decl::kAdjustHSV)(in.src, nullptr, 37.0, 1.2, 0.9, false);
  });
  add("AdjustHSVWithMask", "HSV", "", "HSV round trip + blendLinear", R::Picture, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, Obj, double, double, double)>("picture", decl::kAdjustHSVWithMask)(in.src, in.mask, 37.0, 1.2, 0.9);
  });
  add("GetAverageHSV", "HSV", "", "HSV + mean", R::None, [](Host &h, Inputs &in) {
    h.member<void(Obj, Obj, double *, double *, double *)>("picture", decl::kGetAverageHSV)(in.src, nullptr, &g_d1, &g_d2, &g_d3);
    return Obj{nullptr};
  });
  add("AdjustRGB (colour matrix)", "colour matrix", "", "transform", R::Picture, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, Obj, Obj)>("picture", decl::kAdjustRGBMatrix)(in.src, nullptr, in.matrix);
  });
  add("AdjustRGBWithMask (colour matrix)", "colour matrix", "", "transform + blendLinear", R::Picture, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, Obj, Obj)>("picture", decl::kAdjustRGBMatrixWithMask)(in.src, in.mask, in.matrix);
  });
  add("GetAverageRGB", "averaging", "point", "mean", R::None, [](Host &h, Inputs &in) {
    h.member<void(Obj, Obj, int32_t *, int32_t *, int32_t *)>("picture", decl::kGetAverageRGB)(in.src, nullptr, &g_i1, &g_i2, &g_i3);
    return Obj{nullptr};
  });
  add("AverageRGB", "averaging", "point", "LUT", R::Picture, [grey](Host &h, Inputs &in) {
    return h.member<Obj(Obj, Obj, uint32_t, double, double, double)>("picture", decl::kAverageRGB)(in.src, nullptr, grey, 0.3, 0.5,
                                                                                                  0.7);
  });
  add("AverageRGBWithMask", "averaging", "point", "LUT + blendLinear", R::Picture, [grey](Host &h, Inputs &in) {
    return h.member<Obj(Obj, Obj, uint32_t, double, double, double)>("picture", decl::kAverageRGBWithMask)(in.src, in.mask, grey, 0.3,
                                                                                                          0.5, 0.7);
  });
  c.back().readsMask = true;
  // --- threshold and downsample ---
  add("Downsample", "threshold and downsample", "point", "LUT", R::Picture, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, int32_t)>("", decl::kDownsample)(in.src, 4);
  });
  add("Threshold", "threshold and downsample", "point", "inRange + setTo", R::Picture, [grey](Host &h, Inputs &in) {
    return h.member<Obj(Obj, Obj, bool, bool, uint32_t, uint32_t)>("", decl::kThreshold)(in.src, nullptr, true, true, grey, 0xFF00FF);
  });
  add("ThresholdWithMask", "threshold and downsample", "point", "inRange + setTo + blendLinear", R::Picture,
      [grey](Host &h, Inputs &in) {
        return h.member<Obj(Obj, Obj, bool, bool, uint32_t, uint32_t)>("", decl::kThresholdWithMask)(in.src, in.mask, true, true, grey,
                                                                                                    0xFF00FF);
      });
  c.back().readsMask = true;
  // --- compositing ---
  add("Composite (overlay 0.5)", "composite", "", "addWeighted", R::Picture, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, Obj, double, int32_t, int32_t)>("", decl::kComposite)(in.src, in.second, 0.5, 0, 0);
  });
  c.back().picturesRead = 2;
  add("Composite (colour 0.5)", "composite", "point", "addWeighted with a constant picture", R::Picture, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, Obj, uint32_t, double)>("", decl::kCompositeColour)(in.src, nullptr, 0x3366CC, 0.5);
  });
  add("CompositeWithMask", "composite", "", "blendLinear", R::Picture, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, Obj, Obj, int32_t, int32_t)>("", decl::kCompositeWithMask)(in.src, in.second, in.mask, 0, 0);
  });
  c.back().picturesRead = 2;
  c.back().readsMask = true;
  add("Composite (client pictures, 0.5)", "composite", "", "addWeighted", R::Client, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, Obj, double, int32_t, int32_t, bool)>("", decl::kCompositeClient)(in.cpSrc, in.cpSecond, 0.5, 0, 0,
                                                                                              false);
  });
  // --- two pictures ---
  add("Add", "add, subtract, transition", "point", "add", R::Picture,
      [](Host &h, Inputs &in) { return h.member<Obj(Obj, Obj)>("", decl::kAdd)(in.src, in.second); });
  c.back().picturesRead = 2;
  add("Subtract", "add, subtract, transition", "point", "subtract", R::Picture,
      [](Host &h, Inputs &in) { return h.member<Obj(Obj, Obj)>("", decl::kSubtract)(in.src, in.second); });
  c.back().picturesRead = 2;
  add("Transition (0.3)", "add, subtract, transition", "", "addWeighted", R::Picture, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, Obj, Obj, double)>("", decl::kTransition)(in.src, in.second, in.third, 0.3);
  });
  c.back().picturesRead = 3;
  add("Compare (equal pictures)", "difference and compare", "", "memcmp", R::None, [](Host &h, Inputs &in) {
    volatile bool equal = h.member<bool(Obj, Obj, Obj)>("picture", decl::kCompare)(in.src, in.same, nullptr);
    (void)equal;
    return Obj{nullptr};
  });
  add("Difference", "difference and compare", "", "absdiff", R::Picture,
      [](Host &h, Inputs &in) { return h.member<Obj(Obj, Obj)>("picture", decl::kDifference)(in.src, in.second); });
  c.back().picturesRead = 2;
  // --- effects ---
  add("CrawlingAnts", "effects", "point", "copy", R::Picture, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, Obj, uint32_t, uint32_t, int32_t, int32_t)>("", decl::kCrawlingAnts)(in.src, in.antsRect, 0x000000,
                                                                                                 0xFFFFFF, 4, 1);
  });
  add("Pixelate (8)", "effects", "", "resize INTER_AREA 1/8 + INTER_NEAREST back", R::Picture,
      [](Host &h, Inputs &in) { return h.member<Obj(Obj, Obj, int32_t)>("", decl::kPixelate)(in.src, nullptr, 8); });
  // --- conversion ---
  add("MakeMemoryBlock", "conversion", "", "copy", R::Block, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, Obj, bool, int32_t *)>("", decl::kMakeMemoryBlock)(in.src, nullptr, false, &g_i1);
  });
  add("ConvertToString", "conversion", "", "", R::String, [](Host &h, Inputs &in) {
    return static_cast<Obj>(h.member<HostString *(Obj)>("", decl::kPictureToString)(in.src));
  });
  add("ConvertToPicture", "conversion", "", "", R::Picture,
      [](Host &h, Inputs &in) { return h.member<Obj(HostString *)>("", decl::kStringToPicture)(in.string); });
  add("ClientPicture from picture (wraps)", "conversion", "", "", R::None, [](Host &h, Inputs &in) {
    h.member<void(Obj, Obj)>("KVT_ClientPicture", decl::kConvertFromPicture)(in.cpSpare, in.src);
    return Obj{nullptr};
  });
  add("ClientPicture to picture (own pixels)", "conversion", "", "copy", R::Picture, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj)>("KVT_ClientPicture", decl::kConvertToPicture)(in.cpOwn);
  });
  // The capture rectangle is accepted but not read: every call captures the
  // whole desktop (1024 × 768 emulated natively, 1366 × 768 under Wine's
  // virtual display), so one row, listed with the smallest size, is enough.
  add("ScreenCapture (whole desktop)", "conversion", "desktop", "", R::Picture,
      [](Host &h, Inputs &in) { return h.member<Obj(Obj, Obj)>("", decl::kScreenCapture)(nullptr, in.screenRect); });
  c.back().maxSide = 16;
  // --- geometry ---
  add("FlipRotate (flip h)", "flips and quarter turns", "flip", "flip horizontal", R::Picture, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, bool, bool, int32_t)>("", decl::kFlipRotate)(in.src, true, false, 0);
  });
  add("FlipRotate (flip v)", "flips and quarter turns", "flip", "flip vertical", R::Picture, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, bool, bool, int32_t)>("", decl::kFlipRotate)(in.src, false, true, 0);
  });
  add("FlipRotate (turn 1)", "flips and quarter turns", "", "rotate 90°", R::Picture, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, bool, bool, int32_t)>("", decl::kFlipRotate)(in.src, false, false, 1);
  });
  add("FlipRotate (turn 2)", "flips and quarter turns", "", "rotate 180°", R::Picture, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, bool, bool, int32_t)>("", decl::kFlipRotate)(in.src, false, false, 2);
  });
  add("FlipRotate (turn 3)", "flips and quarter turns", "", "rotate 270°", R::Picture, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, bool, bool, int32_t)>("", decl::kFlipRotate)(in.src, false, false, 3);
  });
  add("ShearHorizontal (0.25)", "shears and free rotations", "", "warpAffine bilinear, shear x 0.25", R::Picture,
      [](Host &h, Inputs &in) {
        return h.member<Obj(Obj, int32_t, int32_t, double)>("picture", decl::kShearHorizontal)(in.maskable, in.width + in.height / 4,
                                                                                              in.height, 0.25);
      });
  add("ShearHorizontal (0.25, framed)", "shears and free rotations", "", "warpAffine bilinear, shear x 0.25", R::Picture,
      [grey](Host &h, Inputs &in) {
        return h.member<Obj(Obj, int32_t, int32_t, double, uint32_t)>("picture", decl::kShearHorizontalFramed)(
            in.src, in.width + in.height / 4, in.height, 0.25, grey);
      });
  add("ShearVertical (0.25)", "shears and free rotations", "", "warpAffine bilinear, shear y 0.25", R::Picture,
      [](Host &h, Inputs &in) {
        return h.member<Obj(Obj, int32_t, int32_t, double)>("picture", decl::kShearVertical)(in.maskable, in.width,
                                                                                            in.height + in.width / 4, 0.25);
      });
  add("ShearVertical (0.25, framed)", "shears and free rotations", "", "warpAffine bilinear, shear y 0.25", R::Picture,
      [grey](Host &h, Inputs &in) {
        return h.member<Obj(Obj, int32_t, int32_t, double, uint32_t)>("picture", decl::kShearVerticalFramed)(
            in.src, in.width, in.height + in.width / 4, 0.25, grey);
      });
  add("FreeRotateByShear (30°)", "shears and free rotations", "", "warpAffine bilinear, rotate 30°", R::Picture,
      [](Host &h, Inputs &in) { return h.member<Obj(Obj, double)>("picture", decl::kFreeRotateByShear)(in.maskable, 30.0); });
  add("FreeRotateByShear (30°, framed)", "shears and free rotations", "", "warpAffine bilinear, rotate 30°", R::Picture,
      [grey](Host &h, Inputs &in) {
        return h.member<Obj(Obj, double, uint32_t)>("picture", decl::kFreeRotateByShearFramed)(in.src, 30.0, grey);
      });
  add("FreeRotateDirect (30°)", "shears and free rotations", "", "warpAffine bilinear, rotate 30°", R::Picture,
      [grey](Host &h, Inputs &in) {
        return h.member<Obj(Obj, double, uint32_t)>("picture", decl::kFreeRotateDirect)(in.src, 30.0, grey);
      });
  // --- resizing, trimming, filtering ---
  add("Stretch (1/2)", "stretch and trim", "", "resize INTER_AREA 1/2", R::Picture, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, int32_t, int32_t)>("", decl::kStretch)(in.src, in.width / 2, in.height / 2);
  });
  add("Stretch (3/4)", "stretch and trim", "", "resize INTER_AREA 3/4", R::Picture, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, int32_t, int32_t)>("", decl::kStretch)(in.src, in.width * 3 / 4, in.height * 3 / 4);
  });
  add("Stretch (5/4)", "stretch and trim", "", "resize INTER_AREA 5/4", R::Picture, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, int32_t, int32_t)>("", decl::kStretch)(in.src, in.width * 5 / 4, in.height * 5 / 4);
  });
  add("Stretch (client picture, 1/2)", "stretch and trim", "", "resize INTER_AREA 1/2", R::Client, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, int32_t, int32_t, bool)>("", decl::kStretchClient)(in.cpSrc, in.width / 2, in.height / 2, false);
  });
  add("Trim (centre 3/4)", "stretch and trim", "", "crop copy", R::Picture,
      [](Host &h, Inputs &in) { return h.member<Obj(Obj, Obj, uint32_t)>("", decl::kTrim)(in.src, in.trimRect, 0x123456); });
  add("Trim (client picture, centre 3/4)", "stretch and trim", "", "crop copy", R::Client, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, Obj, uint32_t)>("", decl::kTrimClient)(in.cpSrc, in.trimRect, 0x123456);
  });
  add("Convolute (3+3 taps)", "convolution", "", "sepFilter2D 3 taps", R::Picture, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, Obj, Obj, Obj)>("", decl::kConvolute)(in.src, nullptr, in.kernel3, in.kernel3);
  });
  add("Convolute (7+7 taps)", "convolution", "", "sepFilter2D 7 taps", R::Picture, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, Obj, Obj, Obj)>("", decl::kConvolute)(in.src, nullptr, in.kernel7, in.kernel7);
  });
  add("Convolute (21+21 taps)", "convolution", "", "sepFilter2D 21 taps", R::Picture, [](Host &h, Inputs &in) {
    return h.member<Obj(Obj, Obj, Obj, Obj)>("", decl::kConvolute)(in.src, nullptr, in.kernel21, in.kernel21);
  });
  return c;
}

// The floor of a member that reads two or three pictures and writes one: a
// loop doing only that, 16 bytes at a time, its stores either plain or
// non-temporal (the faster of the two is the floor, as memcpy chooses too).
void readSeveralWriteOne(const uint8_t *a, const uint8_t *b, const uint8_t *c, uint8_t *out, size_t n, bool stream) {
  size_t i = 0;
  const bool aligned = (reinterpret_cast<uintptr_t>(out) & 15) == 0;
  if (stream && aligned) {
    for (; i + 16 <= n; i += 16) {
      __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i)));
      if (c != nullptr) x = _mm_xor_si128(x, _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + i)));
      _mm_stream_si128(reinterpret_cast<__m128i *>(out + i), x);
    }
    _mm_sfence();
  } else {
    for (; i + 16 <= n; i += 16) {
      __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i)));
      if (c != nullptr) x = _mm_xor_si128(x, _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + i)));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), x);
    }
  }
  for (; i < n; ++i) out[i] = static_cast<uint8_t>(a[i] ^ b[i] ^ (c != nullptr ? c[i] : 0));
}

// The same floor for a member that also reads an 8-bit mask: for every 16
// pixels, the mask's 16 bytes and Bpp × 16 bytes of each picture read, as
// many written (b may be null).
template <int Bpp>
void readWithMaskWriteOne(const uint8_t *a, const uint8_t *b, const uint8_t *mask, uint8_t *out, size_t pixels, bool stream) {
  size_t p = 0;
  const bool aligned = (reinterpret_cast<uintptr_t>(out) & 15) == 0;
  auto block = [&](auto store) {
    for (; p + 16 <= pixels; p += 16) {
      const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i *>(mask + p));
      for (int k = 0; k < Bpp; ++k) {
        const size_t i = p * Bpp + 16 * static_cast<size_t>(k);
        __m128i x = _mm_xor_si128(m, _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i)));
        if (b != nullptr) x = _mm_xor_si128(x, _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i)));
        store(reinterpret_cast<__m128i *>(out + i), x);
      }
    }
  };
  if (stream && aligned) {
    block([](__m128i *d, __m128i x) { _mm_stream_si128(d, x); });
    _mm_sfence();
  } else {
    block([](__m128i *d, __m128i x) { _mm_storeu_si128(d, x); });
  }
  for (size_t i = p * Bpp; i < pixels * Bpp; ++i) out[i] = static_cast<uint8_t>(a[i] ^ (b != nullptr ? b[i] : 0) ^ mask[i / Bpp]);
}

int64_t pictureBytes(Host &host, Obj pic) {
  kvt::standin::PictureInfo i = host.info(pic);
  int64_t n = static_cast<int64_t>(i.rowBytes) * i.height;
  if (Obj m = host.mask(pic)) n += pictureBytes(host, m);
  return n;
}

int64_t resultBytes(Host &host, Result kind, Obj out) {
  if (out == nullptr) return 0;
  switch (kind) {
    case Result::Picture: return pictureBytes(host, out);
    case Result::String: return static_cast<HostString *>(out)->length;
    case Result::Block: return static_cast<int64_t>(host.memoryBytes(out).size());
    case Result::Client: {
      if (Obj pic = host.get<Obj>(out, "KVT_ClientPicture", "pic")) {
        int64_t n = pictureBytes(host, pic);
        host.release(pic);
        return n;
      }
      const int64_t h = host.get<int32_t>(out, "KVT_ClientPicture", "height");
      return h * (host.get<int32_t>(out, "KVT_ClientPicture", "rowBytes") + host.get<int32_t>(out, "KVT_ClientPicture", "maskRowBytes"));
    }
    case Result::None: return 0;
  }
  return 0;
}

// minReps raises the cap on repetitions where it is lower (4096²'s 8), for
// runs that time fast rows again: their time is still bounded by the budget.
Budget budgetFor(int32_t side, double scale, int minReps) {
  Budget b{0.04, 3000};
  if (side > 256) b = Budget{0.06, 3000};
  if (side > 1024) b = Budget{0.25, 300};
  if (side > 2048) b = Budget{0.8, 8};
  b.seconds *= scale;
  b.maxReps = std::max(b.maxReps, minReps);
  return b;
}

std::string lower(std::string s) {
  for (char &ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

std::vector<int32_t> numberList(const char *text) {
  std::vector<int32_t> out;
  std::string s = text;
  size_t start = 0;
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    std::string part = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!part.empty()) out.push_back(static_cast<int32_t>(std::atoi(part.c_str())));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

void usage() {
  std::fprintf(stderr,
               "usage: kvt_bench [--sizes 16,512,2048,4096] [--depths 32,24,16] [--filter TEXT] [--budget-scale X]\n"
               "                 [--reps-cap N] [--no-opencv] [--list]\n"
               "  Every picture member beside a memcpy of the same bytes and its OpenCV equivalent on one thread.\n"
               "  --filter keeps the rows whose label or family contains TEXT (any case; several comma-separated).\n"
               "  --reps-cap N raises the cap on each row's repetitions to N where it is lower (8 at 4096²).\n"
               "  Prints one tab-separated line per row on stdout; progress goes to stderr.\n");
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<int32_t> sizes = {16, 512, 2048, 4096};
  std::vector<int32_t> depths = {32, 24, 16};
  std::vector<std::string> filters;
  double scale = 1.0;
  int minReps = 0;
  bool useOpenCv = kvt::bench::openCvAvailable();
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char * {
      if (i + 1 >= argc) {
        usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--sizes") sizes = numberList(value());
    else if (a == "--depths") depths = numberList(value());
    else if (a == "--filter") {
      std::string f = value();
      size_t start = 0;
      for (;;) {
        size_t comma = f.find(',', start);
        std::string part = lower(f.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!part.empty()) filters.push_back(part);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (a == "--budget-scale") scale = std::atof(value());
    else if (a == "--reps-cap") minReps = std::atoi(value());
    else if (a == "--no-opencv") useOpenCv = false;
    else if (a == "--list") list = true;
    else {
      usage();
      return a == "--help" || a == "-h" ? 0 : 2;
    }
  }
  std::vector<Case> all = cases();
  std::vector<Case> chosen;
  for (const Case &c : all) {
    bool keep = filters.empty();
    for (const std::string &f : filters) {
      if (lower(c.label).find(f) != std::string::npos || lower(c.family).find(f) != std::string::npos) keep = true;
    }
    if (keep) chosen.push_back(c);
  }
  if (list) {
    for (const Case &c : chosen) std::printf("%s\t%s\t%s\n", c.family, c.label, c.equivalent);
    return 0;
  }
  if (chosen.empty()) {
    std::fprintf(stderr, "kvt_bench: no row matches the filter\n");
    return 2;
  }
#if defined(_WIN32)
  const char *build = "dll";
#else
  const char *build = "native";
#endif
  if (!useOpenCv)
    std::fprintf(stderr, "kvt_bench: %s\n",
                 kvt::bench::openCvAvailable() ? "OpenCV comparison switched off (--no-opencv)"
                                               : "built without OpenCV: the OpenCV comparison is skipped (memcmp still runs)");
  std::fprintf(stderr, "kvt_bench: heap peaks %s\n",
               kvt::bench::heapCounted() ? "counted from every malloc in the process"
                                         : "not counted in this build (picture storage only)");
  std::printf("build\tfamily\tlabel\ttarget\tequivalent\tside\tdepth\tmember_s\treps\tmemcpy_s\tmemcpy_warm_s\tequivalent_s\t"
              "heap_peak\tpicture_peak\tresult_bytes\tsource_bytes\tfloor_s\tstatus\n");
  std::fflush(stdout);

  // A person watching sees one progress line redrawn; a log gets a line per size and depth.
  const bool progressLine = isatty(fileno(stderr)) != 0;
  const double started = kvt::bench::now();
  for (int32_t side : sizes) {
    const Budget budget = budgetFor(side, scale, minReps);
    for (int32_t depth : depths) {
      Host::Options options;
      options.benchmark = true;
      Host host(options);
      host.load();
      Inputs in = makeInputs(host, side, side, depth);
      auto lastError = host.member<int32_t()>("", "KVT_GetLastError() as integer");

      // The memory floor for this size and depth: the source's bytes copied
      // into a fresh buffer, as a member's result is fresh, and into a warm one.
      const std::vector<uint8_t> srcBytes = host.bytes(in.src);
      const size_t n = srcBytes.size();
      const double copyFresh = timeBest(budget, [&] {
                                 auto *dst = static_cast<uint8_t *>(std::malloc(n));
                                 std::memcpy(dst, srcBytes.data(), n);
                                 volatile uint8_t last = dst[n - 1];
                                 (void)last;
                                 std::free(dst);
                               }).best;
      // The warm copy, the ratios' base, is timed again beside every row (on
      // a quarter of the budget), so a change in the machine's load during a
      // run moves a member and its base together.
      std::vector<uint8_t> warm(n);
      const Budget copyBudget{budget.seconds / 4, budget.maxReps};
      auto timeWarmCopy = [&] {
        return timeBest(copyBudget, [&] {
                 std::memcpy(warm.data(), srcBytes.data(), n);
                 volatile uint8_t last = warm[n - 1];
                 (void)last;
               }).best;
      };
      const std::vector<uint8_t> sameBytes = host.bytes(in.same);
      const std::vector<uint8_t> secondBytes = host.bytes(in.second), thirdBytes = host.bytes(in.third);
      double memcmpTime = -1.0;
      const std::vector<uint8_t> maskBytes = host.bytes(in.mask);
      const size_t bytesPerPixel = static_cast<size_t>(depth / 8);
      const size_t maskPixels = std::min(n / bytesPerPixel, maskBytes.size());
      auto timeFloor = [&](int32_t pictures, bool mask) {
        if (pictures < 2 && !mask) return -1.0;
        const uint8_t *third = pictures > 2 ? thirdBytes.data() : nullptr;
        const uint8_t *second = pictures > 1 ? secondBytes.data() : nullptr;
        double best = -1.0;
        for (bool stream : {false, true}) {
          auto pass = [&] {
            if (!mask) readSeveralWriteOne(srcBytes.data(), second, third, warm.data(), n, stream);
            else if (bytesPerPixel == 4) readWithMaskWriteOne<4>(srcBytes.data(), second, maskBytes.data(), warm.data(), maskPixels, stream);
            else if (bytesPerPixel == 3) readWithMaskWriteOne<3>(srcBytes.data(), second, maskBytes.data(), warm.data(), maskPixels, stream);
            else readWithMaskWriteOne<2>(srcBytes.data(), second, maskBytes.data(), warm.data(), maskPixels, stream);
            volatile uint8_t last = warm[n - 1];
            (void)last;
          };
          // A member's result is the storage of its previous call's result,
          // handed back as that call left it: written one call earlier by
          // the member's own loop, with that call's reads in between, and
          // touched by nothing since. The floor's buffer is the memcpy's,
          // and a pass right after the memcpy finds the copy's last
          // megabytes (its destination and source) still in the cache: that
          // pass was up to a third faster than the following ones with plain
          // stores (2048² and 4096²), and the best time kept it. So one
          // untimed pass first leaves the buffer as the member finds its
          // result: last written by the same loop.
          pass();
          const double t = timeBest(copyBudget, pass).best;
          if (best < 0 || t < best) best = t;
        }
        return best;
      };

      if (!progressLine) std::fprintf(stderr, "kvt_bench: [%4.0f s] %s %d² %d bits\n", kvt::bench::now() - started, build, side, depth);
      for (const Case &c : chosen) {
        if (side > c.maxSide) continue;
        if (progressLine) {
          std::fprintf(stderr, "\r[%5.0f s] %s %d² %d bits: %-40s", kvt::bench::now() - started, build, side, depth, c.label);
          std::fflush(stderr);
        }
        std::string status = "ok";
        int64_t result = 0, heapPeak = -1, picturePeak = 0;
        kvt::bench::Timing t;
        try {
          // The first repetition gets fresh storage for everything it makes,
          // which gives the call's true peak heap; it also sizes the result
          // and checks the call succeeded (after a failure the rest do nothing
          // and no time is shown). Later ones reuse the storage of released
          // pictures, so only the plugin's own work is timed.
          bool failed = false, sized = false;
          Host::recyclePictureStorage(false);
          t = timeBest(budget, [&] {
            if (failed) return;
            const bool first = !sized;
            sized = true;
            const int64_t heapBase = kvt::bench::heapBytes();
            const int64_t pictureBase = Host::pictureBytes();
            kvt::bench::resetHeapPeak();
            Host::resetPicturePeak();
            Obj out = c.call(host, in);
            picturePeak = std::max(picturePeak, Host::picturePeakBytes() - pictureBase);
            if (first) {
              if (kvt::bench::heapCounted()) heapPeak = kvt::bench::heapPeakBytes() - heapBase;
              if (c.result != Result::None && out == nullptr) {
                status = "no result (error " + std::to_string(lastError()) + ")";
                failed = true;
              } else {
                result = resultBytes(host, c.result, out);
              }
              if (!host.violations().empty()) {
                status = "host accounting: " + host.violations().front();
                host.clearViolations();
              }
              Host::recyclePictureStorage(true);
            }
            if (out != nullptr) host.release(out);
          });
          Host::recyclePictureStorage(false);
          if (failed) t.reps = 0;
        } catch (const std::exception &e) {
          status = std::string("failed: ") + e.what();
          t.reps = 0;
        }
        const double copyWarm = timeWarmCopy();
        const double floorTime = timeFloor(c.picturesRead, c.readsMask);
        double equivalent = -1.0;
        const std::string eq = c.equivalent;
        if (eq == "memcmp") {
          if (memcmpTime < 0)
            memcmpTime = timeBest(budget, [&] {
                           volatile int r = std::memcmp(srcBytes.data(), sameBytes.data(), n);
                           (void)r;
                         }).best;
          equivalent = memcmpTime;
        } else if (!eq.empty() && useOpenCv) {
          // 16-bit pictures are compared with OpenCV on 24-bit ones of the same size.
          equivalent = kvt::bench::openCvTime(eq, side, side, depth == 32 ? 4 : 3, budget);
        }
        for (char &ch : status)
          if (ch == '\t' || ch == '\n') ch = ' ';
        std::printf("%s\t%s\t%s\t%s\t%s\t%d\t%d\t%.9g\t%d\t%.9g\t%.9g\t%.9g\t%lld\t%lld\t%lld\t%lld\t%.9g\t%s\n", build, c.family, c.label,
                    c.target, c.equivalent, side, depth, t.reps > 0 ? t.best : -1.0, t.reps, copyFresh, copyWarm, equivalent,
                    static_cast<long long>(heapPeak), static_cast<long long>(picturePeak), static_cast<long long>(result),
                    static_cast<long long>(n), floorTime, status.c_str());
        std::fflush(stdout);
      }
      if (in.string != nullptr) host.release(in.string);
    }
  }
  if (progressLine) std::fprintf(stderr, "\r%-90s\r", "");
  std::fprintf(stderr, "kvt_bench: %s done in %.0f s\n", build, kvt::bench::now() - started);
  return 0;
}
