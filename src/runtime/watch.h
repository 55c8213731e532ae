#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "runtime/awaitable.h"
#include "runtime/detail/wait_list.h"

// A watched value: one sender replaces it, any number of receivers read the latest value
// and wait for the next change. Receivers see the latest value only; intermediate values
// replaced before a receiver looked are skipped.
//
//   auto [state_tx, state_rx] = make_watch<bool>(true);
//   for (;;) {
//       bool const changed = co_await state_rx.changed();
//       if (!changed)
//           break;
//       react(state_rx.value());
//   }
//
// Every member may be called from any thread; a receiver object is used by one coroutine at
// a time (copy it for another). A cancelled changed() throws operation_aborted and leaves
// the change unseen.
namespace parlavo::runtime {

namespace detail {

template <typename T> struct WatchState {
    explicit WatchState(T initial)
        : value(std::move(initial))
    {
    }

    std::mutex mutex;
    T value;
    std::uint64_t version = 0;
    bool sender_alive = true;
    WaitList waits{mutex};
};

}

template <typename T> class WatchReceiver {
public:
    explicit WatchReceiver(std::shared_ptr<detail::WatchState<T>> state)
        : m_state(std::move(state))
        , m_seen(current_version(*m_state))
    {
    }

    // A copy of the latest value. Does not mark it seen.
    T value() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->value;
    }

    // True when a value newer than the last one changed() reported is there.
    bool has_changed() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->version != m_seen;
    }

    // Waits for a value newer than the last one seen and marks it seen: true. False when the
    // sender is gone and nothing new is left to see.
    asio::awaitable<bool> changed()
    {
        auto state = m_state;
        auto waits = std::shared_ptr<detail::WaitList>(state, &state->waits);
        auto seen = m_seen;
        std::function<bool()> ready = [s = state.get(), seen] { return s->version != seen || !s->sender_alive; };
        auto wait = co_await detail::WaitList::wait(waits, std::move(ready));
        if (wait.cancel_requested)
            detail::throw_cancelled();
        std::lock_guard lock(state->mutex);
        if (state->version == m_seen)
            co_return false;
        m_seen = state->version;
        co_return true;
    }

private:
    // A receiver may be made on any thread while the sender replaces the value on another.
    static std::uint64_t current_version(detail::WatchState<T>& state)
    {
        std::lock_guard lock(state.mutex);
        return state.version;
    }

    std::shared_ptr<detail::WatchState<T>> m_state;
    std::uint64_t m_seen;
};

template <typename T> class WatchSender {
public:
    explicit WatchSender(std::shared_ptr<detail::WatchState<T>> state)
        : m_state(std::move(state))
    {
    }
    WatchSender(WatchSender&&) noexcept = default;
    WatchSender& operator=(WatchSender&& other) noexcept
    {
        WatchSender dropped(std::move(*this));
        m_state = std::move(other.m_state);
        return *this;
    }
    ~WatchSender()
    {
        if (!m_state)
            return;
        std::lock_guard lock(m_state->mutex);
        m_state->sender_alive = false;
        m_state->waits.wake_all();
    }

    // Replaces the value and wakes every receiver waiting for a change.
    void send(T value)
    {
        T replaced = std::move(value);
        std::lock_guard lock(m_state->mutex);
        std::swap(m_state->value, replaced);
        ++m_state->version;
        m_state->waits.wake_all();
    }

    T value() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->value;
    }

    // A new receiver that has seen the current value.
    WatchReceiver<T> subscribe() const { return WatchReceiver<T>(m_state); }

private:
    std::shared_ptr<detail::WatchState<T>> m_state;
};

template <typename T> std::pair<WatchSender<T>, WatchReceiver<T>> make_watch(T initial)
{
    auto state = std::make_shared<detail::WatchState<T>>(std::move(initial));
    return {WatchSender<T>(state), WatchReceiver<T>(state)};
}

}
