/*
 * Opens sessions on new connections to a fake speech service and checks what remains when that
 * fails: an error with a fixed prefix, no open socket and both channels released. Most tests go
 * through connect_soniox, which takes over the chunk receiver and the event sender, so the ends
 * kept by the test show whether the other ends were destroyed. One test calls begin_session on a
 * connection it opened itself, to reach a failure between connecting and sending the
 * configuration. Others cover a trusted certificate and the key sent with the upgrade request.
 */
#include "transcription/cold_connection.h"

#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "runtime/timeout.h"
#include "speech_harness.h"
#include "support/fake_speech_service.h"
#include "support/log_capture.h"
#include "support/self_signed_certificate.h"

namespace parlavo::transcription {
namespace {

using namespace test;
using testing::FakeSpeechService;
using testing::SpeechAction;
using testing::SpeechConnectionLog;
using testing::SpeechScript;
using Logs = std::vector<SpeechConnectionLog>;

SonioxConfig cold_config()
{
    return {.api_key = "k",
            .language_hints = {},
            .context = std::nullopt,
            .sample_rate = 16000,
            .enable_speaker_diarization = false};
}

// A loopback port that nothing listens on.
std::uint16_t closed_port()
{
    // Port 0 lets the system pick a free port, and the acceptor holds it just long enough to read
    // the number. On return the acceptor closes, so a connection to that port is refused unless
    // something else has taken it since.
    asio::io_context context;
    asio::ip::tcp::acceptor acceptor(context, {asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

// The chunk and event channels of a session that never started are free again: the capture
// finds nobody taking its chunks, and the pipeline's event channel has ended.
asio::awaitable<void> expect_nothing_left(runtime::UnboundedSender<std::vector<std::uint8_t>>& pcm,
                                          runtime::Receiver<TranscriptEvent>& events)
{
    // The send reports false only because the receiving end is gone; a session task still holding
    // it would accept the chunk.
    EXPECT_FALSE(pcm.send(chunk("late")));
    // The limit keeps the test from hanging: with an event sender still alive somewhere, receive
    // would neither deliver an event nor end.
    auto const next = co_await runtime::with_timeout(500ms, events.receive());
    EXPECT_EQ(next, runtime::TimeoutResult<std::optional<TranscriptEvent>>(std::nullopt));
}

TEST(ColdConnection, FailuresLeaveNothingRunning)
{
    testing::TlsIdentity const identity = testing::make_self_signed_identity();
    FakeSpeechService refusing;
    refusing.script_next(SpeechScript::refuse(500));
    FakeSpeechService untrusted(identity);
    struct Case {
        std::string_view name;
        std::string url;
    };
    // The cases fail at successive stages: the TCP connection, the TLS handshake for the
    // self-signed certificate, and the HTTP upgrade answered with status 500. All three must give
    // the same error prefix and the same cleanup.
    Case const cases[] = {
        {"endpoint unreachable", fmt::format("ws://127.0.0.1:{}/transcribe-websocket", closed_port())},
        {"upgrade refused", refusing.url()},
        {"certificate not trusted", untrusted.url()},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        testing::run_awaitable([&]() -> asio::awaitable<void> {
            auto [pcm_tx, pcm_rx] = runtime::make_unbounded_channel<std::vector<std::uint8_t>>();
            auto [events_tx, events_rx] = runtime::make_channel<TranscriptEvent>(100);
            auto const timings = quick_timings();
            auto links = co_await links_here(runtime::real_clock(), timings, c.url);
            auto const settings = cold_config();
            auto const session = co_await connect_soniox(links, settings, std::move(pcm_rx), std::move(events_tx));
            EXPECT_FALSE(session.has_value());
            if (!session.has_value()) {
                EXPECT_TRUE(session.error().starts_with("Soniox WebSocket connect failed: ")) << session.error();
                // A message longer than the bare prefix shows that the cause of the failure was
                // added to it.
                EXPECT_GT(session.error().size(), std::string_view("Soniox WebSocket connect failed: ").size());
            }
            co_await expect_nothing_left(pcm_tx, events_rx);
        }());
        EXPECT_FALSE(log.contains("Connected to Soniox WebSocket"));
    }
    // The certificate was rejected during the TLS handshake, so no upgrade took place and nothing
    // of the session was sent.
    EXPECT_FALSE(untrusted.connection(0).upgraded);
}

// A session opened on a new connection to `url`, with chunk and event channels nobody uses.
asio::awaitable<SessionResult> connect_once(std::string url, SonioxConfig settings, net::WsConnectOptions options)
{
    // Only one end of each channel is kept; the others are destroyed with the temporary pairs, so
    // no audio can arrive and no event is read.
    auto pcm_rx = runtime::make_unbounded_channel<std::vector<std::uint8_t>>().second;
    auto events_tx = runtime::make_channel<TranscriptEvent>(100).first;
    auto const timings = quick_timings();
    auto links = co_await links_here(runtime::real_clock(), timings, std::move(url));
    links.connect_options = std::move(options);
    co_return co_await connect_soniox(links, std::move(settings), std::move(pcm_rx), std::move(events_tx));
}

TEST(ColdConnection, TrustedCertificateCarriesTheSession)
{
    testing::TlsIdentity const identity = testing::make_self_signed_identity();
    FakeSpeechService service(identity);
    testing::run_awaitable([&]() -> asio::awaitable<void> {
        auto url = service.url();
        net::WsConnectOptions options;
        // A self-signed certificate is its own issuer, so adding it as a root is enough for the
        // chain to verify. Without this option the same kind of certificate is refused, as in the
        // failure table.
        options.extra_root_certificate_pem_for_testing = identity.certificate_pem;
        auto const settings = cold_config();
        auto session = co_await connect_once(std::move(url), settings, std::move(options));
        EXPECT_TRUE(session.has_value());
        // A successful result alone does not show that the service got anything, so the test also
        // waits for the configuration to arrive over TLS.
        FakeSpeechService::Condition const configured = [](Logs const& logs) {
            return !logs.empty() && logs[0].config();
        };
        bool const seen = co_await service.until(configured);
        EXPECT_TRUE(seen);
    }());
}

TEST(ColdConnection, ConnectionLostBeforeTheConfiguration)
{
    FakeSpeechService service;
    service.script_next({.on_open = {SpeechAction::reset()}});
    testing::run_awaitable([&]() -> asio::awaitable<void> {
        auto [pcm_tx, pcm_rx] = runtime::make_unbounded_channel<std::vector<std::uint8_t>>();
        auto [events_tx, events_rx] = runtime::make_channel<TranscriptEvent>(100);
        auto const timings = quick_timings();
        auto const url = service.url();
        auto links = co_await links_here(runtime::real_clock(), timings, url);
        // The connection is opened here and not by connect_soniox, which would leave no point
        // between connecting and sending the configuration where the test could wait for the loss.
        auto [sink, stream] = co_await open_halves(url);
        // The connection is known to be gone before the configuration goes out.
        auto const read = co_await stream.next();
        EXPECT_FALSE(read.has_value());
        auto const settings = cold_config();
        auto const session = co_await begin_session(links, settings, std::move(sink), std::move(stream),
                                                    std::move(pcm_rx), std::move(events_tx));
        EXPECT_FALSE(session.has_value());
        if (!session.has_value()) {
            EXPECT_TRUE(session.error().starts_with("Failed to send Soniox config: ")) << session.error();
        }
        co_await expect_nothing_left(pcm_tx, events_rx);
    }());
}

TEST(ColdConnection, AbandonedConnectLeavesNoTaskAndNoSocket)
{
    FakeSpeechService service;
    service.script_next(SpeechScript::never_answer());
    testing::run_awaitable([&]() -> asio::awaitable<void> {
        auto [pcm_tx, pcm_rx] = runtime::make_unbounded_channel<std::vector<std::uint8_t>>();
        auto [events_tx, events_rx] = runtime::make_channel<TranscriptEvent>(100);
        auto const timings = quick_timings();
        auto url = service.url();
        auto links = co_await links_here(runtime::real_clock(), timings, std::move(url));
        auto const settings = cold_config();
        // Both channel ends have moved into the connect coroutine, which is suspended waiting for
        // an answer that never comes. When the limit of 300 ms abandons it, they must be destroyed
        // with it.
        auto const session = co_await runtime::with_timeout(
            300ms, connect_soniox(links, settings, std::move(pcm_rx), std::move(events_tx)));
        EXPECT_FALSE(session.has_value());
        co_await expect_nothing_left(pcm_tx, events_rx);
        FakeSpeechService::Condition const closed = [](Logs const& logs) { return !logs.empty() && logs[0].closed; };
        bool const seen = co_await service.until(closed);
        EXPECT_TRUE(seen);
    }());
    auto const connection = service.connection(0);
    // The connection must have been closed from the client's side and before any frame was sent.
    EXPECT_TRUE(connection.client_left);
    EXPECT_TRUE(connection.frames.empty());
}

TEST(ColdConnection, SendsTheKeyWithTheUpgradeRequest)
{
    std::string const service_key = "sk-cold-4e1d";
    struct Case {
        std::string_view name;
        std::string key;
        bool accepted;
    };
    Case const cases[] = {
        {.name = "the service's key", .key = service_key, .accepted = true},
        {.name = "another key", .key = "sk-stale-90b2", .accepted = false},
        {.name = "no key", .key = "", .accepted = false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSpeechService service;
        service.script_next({.required_key = service_key});
        testing::LogCapture log;
        testing::run_awaitable([&]() -> asio::awaitable<void> {
            auto url = service.url();
            auto settings = cold_config();
            settings.api_key = c.key;
            net::WsConnectOptions options;
            auto const session = co_await connect_once(std::move(url), std::move(settings), std::move(options));
            EXPECT_EQ(session.has_value(), c.accepted);
            if (!session.has_value()) {
                // The full text is compared, so the HTTP status has to reach the caller and the
                // key cannot be part of the message.
                EXPECT_EQ(session.error(),
                          "Soniox WebSocket connect failed: upgrade refused with HTTP 401 Unauthorized");
                // A refused session sends no configuration, so waiting for one below would fail.
                co_return;
            }
            FakeSpeechService::Condition const configured = [](Logs const& logs) {
                return logs[0].config().has_value();
            };
            bool const seen = co_await service.until(configured);
            EXPECT_TRUE(seen);
        }());
        auto const connection = service.connection(0);
        // Without a key the header must be left out altogether, not sent as "Bearer " with nothing
        // after it. A wrong key is still sent, and it is the service that refuses it.
        auto const expected_header = c.key.empty() ? std::nullopt : std::optional("Bearer " + c.key);
        EXPECT_EQ(connection.header("Authorization"), expected_header);
        if (c.accepted) {
            // The start message keeps the key while the service still reads it there.
            auto const start = nlohmann::json::parse(connection.config().value_or("{}"), nullptr, false);
            // If no configuration was recorded, "{}" is parsed instead and the lookup falls back
            // to an empty text, so the comparison fails without throwing.
            EXPECT_EQ(start.value("api_key", ""), c.key);
        }
        // An empty search text is found in every string, so the case without a key has to be left
        // out.
        if (!c.key.empty()) {
            for (auto const& record : log.records())
                EXPECT_EQ(record.message.find(c.key), std::string::npos) << record.message;
        }
    }
}

}
}
