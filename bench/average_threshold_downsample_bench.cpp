// Throughput of averaging, threshold and downsample on a 1024 × 768 picture
// at each depth, called through the registered declarations as a host would.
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

// Runs make(host, pic, mask) once per iteration and releases its result.
template <class Make>
void run(benchmark::State &state, Make make) {
  // Set-up comes before the loop, and the library starts its timer when the loop begins, so
  // loading the host and making noise stay out of the figures.
  Host host;
  host.load();
  // The benchmark's Arg arrives as range(0) and is the picture depth. At depth 8 the picture and
  // the mask below hold the same noise, because size, depth and seed then agree.
  Obj pic = noisyPicture(host, kWidth, kHeight, static_cast<int32_t>(state.range(0)), 1);
  // A separate 8-bit picture handed over as an argument, not attached to pic. It is made for all
  // callers of run, though AverageRGBWithMask alone passes it on.
  Obj mask = noisyPicture(host, kWidth, kHeight, 8, 1);
  for (auto _ : state) {
    Obj out = make(host, pic, mask);
    benchmark::DoNotOptimize(out);
    // Releasing inside the loop keeps one result alive at a time, and its cost is part of the
    // timing. GetAverageRGB has no object to return and gives null.
    if (out != nullptr) host.release(out);
  }
  // One item is one pixel, 1024 * 768 = 786,432 per iteration, so the reported item rate is pixels
  // per second.
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void GetAverageRGB(benchmark::State &state) {
  run(state, [](Host &host, Obj pic, Obj) -> Obj {
    int32_t r, g, b;
    // The member is looked up inside the lambda, so the lookup is timed along with the call.
    host.member<void(Obj, Obj, int32_t *, int32_t *, int32_t *)>("picture", decl::kGetAverageRGB)(pic, nullptr, &r, &g,
                                                                                                  &b);
    // The averages come back through pointers, so their sum is passed on here to count as used.
    benchmark::DoNotOptimize(r + g + b);
    return nullptr;
  });
}

void AverageRGB(benchmark::State &state) {
  run(state, [](Host &host, Obj pic, Obj) {
    return host.member<Obj(Obj, Obj, uint32_t, double, double, double)>("picture", decl::kAverageRGB)(
        pic, nullptr, 0x804020, 0.5, 1.0, 3.0);
  });
}

void AverageRGBWithMask(benchmark::State &state) {
  run(state, [](Host &host, Obj pic, Obj mask) {
    return host.member<Obj(Obj, Obj, uint32_t, double, double, double)>("picture", decl::kAverageRGBWithMask)(
        pic, mask, 0x804020, 0.5, 1.0, 3.0);
  });
}

void Threshold(benchmark::State &state) {
  run(state, [](Host &host, Obj pic, Obj) {
    return host.member<Obj(Obj, Obj, bool, bool, uint32_t, uint32_t)>("", decl::kThreshold)(pic, nullptr, true, false,
                                                                                            0x606060, 0xFF0000);
  });
}

void Downsample(benchmark::State &state) {
  run(state, [](Host &host, Obj pic, Obj) { return host.member<Obj(Obj, int32_t)>("", decl::kDownsample)(pic, 3); });
}

BENCHMARK(GetAverageRGB)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(AverageRGB)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(AverageRGBWithMask)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(Threshold)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(Downsample)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
