// Throughput of the flips and quarter turns, the shears and the free
// rotations on 1024 × 768 pictures at each depth, called through the
// registered declarations as a host would.
#include <benchmark/benchmark.h>

#include <random>

#include "bench_support.h"
#include "support/declarations.h"

namespace {

using kvt::bench::kHeight;
using kvt::bench::kWidth;
using kvt::standin::Host;
using kvt::standin::Obj;
namespace decl = kvt::test::decl;

// The picture's noise and then its mask's come from one stream seeded with 1.
Obj inputPicture(Host &host, int32_t depth, bool withMask) {
  // The mask is drawn after the picture, so the picture's bytes do not change when withMask does.
  std::mt19937 rng(1);
  return kvt::bench::noisyPicture(host, kWidth, kHeight, depth, rng, withMask);
}

// Times a callable without arguments. Each benchmark binds its member and its inputs in a lambda
// first, so neither the lookup nor the set-up is measured.
template <class F>
void run(benchmark::State &state, F call) {
  for (auto _ : state) {
    Obj out = call();
    benchmark::DoNotOptimize(out);
    // No host is passed in, so the result goes back through the current one. The caller's Host
    // must therefore still be alive, as it is while the benchmark function is running.
    Host::current()->release(out);
  }
  // Counts source pixels, 786,432 per call, even where the result is larger, as with the shears.
  // The rates of one depth thus share a common base.
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Args: depth, rotation (quarter turns), flip_h.
void FlipRotate(benchmark::State &state) {
  Host host;
  host.load();
  Obj pic = inputPicture(host, static_cast<int32_t>(state.range(0)), false);
  auto flip = host.member<Obj(Obj, bool, bool, int32_t)>("", decl::kFlipRotate);
  const int32_t rotation = static_cast<int32_t>(state.range(1));
  const bool flipH = state.range(2) != 0;
  // Vertical flipping stays off; the registered arguments vary the horizontal flip and the
  // rotation.
  run(state, [&] { return flip(pic, flipH, false, rotation); });
}
// ArgsProduct runs all combinations, 5 * 2 * 2 = 20, including rotation 0 without a flip, which
// asks for no change of orientation.
BENCHMARK(FlipRotate)
    ->ArgsProduct({{1, 8, 16, 24, 32}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// One quarter turn of a picture with a mask attached. It matches the FlipRotate run with arguments
// 1 and 0 at the same depth, which has no mask.
void FlipRotateWithMask(benchmark::State &state) {
  Host host;
  host.load();
  Obj pic = inputPicture(host, static_cast<int32_t>(state.range(0)), true);
  auto flip = host.member<Obj(Obj, bool, bool, int32_t)>("", decl::kFlipRotate);
  run(state, [&] { return flip(pic, false, false, 1); });
}
BENCHMARK(FlipRotateWithMask)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

// Args: depth, vertical.
void ShearFramed(benchmark::State &state) {
  Host host;
  host.load();
  Obj pic = inputPicture(host, static_cast<int32_t>(state.range(0)), false);
  // Both declarations have the same signature, so range(1) just selects which one is bound.
  auto shear = host.member<Obj(Obj, int32_t, int32_t, double, uint32_t)>(
      "picture", state.range(1) ? decl::kShearVerticalFramed : decl::kShearHorizontalFramed);
  // The result grows along the shear by 3/10 of the other side, matching the factor 0.3 below.
  // Horizontal: 1024 + 768 * 3 / 10 = 1024 + 230 = 1254. Vertical: 768 + 1024 * 3 / 10 = 768 + 307
  // = 1075. The multiplication has to come first, because 3 / 10 alone is 0 in integers.
  const int32_t w = state.range(1) ? kWidth : kWidth + kHeight * 3 / 10;
  const int32_t h = state.range(1) ? kHeight + kWidth * 3 / 10 : kHeight;
  run(state, [&] { return shear(pic, w, h, 0.3, 0x123456); });
}
BENCHMARK(ShearFramed)->ArgsProduct({{8, 16, 24, 32}, {0, 1}})->Unit(benchmark::kMillisecond);

void ShearWithMask(benchmark::State &state) {
  Host host;
  host.load();
  Obj pic = inputPicture(host, static_cast<int32_t>(state.range(0)), true);
  auto shear = host.member<Obj(Obj, int32_t, int32_t, double)>("picture", decl::kShearHorizontal);
  // The same 1254 × 768 result size as the framed horizontal shear, through a declaration that
  // takes no colour.
  run(state, [&] { return shear(pic, kWidth + kHeight * 3 / 10, kHeight, 0.3); });
}
BENCHMARK(ShearWithMask)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

// Uses the same angle and colour as FreeRotateDirect, on the same noise, so the two figures for a
// depth compare the two members directly.
void FreeRotateByShearFramed(benchmark::State &state) {
  Host host;
  host.load();
  Obj pic = inputPicture(host, static_cast<int32_t>(state.range(0)), false);
  auto rotate = host.member<Obj(Obj, double, uint32_t)>("picture", decl::kFreeRotateByShearFramed);
  run(state, [&] { return rotate(pic, 30.0, 0x123456); });
}
BENCHMARK(FreeRotateByShearFramed)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

// The picture carries a mask here, and the declaration takes the angle alone, without a colour.
void FreeRotateByShearWithMask(benchmark::State &state) {
  Host host;
  host.load();
  Obj pic = inputPicture(host, static_cast<int32_t>(state.range(0)), true);
  auto rotate = host.member<Obj(Obj, double)>("picture", decl::kFreeRotateByShear);
  run(state, [&] { return rotate(pic, 30.0); });
}
BENCHMARK(FreeRotateByShearWithMask)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

void FreeRotateDirect(benchmark::State &state) {
  Host host;
  host.load();
  Obj pic = inputPicture(host, static_cast<int32_t>(state.range(0)), false);
  auto rotate = host.member<Obj(Obj, double, uint32_t)>("picture", decl::kFreeRotateDirect);
  run(state, [&] { return rotate(pic, 30.0, 0x123456); });
}
BENCHMARK(FreeRotateDirect)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
