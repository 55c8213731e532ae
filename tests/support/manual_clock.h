#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>

#include "runtime/clock.h"
#include "runtime/watch.h"

// A clock whose time moves only when the test moves it. Monotonic, boot and wall-clock time
// start at fixed instants (wall clock 2025-01-01T00:00:00Z) and advance together;
// jump_system_time moves the wall clock alone, as a clock correction does, and suspend moves
// boot and wall-clock time but not monotonic time, as a laptop's sleep does.
//
// sleep_for waits until the monotonic time reaches its deadline. Either advance the clock by
// hand (advance, advance_to_next_deadline) or let run_awaitable(clock, task) do it whenever
// the program has nothing else to do: then a loop of 60 s sleeps finishes in milliseconds
// and the virtual time it took is exact.
//
// Any thread may call any member; sleepers resume on their own executors.
namespace parlavo::testing {

class ManualClock final : public runtime::Clock {
public:
    ManualClock();

    std::chrono::steady_clock::time_point monotonic_now() const override;
    runtime::BootClock::time_point boot_now() const override;
    std::chrono::system_clock::time_point system_now() const override;
    runtime::asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) override;

    // Moves both clocks forward and wakes the sleepers whose deadline has come.
    void advance(std::chrono::steady_clock::duration duration);
    // Moves to the earliest pending deadline; false when nobody sleeps.
    bool advance_to_next_deadline();
    // Moves the wall clock alone (a negative duration turns it back).
    void jump_system_time(std::chrono::system_clock::duration duration);
    // The machine sleeps for `duration`: boot and wall-clock time move on, monotonic time
    // stands still and no sleeper wakes.
    void suspend(std::chrono::steady_clock::duration duration);

    // Virtual monotonic time passed since the clock was made.
    std::chrono::steady_clock::duration elapsed() const;
    std::size_t sleepers() const;

private:
    class SleepEntry;

    mutable std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_monotonic;
    runtime::BootClock::time_point m_boot;
    std::chrono::system_clock::time_point m_system;
    std::multimap<std::chrono::steady_clock::time_point, int> m_deadlines;
    runtime::WatchSender<std::chrono::steady_clock::time_point> m_time_sender;
};

}
