#pragma once

#include <chrono>

// The fixed durations of usage reports, with their shipped values. The owner of each object
// passes them in; `Timings{}` holds the defaults. Tests keep the defaults and run time-
// dependent code on a ManualClock (runtime/clock.h), or pass shorter values where a real wait
// is wanted. The program's assembly gathers every module's Timings in one place.
namespace parlavo::usage {

using namespace std::chrono_literals;

struct Timings {
    // Time limit of one usage report request, and the pause before its one retry.
    std::chrono::milliseconds usage_report_request_timeout = 10s;
    std::chrono::milliseconds usage_report_retry_delay = 2s;
};

}
