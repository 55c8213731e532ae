/*
 * Brings a speech session up in two steps: connect_soniox opens the WebSocket, splits it into
 * halves and passes them to begin_session, which sends the configuration and then starts the
 * tasks. A connection that is already open enters at begin_session, so both routes share the send
 * and the start. A failed step ends the chain at once with an error text, before a task exists.
 */
#include "transcription/cold_connection.h"

#include <fmt/format.h>

#include "devlog/log.h"
#include "json/text.h"
#include "net/websocket_client.h"

namespace parlavo::transcription {
namespace {

namespace asio = boost::asio;

constexpr std::string_view cold_connection_log_target = "parlavo_lib::transcription::soniox";

}

asio::awaitable<SessionResult> connect_soniox(SpeechLinks links, SonioxConfig config, PcmReceiver audio,
                                              runtime::Sender<TranscriptEvent> events)
{
    // The key is read here, while config is still whole: it is moved into begin_session below.
    auto options = connect_options_with_key(links, config.api_key);
    auto connection = co_await net::ws_connect(links.service_url, std::move(options));
    if (!connection.has_value())
        co_return tl::unexpected(fmt::format("Soniox WebSocket connect failed: {}", connection.error().text()));
    PLOG_INFO(cold_connection_log_target, "Connected to Soniox WebSocket");
    auto [sink, stream] = net::ws_split(std::move(*connection));
    co_return co_await begin_session(std::move(links), std::move(config), std::move(sink), std::move(stream),
                                     std::move(audio), std::move(events));
}

asio::awaitable<SessionResult> begin_session(SpeechLinks links, SonioxConfig config, net::WsSender sink,
                                             net::WsReceiver stream, PcmReceiver audio,
                                             runtime::Sender<TranscriptEvent> events)
{
    auto const text = json::dump(build_soniox_config(config));
    auto message = net::WsMessage(net::WsText(text));
    // The send completes before start_session spawns the audio sender, so no audio can go out
    // ahead of the configuration.
    auto const sent = co_await sink.send(std::move(message));
    if (!sent.has_value())
        co_return tl::unexpected(fmt::format("Failed to send Soniox config: {}", sent.error().text()));
    PLOG_INFO(cold_connection_log_target, "Soniox config sent, starting audio streaming");
    co_return start_session(links, std::move(sink), std::move(stream), std::move(audio), std::move(events),
                            config.enable_speaker_diarization);
}

}
