#pragma once

#include <chrono>

#include "runtime/awaitable.h"
#include "runtime/boot_clock.h"

// The time source of code whose behaviour depends on time: loops that sleep for a minute,
// expiry checks against the wall clock, back-off between retries. Such code takes a Clock&
// and never reads std::chrono clocks or sleeps directly; the program passes real_clock(), and
// tests pass a ManualClock (tests/support/manual_clock.h) whose time moves only when the
// test says so, so that a loop of 60 s sleeps runs in milliseconds and a wall-clock jump can
// be staged.
//
// Durations themselves come from each module's Timings (auth/timings.h, ...): tests keep the
// real values and let the manual clock skip ahead, so the code under test runs as shipped.
//
// Members may be called from any thread; sleep_for suspends the calling coroutine on its own
// executor and throws operation_aborted when cancelled.
namespace parlavo::runtime {

class Clock {
public:
    virtual ~Clock() = default;

    // Monotonic time: never jumps, and stands still while the machine is suspended, as the
    // Asio timers behind sleep_for do; for time limits and rhythms of the running program.
    virtual std::chrono::steady_clock::time_point monotonic_now() const = 0;
    // Monotonic time including suspends: for how long ago something happened in the user's
    // world (a cycle's last run, a sign-in started in the browser, the last analytics event).
    virtual BootClock::time_point boot_now() const = 0;
    // Wall-clock time: what token expiry and timestamps are measured against; may jump.
    virtual std::chrono::system_clock::time_point system_now() const = 0;
    // Waits `duration` of monotonic time.
    virtual asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) = 0;
};

// The process's clock: std::chrono's steady and system clocks, BootClock and Asio timers.
Clock& real_clock();

}
