// Throughput of the conversions on 1024 × 768 pictures, called through the
// registered declarations as a host would: the memory block export at each
// depth, the picture string both ways with and without a mask, and the
// capture of an emulated 1024 × 768 desktop.
#include <benchmark/benchmark.h>

#include <random>

#include "platform/platform.h"
#include "standin_host.h"

namespace {

using kvt::HostString;
using kvt::standin::Host;
using kvt::standin::Obj;

constexpr const char *kMakeMemoryBlock =
    "KVT_MakeMemoryBlock(extends p as picture, rect as KVT_Rectangle, mask_to_alpha as boolean, ByRef row_bytes as "
    "integer) as MemoryBlock";
constexpr const char *kToPicture = "KVT_ConvertToPicture(extends s as string) as picture";
constexpr const char *kToString = "KVT_ConvertToString(extends p as picture) as string";
constexpr const char *kScreenCapture =
    "KVT_ScreenCapture(extends s as screen, capture_rect as KVT_Rectangle) as picture";

constexpr int32_t kWidth = 1024, kHeight = 768;

void noise(Host &host, Obj pic, uint32_t seed) {
  std::vector<uint8_t> bytes = host.bytes(pic);
  std::mt19937 rng(seed);
  for (uint8_t &b : bytes) b = static_cast<uint8_t>(rng());
  host.setBytes(pic, bytes);
}

Obj noisyPicture(Host &host, int32_t depth, bool withMask) {
  Obj pic = host.picture(kWidth, kHeight, depth);
  noise(host, pic, 1);
  if (withMask) noise(host, host.addMask(pic, 8), 2);
  return pic;
}

void MakeMemoryBlock(benchmark::State &state) {
  Host host;
  host.load();
  Obj pic = noisyPicture(host, static_cast<int32_t>(state.range(0)), false);
  auto make = host.member<Obj(Obj, Obj, bool, int32_t *)>("", kMakeMemoryBlock);
  for (auto _ : state) {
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
  Host host;
  host.load();
  Obj pic = noisyPicture(host, static_cast<int32_t>(state.range(0)), state.range(1) != 0);
  auto toString = host.member<HostString *(Obj)>("", kToString);
  for (auto _ : state) {
    HostString *s = toString(pic);
    benchmark::DoNotOptimize(s);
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
  Obj pic = noisyPicture(host, static_cast<int32_t>(state.range(0)), state.range(1) != 0);
  HostString *s = host.member<HostString *(Obj)>("", kToString)(pic);
  auto toPicture = host.member<Obj(HostString *)>("", kToPicture);
  for (auto _ : state) {
    Obj out = toPicture(s);
    benchmark::DoNotOptimize(out);
    host.release(out);
  }
  host.release(s);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(ConvertToPicture)
    ->Args({16, 0})
    ->Args({24, 0})
    ->Args({32, 0})
    ->Args({24, 1})
    ->Unit(benchmark::kMillisecond);

void ScreenCapture(benchmark::State &state) {
  Host host;
  host.load();
  kvt_emu_set_desktop(0, 0, kWidth, kHeight);
  for (LONG y = 0; y < kHeight; ++y)
    for (LONG x = 0; x < kWidth; ++x) kvt_emu_set_desktop_pixel(x, y, static_cast<DWORD>(x * 131 + y * 7));
  auto capture = host.member<Obj(Obj, Obj)>("", kScreenCapture);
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
