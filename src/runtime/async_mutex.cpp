/*
 * Passes one lock between coroutines through a shared State, whose std::mutex guards the flag and
 * the waiters. lock() takes the flag or waits, try_lock() only tries, and lock_for() puts a time
 * limit on lock(). The Guard they return on success carries State and release(), which wakes the
 * next waiter or clears the flag.
 */
#include "runtime/async_mutex.h"

#include <functional>
#include <mutex>

#include "runtime/detail/wait_list.h"
#include "runtime/timeout.h"

namespace parlavo::runtime {

struct AsyncMutex::State {
    std::mutex mutex;
    bool locked = false;
    detail::WaitList waiters{mutex};

    // Call with `mutex` held, so that test and set are one step.
    bool try_take()
    {
        if (locked)
            return false;
        locked = true;
        return true;
    }

    static void release(void* raw)
    {
        auto* state = static_cast<State*>(raw);
        std::lock_guard lock(state->mutex);
        // The next waiter becomes the holder: `locked` stays set, so nobody overtakes it.
        if (!state->waiters.wake_one())
            state->locked = false;
    }
};

AsyncMutex::AsyncMutex()
    : m_state(std::make_shared<State>())
{
}

AsyncMutex::~AsyncMutex()
{
    std::lock_guard lock(m_state->mutex);
    m_state->waiters.abort_all();
}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock()
{
    auto state = m_state;
    // Points at the list but shares ownership of the whole State, so neither goes away during the
    // wait.
    auto waiters = std::shared_ptr<detail::WaitList>(state, &state->waiters);
    // Woken or not, the lock is ours here; a cancelled caller drops the guard, which
    // releases it again.
    std::function<bool()> take = [s = state.get()] { return s->try_take(); };
    co_await detail::WaitList::wait(waiters, std::move(take));
    co_return Guard(state, &State::release);
}

AsyncMutex::Guard AsyncMutex::try_lock()
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->try_take())
        return Guard();
    return Guard(m_state, &State::release);
}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock_for(std::chrono::steady_clock::duration limit)
{
    auto outcome = co_await with_timeout(limit, lock());
    if (!outcome.has_value())
        co_return Guard();
    co_return std::move(*outcome);
}

}
