// Throughput of the contrast, gamma and HSV members on a 1024 × 1024
// picture of each writable depth, called through the stand-in host as a
// program would call them.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "support/declarations.h"

namespace {

using kvt::bench::kSide;
using kvt::bench::noisyPicture;
using kvt::standin::Host;
using kvt::standin::Obj;
namespace decl = kvt::test::decl;

// Makes the inputs once, then times call(host, src, mask). The lambdas ignore the parameters they
// do not need, which lets one loop serve members with and without a mask.
template <class Call>
void run(benchmark::State &state, Call call) {
  Host host;
  host.load();
  // Seed 7 fills both the picture and the mask, so at depth 8 their bytes are equal.
  Obj src = noisyPicture(host, kSide, kSide, static_cast<int32_t>(state.range(0)), 7);
  Obj mask = noisyPicture(host, kSide, kSide, 8, 7);
  for (auto _ : state) {
    Obj out = call(host, src, mask);
    // The two averaging benchmarks return null because their results go into local variables. The
    // others return a new object that has to be released before the next iteration replaces the
    // handle.
    if (out != nullptr) host.release(out);
  }
  // Pixels per iteration: 1024 * 1024 = 1,048,576. The iteration count comes first in the product,
  // so the whole product is computed in its 64-bit type.
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void Contrast(benchmark::State &state) {
  run(state, [](Host &h, Obj src, Obj) {
    return h.member<Obj(Obj, Obj, uint32_t, double, double, double)>("", decl::kAdjustContrast)(src, nullptr, 0x808080,
                                                                                                1.3, 0.7, 2.0);
  });
}
// Reads the picture and produces three integers, with no result picture to allocate or release.
void AverageContrast(benchmark::State &state) {
  run(state, [](Host &h, Obj src, Obj) -> Obj {
    int32_t r, g, b;
    h.member<void(Obj, Obj, uint32_t, int32_t *, int32_t *, int32_t *)>("", decl::kGetAverageContrast)(
        src, nullptr, 0x808080, &r, &g, &b);
    // Uses all three outputs in one value, so none of them can be dropped as unused.
    benchmark::DoNotOptimize(r + g + b);
    return nullptr;
  });
}
void Gamma(benchmark::State &state) {
  run(state, [](Host &h, Obj src, Obj) {
    return h.member<Obj(Obj, Obj, uint32_t, double, double, double)>("picture", decl::kAdjustGamma)(
        src, nullptr, 0x808080, 0.5, 2.0, 0.0);
  });
}
// Passes the same colour and factors as Gamma, so at depths 32 and 16 the two figures differ by
// the declaration called and the mask handed to it.
void GammaWithMask(benchmark::State &state) {
  run(state, [](Host &h, Obj src, Obj mask) {
    return h.member<Obj(Obj, Obj, uint32_t, double, double, double)>("picture", decl::kAdjustGammaWithMask)(
        src, mask, 0x808080, 0.5, 2.0, 0.0);
  });
}
void Hsv(benchmark::State &state) {
  run(state, [](Host &h, Obj src, Obj) {
    return h.member<Obj(Obj, Obj, double, double, double, bool)>("picture", decl::kAdjustHSV)(src, nullptr, 37.0, 1.2,
                                                                                              0.9, false);
  });
}
void AverageHsv(benchmark::State &state) {
  run(state, [](Host &h, Obj src, Obj) -> Obj {
    double hue, s, b;
    h.member<void(Obj, Obj, double *, double *, double *)>("picture", decl::kGetAverageHSV)(src, nullptr, &hue, &s, &b);
    // The three doubles are summed just to keep them in use; the sum itself has no meaning.
    benchmark::DoNotOptimize(hue + s + b);
    return nullptr;
  });
}

// No Unit is given here, so times are reported in the library's default, nanoseconds. Keep that in
// mind when setting them beside the other programs, which ask for milliseconds.
BENCHMARK(Contrast)->Arg(32)->Arg(24)->Arg(16)->Arg(8);
BENCHMARK(AverageContrast)->Arg(32)->Arg(24)->Arg(16)->Arg(8);
BENCHMARK(Gamma)->Arg(32)->Arg(24)->Arg(16)->Arg(8);
BENCHMARK(GammaWithMask)->Arg(32)->Arg(16);
BENCHMARK(Hsv)->Arg(32)->Arg(24)->Arg(16)->Arg(8);
BENCHMARK(AverageHsv)->Arg(32)->Arg(16);

}  // namespace

BENCHMARK_MAIN();
