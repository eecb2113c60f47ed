/*
 * Drives a fault-injection loop: arguments are rebuilt before the fault is armed, the outcome is
 * read before the fault is cleared, and the first run in which no fault fires ends the loop.
 */
#include "support/faults.h"

#include <gtest/gtest.h>

#include "support/plugin_test.h"

namespace kvt::test {

int64_t faultSweep(standin::Host &host, const std::function<void()> &setup, const std::function<void()> &call,
                   const std::function<void(int64_t n, bool fired)> &check) {
  for (int64_t n = 1; n < 10000; ++n) {
    host.clearFaults();
    if (setup) setup();
    host.failCall(n);
    call();
    bool fired = host.faultFired();
    int64_t made = host.fallibleCalls();
    host.clearFaults();
    EXPECT_TRUE(balanced(host)) << "with fallible host call " << n << " failing";
    if (check) check(n, fired);
    if (!fired) return made;
  }
  // Reached only when all 9999 runs still hit a fault.
  ADD_FAILURE() << "fault sweep did not end";
  return 0;
}

}  // namespace kvt::test
