// Throughput of the RGB offsets on a 1024 × 768 picture at each depth,
// called through the registered declaration as a host would.
#include <benchmark/benchmark.h>

#include <random>

#include "standin_host.h"

namespace {

using kvt::standin::Host;
using kvt::standin::Obj;

constexpr const char *kAdjustRGB =
    "KVT_AdjustRGB(rect as KVT_Rectangle, red_delta as integer, green_delta as integer, blue_delta as integer) as "
    "picture";
constexpr const char *kAdjustRGBWithMask =
    "KVT_AdjustRGBWithMask(mask as picture, red_delta as integer, green_delta as integer, blue_delta as integer) as "
    "picture";

Obj noisyPicture(Host &host, int32_t depth) {
  Obj pic = host.picture(1024, 768, depth);
  std::vector<uint8_t> bytes = host.bytes(pic);
  std::mt19937 rng(1);
  for (uint8_t &b : bytes) b = static_cast<uint8_t>(rng());
  host.setBytes(pic, bytes);
  return pic;
}

void AdjustRGB(benchmark::State &state) {
  Host host;
  host.load();
  Obj pic = noisyPicture(host, static_cast<int32_t>(state.range(0)));
  auto adjust = host.member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>("picture", kAdjustRGB);
  for (auto _ : state) {
    Obj out = adjust(pic, nullptr, 20, -30, 40);
    benchmark::DoNotOptimize(out);
    host.release(out);
  }
  state.SetItemsProcessed(state.iterations() * 1024 * 768);
}
BENCHMARK(AdjustRGB)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

void AdjustRGBWithMask(benchmark::State &state) {
  Host host;
  host.load();
  Obj pic = noisyPicture(host, static_cast<int32_t>(state.range(0)));
  Obj mask = noisyPicture(host, 8);
  auto adjust = host.member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>("picture", kAdjustRGBWithMask);
  for (auto _ : state) {
    Obj out = adjust(pic, mask, 20, -30, 40);
    benchmark::DoNotOptimize(out);
    host.release(out);
  }
  state.SetItemsProcessed(state.iterations() * 1024 * 768);
}
BENCHMARK(AdjustRGBWithMask)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
