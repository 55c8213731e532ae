/*
 * Implements the lock as a reader count, a writer flag and two wait lists under one mutex. The
 * async calls wait on a list with try_read() or try_write() as the condition, while the try calls
 * test it once. Each guard carries the State and a static release function, which updates the
 * counts and passes the lock on to whoever waits.
 */
#include "runtime/rw_lock.h"

#include <cstddef>
#include <functional>
#include <mutex>

#include "runtime/detail/wait_list.h"

namespace parlavo::runtime {

// Waiters are handed the lock by whoever releases it: `readers` and `writer` already count
// them when they resume, so a newcomer can never slip in between.
struct RwLock::State {
    State()
    {
        // A writer that gave up may have been the only thing holding readers back.
        write_waits.set_on_cancel([this] {
            // With one reader inside and another queued behind the cancelled writer, readers goes
            // from 1 to 2 here.
            if (!writer && write_waits.empty())
                readers += read_waits.wake_all();
        });
    }

    std::mutex mutex;
    std::size_t readers = 0;
    bool writer = false;
    detail::WaitList read_waits{mutex};
    detail::WaitList write_waits{mutex};

    bool try_read()
    {
        if (writer || !write_waits.empty())
            return false;
        ++readers;
        return true;
    }

    bool try_write()
    {
        if (writer || readers > 0)
            return false;
        writer = true;
        return true;
    }

    static void release_read(void* raw)
    {
        auto* state = static_cast<State*>(raw);
        std::lock_guard lock(state->mutex);
        // Only the last reader out can admit a writer, and the flag is set only if one was really
        // woken.
        if (--state->readers == 0 && state->write_waits.wake_one())
            state->writer = true;
    }

    static void release_write(void* raw)
    {
        auto* state = static_cast<State*>(raw);
        std::lock_guard lock(state->mutex);
        state->writer = false;
        // With three readers and a writer queued, readers becomes 3 and the writer stays queued
        // until the third of them releases.
        state->readers += state->read_waits.wake_all();
        if (state->readers == 0 && state->write_waits.wake_one())
            state->writer = true;
    }
};

RwLock::RwLock()
    : m_state(std::make_shared<State>())
{
}

RwLock::~RwLock()
{
    std::lock_guard lock(m_state->mutex);
    m_state->read_waits.abort_all();
    m_state->write_waits.abort_all();
}

asio::awaitable<RwLock::ReadGuard> RwLock::async_read_lock()
{
    auto state = m_state;
    // Shares ownership with state, so the list pointer keeps the whole State alive during the
    // wait.
    auto waits = std::shared_ptr<detail::WaitList>(state, &state->read_waits);
    std::function<bool()> take = [s = state.get()] { return s->try_read(); };
    co_await detail::WaitList::wait(waits, std::move(take));
    co_return ReadGuard(state, &State::release_read);
}

asio::awaitable<RwLock::WriteGuard> RwLock::async_write_lock()
{
    auto state = m_state;
    auto waits = std::shared_ptr<detail::WaitList>(state, &state->write_waits);
    std::function<bool()> take = [s = state.get()] { return s->try_write(); };
    co_await detail::WaitList::wait(waits, std::move(take));
    co_return WriteGuard(state, &State::release_write);
}

RwLock::ReadGuard RwLock::try_read_lock()
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->try_read())
        return ReadGuard();
    return ReadGuard(m_state, &State::release_read);
}

RwLock::WriteGuard RwLock::try_write_lock()
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->try_write())
        return WriteGuard();
    return WriteGuard(m_state, &State::release_write);
}

}
