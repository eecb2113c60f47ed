// Throughput of the composites on 1024 × 768 pictures at each depth, called
// through the registered declarations as a host would. The overlay covers
// the whole picture, so every pixel is blended.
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

// Holds the host together with the pictures made through it. The host is declared first, so it is
// constructed before the handles are filled in and outlives them when the fixture goes.
struct Fixture {
  Host host;
  Obj pic, overlay, maskArg;
  Fixture(int32_t depth, int32_t overlayDepth, bool overlayMask) {
    host.load();
    pic = noisyPicture(host, kWidth, kHeight, depth, 1);
    // The overload with two seeds attaches a mask to the overlay itself, filled from seed 3; the
    // other leaves the overlay without one. The overlay's own pixels come from seed 2 in both
    // cases, so they do not depend on overlayMask.
    overlay = overlayMask ? noisyPicture(host, kWidth, kHeight, overlayDepth, 2, 3)
                          : noisyPicture(host, kWidth, kHeight, overlayDepth, 2);
    // Unlike the overlay's own mask, this is a picture passed as an argument of its own.
    // CompositeWithMask is its one user, but it is built for all benchmarks here.
    maskArg = noisyPicture(host, kWidth, kHeight, 8, 4);
  }
};

// Takes a ready fixture instead of building one, because the benchmarks differ in overlay depth
// and overlay mask. All that set-up is finished before the timed loop starts.
template <class Make>
void run(benchmark::State &state, Fixture &f, Make make) {
  for (auto _ : state) {
    Obj out = make(f);
    benchmark::DoNotOptimize(out);
    if (out != nullptr) f.host.release(out);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// The registered Arg, which is the depth of pic and, except in CompositeMixedDepths, of the
// overlay too.
int32_t depthArg(const benchmark::State &state) { return static_cast<int32_t>(state.range(0)); }

void Composite(benchmark::State &state) {
  Fixture f(depthArg(state), depthArg(state), false);
  run(state, f, [](Fixture &f) {
    // Position 0, 0 with pictures of equal size makes the overlay cover the picture exactly.
    return f.host.member<Obj(Obj, Obj, double, int32_t, int32_t)>("", decl::kComposite)(f.pic, f.overlay, 0.5, 0, 0);
  });
}

// The call is the same as in Composite. The mask travels with the overlay, so the fixture's last
// argument is the whole difference between the two.
void CompositeOverlayMask(benchmark::State &state) {
  Fixture f(depthArg(state), depthArg(state), true);
  run(state, f, [](Fixture &f) {
    return f.host.member<Obj(Obj, Obj, double, int32_t, int32_t)>("", decl::kComposite)(f.pic, f.overlay, 0.5, 0, 0);
  });
}

// Source and overlay of different depths: the general codec loop.
void CompositeMixedDepths(benchmark::State &state) {
  // The overlay stays at 24 bits while the picture is registered at 8, 16 and 32. Adding 24 to
  // that list would make the depths equal and time the wrong case.
  Fixture f(depthArg(state), 24, false);
  run(state, f, [](Fixture &f) {
    return f.host.member<Obj(Obj, Obj, double, int32_t, int32_t)>("", decl::kComposite)(f.pic, f.overlay, 0.5, 0, 0);
  });
}

// Blends one colour instead of a picture, so the fixture's overlay is made but not read.
void ColourOverlay(benchmark::State &state) {
  Fixture f(depthArg(state), depthArg(state), false);
  run(state, f, [](Fixture &f) {
    return f.host.member<Obj(Obj, Obj, uint32_t, double)>("", decl::kCompositeColour)(f.pic, nullptr, 0x40C080, 0.3);
  });
}

void CompositeWithMask(benchmark::State &state) {
  Fixture f(depthArg(state), depthArg(state), false);
  run(state, f, [](Fixture &f) {
    return f.host.member<Obj(Obj, Obj, Obj, int32_t, int32_t)>("", decl::kCompositeWithMask)(f.pic, f.overlay,
                                                                                             f.maskArg, 0, 0);
  });
}

// Client pictures: buffer-form inputs (made by one composite each) and a
// buffer-form result.
void ClientComposite(benchmark::State &state) {
  Fixture f(depthArg(state), depthArg(state), false);
  auto client = f.host.member<Obj(Obj, Obj, double, int32_t, int32_t, bool)>("", decl::kCompositeClient);
  // Creates a client picture object and fills it from an ordinary picture. The caller holds the
  // returned object and has to release it.
  auto wrap = [&](Obj pic) {
    Obj cp = f.host.instance("KVT_ClientPicture");
    f.host.member<void(Obj, Obj)>("KVT_ClientPicture", decl::kConvertFromPicture)(cp, pic);
    return cp;
  };
  Obj a = wrap(f.pic), b = wrap(f.overlay);
  // One composite with factor 0.0 in each direction turns the wrapped pictures into the inputs of
  // the timed call. This happens before the loop, so the conversion is not measured.
  Obj bufferA = client(a, b, 0.0, 0, 0, false), bufferB = client(b, a, 0.0, 0, 0, false);
  for (auto _ : state) {
    Obj out = client(bufferA, bufferB, 0.5, 0, 0, false);
    benchmark::DoNotOptimize(out);
    if (out != nullptr) f.host.release(out);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  // The loop reads the two buffers in each iteration, so they and their wrappers are released once
  // it has ended.
  for (Obj o : {bufferA, bufferB, a, b}) f.host.release(o);
}

BENCHMARK(Composite)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(CompositeOverlayMask)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(CompositeMixedDepths)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(ColourOverlay)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(CompositeWithMask)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(ClientComposite)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
