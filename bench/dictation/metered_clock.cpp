/*
 * Passes clock reads and sleeps through to the real clock, and logs the measured span of each
 * completed sleep under a mutex, to be queried by interval.
 */
#include "metered_clock.h"

#include <algorithm>

namespace parlavo::bench {

void SleepLog::add(Sleep sleep)
{
    std::lock_guard lock(m_mutex);
    m_sleeps.push_back(sleep);
}

std::vector<Sleep> SleepLog::within(SteadyTime from, SteadyTime to,
                                    std::vector<std::chrono::steady_clock::duration> const& requested) const
{
    std::lock_guard lock(m_mutex);
    std::vector<Sleep> found;
    for (auto const& sleep : m_sleeps) {
        // Durations match exactly, so two pauses configured alike can't be told apart; a sleep
        // that only touches a bound is dropped.
        if (sleep.end <= from || sleep.start >= to || std::ranges::find(requested, sleep.requested) == requested.end())
            continue;
        // With a span of 100 to 300 ms, a sleep from 90 to 115 counts as 15.
        found.push_back({sleep.requested, std::max(sleep.start, from), std::min(sleep.end, to)});
    }
    return found;
}

std::chrono::steady_clock::time_point MeteredClock::monotonic_now() const
{
    return runtime::real_clock().monotonic_now();
}

runtime::BootClock::time_point MeteredClock::boot_now() const { return runtime::real_clock().boot_now(); }

std::chrono::system_clock::time_point MeteredClock::system_now() const { return runtime::real_clock().system_now(); }

runtime::asio::awaitable<void> MeteredClock::sleep_for(std::chrono::steady_clock::duration duration)
{
    auto const start = std::chrono::steady_clock::now();
    co_await runtime::real_clock().sleep_for(duration);
    // Reached only if the await didn't throw.
    m_sleeps.add({duration, start, std::chrono::steady_clock::now()});
}

}
