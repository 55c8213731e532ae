#pragma once

#include <chrono>
#include <optional>

#include "runtime/awaitable.h"
#include "runtime/clock.h"

// Periodic ticks for loops such as a periodic flush:
//
//   Interval every(clock, timings.flush_interval);
//   for (;;) { co_await every.tick(); flush(); }
//
// The first tick() returns at once; each later one at the previous tick plus the period.
// A tick that comes late (the loop body ran long, the machine slept) fires once at once and
// the rhythm restarts from it: missed ticks are not made up in a burst.
//
// Used by one coroutine at a time; the clock must outlive the interval. A cancelled tick()
// throws operation_aborted.
namespace parlavo::runtime {

class Interval {
public:
    Interval(Clock& clock, std::chrono::steady_clock::duration period);

    asio::awaitable<void> tick();

private:
    Clock& m_clock;
    std::chrono::steady_clock::duration m_period;
    std::optional<std::chrono::steady_clock::time_point> m_last;
};

}
