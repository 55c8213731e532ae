#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "net/websocket_halves.h"
#include "runtime/async_mutex.h"
#include "transcription/detail/warm_signals.h"
#include "transcription/detail/warm_slot.h"
#include "transcription/soniox_config.h"
#include "transcription/speech_links.h"

// Keeps one connection to the speech service open and idle between dictations, so that a
// starting dictation skips the connection set-up. A background task (warm_connection_task)
// opens and keeps the connection; the manager starts and stops that task, remembers which
// settings the connection was warmed for, and hands the connection to a dictation only
// after a Ping round trip shows it alive and while it is young enough. Without a usable warm
// connection the dictation connects on its own (connect_soniox).
//
// One per process, built by the dictation pipeline and shared by it; its members are
// coroutines for the runtime thread and may overlap. At most one warm task is steered at a
// time; a task that loses its stop sender stops by itself.
namespace parlavo::transcription {

class WarmConnectionManager {
public:
    explicit WarmConnectionManager(SpeechLinks links);
    WarmConnectionManager(WarmConnectionManager const&) = delete;
    WarmConnectionManager& operator=(WarmConnectionManager const&) = delete;

    // Stops the running task, remembers the settings' fingerprint and starts a new task.
    // Returns once the task is started; an empty credential only logs a warning.
    boost::asio::awaitable<void> warm(SonioxConfig config);
    // Stops the running task (without waiting for it); the slot is left as it is.
    boost::asio::awaitable<void> invalidate();
    // When `config` differs from the settings last warmed for: stops the task and closes
    // the idle connection.
    boost::asio::awaitable<void> invalidate_if_changed(SonioxConfig config);

    // Both halves of the warm connection, once the task handed it back and it answered a
    // Ping; none (after a log line naming the cause) when there is none or it failed the
    // checks, and the dictation connects anew. No task runs afterwards until the next warm().
    boost::asio::awaitable<std::optional<std::pair<net::WsSender, net::WsReceiver>>> take_validated();

private:
    SpeechLinks m_links;
    std::shared_ptr<detail::WarmSlot> m_slot;
    runtime::AsyncMutex m_fingerprint_mutex;
    std::uint64_t m_fingerprint = 0;
    runtime::AsyncMutex m_stop_mutex;
    std::optional<detail::WarmStopSender> m_stop;
};

// Reads `stream` until the Pong carrying `payload` arrives; fails with a text when the
// connection closes, ends or fails first. Other messages are logged and skipped.
boost::asio::awaitable<tl::expected<void, std::string>> await_validation_pong(net::WsReceiver& stream,
                                                                              std::string payload);

}
