/*
 * Tests the fake speech service itself, with the real WebSocket client as its peer. One test walks
 * through a whole session and checks that each kind of client message sets off its scripted
 * actions and ends up in the connection log. The others look at the service from outside: when it
 * reports itself as working, and how much CPU time it takes while nothing happens. The service
 * runs on a thread of its own, so what it reports or logs may lag behind what the client has seen,
 * and the tests poll or wait for it.
 */
#include "support/fake_speech_service.h"

#include <time.h>

#include <chrono>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "net/websocket_client.h"
#include "support/run_awaitable.h"

// The fake's script triggers, as the speech session tests will rely on them.
namespace parlavo::testing {
namespace {

namespace asio = boost::asio;
using net::WsMessage;
using net::WsText;

TEST(FakeSpeechService, AnswersAtEachPointOfTheSession)
{
    FakeSpeechService service;
    // The actions behind each trigger run in the order given. The finalize message yields two
    // texts, which is why the expected count below rises from 2 to 4; the empty text at the end
    // yields one more text and then the close.
    service.script_next({
        .on_config = {SpeechAction::tokens({{.text = " Hel", .is_final = false, .speaker = "1"}})},
        .on_audio = {SpeechAction::tokens({{.text = " Hello", .is_final = true, .confidence = 0.5}})},
        .on_finalize = {SpeechAction::tokens({{.text = "<fin>", .is_final = true}}), SpeechAction::finished()},
        .on_end_frame = {SpeechAction::error(408, "timeout"), SpeechAction::close(1000, "end")},
    });
    // Each message sent, then the number of texts the service has answered by then.
    struct Step {
        WsMessage send;
        std::size_t texts_after;
    };
    std::vector<Step> const steps{
        {WsText(R"({"api_key":"k"})"), 1},
        {net::WsBinary(std::vector<std::uint8_t>(640, 1)), 1},
        {net::WsBinary(std::vector<std::uint8_t>(640, 2)), 2},
        {WsText(R"({"trailing_silence_ms":100,"type":"finalize"})"), 4},
        {WsText(""), 5},
    };
    auto const url = service.url();
    std::vector<std::string> texts;
    run_awaitable([&]() -> asio::awaitable<void> {
        auto connection = co_await net::ws_connect(url);
        // An ASSERT returns from its function and cannot be used in a coroutine, so the failures
        // that make it pointless to go on are thrown.
        if (!connection.has_value())
            throw std::runtime_error(connection.error().text());
        auto [sender, receiver] = net::ws_split(std::move(*connection));
        auto const send = [&](WsMessage message) -> asio::awaitable<void> {
            auto const sent = co_await sender.send(std::move(message));
            EXPECT_TRUE(sent.has_value());
        };
        auto const collect = [&](std::size_t count) -> asio::awaitable<void> {
            // Reads nothing if enough texts are there already. After the first binary message the
            // count is still 1, so the second one is sent without waiting; only then is the next
            // text awaited.
            while (texts.size() < count) {
                auto next = co_await receiver.next();
                if (!next.has_value() || !next->has_value())
                    throw std::runtime_error("connection ended early");
                // The result holds an optional message, hence the double dereference. Messages of
                // other kinds are passed over and do not count.
                if (auto const* text = std::get_if<WsText>(&**next))
                    texts.push_back(text->text);
            }
        };
        for (auto const& step : steps) {
            co_await send(step.send);
            co_await collect(step.texts_after);
        }
        // The close arrives like any other message, after the last text, with the scripted code
        // and reason.
        auto const close = co_await receiver.next();
        EXPECT_EQ(close, net::WsNext(WsMessage(net::WsClose(net::WsCloseFrame(1000, "end")))));
    }());

    ASSERT_EQ(texts.size(), 5u);
    // Compared as parsed JSON, so the order of keys does not matter, but an extra key does: a
    // token scripted without a confidence must not carry one.
    EXPECT_EQ(nlohmann::json::parse(texts[0]),
              nlohmann::json::parse(R"({"tokens":[{"text":" Hel","is_final":false,"speaker":"1"}]})"));
    EXPECT_EQ(nlohmann::json::parse(texts[1]),
              nlohmann::json::parse(R"({"tokens":[{"text":" Hello","is_final":true,"confidence":0.5}]})"));
    EXPECT_EQ(texts[3], R"({"finished":true})");
    EXPECT_EQ(nlohmann::json::parse(texts[4]),
              nlohmann::json::parse(R"({"error_code":408,"error_message":"timeout"})"));

    // The client can see the close before the service has logged the end of the connection, so the
    // log is read only after it says closed.
    EXPECT_TRUE(service.wait_until([](auto const& logs) { return logs[0].closed; }));
    auto const log = service.connection(0);
    EXPECT_EQ(log.config(), R"({"api_key":"k"})");
    EXPECT_EQ(log.audio().size(), 2u);
    EXPECT_TRUE(log.finalize_received());
    EXPECT_TRUE(log.end_frame_received());
    ASSERT_TRUE(log.close().has_value());
    EXPECT_EQ(log.close()->close_code, 1000);
}

// Polls every millisecond, for up to 10 s, until the service reports the wanted state. It blocks
// the calling thread, even inside a coroutine, which works because the service makes progress on
// its own thread.
bool eventually_working(FakeSpeechService const& service, bool working)
{
    for (auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
        if (service.working() == working)
            return true;
    }
    return false;
}

// What the service tells a test clock: working while it owes the client something, so that
// the client's time limits hold still meanwhile, and idle otherwise, scripted waits included,
// so that they can run out.
TEST(FakeSpeechService, WorksWhileItOwesTheClientAnAnswerButNotThroughAScriptedWait)
{
    FakeSpeechService service;
    EXPECT_FALSE(service.working());

    // A connection whose upgrade request has not come yet, then one that went away.
    {
        asio::io_context io;
        asio::ip::tcp::socket raw(io);
        // Connects with plain TCP and sends nothing. The service then counts as working, since an
        // upgrade request is still to come and be answered; the socket closes at the end of the
        // block, which must bring it back to idle.
        raw.connect({asio::ip::make_address("127.0.0.1"), service.port()});
        EXPECT_TRUE(eventually_working(service, true));
    }
    EXPECT_TRUE(eventually_working(service, false));

    // The wait of 20 s is longer than the 10 s that eventually_working polls for. Idle must
    // therefore be seen during the wait, and cannot come from the script having run to its end.
    service.script_next({.on_config = {SpeechAction::tokens({{.text = "a", .is_final = true}}),
                                       SpeechAction::wait(std::chrono::seconds(20)),
                                       SpeechAction::tokens({{.text = "b", .is_final = true}})}});
    auto const url = service.url();
    run_awaitable([&]() -> asio::awaitable<void> {
        auto connection = co_await net::ws_connect(url);
        if (!connection.has_value())
            throw std::runtime_error(connection.error().text());
        auto [sender, receiver] = net::ws_split(std::move(*connection));
        EXPECT_TRUE(eventually_working(service, false)) << "upgraded, with nothing to say";
        EXPECT_TRUE((co_await sender.send(WsText(R"({"api_key":"k"})"))).has_value());
        // Receiving the first token shows that the script has started, so the idle state checked
        // next is not the one from before the message was sent.
        auto const first = co_await receiver.next();
        EXPECT_TRUE(first.has_value() && first->has_value());
        EXPECT_TRUE(eventually_working(service, false)) << "the rest of the answer waits for the script";
    }());
}

// CPU time used by all threads of the process together, so the service's thread is included.
std::chrono::nanoseconds process_cpu_time()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The service's thread sleeps while a connection is quiet, even one it stopped reading: a
// busy loop there takes a core from every test that runs beside it.
TEST(FakeSpeechService, QuietConnectionLeavesTheProcessIdle)
{
    FakeSpeechService service;
    service.script_next({.stop_reading = true});
    auto const url = service.url();
    std::chrono::nanoseconds busy{};
    std::chrono::nanoseconds idle{};
    run_awaitable([&]() -> asio::awaitable<void> {
        auto connection = co_await net::ws_connect(url);
        if (!connection.has_value())
            throw std::runtime_error(connection.error().text());
        auto const executor = co_await asio::this_coro::executor;
        asio::steady_timer timer(executor, std::chrono::milliseconds(300));
        // Both clocks are read only after the connection is open, which keeps the cost of the
        // handshake out of the measurement.
        auto const cpu_before = process_cpu_time();
        auto const wall_before = std::chrono::steady_clock::now();
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        busy = process_cpu_time() - cpu_before;
        idle = std::chrono::steady_clock::now() - wall_before;
    }());

    // Over the 300 ms wait this allows about 30 ms of CPU time, whereas a thread that spins would
    // use close to the full 300 ms.
    EXPECT_LT(busy, idle / 10) << "CPU time " << busy.count() << " ns over " << idle.count() << " ns";
}

}
}
