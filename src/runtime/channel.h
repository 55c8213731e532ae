#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/awaitable.h"
#include "runtime/detail/wait_list.h"

// First-in first-out channels with one receiving end and any number of sending ends.
//
//   auto [tx, rx] = make_unbounded_channel<Chunk>();   // send never waits
//   auto [tx, rx] = make_channel<Event>(16);           // send waits while 16 are buffered
//
// Sending ends are copyable; the channel ends when the last one is destroyed: receive()
// then drains what is buffered and yields std::nullopt. When the receiving end is destroyed
// the channel is closed: buffered values are dropped and every send fails (returns false),
// so a producer learns that nobody listens any more.
//
// Threads: every member of every end may be called from any thread; waits resume on the
// waiting coroutine's own executor. UnboundedSender::send never blocks beyond a short lock,
// which makes it fit for audio callbacks. Each end object itself is used by one thread at a
// time (copy a sender to hand it to another thread).
//
// Cancellation: a cancelled receive() or send() gives up at once and throws
// operation_aborted; no value is lost or sent by a cancelled call.
namespace parlavo::runtime {

template <typename T> class Receiver;

namespace detail {

template <typename T> struct ChannelState {
    explicit ChannelState(std::optional<std::size_t> capacity_)
        : capacity(capacity_)
    {
    }

    bool has_room() const { return !capacity || queue.size() < *capacity; }

    std::mutex mutex;
    std::deque<T> queue;
    std::optional<std::size_t> capacity;
    std::size_t senders = 1;
    bool receiver_alive = true;
    WaitList receiver_waits{mutex};
    WaitList sender_waits{mutex};
};

template <typename T> class SenderBase {
public:
    SenderBase(SenderBase const& other)
        : m_state(other.m_state)
    {
        if (m_state) {
            std::lock_guard lock(m_state->mutex);
            ++m_state->senders;
        }
    }
    SenderBase(SenderBase&& other) noexcept = default;
    SenderBase& operator=(SenderBase other) noexcept
    {
        std::swap(m_state, other.m_state);
        return *this;
    }
    ~SenderBase()
    {
        if (!m_state)
            return;
        std::lock_guard lock(m_state->mutex);
        if (--m_state->senders == 0)
            m_state->receiver_waits.wake_all();
    }

    // True once the receiving end is gone; every later send fails.
    bool is_closed() const
    {
        std::lock_guard lock(m_state->mutex);
        return !m_state->receiver_alive;
    }

protected:
    explicit SenderBase(std::shared_ptr<ChannelState<T>> state)
        : m_state(std::move(state))
    {
    }

    // Under the lock: queues the value when the receiver lives and there is room.
    enum class Push { Sent, Closed, Full };
    Push try_push(T& value)
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->receiver_alive)
            return Push::Closed;
        if (!m_state->has_room())
            return Push::Full;
        m_state->queue.push_back(std::move(value));
        m_state->receiver_waits.wake_all();
        return Push::Sent;
    }

    std::shared_ptr<ChannelState<T>> m_state;
};

}

// The sending end of a bounded channel.
template <typename T> class Sender : public detail::SenderBase<T> {
public:
    // Waits while the channel is full. False when the receiving end is gone (the value is
    // dropped).
    asio::awaitable<bool> send(T value)
    {
        auto state = this->m_state;
        for (;;) {
            auto pushed = this->try_push(value);
            if (pushed != Push::Full)
                co_return pushed == Push::Sent;
            auto waits = std::shared_ptr<detail::WaitList>(state, &state->sender_waits);
            std::function<bool()> ready = [s = state.get()] { return !s->receiver_alive || s->has_room(); };
            auto wait = co_await detail::WaitList::wait(waits, std::move(ready));
            if (wait.cancel_requested)
                detail::throw_cancelled();
        }
    }

    // Never waits: false when the channel is full or closed (the value is then dropped).
    bool try_send(T value) { return this->try_push(value) == Push::Sent; }

private:
    using Push = typename detail::SenderBase<T>::Push;
    using detail::SenderBase<T>::SenderBase;
    template <typename U> friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t capacity);
};

// The sending end of an unbounded channel.
template <typename T> class UnboundedSender : public detail::SenderBase<T> {
public:
    // Never waits. False when the receiving end is gone (the value is dropped).
    bool send(T value) { return this->try_push(value) == detail::SenderBase<T>::Push::Sent; }

private:
    using detail::SenderBase<T>::SenderBase;
    template <typename U> friend std::pair<UnboundedSender<U>, Receiver<U>> make_unbounded_channel();
};

// The receiving end of either kind of channel.
template <typename T> class Receiver {
public:
    Receiver(Receiver&& other) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept
    {
        Receiver dropped(std::move(*this));
        m_state = std::move(other.m_state);
        return *this;
    }
    ~Receiver()
    {
        if (!m_state)
            return;
        std::deque<T> dropped;
        std::lock_guard lock(m_state->mutex);
        m_state->receiver_alive = false;
        dropped.swap(m_state->queue);
        m_state->sender_waits.wake_all();
    }

    // The next value, waiting for one; std::nullopt once every sender is gone and the
    // buffer is empty.
    asio::awaitable<std::optional<T>> receive()
    {
        auto state = m_state;
        for (;;) {
            if (auto taken = take())
                co_return std::move(*taken);
            auto waits = std::shared_ptr<detail::WaitList>(state, &state->receiver_waits);
            std::function<bool()> ready = [s = state.get()] { return !s->queue.empty() || s->senders == 0; };
            auto wait = co_await detail::WaitList::wait(waits, std::move(ready));
            if (wait.cancel_requested)
                detail::throw_cancelled();
        }
    }

    // A buffered value, without waiting; std::nullopt when none is buffered.
    std::optional<T> try_receive()
    {
        auto taken = take();
        if (!taken)
            return std::nullopt;
        return std::move(*taken);
    }

    // True once every sender is gone (buffered values may remain).
    bool senders_gone() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->senders == 0;
    }

private:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state)
        : m_state(std::move(state))
    {
    }

    // Outer empty: nothing yet, wait. Inner empty: the channel has ended.
    std::optional<std::optional<T>> take()
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->queue.empty()) {
            std::optional<T> value(std::move(m_state->queue.front()));
            m_state->queue.pop_front();
            m_state->sender_waits.wake_all();
            return value;
        }
        if (m_state->senders == 0)
            return std::optional<T>();
        return std::nullopt;
    }

    template <typename U> friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t capacity);
    template <typename U> friend std::pair<UnboundedSender<U>, Receiver<U>> make_unbounded_channel();

    std::shared_ptr<detail::ChannelState<T>> m_state;
};

// A channel holding at most `capacity` values (at least 1).
template <typename T> std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity)
{
    auto state = std::make_shared<detail::ChannelState<T>>(capacity == 0 ? 1 : capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

template <typename T> std::pair<UnboundedSender<T>, Receiver<T>> make_unbounded_channel()
{
    auto state = std::make_shared<detail::ChannelState<T>>(std::nullopt);
    return {UnboundedSender<T>(state), Receiver<T>(state)};
}

}
