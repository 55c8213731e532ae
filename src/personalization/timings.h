#pragma once

#include <chrono>

// The fixed durations of the learning from corrections, with their shipped values. The
// pipeline passes them in; `Timings{}` holds the defaults, and tests pass shorter values or
// run on a ManualClock.
namespace parlavo::personalization {

using namespace std::chrono_literals;

struct Timings {
    // How long after an injection the edit feedback looks at the field again: time for the
    // user to fix a word or two, short enough that the field is usually still in front.
    std::chrono::milliseconds edit_feedback_delay = 5s;
};

}
