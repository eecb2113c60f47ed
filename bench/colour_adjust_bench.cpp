// Throughput of the contrast, gamma and HSV members on a 1024 × 1024
// picture of each writable depth, called through the stand-in host as a
// program would call them.
#include <benchmark/benchmark.h>

#include <random>

#include "standin_host.h"

namespace {

using kvt::standin::Host;
using kvt::standin::Obj;

constexpr int32_t kSide = 1024;

const char *const kContrast =
    "KVT_AdjustContrast(extends p as picture, rect as KVT_Rectangle, center as color, red_factor as double, "
    "green_factor as double, blue_factor as double) as picture";
const char *const kAverageContrast =
    "KVT_GetAverageContrast(extends p as picture, rect as KVT_Rectangle, center as color, ByRef red_contrast as "
    "integer, ByRef green_contrast as integer, ByRef blue_contrast as integer)";
const char *const kGamma =
    "KVT_AdjustGamma(rect as KVT_Rectangle, center as color, red_factor as double, green_factor as double, "
    "blue_factor as double) as picture";
const char *const kGammaWithMask =
    "KVT_AdjustGammaWithMask(mask as picture, center as color, red_factor as double, green_factor as double, "
    "blue_factor as double) as picture";
const char *const kHsv =
    "KVT_AdjustHSV(rect as KVT_Rectangle, hue_degrees as double, saturation_factor as double, brightness_factor as "
    "double, negative as boolean) as picture";
const char *const kAverageHsv =
    "KVT_GetAverageHSV(rect as KVT_Rectangle, ByRef hue_degrees as double, ByRef saturation as double, ByRef "
    "brightness as double)";

Obj noisePicture(Host &host, int32_t depth) {
  Obj pic = host.picture(kSide, kSide, depth);
  std::vector<uint8_t> bytes = host.bytes(pic);
  std::mt19937 rng(7);
  for (uint8_t &b : bytes) b = static_cast<uint8_t>(rng());
  host.setBytes(pic, bytes);
  return pic;
}

template <class Call>
void run(benchmark::State &state, Call call) {
  Host host;
  host.load();
  Obj src = noisePicture(host, static_cast<int32_t>(state.range(0)));
  Obj mask = noisePicture(host, 8);
  for (auto _ : state) {
    Obj out = call(host, src, mask);
    if (out != nullptr) host.release(out);
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void Contrast(benchmark::State &state) {
  run(state, [](Host &h, Obj src, Obj) {
    return h.member<Obj(Obj, Obj, uint32_t, double, double, double)>("", kContrast)(src, nullptr, 0x808080, 1.3,
                                                                                      0.7, 2.0);
  });
}
void AverageContrast(benchmark::State &state) {
  run(state, [](Host &h, Obj src, Obj) -> Obj {
    int32_t r, g, b;
    h.member<void(Obj, Obj, uint32_t, int32_t *, int32_t *, int32_t *)>("", kAverageContrast)(src, nullptr, 0x808080,
                                                                                               &r, &g, &b);
    benchmark::DoNotOptimize(r + g + b);
    return nullptr;
  });
}
void Gamma(benchmark::State &state) {
  run(state, [](Host &h, Obj src, Obj) {
    return h.member<Obj(Obj, Obj, uint32_t, double, double, double)>("picture", kGamma)(src, nullptr, 0x808080, 0.5,
                                                                                          2.0, 0.0);
  });
}
void GammaWithMask(benchmark::State &state) {
  run(state, [](Host &h, Obj src, Obj mask) {
    return h.member<Obj(Obj, Obj, uint32_t, double, double, double)>("picture", kGammaWithMask)(src, mask, 0x808080,
                                                                                                  0.5, 2.0, 0.0);
  });
}
void Hsv(benchmark::State &state) {
  run(state, [](Host &h, Obj src, Obj) {
    return h.member<Obj(Obj, Obj, double, double, double, bool)>("picture", kHsv)(src, nullptr, 37.0, 1.2, 0.9,
                                                                                    false);
  });
}
void AverageHsv(benchmark::State &state) {
  run(state, [](Host &h, Obj src, Obj) -> Obj {
    double hue, s, b;
    h.member<void(Obj, Obj, double *, double *, double *)>("picture", kAverageHsv)(src, nullptr, &hue, &s, &b);
    benchmark::DoNotOptimize(hue + s + b);
    return nullptr;
  });
}

BENCHMARK(Contrast)->Arg(32)->Arg(24)->Arg(16)->Arg(8);
BENCHMARK(AverageContrast)->Arg(32)->Arg(24)->Arg(16)->Arg(8);
BENCHMARK(Gamma)->Arg(32)->Arg(24)->Arg(16)->Arg(8);
BENCHMARK(GammaWithMask)->Arg(32)->Arg(16);
BENCHMARK(Hsv)->Arg(32)->Arg(24)->Arg(16)->Arg(8);
BENCHMARK(AverageHsv)->Arg(32)->Arg(16);

}  // namespace

BENCHMARK_MAIN();
