#pragma once

#include <chrono>

// The fixed durations of the correction request, with their shipped values. `Timings{}`
// holds the defaults; tests pass shorter ones.
namespace parlavo::correction {

using namespace std::chrono_literals;

struct Timings {
    // The whole correction request, from connecting to the last byte of the answer. The
    // dictation's processing has its own, longer bound; this one keeps the wait for a slow
    // backend well inside it so the raw transcript can still be injected.
    std::chrono::milliseconds request_timeout = 10s;
};

}
