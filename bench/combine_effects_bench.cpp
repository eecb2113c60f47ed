// Throughput of add, subtract, transition, difference, compare, crawling
// ants and pixelate on 1024 × 768 pictures at each depth, called through
// the registered declarations as a host would.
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
  Pictures p{noisyPicture(host, kWidth, kHeight, depth, 1), noisyPicture(host, kWidth, kHeight, depth, 2),
             noisyPicture(host, kWidth, kHeight, depth, 1)};
  for (auto _ : state) {
    Obj out = make(host, p);
    benchmark::DoNotOptimize(out);
    if (out != nullptr) host.release(out);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void Add(benchmark::State &state) {
  run(state, [](Host &host, const Pictures &p) { return host.member<Obj(Obj, Obj)>("", decl::kAdd)(p.a, p.b); });
}

void Subtract(benchmark::State &state) {
  run(state, [](Host &host, const Pictures &p) { return host.member<Obj(Obj, Obj)>("", decl::kSubtract)(p.a, p.b); });
}

void Transition(benchmark::State &state) {
  run(state, [](Host &host, const Pictures &p) {
    return host.member<Obj(Obj, Obj, Obj, double)>("", decl::kTransition)(p.a, p.b, p.twin, 0.3);
  });
}

void Difference(benchmark::State &state) {
  run(state, [](Host &host, const Pictures &p) {
    return host.member<Obj(Obj, Obj)>("picture", decl::kDifference)(p.a, p.b);
  });
}

// Equal pictures: the whole picture is compared.
void CompareEqual(benchmark::State &state) {
  run(state, [](Host &host, const Pictures &p) -> Obj {
    bool same = host.member<bool(Obj, Obj, Obj)>("picture", decl::kCompare)(p.a, p.twin, nullptr);
    benchmark::DoNotOptimize(same);
    return nullptr;
  });
}

void CrawlingAnts(benchmark::State &state) {
  run(state, [](Host &host, const Pictures &p) {
    return host.member<Obj(Obj, Obj, uint32_t, uint32_t, int32_t, int32_t)>("", decl::kCrawlingAnts)(
        p.a, nullptr, 0x000000, 0xFFFFFF, 4, 3);
  });
}

void Pixelate(benchmark::State &state) {
  run(state, [](Host &host, const Pictures &p) {
    return host.member<Obj(Obj, Obj, int32_t)>("", decl::kPixelate)(p.a, nullptr, 8);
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
