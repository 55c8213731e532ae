#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "runtime/channel.h"
#include "runtime/watch.h"

// What the two tasks of one speech session share: when the service last sent words (which
// bounds the sender's wait after the finalize message), whether it has reported the finish,
// when it said it had finalized all the audio sent before the finalize message,
// when the sender ended the stream (which bounds the receiver's wait for the service's last
// messages) and whether the receiver has seen the connection end. The first two are single
// atomic values, read and written whole, with no ordering between them; `start_session`
// makes one per session and the tasks hold it by shared pointer.
namespace parlavo::transcription {

// A point of the session that one task reaches once and the other may wait for.
class Milestone {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    Milestone()
        : m_moment(runtime::make_watch<std::optional<TimePoint>>(std::nullopt).first)
    {
    }

    void mark(TimePoint at) { m_moment.send(at); }
    std::optional<TimePoint> moment() const { return m_moment.value(); }

    // Returns the moment once the milestone is marked.
    runtime::asio::awaitable<TimePoint> reached() const
    {
        auto watch = m_moment.subscribe();
        for (;;) {
            if (auto const at = watch.value())
                co_return *at;
            // The sender lives as long as this object, so the watch never closes.
            co_await watch.changed();
        }
    }

private:
    runtime::WatchSender<std::optional<TimePoint>> m_moment;
};

struct SessionState {
    // Wall-clock milliseconds since the Unix epoch; 0 means none yet. Written by the receiver
    // at each message with tokens and by the sender when it sends the finalize message.
    std::atomic<std::uint64_t> last_message_ms{0};
    // Set by the receiver when the service reports the finish.
    std::atomic<bool> finished{false};
    // Marked by the receiver when it reads the service's final "<fin>" token. The service
    // sends it after every final token of the audio it had when the finalize message came,
    // and only reports the finish once the stream has ended, so this is what ends the
    // sender's wait for the last words without a fixed silence.
    Milestone finalized;
    // Marked by the sender once its end-of-stream message went out (or failed to). A service
    // that never answers after that (a half-open connection after a network change or a
    // resume looks just like one still thinking) must not keep the receiver, and the words it
    // holds, waiting for ever.
    Milestone stream_ended;
    // Marked by the receiver when the service ended the session or the connection ended
    // under it: the finish, an error report, a Close, the end of the connection, a failed
    // read. An audio send fails with a bare "Operation canceled" once the service has closed
    // the connection; this tells the sender what happened.
    Milestone connection_ended;
};

// Milliseconds since the Unix epoch of a wall-clock reading; 0 before the epoch.
inline std::uint64_t unix_ms(std::chrono::system_clock::time_point now)
{
    auto const ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// The value the pipeline sends (or drops the sender) to stop a session.
struct StopSession { };
using SessionStopSender = runtime::Sender<StopSession>;

}
