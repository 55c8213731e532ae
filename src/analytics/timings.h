#pragma once

#include <chrono>

// The fixed durations of analytics, with their shipped values. The owner of each object passes
// them in; `Timings{}` holds the defaults. Tests keep the defaults and run time-dependent code
// on a ManualClock (runtime/clock.h), or pass shorter values where a real wait is wanted. The
// program's assembly gathers every module's Timings in one place.
namespace parlavo::analytics {

using namespace std::chrono_literals;

struct Timings {
    // Pause before each periodic flush of the queued events (the first one included).
    std::chrono::milliseconds analytics_flush_interval = 30s;
    // An analytics session ends after this long without an event or an identify call; the
    // next one starts a new session.
    std::chrono::seconds analytics_session_idle_timeout = 1800s;
};

}
