// The timing harness of the side-by-side benchmark: the best of several
// repetitions within a time budget, on the steady clock. The minimum is the
// figure least disturbed by the rest of the machine; the budget keeps a
// full run short, and a call slower than the budget still runs twice (or
// once, when one run already takes several budgets).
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

// Runs f() until the budget is spent (at least twice, unless one run takes
// more than three budgets) or maxReps runs are done.
template <class F>
Timing timeBest(const Budget &budget, F &&f) {
  Timing t;
  const double start = now();
  for (;;) {
    const double t0 = now();
    f();
    const double t1 = now();
    t.best = std::min(t.best, t1 - t0);
    ++t.reps;
    const double spent = t1 - start;
    if (t.reps >= budget.maxReps) break;
    if (spent >= budget.seconds && (t.reps >= 2 || spent >= 3 * budget.seconds)) break;
  }
  return t;
}

}  // namespace kvt::bench
