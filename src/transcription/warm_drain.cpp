/*
 * Races the next message against a stop request, over and over, and logs what arrives. The
 * receiving half belongs to this coroutine while it runs: a stop returns it to the caller, whereas
 * an error, an end of stream or a Close frame is reported on the channel and yields nothing.
 */
#include "transcription/warm_drain.h"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "devlog/log.h"

namespace parlavo::transcription {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

constexpr std::string_view warm_drain_log_target = "parlavo_lib::transcription::warm_connection";

// Logs what came in; false when it ends the connection.
bool connection_lives(net::WsNext const& next)
{
    // The result is layered: an outer error is a failed read, an empty inner value is the end of
    // the stream, and otherwise there is a message to look at.
    if (!next.has_value()) {
        PLOG_WARN(warm_drain_log_target, "Warm connection drain: stream error: {}", next.error().text());
        return false;
    }
    if (!next->has_value()) {
        PLOG_WARN(warm_drain_log_target, "Warm connection drain: stream ended");
        return false;
    }
    auto const& message = **next;
    if (auto const* close = std::get_if<net::WsClose>(&message)) {
        PLOG_WARN(warm_drain_log_target, "Warm connection: received Close frame: {}", *close);
        return false;
    }
    // These messages are logged by size alone and keep the connection alive; another kind passes
    // without a log line.
    if (auto const* ping = std::get_if<net::WsPing>(&message))
        PLOG_DEBUG(warm_drain_log_target, "Warm connection: received Ping ({} bytes)", ping->payload.size());
    else if (auto const* pong = std::get_if<net::WsPong>(&message))
        PLOG_DEBUG(warm_drain_log_target, "Warm connection: received Pong ({} bytes)", pong->payload.size());
    else if (auto const* text = std::get_if<net::WsText>(&message))
        PLOG_DEBUG(warm_drain_log_target, "Warm connection drain: text message ({}B)", text->text.size());
    return true;
}

}

asio::awaitable<std::optional<net::WsReceiver>> drain_task(net::WsReceiver stream, runtime::Receiver<DrainStop> stop,
                                                           runtime::Sender<ConnectionDead> dead)
{
    for (;;) {
        // A stop value and a dropped stop sender mean the same.
        auto woke = co_await (stop.receive() || stream.next());
        if (woke.index() == 0) {
            PLOG_DEBUG(warm_drain_log_target, "Drain task: shutdown signal received, returning stream");
            co_return std::move(stream);
        }
        // The report wakes the owner's loop, and the empty result later tells its join that no
        // receiving half is left to hand back.
        if (!connection_lives(std::get<1>(woke))) {
            ConnectionDead signal;
            co_await dead.send(signal);
            co_return std::nullopt;
        }
    }
}

}
