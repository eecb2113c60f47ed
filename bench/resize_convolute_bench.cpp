// Throughput of the stretch, the trim and the separable convolution on
// 1024 × 768 pictures at each depth, called through the registered
// declarations as a host would.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench_support.h"
#include "support/declarations.h"

namespace {

using kvt::bench::kHeight;
using kvt::bench::kWidth;
using kvt::standin::Host;
using kvt::standin::Obj;
namespace decl = kvt::test::decl;

// Picture and mask each get noise from a fresh stream seeded with 1.
Obj inputPicture(Host &host, int32_t depth, bool withMask) {
  // The two-seed overload restarts the generator for the mask, so at depth 8 a mask would repeat
  // the picture's bytes.
  return withMask ? kvt::bench::noisyPicture(host, kWidth, kHeight, depth, 1, 1)
                  : kvt::bench::noisyPicture(host, kWidth, kHeight, depth, 1);
}

// Arguments: depth, result width, result height, with mask.
void Stretch(benchmark::State &state) {
  Host host;
  host.load();
  Obj pic = inputPicture(host, static_cast<int32_t>(state.range(0)), state.range(3) != 0);
  // Looked up once before the loop, so the lookup is not part of the timing.
  auto stretch = host.member<Obj(Obj, int32_t, int32_t)>("", decl::kStretch);
  const int32_t w = static_cast<int32_t>(state.range(1)), h = static_cast<int32_t>(state.range(2));
  for (auto _ : state) {
    Obj out = stretch(pic, w, h);
    benchmark::DoNotOptimize(out);
    host.release(out);
  }
  // Counts source pixels whatever the result size. The 100 × 75 run is thus still rated on 786,432
  // pixels, not on the 7,500 it produces.
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
// The sizes separate the cases: 1024 × 768 keeps both sides, 1280 × 768 and 1024 × 960 change one
// side by 5/4, and 1280 × 960 changes both. 512 × 384 halves both sides.
BENCHMARK(Stretch)
    ->ArgNames({"depth", "w", "h", "mask"})
    ->Args({32, 1024, 768, 0})
    ->Args({32, 1280, 768, 0})
    ->Args({32, 1024, 960, 0})
    ->Args({16, 1280, 960, 0})
    ->Args({24, 1280, 960, 0})
    ->Args({32, 1280, 960, 0})
    ->Args({24, 512, 384, 0})
    ->Args({32, 512, 384, 0})
    ->Args({32, 100, 75, 0})
    ->Args({1, 1280, 960, 0})
    ->Args({32, 1280, 960, 1})
    ->Unit(benchmark::kMillisecond);

void StretchClientBuffer(benchmark::State &state) {
  Host host;
  host.load();
  Obj pic = inputPicture(host, static_cast<int32_t>(state.range(0)), false);
  // The client picture is filled from pic once, before timing, and serves as the source for all
  // iterations.
  Obj cp = host.instance("KVT_ClientPicture");
  host.member<void(Obj, Obj)>("KVT_ClientPicture", decl::kConvertFromPicture)(cp, pic);
  auto stretch = host.member<Obj(Obj, int32_t, int32_t, bool)>("", decl::kStretchClient);
  for (auto _ : state) {
    // A fixed 1280 × 960, so the results can be set beside the Stretch runs of that size at depths
    // 24 and 32.
    Obj out = stretch(cp, 1280, 960, false);
    benchmark::DoNotOptimize(out);
    host.release(out);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  // Released after the loop, since each iteration stretches from it.
  host.release(cp);
}
BENCHMARK(StretchClientBuffer)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

// Arguments: depth, with mask. The area reaches past the picture on two sides.
void Trim(benchmark::State &state) {
  Host host;
  host.load();
  Obj pic = inputPicture(host, static_cast<int32_t>(state.range(0)), state.range(1) != 0);
  auto trim = host.member<Obj(Obj, Obj, uint32_t)>("", decl::kTrim);
  Obj r = host.instance("KVT_Rectangle");
  // The values pair with the names below by index, so both arrays must keep the same order. The
  // area covers columns -16 to 1007 and rows 8 to 775, which leaves 16 columns on the left and 8
  // rows at the bottom outside the picture.
  const int32_t values[] = {-16, 8, kWidth, kHeight};
  const char *names[] = {"left", "top", "width", "height"};
  for (int i = 0; i < 4; ++i) host.set<int32_t>(r, "KVT_Rectangle", names[i], values[i]);
  for (auto _ : state) {
    Obj out = trim(pic, r, 0x123456);
    benchmark::DoNotOptimize(out);
    host.release(out);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(Trim)->ArgNames({"depth", "mask"})->Args({8, 0})->Args({16, 0})->Args({24, 0})->Args({32, 0})->Args({32, 1})
    ->Unit(benchmark::kMillisecond);

// Arguments: depth, kernel width (binomial-like 1, 2, ..., 2, 1 weights).
void Convolute(benchmark::State &state) {
  Host host;
  host.load();
  Obj pic = inputPicture(host, static_cast<int32_t>(state.range(0)), false);
  const int32_t n = static_cast<int32_t>(state.range(1));
  // Starts with n twos and then sets both ends to 1, so the weights add up to 2n - 2: three taps
  // give 1, 2, 1 with sum 4, and 21 taps sum to 40. n must be at least 1, because front and back
  // need an element.
  std::vector<int32_t> coefficients(static_cast<size_t>(n), 2);
  coefficients.front() = coefficients.back() = 1;
  Obj k = host.instance("KVT_Convolution");
  host.member<void(Obj, Obj)>("KVT_Convolution", decl::kSetCoefficients)(k, host.intArray(coefficients));
  auto convolute = host.member<Obj(Obj, Obj, Obj, Obj)>("", decl::kConvolute);
  for (auto _ : state) {
    // The same kernel object fills both kernel arguments, so its coefficients are set once and
    // must stay unchanged during the loop.
    Obj out = convolute(pic, nullptr, k, k);
    benchmark::DoNotOptimize(out);
    host.release(out);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
// The first four runs vary the depth at 3 taps; the last two use longer kernels, whose weights sum
// to 12 for 7 taps and 40 for 21.
BENCHMARK(Convolute)
    ->ArgNames({"depth", "taps"})
    ->Args({8, 3})
    ->Args({16, 3})
    ->Args({24, 3})
    ->Args({32, 3})
    ->Args({24, 7})
    ->Args({32, 21})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
