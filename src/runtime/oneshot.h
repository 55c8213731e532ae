#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/awaitable.h"
#include "runtime/detail/wait_list.h"

// A one-shot reply: one value from one sender to one receiver, typically the answer to a
// request handed to another task or thread.
//
//   auto [reply, answer] = make_oneshot<Result<Token>>();
//   requests.send({..., std::move(reply)});
//   auto token = co_await answer.receive();   // std::nullopt: the sender died unanswered
//
// Both ends may be used from any thread. A cancelled receive() throws operation_aborted and
// leaves an arrived value in place for a later receive().
namespace parlavo::runtime {

namespace detail {

template <typename T> struct OneshotState {
    std::mutex mutex;
    std::optional<T> value;
    bool sender_alive = true;
    bool receiver_alive = true;
    WaitList waits{mutex};
};

}

template <typename T> class OneshotSender {
public:
    explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state)
        : m_state(std::move(state))
    {
    }
    OneshotSender(OneshotSender&&) noexcept = default;
    OneshotSender& operator=(OneshotSender&& other) noexcept
    {
        OneshotSender dropped(std::move(*this));
        m_state = std::move(other.m_state);
        return *this;
    }
    ~OneshotSender() { drop(); }

    // Delivers the value and spends the sender. False when the receiver is gone or the
    // sender was already spent (the value is dropped).
    bool send(T value)
    {
        if (!m_state)
            return false;
        auto state = std::move(m_state);
        std::lock_guard lock(state->mutex);
        state->sender_alive = false;
        state->waits.wake_all();
        if (!state->receiver_alive)
            return false;
        state->value.emplace(std::move(value));
        return true;
    }

    bool is_closed() const
    {
        if (!m_state)
            return true;
        std::lock_guard lock(m_state->mutex);
        return !m_state->receiver_alive;
    }

private:
    void drop()
    {
        if (!m_state)
            return;
        std::lock_guard lock(m_state->mutex);
        m_state->sender_alive = false;
        m_state->waits.wake_all();
    }

    std::shared_ptr<detail::OneshotState<T>> m_state;
};

template <typename T> class OneshotReceiver {
public:
    explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state)
        : m_state(std::move(state))
    {
    }
    OneshotReceiver(OneshotReceiver&&) noexcept = default;
    OneshotReceiver& operator=(OneshotReceiver&& other) noexcept
    {
        OneshotReceiver dropped(std::move(*this));
        m_state = std::move(other.m_state);
        return *this;
    }
    ~OneshotReceiver()
    {
        if (!m_state)
            return;
        std::optional<T> dropped;
        std::lock_guard lock(m_state->mutex);
        m_state->receiver_alive = false;
        dropped.swap(m_state->value);
    }

    // The value once sent; std::nullopt when the sender was dropped without sending (or the
    // value was already taken).
    asio::awaitable<std::optional<T>> receive()
    {
        auto state = m_state;
        auto waits = std::shared_ptr<detail::WaitList>(state, &state->waits);
        std::function<bool()> ready = [s = state.get()] { return s->value.has_value() || !s->sender_alive; };
        auto wait = co_await detail::WaitList::wait(waits, std::move(ready));
        if (wait.cancel_requested)
            detail::throw_cancelled();
        std::lock_guard lock(state->mutex);
        co_return std::exchange(state->value, std::nullopt);
    }

private:
    std::shared_ptr<detail::OneshotState<T>> m_state;
};

template <typename T> std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot()
{
    auto state = std::make_shared<detail::OneshotState<T>>();
    return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}
