#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "runtime/watch.h"

// The two signals between the warm connection manager and its background task.
namespace parlavo::transcription::detail {

// Tells one warm task to stop. Requesting and dropping the sender mean the same, so a
// manager that replaces the sender of an older task stops that task too.
class WarmStopSender {
public:
    explicit WarmStopSender(runtime::WatchSender<bool> sender)
        : m_sender(std::move(sender))
    {
    }
    WarmStopSender(WarmStopSender&& other) noexcept
        : m_sender(std::exchange(other.m_sender, std::nullopt))
    {
    }
    WarmStopSender& operator=(WarmStopSender&& other) noexcept
    {
        WarmStopSender dropped(std::move(*this));
        m_sender = std::exchange(other.m_sender, std::nullopt);
        return *this;
    }
    ~WarmStopSender() { request(); }

    void request()
    {
        if (m_sender)
            m_sender->send(true);
    }

private:
    std::optional<runtime::WatchSender<bool>> m_sender;
};

class WarmStopReceiver {
public:
    explicit WarmStopReceiver(runtime::WatchReceiver<bool> receiver)
        : m_receiver(std::move(receiver))
    {
    }

    bool requested() const { return m_receiver.value(); }

    // Returns once a stop is requested.
    runtime::asio::awaitable<void> wait()
    {
        for (;;) {
            if (requested())
                co_return;
            bool const changed = co_await m_receiver.changed();
            if (!changed)
                co_return;
        }
    }

private:
    runtime::WatchReceiver<bool> m_receiver;
};

inline std::pair<WarmStopSender, WarmStopReceiver> make_warm_stop()
{
    auto [sender, receiver] = runtime::make_watch(false);
    return {WarmStopSender(std::move(sender)), WarmStopReceiver(std::move(receiver))};
}

// Announces that a warm task has ended (and handed its connection back, if it had one).
// A waiter arms itself before it stops the task, so an announcement that comes at once
// is not missed.
class HandBackSignal {
public:
    HandBackSignal()
        : m_sender(runtime::make_watch<std::uint64_t>(0).first)
    {
    }

    void announce() { m_sender.send(m_sender.value() + 1); }
    // Its changed() returns at the first announcement after this call.
    runtime::WatchReceiver<std::uint64_t> arm() const { return m_sender.subscribe(); }

private:
    runtime::WatchSender<std::uint64_t> m_sender;
};

}
