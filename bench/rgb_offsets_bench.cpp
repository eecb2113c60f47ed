// Throughput of the RGB offsets on a 1024 × 768 picture at each depth,
// called through the registered declaration as a host would.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "support/declarations.h"

namespace {

using kvt::bench::kHeight;
using kvt::bench::kWidth;
using kvt::bench::noisyPicture;
using kvt::standin::Host;
using kvt::standin::Obj;
namespace decl = kvt::test::decl;

// Looks the member up before the loop, so an iteration is one call plus the release of its result.
void AdjustRGB(benchmark::State &state) {
  Host host;
  host.load();
  Obj pic = noisyPicture(host, kWidth, kHeight, static_cast<int32_t>(state.range(0)), 1);
  auto adjust = host.member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGB);
  for (auto _ : state) {
    // The offsets have mixed signs. On noise, sums leave the byte range at both ends: 240 + 20 =
    // 260 and 10 - 30 = -20.
    Obj out = adjust(pic, nullptr, 20, -30, 40);
    benchmark::DoNotOptimize(out);
    host.release(out);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(AdjustRGB)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

// Uses the same picture seed and offsets as AdjustRGB, so at equal depth the figures differ by the
// declaration and its mask.
void AdjustRGBWithMask(benchmark::State &state) {
  Host host;
  host.load();
  Obj pic = noisyPicture(host, kWidth, kHeight, static_cast<int32_t>(state.range(0)), 1);
  // A picture in its own right, passed beside pic and not attached to it.
  Obj mask = noisyPicture(host, kWidth, kHeight, 8, 1);
  auto adjust = host.member<Obj(Obj, Obj, int32_t, int32_t, int32_t)>("picture", decl::kAdjustRGBWithMask);
  for (auto _ : state) {
    Obj out = adjust(pic, mask, 20, -30, 40);
    benchmark::DoNotOptimize(out);
    // Released before the next call, so results do not pile up over the iterations.
    host.release(out);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(AdjustRGBWithMask)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
