/*
 * Turns a clock into periodic ticks by remembering when the last one was due or fired.
 */
#include "runtime/interval.h"

namespace parlavo::runtime {

Interval::Interval(Clock& clock, std::chrono::steady_clock::duration period)
    : m_clock(clock)
    , m_period(period)
{
}

asio::awaitable<void> Interval::tick()
{
    auto now = m_clock.monotonic_now();
    if (!m_last) {
        m_last = now;
        co_return;
    }
    auto due = *m_last + m_period;
    if (now >= due) {
        m_last = now;
        co_return;
    }
    // With a 60 s period and a last tick at 100 s, a call at 130 s sleeps 30 s and records 160 s,
    // even if it wakes later.
    co_await m_clock.sleep_for(due - now);
    m_last = due;
}

}
