#pragma once

#include <chrono>

// Monotonic time that goes on counting while the machine is suspended (CLOCK_BOOTTIME on
// Linux). steady_clock stands still during a suspend, so an age or an idle time measured on
// it across a laptop's sleep comes out short by the whole sleep. A clock of its own type, so
// that its instants cannot be handed to an Asio timer, which sleeps on steady_clock.
//
// Code whose behaviour depends on time reads it through Clock::boot_now (runtime/clock.h),
// so that tests can move it; this header alone is light enough for records that hold an
// instant.
namespace parlavo::runtime {

struct BootClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<BootClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

}
