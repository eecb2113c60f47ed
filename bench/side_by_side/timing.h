// The timing harness of the side-by-side benchmark: the best of several
// repetitions within a time budget, on the steady clock. The minimum is the
// figure least disturbed by the rest of the machine; the budget keeps a
// full run short.
#pragma once

#include <algorithm>
#include <chrono>
#include <limits>

namespace kvt::bench {

struct Budget {
  double seconds;
  int maxReps;
};

struct Timing {
  double best = std::numeric_limits<double>::infinity();  // seconds
  int reps = 0;
};

inline double now() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// Runs f() once, then again until the budget, counted from the end of that
// first run, is spent and f() ran at least twice, or maxReps runs are done.
// The first run pays for whatever is cold (code, caches, a one-off set-up in
// the host, such as the system's first graphics set-up when a process opens
// its first 8-bit picture, which under Wine took 0.25 s), so it does not
// spend the budget; a first run longer than three budgets and two seconds
// is the only one.
template <class F>
Timing timeBest(const Budget &budget, F &&f) {
  Timing t;
  double t0 = now();
  f();
  double t1 = now();
  t.best = t1 - t0;
  t.reps = 1;
  if (t.best >= 3 * budget.seconds && t.best >= 2.0) return t;
  const double start = t1;
  while (t.reps < budget.maxReps) {
    t0 = now();
    f();
    t1 = now();
    t.best = std::min(t.best, t1 - t0);
    ++t.reps;
    if (t1 - start >= budget.seconds && t.reps >= 2) break;
  }
  return t;
}

}  // namespace kvt::bench
