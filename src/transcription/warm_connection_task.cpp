/*
 * Loops through connecting, holding the connection idle and pausing, until a stop request, a
 * refused login or the loss of its place in the slot ends the task. An open connection is split:
 * the sending half lies in the shared slot under the slot's mutex, while a separate drain
 * coroutine reads the receiving half. An id ties the two together, and keep_alive(), release() and
 * hand_back() touch the slot's connection only while that id is still in it. On the way out the
 * drain is stopped and joined before the halves are reunited, and the task's end is announced
 * last.
 */
#include "transcription/warm_connection_task.h"

#include <algorithm>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "devlog/log.h"
#include "net/websocket_client.h"
#include "runtime/interval.h"
#include "runtime/task_handle.h"
#include "runtime/timeout.h"
#include "transcription/duration_text.h"
#include "transcription/warm_drain.h"

namespace parlavo::transcription {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using std::chrono::steady_clock;

constexpr std::string_view warm_connection_task_log_target = "parlavo_lib::transcription::warm_connection";

// Decides what run() does once keep_idle() returns: Lost leads to a pause and a new connection,
// Stop ends the task.
enum class Outcome { Lost, Stop };

// Holds either an open connection or the reason there is none; run() looks at refused_login only
// when the connection is missing.
struct Attempt {
    static Attempt failed(std::string error, bool refused_login = false)
    {
        Attempt attempt;
        attempt.error = std::move(error);
        attempt.refused_login = refused_login;
        return attempt;
    }

    std::optional<net::WsConnection> connection;
    std::string error;
    bool refused_login = false;
};

// 401 Unauthorized and 403 Forbidden turn down the login itself, so repeating the attempt with the
// same key would be pointless. Other failures, such as a 503, stay open to a retry.
bool is_refused_login(net::WsError const& error)
{
    auto const status = error.http_status();
    return status == 401u || status == 403u;
}

class WarmConnectionTask {
public:
    // m_backoff reads the member m_links because the parameter has already been moved from; this
    // relies on m_links being declared before m_backoff.
    WarmConnectionTask(SpeechLinks links, detail::WarmStopReceiver stop, std::shared_ptr<detail::WarmSlot> slot)
        : m_links(std::move(links))
        , m_stop(std::move(stop))
        , m_slot(std::move(slot))
        , m_backoff(m_links.timings.warm_backoff_initial)
    {
    }

    asio::awaitable<void> run()
    {
        // Counted off however the task ends, before its announcement (or in place of it).
        class Ended {
        public:
            explicit Ended(detail::WarmSlot& slot)
                : m_slot(slot)
            {
            }
            Ended(Ended const&) = delete;
            Ended& operator=(Ended const&) = delete;
            ~Ended() { --m_slot.running_tasks; }

        private:
            detail::WarmSlot& m_slot;
        };
        std::optional<Ended> ended;
        ended.emplace(*m_slot);
        while (!m_stop.requested()) {
            PLOG_INFO(warm_connection_task_log_target, "Warming Soniox WebSocket connection...");
            auto attempt = co_await connect();
            if (m_stop.requested())
                break;  // a connection opened meanwhile closes with its frame
            if (attempt.connection) {
                // A successful connect forgets earlier failures, so the pause after a later loss
                // starts from the initial length again.
                m_backoff = m_links.timings.warm_backoff_initial;
                auto const outcome = co_await keep_idle(std::move(*attempt.connection));
                if (outcome == Outcome::Stop)
                    break;
                PLOG_INFO(warm_connection_task_log_target, "Warm connection lost, will reconnect...");
            } else {
                PLOG_WARN(warm_connection_task_log_target, "Failed to warm Soniox connection: {}", attempt.error);
                // Leaves the loop rather than the coroutine, so the count-down and the
                // announcement below still take place.
                if (attempt.refused_login) {
                    PLOG_ERROR(warm_connection_task_log_target,
                               "Authentication failed for Soniox warm connection. Will not retry "
                               "until settings change.");
                    break;
                }
            }
            // The pause follows a lost connection as well as a failed attempt, and a stop request
            // cuts it short.
            auto const woke = co_await (m_links.clock.sleep_for(m_backoff) || m_stop.wait());
            if (woke.index() == 1)
                break;
            // Doubled after the pause, not before: with an initial 1 s and a maximum of 5 s,
            // repeated failures wait 1, 2, 4, 5 and again 5 s.
            m_backoff = std::min(m_backoff * 2, m_links.timings.warm_backoff_max);
        }
        // Reset before announcing, so that whoever the announcement wakes already finds
        // running_tasks lowered.
        ended.reset();
        m_slot->handed_back.announce();
    }

private:
    // One attempt, bounded in time and given up at a stop request.
    asio::awaitable<Attempt> connect()
    {
        auto const limit = m_links.timings.warm_connect_timeout;
        // The side that finishes first cancels the other, so a stop request gives up a connect
        // under way instead of waiting out the limit.
        auto outcome = co_await (
            runtime::with_timeout(m_links.clock, limit, net::ws_connect(m_links.service_url, m_links.connect_options))
            || m_stop.wait());
        if (outcome.index() == 1)
            co_return Attempt::failed("stopped");
        // The result has two layers: an empty outer one means the time limit passed, an inner
        // error means ws_connect itself failed. The refused-login check needs the inner error.
        auto& timed = std::get<0>(outcome);
        if (!timed.has_value())
            co_return Attempt::failed(
                fmt::format("Soniox WebSocket connect failed: no answer within {}", duration_text(limit)));
        if (!timed->has_value()) {
            co_return Attempt::failed(fmt::format("Soniox WebSocket connect failed: {}", timed->error().text()),
                                      is_refused_login(timed->error()));
        }
        Attempt opened;
        opened.connection = std::move(timed->value());
        co_return opened;
    }

    // Stores the connection and keeps it until it is lost, aged out or asked for.
    asio::awaitable<Outcome> keep_idle(net::WsConnection connection)
    {
        auto [sink, stream] = net::ws_split(std::move(connection));
        // The counter lives in the slot, so successive tasks sharing that slot do not reuse an id.
        auto const id = ++m_slot->connections_opened;
        {
            // The guard's scope closes before the loop starts, since keep_alive(), release() and
            // hand_back() lock the same mutex. The stream stays empty until hand_back() fills it,
            // which marks the connection as not yet complete.
            auto guard = co_await m_slot->mutex.lock();
            m_slot->idle.emplace(detail::IdleConnection{.id = id,
                                                        .sink = std::move(sink),
                                                        .stream = std::nullopt,
                                                        .created_at = m_links.clock.monotonic_now()});
        }
        PLOG_INFO(warm_connection_task_log_target, "Pre-warmed Soniox connection established");

        // Each channel carries at most one value during the connection's life: the request to stop
        // reading, and the report that the connection died.
        auto [drain_stop_tx, drain_stop_rx] = runtime::make_channel<DrainStop>(1);
        auto [dead_tx, dead_rx] = runtime::make_channel<ConnectionDead>(1);
        auto drain = runtime::spawn_with_handle(
            m_links.executor, drain_task(std::move(stream), std::move(drain_stop_rx), std::move(dead_tx)),
            "warm connection drain");
        runtime::Interval keepalive(m_links.clock, m_links.timings.warm_keepalive_interval);

        auto outcome = Outcome::Lost;
        for (;;) {
            // The index names the winner: 0 the keep-alive tick, 1 the drain's report, 2 the stop
            // request. The losing waits are cancelled and begun anew on the next turn.
            auto const woke = co_await (keepalive.tick() || dead_rx.receive() || m_stop.wait());
            if (woke.index() == 0) {
                // Awaited outside the race, so a stop request or a dead connection does not cut a
                // Ping off halfway; while the loop goes on, either is picked up on the next turn.
                auto const kept = co_await keep_alive(id);
                if (!kept)
                    continue;
                outcome = *kept;
            } else if (woke.index() == 1) {
                PLOG_WARN(warm_connection_task_log_target, "Warm connection: drain task detected dead connection");
                // The outcome stays Lost; the sending half leaves the slot now, so that no
                // dictation picks up a dead connection.
                co_await release(id);
            } else {
                outcome = Outcome::Stop;
            }
            break;
        }

        // Needed on each way out of the loop, because the drain owns the receiving half. After a
        // loss the returned half is dropped here, which lets go of an aged-out connection
        // completely; after a stop it goes into the slot.
        DrainStop request;
        co_await drain_stop_tx.send(request);
        auto returned = co_await join_drain(std::move(drain));
        if (outcome == Outcome::Stop && returned)
            co_await hand_back(id, std::move(*returned));
        co_return outcome;
    }

    // The keep-alive tick: none while the connection stays.
    asio::awaitable<std::optional<Outcome>> keep_alive(std::uint64_t id)
    {
        // Held through the send as well, so the sending half cannot be taken under this mutex
        // while a Ping is being written.
        auto guard = co_await m_slot->mutex.lock();
        auto& idle = m_slot->idle;
        // Taken for a dictation (or replaced): nothing left to keep.
        if (!idle || idle->id != id)
            co_return Outcome::Stop;
        auto const age = m_links.clock.monotonic_now() - idle->created_at;
        // Age is looked at on ticks alone, so a connection can outlive the limit by part of an
        // interval: with a limit of 50 s and ticks at ages 40 s and 60 s, it gets a Ping at 40 s
        // and is dropped at 60 s.
        if (age > m_links.timings.warm_max_idle_age) {
            PLOG_INFO(warm_connection_task_log_target, "Warm connection aged out ({}), replacing", duration_text(age));
            idle.reset();
            co_return Outcome::Lost;
        }
        // The Pong is not awaited here, since the drain reads it. A missing Pong therefore goes
        // unnoticed by this method; a failed send does not.
        auto ping = net::WsMessage(net::WsPing("keepalive"));
        auto const sent = co_await idle->sink.send(std::move(ping));
        if (!sent.has_value()) {
            PLOG_WARN(warm_connection_task_log_target, "Keepalive Ping send failed: {}", sent.error().text());
            idle.reset();
            co_return Outcome::Lost;
        }
        co_return std::nullopt;
    }

    // Gets the receiving half back from the drain; empty when the drain overran the limit, was
    // aborted, failed or found the connection dead.
    asio::awaitable<std::optional<net::WsReceiver>> join_drain(
        runtime::TaskHandle<std::optional<net::WsReceiver>> drain)
    {
        auto const limit = m_links.timings.warm_drain_join_timeout;
        auto joined = co_await runtime::with_timeout(m_links.clock, limit, drain.join());
        if (!joined.has_value()) {
            PLOG_WARN(warm_connection_task_log_target, "Drain task did not complete within {}, aborting",
                      duration_text(limit));
            // Running out of time ends the wait for the drain, so the drain itself is aborted
            // separately.
            drain.abort();
            co_return std::nullopt;
        }
        if (!joined->has_value()) {
            auto const why = joined->error() == runtime::TaskEnd::Aborted ? "aborted" : "failed";
            PLOG_WARN(warm_connection_task_log_target, "Drain task join error: {}", why);
            co_return std::nullopt;
        }
        co_return std::move(joined->value());
    }

    // Drops the sending half unless the slot was emptied or refilled meanwhile; without the id
    // check a newer connection could be thrown away.
    asio::awaitable<void> release(std::uint64_t id)
    {
        auto guard = co_await m_slot->mutex.lock();
        if (m_slot->idle && m_slot->idle->id == id)
            m_slot->idle.reset();
    }

    // Completes the connection in the slot; when its sending half is gone, the receiving
    // half goes too (and with it the connection).
    asio::awaitable<void> hand_back(std::uint64_t id, net::WsReceiver stream)
    {
        auto guard = co_await m_slot->mutex.lock();
        if (m_slot->idle && m_slot->idle->id == id)
            m_slot->idle->stream = std::move(stream);
    }

    SpeechLinks m_links;
    detail::WarmStopReceiver m_stop;
    std::shared_ptr<detail::WarmSlot> m_slot;
    std::chrono::milliseconds m_backoff;
};

}

asio::awaitable<void> warm_connection_task(SpeechLinks links, detail::WarmStopReceiver stop,
                                           std::shared_ptr<detail::WarmSlot> slot)
{
    // The object lives in this coroutine's frame and so outlasts run(), which keeps using its
    // members across each wait.
    WarmConnectionTask task(std::move(links), std::move(stop), std::move(slot));
    co_await task.run();
}

}
