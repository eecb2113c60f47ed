// Throughput of the conversions on 1024 × 768 pictures, called through the
// registered declarations as a host would: the memory block export at each
// depth, the picture string both ways with and without a mask, and the
// capture of an emulated 1024 × 768 desktop.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "platform/platform.h"
#include "support/declarations.h"

namespace {

using kvt::HostString;
using kvt::bench::kHeight;
using kvt::bench::kWidth;
using kvt::standin::Host;
using kvt::standin::Obj;
namespace decl = kvt::test::decl;

// Picture noise from seed 1, its mask (if any) from seed 2.
Obj inputPicture(Host &host, int32_t depth, bool withMask) {
  // The picture bytes are the same with and without a mask, since the mask has a seed of its own.
  // Runs that differ in the mask alone therefore work on equal pixels.
  return withMask ? kvt::bench::noisyPicture(host, kWidth, kHeight, depth, 1, 2)
                  : kvt::bench::noisyPicture(host, kWidth, kHeight, depth, 1);
}

void MakeMemoryBlock(benchmark::State &state) {
  Host host;
  host.load();
  Obj pic = inputPicture(host, static_cast<int32_t>(state.range(0)), false);
  // The member is looked up once before the loop, so the figures cover the call and the release of
  // its result but not the lookup.
  auto make = host.member<Obj(Obj, Obj, bool, int32_t *)>("", decl::kMakeMemoryBlock);
  for (auto _ : state) {
    // Receives the row size through a pointer. It is reset for each call and its value is not used
    // afterwards.
    int32_t rowBytes = 0;
    Obj block = make(pic, nullptr, false, &rowBytes);
    benchmark::DoNotOptimize(block);
    host.release(block);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(MakeMemoryBlock)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

// Arguments: depth, mask (0 or 1).
void ConvertToString(benchmark::State &state) {
  // range(0) is the depth and range(1) the mask switch, so Args({24, 1}) is a 24-bit picture with
  // an 8-bit mask.
  Host host;
  host.load();
  Obj pic = inputPicture(host, static_cast<int32_t>(state.range(0)), state.range(1) != 0);
  auto toString = host.member<HostString *(Obj)>("", decl::kPictureToString);
  for (auto _ : state) {
    HostString *s = toString(pic);
    benchmark::DoNotOptimize(s);
    // The string is released inside the loop; otherwise one string per iteration would pile up.
    host.release(s);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(ConvertToString)
    ->Args({16, 0})
    ->Args({24, 0})
    ->Args({32, 0})
    ->Args({24, 1})
    ->Unit(benchmark::kMillisecond);

void ConvertToPicture(benchmark::State &state) {
  Host host;
  host.load();
  Obj pic = inputPicture(host, static_cast<int32_t>(state.range(0)), state.range(1) != 0);
  // The input string is made by the opposite conversion, once and untimed. This benchmark
  // therefore depends on the picture-to-string member working for the same depth and mask.
  HostString *s = host.member<HostString *(Obj)>("", decl::kPictureToString)(pic);
  auto toPicture = host.member<Obj(HostString *)>("", decl::kStringToPicture);
  for (auto _ : state) {
    Obj out = toPicture(s);
    benchmark::DoNotOptimize(out);
    host.release(out);
  }
  // All iterations read the same string, so it can go only after the loop.
  host.release(s);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(ConvertToPicture)
    ->Args({16, 0})
    ->Args({24, 0})
    ->Args({32, 0})
    ->Args({24, 1})
    ->Unit(benchmark::kMillisecond);

// Registered without an Arg, so state.range must not be read here; the capture's depth is not
// chosen by this program.
void ScreenCapture(benchmark::State &state) {
  Host host;
  host.load();
  // The desktop gets the benchmark's size first, so the coordinates written below all lie inside
  // it.
  kvt_emu_set_desktop(0, 0, kWidth, kHeight);
  // Gives neighbouring pixels different values: (1, 0) gets 131 and (0, 1) gets 7. The largest, at
  // (1023, 767), is 134,013 + 5,369 = 139,382, or 0x22076, so the top byte stays zero.
  for (LONG y = 0; y < kHeight; ++y)
    for (LONG x = 0; x < kWidth; ++x) kvt_emu_set_desktop_pixel(x, y, static_cast<DWORD>(x * 131 + y * 7));
  auto capture = host.member<Obj(Obj, Obj)>("", decl::kScreenCapture);
  for (auto _ : state) {
    Obj out = capture(nullptr, nullptr);
    benchmark::DoNotOptimize(out);
    host.release(out);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(ScreenCapture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
