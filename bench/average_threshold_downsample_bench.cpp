// Throughput of averaging, threshold and downsample on a 1024 × 768 picture
// at each depth, called through the registered declarations as a host would.
#include <benchmark/benchmark.h>

#include <random>

#include "standin_host.h"

namespace {

using kvt::standin::Host;
using kvt::standin::Obj;

constexpr const char *kGetAverageRGB =
    "KVT_GetAverageRGB(rect as KVT_Rectangle, ByRef red as integer, ByRef green as integer, ByRef blue as integer)";
constexpr const char *kAverageRGB =
    "KVT_AverageRGB(rect as KVT_Rectangle, center as color, red_weight as double, green_weight as double, "
    "blue_weight as double) as picture";
constexpr const char *kAverageRGBWithMask =
    "KVT_AverageRGBWithMask(mask as picture, center as color, red_weight as double, green_weight as double, "
    "blue_weight as double) as picture";
constexpr const char *kThreshold =
    "KVT_Threshold(extends p as picture, rect as KVT_Rectangle, darker as boolean, and_threshold as boolean, "
    "threshold as color, target as color) as picture";
constexpr const char *kDownsample = "KVT_Downsample(extends p as picture, bits_per_channel as integer) as picture";

constexpr int32_t kWidth = 1024, kHeight = 768;

Obj noisyPicture(Host &host, int32_t depth) {
  Obj pic = host.picture(kWidth, kHeight, depth);
  std::vector<uint8_t> bytes = host.bytes(pic);
  std::mt19937 rng(1);
  for (uint8_t &b : bytes) b = static_cast<uint8_t>(rng());
  host.setBytes(pic, bytes);
  return pic;
}

// Runs make(host, pic, mask) once per iteration and releases its result.
template <class Make>
void run(benchmark::State &state, Make make) {
  Host host;
  host.load();
  Obj pic = noisyPicture(host, static_cast<int32_t>(state.range(0)));
  Obj mask = noisyPicture(host, 8);
  for (auto _ : state) {
    Obj out = make(host, pic, mask);
    benchmark::DoNotOptimize(out);
    if (out != nullptr) host.release(out);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void GetAverageRGB(benchmark::State &state) {
  run(state, [](Host &host, Obj pic, Obj) -> Obj {
    int32_t r, g, b;
    host.member<void(Obj, Obj, int32_t *, int32_t *, int32_t *)>("picture", kGetAverageRGB)(pic, nullptr, &r, &g,
                                                                                            &b);
    benchmark::DoNotOptimize(r + g + b);
    return nullptr;
  });
}

void AverageRGB(benchmark::State &state) {
  run(state, [](Host &host, Obj pic, Obj) {
    return host.member<Obj(Obj, Obj, uint32_t, double, double, double)>("picture", kAverageRGB)(pic, nullptr, 0x804020,
                                                                                                0.5, 1.0, 3.0);
  });
}

void AverageRGBWithMask(benchmark::State &state) {
  run(state, [](Host &host, Obj pic, Obj mask) {
    return host.member<Obj(Obj, Obj, uint32_t, double, double, double)>("picture", kAverageRGBWithMask)(
        pic, mask, 0x804020, 0.5, 1.0, 3.0);
  });
}

void Threshold(benchmark::State &state) {
  run(state, [](Host &host, Obj pic, Obj) {
    return host.member<Obj(Obj, Obj, bool, bool, uint32_t, uint32_t)>("", kThreshold)(pic, nullptr, true, false,
                                                                                      0x606060, 0xFF0000);
  });
}

void Downsample(benchmark::State &state) {
  run(state, [](Host &host, Obj pic, Obj) { return host.member<Obj(Obj, int32_t)>("", kDownsample)(pic, 3); });
}

BENCHMARK(GetAverageRGB)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(AverageRGB)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(AverageRGBWithMask)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(Threshold)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(Downsample)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
