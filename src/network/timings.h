#pragma once

#include <chrono>

// The fixed durations of the network monitor, with their shipped values. The owner of each
// object passes them in; `Timings{}` holds the defaults. Tests keep the defaults and run time-
// dependent code on a ManualClock (runtime/clock.h), or pass shorter values where a real wait
// is wanted. The program's assembly gathers every module's Timings in one place.
namespace parlavo::network {

using namespace std::chrono_literals;

struct Timings {
    // Pause before each health check of the API host (the first one included), and the
    // time limit of the check.
    std::chrono::milliseconds network_check_interval = 10s;
    std::chrono::milliseconds network_check_timeout = 5s;
};

}
