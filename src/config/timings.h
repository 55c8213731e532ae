#pragma once

#include <chrono>

// The fixed durations of settings synchronisation, with their shipped values. The owner of
// each object passes them in; `Timings{}` holds the defaults. Tests keep the defaults and run
// time-dependent code on a ManualClock (runtime/clock.h), or pass shorter values where a real
// wait is wanted. The program's assembly gathers every module's Timings in one place.
namespace parlavo::config {

using namespace std::chrono_literals;

struct Timings {
    // Time limit of one settings push or pull.
    std::chrono::milliseconds settings_sync_request_timeout = 10s;
};

}
