/*
 * Keeps a speech connection open ahead of use and hands it to a session only after checking that
 * it still answers. warm() starts a background task and keeps its stop sender; task and manager
 * meet in the shared slot, which holds the idle connection, the hand-back signal and the count of
 * running tasks. take_validated() stops the task, takes the connection out of the slot and probes
 * it with a Ping. Both warm() and take_validated() must run on the links' executor.
 */
#include "transcription/warm_connection.h"

#include "devlog/log.h"
#include "runtime/executor_check.h"
#include "runtime/spawn.h"
#include "runtime/timeout.h"
#include "text/utf8.h"
#include "transcription/config_fingerprint.h"
#include "transcription/duration_text.h"
#include "transcription/warm_connection_task.h"

namespace parlavo::transcription {
namespace {

namespace asio = boost::asio;

constexpr std::string_view warm_connection_log_target = "parlavo_lib::transcription::warm_connection";
constexpr std::string_view check_payload = "warmcheck";
constexpr std::size_t text_preview_bytes = 100;

using Halves = std::pair<net::WsSender, net::WsReceiver>;

}

// The slot is shared because each task holds it too, so it stays valid for a task still ending
// after the manager is gone.
WarmConnectionManager::WarmConnectionManager(SpeechLinks links)
    : m_links(std::move(links))
    , m_slot(std::make_shared<detail::WarmSlot>())
{
}

asio::awaitable<void> WarmConnectionManager::warm(SonioxConfig config)
{
    // The slot's counters and the task's start belong to the speech tasks' thread.
    PARLAVO_ASSERT_IN_EXECUTOR(m_links.executor);
    // Returns before invalidate(), so a warm-up already running goes on untouched.
    if (config.api_key.empty()) {
        PLOG_WARN(warm_connection_log_target, "Cannot warm STT connection: API key is empty");
        co_return;
    }
    co_await invalidate();
    {
        auto guard = co_await m_fingerprint_mutex.lock();
        m_fingerprint = config_fingerprint(config);
    }
    auto [stop_tx, stop_rx] = detail::make_warm_stop();
    {
        // A sender still here belongs to a task another warm() started meanwhile: replacing
        // it stops that task.
        auto guard = co_await m_stop_mutex.lock();
        m_stop.emplace(std::move(stop_tx));
    }
    // The task opens every connection of this warm-up, replacements included, with the key
    // of these settings; new settings come with a new warm-up.
    auto links = m_links;
    links.connect_options = connect_options_with_key(m_links, config.api_key);
    // Counted before the spawn, so a take_validated() that gets in before the task's first step
    // still knows there is one to wait for.
    ++m_slot->running_tasks;
    runtime::spawn(m_links.executor, warm_connection_task(std::move(links), std::move(stop_rx), m_slot),
                   "warm speech connection");
}

// Destroying the sender is the stop signal. This does not wait for the task to end, and with no
// sender held it does nothing.
asio::awaitable<void> WarmConnectionManager::invalidate()
{
    auto guard = co_await m_stop_mutex.lock();
    m_stop.reset();
}

asio::awaitable<void> WarmConnectionManager::invalidate_if_changed(SonioxConfig config)
{
    auto const fingerprint = config_fingerprint(config);
    {
        // Compares with the settings of the last warm(); this call does not store the new ones.
        auto guard = co_await m_fingerprint_mutex.lock();
        if (fingerprint == m_fingerprint)
            co_return;
    }
    PLOG_INFO(warm_connection_log_target, "Invalidating warm connection due to settings change");
    co_await invalidate();
    // A connection already lying in the slot was opened under the old settings, and stopping the
    // task does not remove it, so it is dropped here.
    auto guard = co_await m_slot->mutex.lock();
    m_slot->idle.reset();
}

asio::awaitable<std::optional<Halves>> WarmConnectionManager::take_validated()
{
    PARLAVO_ASSERT_IN_EXECUTOR(m_links.executor);
    auto const& timings = m_links.timings;
    // Armed before the stop, so a task that hands back at once is still heard.
    auto handed_back = m_slot->handed_back.arm();
    co_await invalidate();
    // A task that ended before the stop has announced already; with none left running the
    // wait could only run out.
    if (m_slot->running_tasks.load() > 0 && !handed_back.has_changed())
        co_await runtime::with_timeout(m_links.clock, timings.warm_handback_wait, handed_back.changed());

    // Moved out under the lock, so no second caller can get the same connection. This call owns it
    // from here on, and a failed check below drops it with the local variable.
    std::optional<detail::IdleConnection> idle;
    {
        auto guard = co_await m_slot->mutex.lock();
        idle.swap(m_slot->idle);
    }
    if (!idle || !idle->stream) {
        PLOG_INFO(warm_connection_log_target, "No warm connection available, falling back to cold connect");
        co_return std::nullopt;
    }
    // Measured before the Ping, so the wait for the answer does not count: with the default limit
    // of 60 s, a connection 59 s old that takes 1.5 s to answer still passes. An age of exactly 60
    // s passes too.
    auto const age = m_links.clock.monotonic_now() - idle->created_at;

    auto ping = net::WsMessage(net::WsPing(std::string(check_payload)));
    auto const sent = co_await idle->sink.send(std::move(ping));
    if (!sent.has_value()) {
        PLOG_WARN(warm_connection_log_target, "Warm connection validation failed (Ping send): {}", sent.error().text());
        co_return std::nullopt;
    }
    std::string payload(check_payload);
    auto const answered = co_await runtime::with_timeout(m_links.clock, timings.warm_pong_timeout,
                                                         await_validation_pong(*idle->stream, std::move(payload)));
    // An empty outer result means the time ran out, an inner error that the stream failed, ended
    // or was closed.
    if (!answered.has_value()) {
        PLOG_WARN(warm_connection_log_target, "Warm connection validation failed (Pong timeout)");
        co_return std::nullopt;
    }
    if (!answered->has_value()) {
        PLOG_WARN(warm_connection_log_target, "Warm connection validation failed (stream error): {}",
                  answered->error());
        co_return std::nullopt;
    }
    if (age > timings.warm_handover_max_age) {
        PLOG_WARN(warm_connection_log_target, "Warm connection too old for session ({} > {})", duration_text(age),
                  duration_text(timings.warm_handover_max_age));
        co_return std::nullopt;
    }
    PLOG_INFO(warm_connection_log_target, "Pre-warmed STT connection validated (age: {})", duration_text(age));
    co_return Halves(std::move(idle->sink), std::move(*idle->stream));
}

// Reads until a Pong carries the given payload, skipping other messages on the way; a Pong with
// another payload can answer an earlier Ping. It has no time limit of its own, so the caller sets
// one. The stream is held by reference and must outlive the wait.
asio::awaitable<tl::expected<void, std::string>> await_validation_pong(net::WsReceiver& stream, std::string payload)
{
    for (;;) {
        auto next = co_await stream.next();
        if (!next.has_value())
            co_return tl::unexpected(fmt::format("Stream error during validation: {}", next.error().text()));
        if (!next->has_value())
            co_return tl::unexpected(std::string("Stream ended during validation"));
        auto const& message = **next;
        if (auto const* text = std::get_if<net::WsText>(&message)) {
            PLOG_DEBUG(warm_connection_log_target, "Warm connection: received Text during validation: {}",
                       text::utf8_prefix(text->text, text_preview_bytes));
        } else if (auto const* ping = std::get_if<net::WsPing>(&message)) {
            PLOG_DEBUG(warm_connection_log_target, "Warm connection: received Ping during validation ({} bytes)",
                       ping->payload.size());
        } else if (auto const* pong = std::get_if<net::WsPong>(&message)) {
            if (pong->payload == payload) {
                PLOG_DEBUG(warm_connection_log_target, "Warm connection: Pong received (validation passed)");
                co_return tl::expected<void, std::string>{};
            }
            PLOG_DEBUG(warm_connection_log_target, "Warm connection: Pong with unexpected payload, continuing");
        } else if (std::holds_alternative<net::WsClose>(message)) {
            co_return tl::unexpected(std::string("Connection closed during validation"));
        }
    }
}

}
