/*
 * Keeps one permit flag and a wait list behind a mutex, in a State that a suspended notified()
 * shares, so it outlives the Notify if need be. Each wake carries a tag saying whether the permit
 * came with it, and a cancelled notified() uses that tag to decide whether to pass the permit on.
 */
#include "runtime/notify.h"

#include <functional>
#include <mutex>

#include "runtime/detail/wait_list.h"

namespace parlavo::runtime {

namespace {

// How a waiter was woken: with the one permit, or by a broadcast that hands nothing over.
constexpr std::uint32_t wake_with_permit = 1;
constexpr std::uint32_t wake_by_broadcast = 2;

}

struct Notify::State {
    std::mutex mutex;
    bool permit = false;
    detail::WaitList waiters{mutex};

    void notify_one()
    {
        std::lock_guard lock(mutex);
        if (!waiters.wake_one(wake_with_permit))
            permit = true;
    }
};

Notify::Notify()
    : m_state(std::make_shared<State>())
{
}

Notify::~Notify()
{
    std::lock_guard lock(m_state->mutex);
    m_state->waiters.abort_all();
}

void Notify::notify_one() { m_state->notify_one(); }

void Notify::notify_waiters()
{
    std::lock_guard lock(m_state->mutex);
    m_state->waiters.wake_all(wake_by_broadcast);
}

asio::awaitable<void> Notify::notified()
{
    auto state = m_state;
    auto waiters = std::shared_ptr<detail::WaitList>(state, &state->waiters);
    std::function<bool()> take_permit = [s = state.get()] {
        if (!s->permit)
            return false;
        s->permit = false;
        return true;
    };
    auto wait = co_await detail::WaitList::wait(waiters, std::move(take_permit));
    if (!wait.cancel_requested)
        co_return;
    // An immediate wait counts too, since take_permit cleared the flag. A broadcast took no
    // permit, so returning one would invent a wake.
    if (wait.immediate || wait.tag == wake_with_permit)
        state->notify_one();
    detail::throw_cancelled();
}

}
