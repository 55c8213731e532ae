/*
 * Runs the WebSocket client against FakeSpeechService over plain and TLS loopback connections. A
 * test scripts what the service does on opening or on the first message, opens a connection that
 * is split into a sender and a receiver, and then compares what the client received with the
 * service's log of the frames it got. Errors come back as values, so the helpers turn unexpected
 * ones into exceptions, which end the coroutine. The two halves share one socket: it closes when
 * both are gone, and a send that is cut off makes it unusable for both.
 */
#include "net/websocket_client.h"

#include <chrono>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "net/detail/websocket_transport.h"
#include "support/cancellation.h"
#include "support/fake_speech_service.h"
#include "support/result_assertions.h"
#include "support/run_awaitable.h"
#include "support/self_signed_certificate.h"

namespace parlavo::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using testing::cancel_after;
using testing::FakeSpeechService;
using testing::run_awaitable;
using testing::SpeechAction;
using testing::SpeechConnectionLog;
using testing::SpeechFrame;
using testing::SpeechScript;

asio::awaitable<void> sleep(std::chrono::milliseconds duration)
{
    auto const executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, duration);
    // With as_tuple a cancelled wait returns its error instead of throwing, so a sleep that loses
    // a race ends quietly.
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

// The URL is taken by value so that it lives in the coroutine's frame across the suspension.
asio::awaitable<std::pair<WsSender, WsReceiver>> open_url(std::string url)
{
    auto connection = co_await ws_connect(std::move(url));
    if (!connection.has_value())
        throw std::runtime_error("connect failed: " + connection.error().text());
    co_return ws_split(std::move(*connection));
}

// Not a coroutine: the URL is built here rather than in the caller's awaiting statement.
asio::awaitable<std::pair<WsSender, WsReceiver>> open(FakeSpeechService const& service)
{
    return open_url(service.url());
}

// The next message, which the test expects to be there.
asio::awaitable<WsMessage> expect_message(WsReceiver& receiver)
{
    // A read has three outcomes: an error, an empty optional when the stream has ended, or a
    // message. The first two are told apart in the exception text.
    auto next = co_await receiver.next();
    if (!next.has_value())
        throw std::runtime_error("read failed: " + next.error().text());
    if (!next->has_value())
        throw std::runtime_error("stream ended");
    co_return std::move(**next);
}

// The sender is held by reference, so it must outlive the awaited send.
asio::awaitable<void> send_ok(WsSender& sender, WsMessage message)
{
    auto const sent = co_await sender.send(std::move(message));
    if (!sent.has_value())
        throw std::runtime_error("send failed: " + sent.error().text());
}

asio::awaitable<void> expect_next(WsReceiver& receiver, WsMessage expected)
{
    auto const received = co_await expect_message(receiver);
    EXPECT_EQ(received, expected);
}

// Copies by the length of the view, so zero bytes inside the text are kept.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

using Logs = std::vector<SpeechConnectionLog>;
using Condition = FakeSpeechService::Condition;

// ASSERT_* returns, which a coroutine cannot; this ends the coroutine instead.
#define CO_ASSERT_TRUE(condition)                                                                                      \
    if (!(condition)) {                                                                                                \
        ADD_FAILURE() << "expected true: " #condition;                                                                 \
        co_return;                                                                                                     \
    }

// May be asked before the service has logged a connection at all, hence the check for an empty
// log.
Condition const connection_closed = [](Logs const& logs) { return !logs.empty() && logs[0].closed; };

TEST(WebSocketClient, CarriesEveryFrameKindBothWays)
{
    FakeSpeechService service;
    // The service runs all four actions when the first message arrives. The binary payload starts
    // with a zero byte, so its length is given explicitly; as a plain literal it would come out
    // empty.
    service.script_next({.on_config = {SpeechAction::text("one"), SpeechAction::binary(std::string("\x00\x01\xff", 3)),
                                       SpeechAction::ping("p1"), SpeechAction::pong("unasked")}});
    enum class Way { Send, Receive };
    struct Step {
        Way way;
        WsMessage message;
    };
    // Order matters: the four scripted messages are read before "pcm" is sent, so the client has
    // met the server's Ping by then and its Pong must come before "pcm" in the log.
    std::vector<Step> const steps{
        {Way::Send, WsText{"hello"}},
        {Way::Receive, WsText{"one"}},
        {Way::Receive, WsBinary{bytes(std::string("\x00\x01\xff", 3))}},
        {Way::Receive, WsPing{"p1"}},
        {Way::Receive, WsPong{"unasked"}},
        {Way::Send, WsBinary{bytes("pcm")}},
        {Way::Send, WsPing{"warmcheck"}},
        {Way::Receive, WsPong{"warmcheck"}},
        {Way::Send, WsPong{"x"}},
        {Way::Send, WsText{""}},
    };
    // Five of the steps are sends; the sixth frame is the Pong that the client adds by itself.
    Condition const all_sent = [](Logs const& logs) { return logs[0].frames.size() == 6; };
    run_awaitable([&]() -> asio::awaitable<void> {
        auto [sender, receiver] = co_await open(service);
        for (auto const& step : steps) {
            if (step.way == Way::Send)
                co_await send_ok(sender, step.message);
            else
                co_await expect_next(receiver, step.message);
        }
        // Leaving the coroutine destroys both halves and with them the connection, so it first
        // waits until the service has logged everything.
        co_await service.until(all_sent);
    }());

    // The client answered the server's Ping by itself, in order.
    using Kind = SpeechFrame::Kind;
    struct Expected {
        Kind kind;
        std::string_view payload;
    };
    Expected const expected[] = {
        {Kind::Text, "hello"},     {Kind::Pong, "p1"}, {Kind::Binary, "pcm"},
        {Kind::Ping, "warmcheck"}, {Kind::Pong, "x"},  {Kind::Text, ""},
    };
    auto const log = service.connection(0);
    EXPECT_EQ(log.target, "/transcribe-websocket");
    // Stops the test if the counts differ, as the loop below indexes both lists with the same
    // number.
    ASSERT_EQ(log.frames.size(), std::size(expected));
    for (std::size_t i = 0; i < log.frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log.frames[i].kind, expected[i].kind);
        EXPECT_EQ(log.frames[i].payload, expected[i].payload);
    }
}

TEST(WebSocketClient, ReportsHowTheConnectionEnded)
{
    struct Case {
        std::string_view name;
        SpeechAction action;
        std::optional<WsNext> first;  // none: a read error
    };
    // The last two cases differ in one layer: WsNext(std::nullopt) is a successful read that says
    // the stream has ended, while a bare std::nullopt stands for a read that fails. A dropped
    // connection gives the first, a reset one the second.
    Case const cases[] = {
        {.name = "close with code and reason",
         .action = SpeechAction::close(4001, "bye"),
         .first = WsNext(WsMessage(WsClose(WsCloseFrame(4001, "bye"))))},
        {.name = "close without a code",
         .action = SpeechAction::close_without_code(),
         .first = WsNext(WsMessage(WsClose()))},
        {.name = "dropped connection ends the stream", .action = SpeechAction::drop(), .first = WsNext(std::nullopt)},
        {.name = "reset connection is a read error", .action = SpeechAction::reset(), .first = std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSpeechService service;
        // The action runs on opening, so the client does not have to send anything to set it off.
        service.script_next({.on_open = {c.action}});
        run_awaitable([&]() -> asio::awaitable<void> {
            auto [sender, receiver] = co_await open(service);
            auto const first = co_await receiver.next();
            if (c.first) {
                EXPECT_EQ(first, *c.first);
            } else {
                CO_ASSERT_TRUE(!first.has_value());
                EXPECT_EQ(first.error().kind(), WsError::Kind::Io);
                EXPECT_FALSE(first.error().text().empty());
            }
            // Whatever the ending, nothing follows it.
            auto const second = co_await receiver.next();
            EXPECT_EQ(second, WsNext(std::nullopt));
        }());
        // The client answers the server's Close with the same code.
        if (c.action.close_code) {
            auto const close = service.connection(0).close();
            ASSERT_TRUE(close.has_value());
            EXPECT_EQ(close->close_code, c.action.close_code);
        }
    }
}

TEST(WebSocketClient, SendsCloseWithCodeAndReason)
{
    FakeSpeechService service;
    run_awaitable([&]() -> asio::awaitable<void> {
        auto [sender, receiver] = co_await open(service);
        WsMessage const close = WsClose(WsCloseFrame(1000, "done"));
        co_await send_ok(sender, close);
        WsMessage late = WsText{"late"};
        // Once the client has sent its Close, nothing may follow it, so the sender itself refuses
        // the message with Closed.
        auto const after = co_await sender.send(std::move(late));
        CO_ASSERT_TRUE(!after.has_value());
        EXPECT_EQ(after.error().kind(), WsError::Kind::Closed);
    }());
    auto const close = service.connection(0).close();
    ASSERT_TRUE(close.has_value());
    EXPECT_EQ(close->close_code, 1000);
    EXPECT_EQ(close->payload, "done");
    // The Close frame alone is not enough: the connection must also come to an end on the
    // service's side.
    EXPECT_TRUE(service.wait_until(connection_closed));
}

// A server that answers the upgrade with an ordinary HTTP status gives an error of its own kind.
// It carries the status as a number for code to act on, and with its reason phrase in the text for
// people to read.
TEST(WebSocketClient, RefusedUpgradeReportsTheStatus)
{
    struct Case {
        unsigned status;
        std::string_view words;
    };
    Case const cases[] = {{401, "401 Unauthorized"}, {403, "403 Forbidden"}, {500, "500 Internal Server Error"}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.status);
        FakeSpeechService service;
        service.script_next(SpeechScript::refuse(c.status));
        auto const result = run_awaitable(ws_connect(service.url()));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), WsError::Kind::Refused);
        EXPECT_EQ(result.error().http_status(), c.status);
        EXPECT_NE(result.error().text().find(c.words), std::string::npos) << result.error().text();
        // A refused connection must not stay open on the client's side either.
        EXPECT_TRUE(service.wait_until(connection_closed));
    }
}

TEST(WebSocketClient, PlainWebSocketOnlyToThisMachine)
{
    for (auto const* url : {"ws://speech.example/transcribe-websocket", "ws://10.1.2.3:80/", "ws://[2001:db8::1]/"}) {
        SCOPED_TRACE(url);
        auto const result = run_awaitable(ws_connect(url));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), WsError::Kind::Insecure);
        EXPECT_NE(result.error().text().find("wss://"), std::string::npos) << result.error().text();
    }
}

TEST(WebSocketClient, UnreachableServerIsAConnectError)
{
    std::uint16_t port = 0;
    {
        // The service gives its port up at the end of this block, so nothing is listening there
        // when the client connects.
        FakeSpeechService gone;
        port = gone.port();
    }
    auto const result = run_awaitable(ws_connect(fmt::format("ws://127.0.0.1:{}/x", port)));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), WsError::Kind::Connect);
}

TEST(WebSocketClient, UntrustedCertificateIsRefused)
{
    auto const identity = testing::make_self_signed_identity();
    FakeSpeechService service(identity);
    auto const result = run_awaitable(ws_connect(service.url()));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), WsError::Kind::Tls);
    EXPECT_NE(result.error().text().find("certificate verify failed"), std::string::npos) << result.error().text();
    // The service logs the connection although the handshake failed, but it must never have got as
    // far as the upgrade.
    EXPECT_FALSE(service.connection(0).upgraded);
}

TEST(WebSocketClient, TrustedCertificateCarriesTheSession)
{
    auto const identity = testing::make_self_signed_identity();
    FakeSpeechService service(identity);
    // The loop makes two connections, so the script is set as the default rather than for the next
    // connection.
    service.set_default_script({.on_config = {SpeechAction::text("over tls"), SpeechAction::drop()}});
    // The certificate has to be accepted for the address and for the host name alike, as both are
    // checked against it.
    for (auto const* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        run_awaitable([&]() -> asio::awaitable<void> {
            auto url = fmt::format("wss://{}:{}/transcribe-websocket", host, service.port());
            WsConnectOptions options;
            // The certificate is self-signed, so it serves as its own root.
            options.extra_root_certificate_pem_for_testing = identity.certificate_pem;
            auto connection = co_await ws_connect(url, options);
            CO_ASSERT_TRUE(connection.has_value());
            auto [sender, receiver] = ws_split(std::move(*connection));
            WsMessage const config = WsText{"config"};
            co_await send_ok(sender, config);
            WsMessage const answer = WsText{"over tls"};
            co_await expect_next(receiver, answer);
            // A TLS peer that leaves without a close_notify ends the stream too.
            auto const end = co_await receiver.next();
            EXPECT_EQ(end, WsNext(std::nullopt));
        }());
    }
}

// Whether a TLS connection to `host` that trusts `authority` opens; it closes again at once.
asio::awaitable<WsResult<void>> connect_trusting(testing::TestCertificateAuthority const& authority, std::string host,
                                                 std::uint16_t port)
{
    // The authority is held by reference and has to live until the await is over, while the host
    // is copied into the frame.
    WsConnectOptions options;
    options.extra_root_certificate_pem_for_testing = authority.certificate_pem();
    auto url = fmt::format("wss://{}:{}/transcribe-websocket", host, port);
    // A connection that opens is destroyed when the coroutine ends, which closes it; the caller
    // learns only whether it opened.
    auto const connection = co_await ws_connect(std::move(url), std::move(options));
    if (!connection.has_value())
        co_return tl::unexpected(connection.error());
    co_return WsResult<void>{};
}

TEST(WebSocketClient, TlsNamesTheServerAndChecksTheCertificateIsForIt)
{
    testing::TestCertificateAuthority const authority;
    struct Case {
        std::string_view name;
        std::string certificate_names;
        std::string_view host;
        bool accepted;
        std::optional<std::string> server_name;  // sent in the handshake (SNI)
    };
    Case const cases[] = {
        {.name = "host name",
         .certificate_names = "DNS:localhost",
         .host = "localhost",
         .accepted = true,
         .server_name = "localhost"},
        {.name = "address, which is never sent as a name",
         .certificate_names = "IP:127.0.0.1",
         .host = "127.0.0.1",
         .accepted = true,
         .server_name = std::nullopt},
        {.name = "certificate for another name",
         .certificate_names = "DNS:speech.example,IP:127.0.0.1",
         .host = "localhost",
         .accepted = false,
         .server_name = "localhost"},
        {.name = "certificate for another address",
         .certificate_names = "DNS:localhost,IP:127.0.0.2",
         .host = "127.0.0.1",
         .accepted = false,
         .server_name = std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSpeechService service(authority.issue(c.certificate_names));

        auto const result = run_awaitable(connect_trusting(authority, std::string(c.host), service.port()));

        if (c.accepted) {
            EXPECT_OK(result);
        } else {
            ASSERT_ERROR(result);
            EXPECT_EQ(result.error().kind(), WsError::Kind::Tls) << result.error().text();
            EXPECT_NE(result.error().text().find("certificate verify failed"), std::string::npos)
                << result.error().text();
        }
        // The log is filled in by the service's thread, so the fields below are read once the
        // connection has ended there.
        ASSERT_TRUE(service.wait_until(connection_closed));
        EXPECT_EQ(service.connection(0).upgraded, c.accepted);
        // The name is sent in the client's first handshake message, before the certificate is
        // seen, so a refused connection has logged it too.
        EXPECT_EQ(service.connection(0).server_name, c.server_name);
    }
}

// A context reads the whole system certificate store, tens of milliseconds on the way to
// every dictation's first word: connections share one, from any thread.
TEST(WebSocketClient, SecureConnectionsShareOneTlsContext)
{
    auto const identity = testing::make_self_signed_identity();
    FakeSpeechService service(identity);
    // The handshake is refused for lack of trust, which is enough here: the client needs its TLS
    // context to get that far.
    auto const connect = [&] {
        auto const refused = run_awaitable(ws_connect(service.url()));
        ASSERT_ERROR(refused);
        EXPECT_EQ(refused.error().kind(), WsError::Kind::Tls) << refused.error().text();
    };
    // The first connection makes sure that the shared context exists before the count is taken.
    // Other tests in the same process may have built contexts as well, so the count is compared
    // with this value and not with 1.
    connect();
    auto const built = detail::tls_client_contexts_built_for_testing();

    // Four connections at once, so that threads which each built a context of their own would
    // raise the count.
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(connect);
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(detail::tls_client_contexts_built_for_testing(), built);
    // One connection up front and four from the threads, which shows that each of them really
    // reached the service.
    EXPECT_EQ(service.connection_count(), 5u);
}

TEST(WebSocketClient, CancelledReceiveReturnsAtOnceAndLosesNothing)
{
    FakeSpeechService service;
    run_awaitable([&]() -> asio::awaitable<void> {
        auto [sender, receiver] = co_await open(service);
        auto const started = std::chrono::steady_clock::now();
        // Nothing is scripted, so the receive has nothing to return and is still waiting when it
        // is cancelled after 50 ms.
        auto const cancelled = co_await cancel_after(receiver.next(), 50ms);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        CO_ASSERT_TRUE(!cancelled.has_value());
        EXPECT_EQ(cancelled.error().kind(), WsError::Kind::Cancelled);

        // Sent only after the receive was cancelled. The next receive must get this text: the
        // cancelled one may neither swallow it nor leave the receiver unusable.
        service.act(0, {SpeechAction::text("late")});
        WsMessage const late = WsText{"late"};
        co_await expect_next(receiver, late);
    }());
}

TEST(WebSocketClient, CancelledConnectLeavesNoSocketOpen)
{
    FakeSpeechService service;
    // The service takes the upgrade request and leaves it unanswered, so the connect is cancelled
    // in the middle of the handshake, when the TCP connection is already open.
    service.script_next(SpeechScript::never_answer());
    run_awaitable([&]() -> asio::awaitable<void> {
        auto const url = service.url();
        auto const started = std::chrono::steady_clock::now();
        auto const cancelled = co_await cancel_after(ws_connect(url), 100ms);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        CO_ASSERT_TRUE(!cancelled.has_value());
        EXPECT_EQ(cancelled.error().kind(), WsError::Kind::Cancelled);
    }());
    // The caller never got a connection object it could close, so the service must see the client
    // leave without further help.
    EXPECT_TRUE(service.wait_until([](Logs const& logs) { return !logs.empty() && logs[0].client_left; }));
}

TEST(WebSocketClient, CancelledSendClosesTheConnection)
{
    FakeSpeechService service;
    // With the service no longer reading, the socket buffers fill up and the client's write cannot
    // finish.
    service.script_next({.stop_reading = true});
    run_awaitable([&]() -> asio::awaitable<void> {
        auto [sender, receiver] = co_await open(service);
        // Far more than the socket buffers of both ends hold, so the write blocks halfway.
        std::vector<std::uint8_t> audio(64 * 1024 * 1024, 0x55);
        auto const started = std::chrono::steady_clock::now();
        WsMessage audio_message = WsBinary(std::move(audio));
        auto const cancelled = co_await cancel_after(sender.send(std::move(audio_message)), 200ms);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        CO_ASSERT_TRUE(!cancelled.has_value());
        EXPECT_EQ(cancelled.error().kind(), WsError::Kind::Cancelled);

        // Half a frame is on the wire: the connection cannot carry anything else.
        WsMessage config = WsText("config");
        auto const after = co_await sender.send(std::move(config));
        CO_ASSERT_TRUE(!after.has_value());
        EXPECT_EQ(after.error().kind(), WsError::Kind::Closed);
        // The receiver is told as well, with an error rather than an end of stream, so the reading
        // side does not take it for an orderly finish.
        auto const next = co_await receiver.next();
        CO_ASSERT_TRUE(!next.has_value());
        EXPECT_EQ(next.error().kind(), WsError::Kind::Closed);
    }());
}

TEST(WebSocketClient, DroppingBothHalvesClosesTheSocket)
{
    FakeSpeechService service;
    run_awaitable([&]() -> asio::awaitable<void> {
        // Kept as a pair, so that each half can be moved out and destroyed on its own.
        auto halves = co_await open(service);
        // A read left pending by a cancelled receive must not keep the socket alive.
        co_await (halves.second.next() || sleep(10ms));
        {
            // Moving the sender into a local of this block destroys it at the closing brace, while
            // the receiver lives on.
            auto sender = std::move(halves.first);
        }
        // Expected to run into its 100 ms limit: one remaining half must keep the socket open.
        auto const closed_early = co_await service.until(connection_closed, 100ms);
        EXPECT_FALSE(closed_early);
        {
            auto receiver = std::move(halves.second);
        }
        auto const closed = co_await service.until(connection_closed);
        EXPECT_TRUE(closed);
    }());
    EXPECT_TRUE(service.connection(0).client_left);
}

TEST(WebSocketClient, ConcurrentSendsNeverInterleave)
{
    FakeSpeechService service;
    static constexpr int per_task = 20;
    // Each frame takes several socket writes (Beast masks 4 KB at a time), so two sends could
    // interleave their pieces if nothing kept them apart.
    auto payload = [](char tag, int i) { return std::string(20'000 + i, tag); };
    run_awaitable([&]() -> asio::awaitable<void> {
        auto [sender, receiver] = co_await open(service);
        auto send_audio = [&](char tag) -> asio::awaitable<void> {
            for (int i = 0; i < per_task; ++i) {
                WsMessage audio = WsBinary{bytes(payload(tag, i))};
                co_await send_ok(sender, std::move(audio));
            }
        };
        auto send_pings = [&]() -> asio::awaitable<void> {
            for (int i = 0; i < per_task; ++i) {
                WsMessage ping = WsPing{"k"};
                co_await send_ok(sender, std::move(ping));
            }
        };
        // All three tasks share the one sender, and && waits until each of them is done. The small
        // pings add a different frame kind that could slip in between the pieces of a large one.
        co_await (send_audio('a') && send_audio('b') && send_pings());
        Condition const all_audio = [](Logs const& logs) {
            // Two tasks of 20 frames each make 40; the pings are not part of the audio and are not
            // counted.
            return logs[0].audio().size() == std::size_t{2 * per_task};
        };
        auto const all_there = co_await service.until(all_audio);
        EXPECT_TRUE(all_there);
    }());
    int next_a = 0;
    int next_b = 0;
    for (auto const& frame : service.connection(0).audio()) {
        ASSERT_FALSE(frame.empty());
        // The two senders may alternate in any way, but each must keep its own order. The first
        // byte tells whose frame it is, and the counter which one is due: the third frame of 'b'
        // must have 20,002 bytes, all 'b'.
        int& next = frame[0] == 'a' ? next_a : next_b;
        EXPECT_EQ(frame, payload(frame[0], next));
        ++next;
    }
    EXPECT_EQ(next_a, per_task);
    EXPECT_EQ(next_b, per_task);
}

TEST(WebSocketClient, UnansweredPingLeavesOnlyLaterMessages)
{
    FakeSpeechService service;
    // The service logs the client's Ping but sends no Pong for it.
    service.script_next({.answer_pings = false});
    run_awaitable([&]() -> asio::awaitable<void> {
        auto [sender, receiver] = co_await open(service);
        WsMessage const ping = WsPing{"warmcheck"};
        co_await send_ok(sender, ping);
        Condition const one_ping = [](Logs const& logs) { return logs[0].pings().size() == 1; };
        // The text is sent only after the Ping has arrived, so an answer to the Ping, if there
        // were one, would come first and fail the comparison with "after".
        auto const pinged = co_await service.until(one_ping);
        EXPECT_TRUE(pinged);
        service.act(0, {SpeechAction::text("after")});
        WsMessage const after = WsText{"after"};
        co_await expect_next(receiver, after);
    }());
}

}
}
