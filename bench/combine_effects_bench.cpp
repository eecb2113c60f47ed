// Throughput of add, subtract, transition, difference, compare, crawling
// ants and pixelate on 1024 × 768 pictures at each depth, called through
// the registered declarations as a host would.
#include <benchmark/benchmark.h>

#include <random>

#include "standin_host.h"

namespace {

using kvt::standin::Host;
using kvt::standin::Obj;

constexpr const char *kAdd = "KVT_Add(extends p as picture, addend as picture) as picture";
constexpr const char *kSubtract = "KVT_Subtract(extends p as picture, subtractend as picture) as picture";
constexpr const char *kTransition =
    "KVT_Transition(extends p as picture, overlay_a as picture, overlay_b as picture, overlay_a_fraction as double) "
    "as picture";
constexpr const char *kCompare = "KVT_Compare(compare as picture, rect as KVT_Rectangle) as boolean";
constexpr const char *kDifference = "KVT_Difference(compare as picture) as picture";
constexpr const char *kCrawlingAnts =
    "KVT_CrawlingAnts(extends p as picture, rect as KVT_Rectangle, ant_color as color, shadow_color as color, "
    "ant_size as integer, ant_state as integer) as picture";
constexpr const char *kPixelate =
    "KVT_Pixelate(extends p as picture, rect as KVT_Rectangle, pixelation as integer) as picture";

constexpr int32_t kWidth = 1024, kHeight = 768;

Obj noisyPicture(Host &host, int32_t depth, unsigned seed) {
  Obj pic = host.picture(kWidth, kHeight, depth);
  std::vector<uint8_t> bytes = host.bytes(pic);
  std::mt19937 rng(seed);
  for (uint8_t &b : bytes) b = static_cast<uint8_t>(rng());
  host.setBytes(pic, bytes);
  return pic;
}

// Three noisy pictures of the benchmark's depth, the first and third with
// the same pixels (for a comparison that runs to the end).
struct Pictures {
  Obj a, b, twin;
};

// Runs make(host, pictures) once per iteration and releases its result.
template <class Make>
void run(benchmark::State &state, Make make) {
  Host host;
  host.load();
  const int32_t depth = static_cast<int32_t>(state.range(0));
  Pictures p{noisyPicture(host, depth, 1), noisyPicture(host, depth, 2), noisyPicture(host, depth, 1)};
  for (auto _ : state) {
    Obj out = make(host, p);
    benchmark::DoNotOptimize(out);
    if (out != nullptr) host.release(out);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void Add(benchmark::State &state) {
  run(state, [](Host &host, const Pictures &p) { return host.member<Obj(Obj, Obj)>("", kAdd)(p.a, p.b); });
}

void Subtract(benchmark::State &state) {
  run(state, [](Host &host, const Pictures &p) { return host.member<Obj(Obj, Obj)>("", kSubtract)(p.a, p.b); });
}

void Transition(benchmark::State &state) {
  run(state, [](Host &host, const Pictures &p) {
    return host.member<Obj(Obj, Obj, Obj, double)>("", kTransition)(p.a, p.b, p.twin, 0.3);
  });
}

void Difference(benchmark::State &state) {
  run(state, [](Host &host, const Pictures &p) {
    return host.member<Obj(Obj, Obj)>("picture", kDifference)(p.a, p.b);
  });
}

// Equal pictures: the whole picture is compared.
void CompareEqual(benchmark::State &state) {
  run(state, [](Host &host, const Pictures &p) -> Obj {
    bool same = host.member<bool(Obj, Obj, Obj)>("picture", kCompare)(p.a, p.twin, nullptr);
    benchmark::DoNotOptimize(same);
    return nullptr;
  });
}

void CrawlingAnts(benchmark::State &state) {
  run(state, [](Host &host, const Pictures &p) {
    return host.member<Obj(Obj, Obj, uint32_t, uint32_t, int32_t, int32_t)>("", kCrawlingAnts)(
        p.a, nullptr, 0x000000, 0xFFFFFF, 4, 3);
  });
}

void Pixelate(benchmark::State &state) {
  run(state, [](Host &host, const Pictures &p) {
    return host.member<Obj(Obj, Obj, int32_t)>("", kPixelate)(p.a, nullptr, 8);
  });
}

BENCHMARK(Add)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(Subtract)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(Transition)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(Difference)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(CompareEqual)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(CrawlingAnts)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(Pixelate)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
