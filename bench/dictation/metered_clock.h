#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "runtime/clock.h"

// The benchmark's record of where the time went: each sleep that ran to its end, with the
// duration asked for and when it began and ended. Any thread may add and read.
namespace parlavo::bench {

using SteadyTime = std::chrono::steady_clock::time_point;

struct Sleep {
    std::chrono::steady_clock::duration requested;
    SteadyTime start;
    SteadyTime end;
};

class SleepLog {
public:
    void add(Sleep sleep);
    // The sleeps asked for one of `requested` that overlap [from, to], cut to that span.
    std::vector<Sleep> within(SteadyTime from, SteadyTime to,
                              std::vector<std::chrono::steady_clock::duration> const& requested) const;

private:
    mutable std::mutex m_mutex;
    std::vector<Sleep> m_sleeps;
};

// The process's clock, keeping a SleepLog of its sleeps; a cancelled sleep leaves no entry.
class MeteredClock final : public runtime::Clock {
public:
    std::chrono::steady_clock::time_point monotonic_now() const override;
    runtime::BootClock::time_point boot_now() const override;
    std::chrono::system_clock::time_point system_now() const override;
    runtime::asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) override;

    SleepLog const& sleeps() const { return m_sleeps; }

private:
    SleepLog m_sleeps;
};

}
