// Fault-injection sweeps: run a call again and again, making the 1st, 2nd,
// 3rd ... fallible host call fail, until a run in which nothing failed.
#pragma once

#include <cstdint>
#include <functional>

#include "standin_host.h"

namespace kvt::test {

// For each n, `setup` makes fresh arguments (not counted), then `call` runs
// with the nth fallible host call failing; `check(n, fired)` sees the
// outcome. After every run the host's accounting must balance: that is
// asserted here. Returns the number of fallible calls of the clean run.
int64_t faultSweep(standin::Host &host, const std::function<void()> &setup, const std::function<void()> &call,
                   const std::function<void(int64_t n, bool fired)> &check);

}  // namespace kvt::test
