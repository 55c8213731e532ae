/*
 * Keeps monotonic, boot and system time as plain values that move only when a test moves them. A
 * sleeping coroutine lists its deadline and waits on a watch channel; advance() changes the times
 * under the mutex and then sends the new monotonic time, which wakes the sleepers to check their
 * deadlines. Jumps of system time and suspends send nothing, since monotonic time stands still.
 */
#include "support/manual_clock.h"

#include <algorithm>

namespace parlavo::testing {

namespace {

auto const monotonic_start = std::chrono::steady_clock::time_point(std::chrono::hours(1000));
auto const boot_start = runtime::BootClock::time_point(std::chrono::hours(1000));
auto const system_start = std::chrono::system_clock::time_point(std::chrono::seconds(1'735'689'600));

}

// Keeps a sleeper's deadline listed while its coroutine frame lives, also when the sleep is
// cancelled or the frame destroyed.
class ManualClock::SleepEntry {
public:
    SleepEntry(ManualClock& clock, std::chrono::steady_clock::time_point deadline)
        : m_clock(clock)
    {
        std::lock_guard lock(clock.m_mutex);
        // A multimap lets several sleepers share one deadline; the iterator kept here lets each
        // erase just its own entry.
        m_entry = clock.m_deadlines.emplace(deadline, 0);
    }
    ~SleepEntry()
    {
        std::lock_guard lock(m_clock.m_mutex);
        m_clock.m_deadlines.erase(m_entry);
    }
    SleepEntry(SleepEntry const&) = delete;
    SleepEntry& operator=(SleepEntry const&) = delete;

private:
    ManualClock& m_clock;
    std::multimap<std::chrono::steady_clock::time_point, int>::iterator m_entry;
};

ManualClock::ManualClock()
    : m_start(monotonic_start)
    , m_monotonic(monotonic_start)
    , m_boot(boot_start)
    , m_system(system_start)
    , m_time_sender(runtime::make_watch(monotonic_start).first)
{
}

std::chrono::steady_clock::time_point ManualClock::monotonic_now() const
{
    std::lock_guard lock(m_mutex);
    return m_monotonic;
}

runtime::BootClock::time_point ManualClock::boot_now() const
{
    std::lock_guard lock(m_mutex);
    return m_boot;
}

std::chrono::system_clock::time_point ManualClock::system_now() const
{
    std::lock_guard lock(m_mutex);
    return m_system;
}

runtime::asio::awaitable<void> ManualClock::sleep_for(std::chrono::steady_clock::duration duration)
{
    auto deadline = monotonic_now() + duration;
    SleepEntry entry(*this, deadline);
    auto time = m_time_sender.subscribe();
    // Checks again after each change, as one advance may fall short: a 10 s sleep goes on waiting
    // after an advance of 4 s and ends after 6 s more.
    while (time.value() < deadline)
        co_await time.changed();
}

void ManualClock::advance(std::chrono::steady_clock::duration duration)
{
    std::chrono::steady_clock::time_point now;
    {
        std::lock_guard lock(m_mutex);
        m_monotonic += duration;
        m_boot += duration;
        m_system += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
        now = m_monotonic;
    }
    // Sent after the lock is released, because a sleeper that finishes takes the same mutex to
    // remove its entry.
    m_time_sender.send(now);
}

bool ManualClock::advance_to_next_deadline()
{
    std::chrono::steady_clock::duration step;
    {
        std::lock_guard lock(m_mutex);
        if (m_deadlines.empty())
            return false;
        // A sleeper that is due but has not yet resumed is still listed. With its deadline at 5 s
        // and the clock at 8 s the difference is -3 s, so it is clamped to zero to keep time from
        // running backwards.
        step = std::max(m_deadlines.begin()->first - m_monotonic, std::chrono::steady_clock::duration::zero());
    }
    advance(step);
    return true;
}

void ManualClock::jump_system_time(std::chrono::system_clock::duration duration)
{
    std::lock_guard lock(m_mutex);
    m_system += duration;
}

// Leaves monotonic time alone: after a suspend of 60 s, a 10 s sleep still needs its full 10 s of
// advance().
void ManualClock::suspend(std::chrono::steady_clock::duration duration)
{
    std::lock_guard lock(m_mutex);
    m_boot += duration;
    m_system += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
}

std::chrono::steady_clock::duration ManualClock::elapsed() const
{
    std::lock_guard lock(m_mutex);
    return m_monotonic - m_start;
}

std::size_t ManualClock::sleepers() const
{
    std::lock_guard lock(m_mutex);
    return m_deadlines.size();
}

}
