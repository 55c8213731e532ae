/*
 * Drives a WarmConnectionManager against a fake speech service and checks when it opens, keeps,
 * replaces, hands over or gives up a connection. The manager's pauses and limits follow a manual
 * clock, while bytes reach the service in real time. Tests therefore wait until the service has
 * seen something, which moves no virtual time, before they let the clock run. The usual path is a
 * warm-up, a "keepalive" Ping as the sign that the connection is up, then the take-over, which
 * sends a "warmcheck" Ping and needs its Pong before a session gets the connection.
 */
#include "transcription/warm_connection.h"

#include <gtest/gtest.h>

#include "runtime/task_handle.h"
#include "speech_harness.h"
#include "support/fake_speech_service.h"
#include "support/log_capture.h"
#include "transcription/cold_connection.h"

namespace parlavo::transcription {
namespace {

using namespace test;
using testing::FakeSpeechService;
using testing::ManualClock;
using testing::SpeechAction;
using testing::SpeechConnectionLog;
using testing::SpeechScript;
using Logs = std::vector<SpeechConnectionLog>;
using Condition = FakeSpeechService::Condition;
using Strings = std::vector<std::string>;
using Halves = std::optional<std::pair<net::WsSender, net::WsReceiver>>;

// Compared for equality with the target of a log record, so a different spelling would silently
// skip the records it is meant to select.
constexpr std::string_view warm_target = "parlavo_lib::transcription::warm_connection";

SonioxConfig config(std::string key, std::vector<std::string> hints)
{
    return {.api_key = std::move(key),
            .language_hints = std::move(hints),
            .context = std::nullopt,
            .sample_rate = 16000,
            .enable_speaker_diarization = false};
}

SonioxConfig config(std::string key)
{
    std::vector<std::string> hints{"en"};
    return config(std::move(key), std::move(hints));
}

SonioxConfig config() { return config("key"); }

// The index is checked first, because a condition may be evaluated before the connection exists.
// The arguments are captured by value, because it is evaluated after this function has returned.
Condition has_ping(std::size_t connection, std::string payload)
{
    return [=](Logs const& logs) {
        if (logs.size() <= connection)
            return false;
        auto const pings = logs[connection].pings();
        return std::ranges::find(pings, payload) != pings.end();
    };
}

// A connection that has not been opened yet counts as not closed, so a wait for this cannot
// succeed too early.
Condition closed(std::size_t connection)
{
    return [=](Logs const& logs) { return logs.size() > connection && logs[connection].closed; };
}

// Reports a failure but lets the caller go on: the ASSERT macros contain a plain return, which a
// coroutine does not allow. Bodies that need a value afterwards check it themselves and leave with
// co_return.
asio::awaitable<void> expect_seen(FakeSpeechService const& service, Condition done)
{
    bool const seen = co_await service.until(std::move(done));
    EXPECT_TRUE(seen);
}

asio::awaitable<void> expect_ping(FakeSpeechService const& service, std::size_t connection, std::string_view payload)
{
    auto done = has_ping(connection, std::string(payload));
    co_await expect_seen(service, std::move(done));
}

asio::awaitable<void> expect_closed(FakeSpeechService const& service, std::size_t connection)
{
    auto done = closed(connection);
    co_await expect_seen(service, std::move(done));
}

// Warms a connection and starts handing it over; returns once the check Ping reached the
// service, which does not answer it by itself.
asio::awaitable<runtime::TaskHandle<Halves>> start_hand_over(FakeSpeechService const& service, SpeechLinks const& links,
                                                             WarmConnectionManager& manager)
{
    // The service's script must leave Pings unanswered, and this must be its first connection, as
    // index 0 is fixed below.
    auto const settings = config();
    co_await manager.warm(settings);
    co_await expect_ping(service, 0, "keepalive");
    // Runs beside the test. Awaited directly, it would block the test, which is the one that has
    // to make the service send the Pong.
    auto take = runtime::spawn_with_handle(links.executor, manager.take_validated(), "take");
    co_await expect_ping(service, 0, "warmcheck");
    co_return take;
}

// Warm-connection tests run in virtual time on `clock`, with the shipped durations.
class WarmConnectionTest : public ::testing::Test {
protected:
    using Body = std::function<asio::awaitable<void>(SpeechLinks const&, WarmConnectionManager&)>;

    // The manager lives inside the coroutine, so expectations placed after this call look at what
    // is left once it has been destroyed.
    void run(Body const& body)
    {
        run_virtual(m_clock, m_service, [&]() -> asio::awaitable<void> {
            transcription::Timings const timings;
            auto url = m_service.url();
            auto links = co_await links_here(m_clock, timings, std::move(url));
            WarmConnectionManager manager(links);
            co_await body(links, manager);
        }());
    }

    // Waits (in real time, so no virtual time passes) until the service sees `done`.
    asio::awaitable<void> until(Condition done) { co_await expect_seen(m_service, std::move(done)); }

    asio::awaitable<void> until_ping(std::size_t connection, std::string_view payload)
    {
        co_await expect_ping(m_service, connection, payload);
    }

    asio::awaitable<void> until_closed(std::size_t connection) { co_await expect_closed(m_service, connection); }

    // Lets virtual time pass (at most a minute) until the service sees `done`.
    asio::awaitable<void> later(Condition done)
    {
        // Asked again as the clock moves on, each time with the service's current connections.
        // This is for conditions that need a pause to elapse, such as a reconnect.
        std::function<bool()> const seen_now = [&] { return done(m_service.connections()); };
        bool const seen = co_await virtual_until(m_clock, seen_now);
        EXPECT_TRUE(seen);
    }

    // Tests that loop over cases create a clock, a service and a log for each case instead of
    // using these, so that connection 0 and the log counts start afresh.
    ManualClock m_clock;
    FakeSpeechService m_service;
    testing::LogCapture m_log;
};

TEST_F(WarmConnectionTest, HandsOverAValidatedConnectionForTheSession)
{
    run([&](SpeechLinks const& links, WarmConnectionManager& manager) -> asio::awaitable<void> {
        auto const settings = config();
        co_await manager.warm(settings);
        co_await until_ping(0, "keepalive");
        auto const before = m_clock.elapsed();
        auto halves = co_await manager.take_validated();
        // The task handed the connection back at once and the Pong came: no time-out ran.
        EXPECT_EQ(m_clock.elapsed(), before);
        EXPECT_TRUE(halves.has_value());
        if (!halves)
            co_return;
        // No task keeps or replaces the connection any more.
        co_await m_clock.sleep_for(200s);
        // Only one end of each channel is kept: nobody reads the events and no audio can come.
        // That is enough, since the check is just that the session starts and sends its
        // configuration on the connection handed over.
        auto events_tx = runtime::make_channel<TranscriptEvent>(10).first;
        auto pcm_rx = runtime::make_unbounded_channel<std::vector<std::uint8_t>>().second;
        auto session = co_await begin_session(links, settings, std::move(halves->first), std::move(halves->second),
                                              std::move(pcm_rx), std::move(events_tx));
        EXPECT_TRUE(session.has_value());
        // Connection 0 can be indexed without a size check, because its first Ping was seen above.
        Condition const done = [](Logs const& logs) { return logs[0].config().has_value(); };
        co_await until(done);
    });
    // The 200 s before the session are longer than the Ping interval and the 150 s replacement
    // age, so a task still at work would have left another Ping or a second connection.
    EXPECT_EQ(m_service.connection_count(), 1u);
    EXPECT_EQ(m_service.connection(0).pings(), (Strings{"keepalive", "warmcheck"}));
    // The age is 0 because the connection was opened and taken without the clock moving.
    EXPECT_TRUE(m_log.contains(devlog::Level::Info, "Pre-warmed STT connection validated (age: 0ns)"));
}

// The limit is inclusive: exactly 60 s is handed over, 60.001 s is not. It is separate from the
// 150 s at which an idle connection is replaced, so in between a connection is kept alive but no
// longer given to a session.
TEST_F(WarmConnectionTest, HandOverRefusesAConnectionOverTheAgeLimit)
{
    struct Case {
        std::chrono::milliseconds age;
        bool handed_over;
    };
    for (auto const c : {Case{60s, true}, Case{60001ms, false}}) {
        SCOPED_TRACE(c.age.count());
        testing::LogCapture log;
        FakeSpeechService service;
        ManualClock clock;
        run_virtual(clock, service, [&]() -> asio::awaitable<void> {
            transcription::Timings const timings;
            auto url = service.url();
            auto links = co_await links_here(clock, timings, std::move(url));
            WarmConnectionManager manager(links);
            auto const settings = config();
            co_await manager.warm(settings);
            co_await expect_ping(service, 0, "keepalive");
            // No virtual time passed while connecting, so the age at the take-over is exactly
            // this.
            co_await clock.sleep_for(c.age);
            auto const halves = co_await manager.take_validated();
            EXPECT_EQ(halves.has_value(), c.handed_over);
        }());
        // The Pong came in both cases: only the age decided.
        EXPECT_TRUE(service.connection(0).pings().back() == "warmcheck");
        // Compared in both rows, so the warning must also be absent when the connection is
        // accepted.
        EXPECT_EQ(log.contains(devlog::Level::Warn, "Warm connection too old for session (60.001s > 60s)"),
                  !c.handed_over);
        EXPECT_EQ(log.contains("Pre-warmed STT connection validated (age: 60s)"), c.handed_over);
    }
}

TEST_F(WarmConnectionTest, ValidationReadsPastOtherMessagesToItsPong)
{
    // Otherwise the service would answer the check Ping on its own, and the validation could end
    // before the messages below are read.
    m_service.script_next({.answer_pings = false});
    // 99 bytes, then a two-byte character across byte 100.
    auto const long_text = std::string(99, 't') + "é" + std::string(60, 'u');
    run([&](SpeechLinks const& links, WarmConnectionManager& manager) -> asio::awaitable<void> {
        auto take = co_await start_hand_over(m_service, links, manager);
        // The Pong "keepalive" belongs to the earlier Ping and must not pass as the answer to the
        // check; only the last message completes the validation.
        m_service.act(0, {SpeechAction::text(long_text), SpeechAction::ping("x"), SpeechAction::binary("b"),
                          SpeechAction::pong("keepalive"), SpeechAction::pong("warmcheck")});
        // There are two layers: the outer value says that the task delivered a result, the inner
        // one that this result is a connection.
        auto const halves = co_await take.join();
        EXPECT_TRUE(halves.has_value() && halves->has_value());
    });
    for (auto const* line : {"Warm connection: received Ping during validation (1 bytes)",
                             "Warm connection: Pong with unexpected payload, continuing",
                             "Warm connection: Pong received (validation passed)"}) {
        EXPECT_TRUE(m_log.contains(devlog::Level::Debug, line)) << line;
    }
    // Cut before the character that straddles byte 100.
    EXPECT_TRUE(m_log.contains(devlog::Level::Debug,
                               "Warm connection: received Text during validation: " + std::string(99, 't')));
    // C3 is the first byte of the two-byte character in UTF-8; a cut at exactly 100 bytes would
    // leave it alone at the end.
    EXPECT_FALSE(m_log.contains(std::string(99, 't') + "\xC3"));
}

TEST_F(WarmConnectionTest, ValidationFailuresFallBackToAColdConnection)
{
    struct Case {
        std::string_view name;
        std::vector<SpeechAction> after_check;  // what the service does once the check Ping came
        std::string_view warning;
    };
    // The warning of the last row ends at the colon, which leaves the wording of the read error
    // after it open.
    Case const cases[] = {
        {"no Pong", {}, "Warm connection validation failed (Pong timeout)"},
        {"Close",
         {SpeechAction::close(1001, "going away")},
         "Warm connection validation failed (stream error): Connection closed during validation"},
        {"stream ends",
         {SpeechAction::drop()},
         "Warm connection validation failed (stream error): Stream ended during validation"},
        {"read fails",
         {SpeechAction::reset()},
         "Warm connection validation failed (stream error): Stream error during validation: "},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        FakeSpeechService service;
        // Keeps the check Ping unanswered, so that the case alone decides how the validation ends.
        service.script_next({.answer_pings = false});
        ManualClock clock;
        run_virtual(clock, service, [&]() -> asio::awaitable<void> {
            transcription::Timings const timings;
            auto url = service.url();
            auto links = co_await links_here(clock, timings, std::move(url));
            WarmConnectionManager manager(links);
            auto take = co_await start_hand_over(service, links, manager);
            // With no actions the service stays silent, and the Pong time-out has to end the wait.
            if (!c.after_check.empty())
                service.act(0, c.after_check);
            auto const halves = co_await take.join();
            // The task itself succeeds but returns no connection, which leaves the caller to
            // connect anew.
            EXPECT_TRUE(halves.has_value() && !halves->has_value());
            // A connection that failed is closed, not put back.
            co_await expect_closed(service, 0);
        }());
        EXPECT_TRUE(log.contains(devlog::Level::Warn, c.warning));
        EXPECT_FALSE(log.contains("Pre-warmed STT connection validated"));
    }
}

TEST_F(WarmConnectionTest, KeepAlivePingsThenAgeOutReplacesTheConnection)
{
    run([&](SpeechLinks const&, WarmConnectionManager& manager) -> asio::awaitable<void> {
        auto const settings = config();
        co_await manager.warm(settings);
        co_await m_clock.sleep_for(200s);
        // The clock has already moved on, but the service takes in the last Ping and the close in
        // real time, so this state is waited for before anything is counted.
        Condition const done = [](Logs const& logs) {
            return logs.size() == 2 && logs[1].pings().size() == 2 && logs[0].closed;
        };
        co_await until(done);
    });
    // Pings at 0, 30, 60, 90 and 120 s; at 150 s the connection is over age; the next one
    // opens 2 s later and pings at 152 and 182 s.
    EXPECT_EQ(m_service.connection(0).pings(), Strings(5, "keepalive"));
    EXPECT_TRUE(m_service.connection(0).client_left);
    EXPECT_EQ(m_service.connection(1).pings(), Strings(2, "keepalive"));
    EXPECT_TRUE(m_log.contains(devlog::Level::Info, "Warm connection aged out (150s), replacing"));
    // One loss and two warm-ups: the first connection and its replacement. The replacement opened
    // at 152 s and is 48 s old at the end, so it is not due yet.
    EXPECT_EQ(m_log.count("Warm connection lost, will reconnect..."), 1u);
    EXPECT_EQ(m_log.count("Warming Soniox WebSocket connection..."), 2u);
    EXPECT_EQ(m_log.count("Pre-warmed Soniox connection established"), 2u);
    for (auto const& record : m_log.records()) {
        // Replacement by age is routine and must log nothing as severe as a warning; a greater
        // level is a less severe one.
        if (record.target == warm_target) {
            EXPECT_GT(record.level, devlog::Level::Warn) << record.message;
        }
    }
}

// Nobody is using the connection in these cases, so the task that reads it while it is idle has to
// notice the loss. It then reconnects after 2 s without another call to warm().
TEST_F(WarmConnectionTest, DeadIdleConnectionIsReplaced)
{
    struct Case {
        std::string_view name;
        SpeechAction action;
        std::string_view warning;
    };
    Case const cases[] = {
        {"Close", SpeechAction::close(1001, "going away"),
         R"(Warm connection: received Close frame: 1001 "going away")"},
        {"stream ends", SpeechAction::drop(), "Warm connection drain: stream ended"},
        {"read fails", SpeechAction::reset(), "Warm connection drain: stream error: "},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        FakeSpeechService service;
        ManualClock clock;
        // Wraps the case's clock and is given to the links only, so it records the sleeps of the
        // manager and not those of the test.
        RecordingClock recording(clock);
        run_virtual(clock, service, [&]() -> asio::awaitable<void> {
            transcription::Timings const timings;
            auto url = service.url();
            auto links = co_await links_here(recording, timings, std::move(url));
            WarmConnectionManager manager(links);
            auto const settings = config();
            co_await manager.warm(settings);
            co_await expect_ping(service, 0, "keepalive");
            service.act(0, {c.action});
            // The reconnect waits for virtual time, so the clock has to be moved until the second
            // connection shows up.
            std::function<bool()> const two_connections = [&] { return service.connection_count() == 2; };
            bool const reconnected = co_await virtual_until(clock, two_connections);
            EXPECT_TRUE(reconnected);
        }());
        EXPECT_TRUE(log.contains(devlog::Level::Warn, c.warning));
        EXPECT_TRUE(log.contains(devlog::Level::Warn, "Warm connection: drain task detected dead connection"));
        EXPECT_TRUE(log.contains(devlog::Level::Info, "Warm connection lost, will reconnect..."));
        auto const sleeps = recording.sleeps();
        // The recording also holds sleeps other than the pause before the reconnect, so only the
        // presence of 2 s is checked, not its position.
        EXPECT_NE(std::ranges::find(sleeps, std::chrono::steady_clock::duration(2s)), sleeps.end());
    }
}

// The pause doubles from 2 s and is capped at 30 s: 2, 4, 8, 16, then 30 where doubling would give
// 32.
TEST_F(WarmConnectionTest, FailedAttemptsBackOffUntilStopped)
{
    // The default script serves each connection, not just the next one, so the retries are refused
    // as well.
    m_service.set_default_script(SpeechScript::refuse(500));
    RecordingClock recording(m_clock);
    run_virtual(m_clock, m_service, [&]() -> asio::awaitable<void> {
        transcription::Timings const timings;
        auto url = m_service.url();
        auto links = co_await links_here(recording, timings, std::move(url));
        WarmConnectionManager manager(links);
        auto const settings = config();
        co_await manager.warm(settings);
        // Attempts at 0, 2, 6, 14, 30, 60 and 90 s.
        co_await m_clock.sleep_for(100s);
        // Refused attempts are logged as connections too. Seven have been made by 100 s; the
        // eighth would be due at 120 s.
        Condition const done = [](Logs const& logs) { return logs.size() == 7; };
        co_await until(done);
        // Cuts short the pause that began at 90 s. The following 100 s go past the 120 s mark, so
        // an attempt still pending would show up as an eighth connection.
        co_await manager.invalidate();
        co_await m_clock.sleep_for(100s);
    }());
    EXPECT_EQ(m_service.connection_count(), 7u);
    std::vector<std::chrono::steady_clock::duration> pauses;
    for (auto const sleep : recording.sleeps()) {
        // The connect limit is a sleep on the same clock and is left out, so that only the
        // back-off pauses remain. The seventh pause is in the list although the stop cut it short.
        if (sleep != transcription::Timings{}.warm_connect_timeout)
            pauses.push_back(sleep);
    }
    using D = std::chrono::steady_clock::duration;
    EXPECT_EQ(pauses, (std::vector<D>{2s, 4s, 8s, 16s, 30s, 30s, 30s}));
    EXPECT_EQ(m_log.count("Warming Soniox WebSocket connection..."), 7u);
    EXPECT_EQ(m_log.count("Failed to warm Soniox connection: Soniox WebSocket connect failed: "), 7u);
    // Status 500 is retried, in contrast to 401 and 403, which end the task.
    EXPECT_FALSE(m_log.contains("Authentication failed"));
}

TEST_F(WarmConnectionTest, RefusedLoginStopsRetrying)
{
    // A distinctive value, so that a search through the log records cannot match by chance.
    std::string const key = "sk-warm-3b7c";
    struct Case {
        std::string_view name;
        SpeechScript script;
        unsigned status;
    };
    // In the last row the service itself decides on 401, because the key offered is not the one it
    // requires.
    Case const cases[] = {
        {.name = "401", .script = SpeechScript::refuse(401), .status = 401},
        {.name = "403", .script = SpeechScript::refuse(403), .status = 403},
        {.name = "key not the service's", .script = {.required_key = "sk-other-5a01"}, .status = 401},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        FakeSpeechService service;
        // Set as the default, so that a retry would be refused in the same way and still be
        // counted as a connection.
        service.set_default_script(c.script);
        ManualClock clock;
        run_virtual(clock, service, [&]() -> asio::awaitable<void> {
            transcription::Timings const timings;
            auto url = service.url();
            auto links = co_await links_here(clock, timings, std::move(url));
            WarmConnectionManager manager(links);
            auto const settings = config(key);
            co_await manager.warm(settings);
            // Under the usual back-off this is time for seven attempts, so the single connection
            // counted below shows that no retry was made.
            co_await clock.sleep_for(100s);
            // The task has ended: a dictation connects anew at once.
            auto const before = clock.elapsed();
            auto const none = co_await manager.take_validated();
            EXPECT_FALSE(none.has_value());
            EXPECT_EQ(clock.elapsed() - before, 0s);
        }());
        EXPECT_EQ(service.connection_count(), 1u);
        auto const records = log.records();
        auto const failed = std::ranges::find_if(
            records, [](auto const& r) { return r.message.starts_with("Failed to warm Soniox connection: "); });
        ASSERT_NE(failed, records.end());
        EXPECT_EQ(failed->level, devlog::Level::Warn);
        EXPECT_NE(failed->message.find(std::to_string(c.status)), std::string::npos) << failed->message;
        EXPECT_TRUE(log.contains(devlog::Level::Error, "Authentication failed for Soniox warm connection. Will not "
                                                       "retry until settings change."));
        // The attempt carried the key in its Authorization header; no record, the failure text
        // included, may repeat it.
        for (auto const& record : records)
            EXPECT_EQ(record.message.find(key), std::string::npos) << record.message;
    }
}

TEST_F(WarmConnectionTest, EveryConnectionCarriesTheKeyItWasWarmedWith)
{
    std::string const first_key = "sk-warm-1c5e";
    std::string const second_key = "sk-warm-88d0";
    run([&](SpeechLinks const&, WarmConnectionManager& manager) -> asio::awaitable<void> {
        auto const first = config(first_key);
        co_await manager.warm(first);
        co_await until_ping(0, "keepalive");
        // A lost connection is replaced with the same key.
        m_service.act(0, {SpeechAction::drop()});
        // The reconnect comes after a 2 s pause, so this wait has to move the clock; waiting in
        // real time alone would not see it.
        co_await later(has_ping(1, "keepalive"));
        // A new key comes with a new warm-up.
        auto const second = config(second_key);
        co_await manager.warm(second);
        // No clock movement is needed here, since a warm-up connects at once.
        co_await until_ping(2, "keepalive");
    });
    auto const authorization = [&](std::size_t connection) {
        return m_service.connection(connection).header("Authorization");
    };
    // Connection 1 was opened by the manager itself after the loss, with the key it had kept; only
    // the second warm-up brings in the new one.
    EXPECT_EQ(authorization(0), "Bearer " + first_key);
    EXPECT_EQ(authorization(1), "Bearer " + first_key);
    EXPECT_EQ(authorization(2), "Bearer " + second_key);
    for (auto const& record : m_log.records()) {
        EXPECT_EQ(record.message.find(first_key), std::string::npos) << record.message;
        EXPECT_EQ(record.message.find(second_key), std::string::npos) << record.message;
    }
}

TEST_F(WarmConnectionTest, ConnectAttemptIsBoundedAndStoppedAtOnce)
{
    // The service leaves the attempt unanswered, so only the manager's own limit or a stop can end
    // it.
    m_service.set_default_script(SpeechScript::never_answer());
    run([&](SpeechLinks const&, WarmConnectionManager& manager) -> asio::awaitable<void> {
        auto const settings = config();
        co_await manager.warm(settings);
        // The first attempt gives up after 10 s; the second starts 2 s later.
        Condition const done = [](Logs const& logs) { return logs.size() == 2; };
        co_await later(done);
        // The sum of the 10 s limit and the 2 s pause. It is a lower bound, as the clock may be
        // past that moment when the condition is noticed.
        EXPECT_GE(m_clock.elapsed(), 12s);
        auto const before = m_clock.elapsed();
        // The second attempt is still waiting for its answer at this point. The take-over has to
        // stop the task in the middle of it and gets nothing back.
        auto const halves = co_await manager.take_validated();
        EXPECT_FALSE(halves.has_value());
        // The stop cut the attempt short, so the hand-back wait ended at once.
        EXPECT_EQ(m_clock.elapsed(), before);
        co_await until_closed(1);
    });
    EXPECT_TRUE(
        m_log.contains(devlog::Level::Warn,
                       "Failed to warm Soniox connection: Soniox WebSocket connect failed: no answer within 10s"));
    EXPECT_TRUE(m_log.contains("No warm connection available, falling back to cold connect"));
    // Both attempts were ended from this side: the first by the 10 s limit, the second by the
    // stop.
    EXPECT_TRUE(m_service.connection(0).client_left);
    EXPECT_TRUE(m_service.connection(1).client_left);
}

// A session with the sender of one connection and the receiver of another would speak on the first
// and wait for its text on the second, so the two halves must come from the same connection.
TEST_F(WarmConnectionTest, HalvesOfTwoConnectionsAreNeverPaired)
{
    run([&](SpeechLinks const& links, WarmConnectionManager& manager) -> asio::awaitable<void> {
        auto const settings = config();
        co_await manager.warm(settings);
        co_await until_ping(0, "keepalive");
        // The second warm stops the first task, which hands its connection back, while
        // the new task opens and stores another one.
        auto const second = config("key2");
        co_await manager.warm(second);
        co_await until_ping(1, "keepalive");
        auto halves = co_await manager.take_validated();
        EXPECT_TRUE(halves.has_value());
        if (!halves)
            co_return;
        auto events_tx = runtime::make_channel<TranscriptEvent>(10).first;
        auto pcm_rx = runtime::make_unbounded_channel<std::vector<std::uint8_t>>().second;
        auto session = co_await begin_session(links, second, std::move(halves->first), std::move(halves->second),
                                              std::move(pcm_rx), std::move(events_tx));
        EXPECT_TRUE(session.has_value());
        // The configuration has to arrive on connection 1, the one opened last, and connection 0
        // has to be closed instead of staying open unused.
        Condition const done = [](Logs const& logs) { return logs[1].config().has_value() && logs[0].closed; };
        co_await until(done);
    });
    // No "warmcheck" went to connection 0, so the take-over did not try it first.
    EXPECT_EQ(m_service.connection(0).pings(), Strings{"keepalive"});
    EXPECT_TRUE(m_service.connection(0).client_left);
    EXPECT_EQ(m_service.connection(1).pings(), (Strings{"keepalive", "warmcheck"}));
}

// The order of the language hints counts as a change, although the set is the same; the speech
// context does not count.
TEST_F(WarmConnectionTest, SettingsChangeDropsTheIdleConnection)
{
    run([&](SpeechLinks const&, WarmConnectionManager& manager) -> asio::awaitable<void> {
        auto const warmed = config("key", {"en", "pt"});
        auto const reordered = config("key", {"pt", "en"});
        auto same = warmed;
        same.context = nlohmann::json{{"terms", {"Zed"}}};
        co_await manager.warm(warmed);
        co_await until_ping(0, "keepalive");

        // Only the speech context differs: the connection stays.
        co_await manager.invalidate_if_changed(same);
        EXPECT_FALSE(m_log.contains("Invalidating warm connection due to settings change"));

        // The hints are now "pt", "en" instead of "en", "pt", which is enough to drop the
        // connection.
        co_await manager.invalidate_if_changed(reordered);
        co_await until_closed(0);
        // The fingerprint stays that of the last warm-up.
        co_await manager.invalidate_if_changed(reordered);
        co_await manager.invalidate_if_changed(same);
        auto const taken = co_await manager.take_validated();
        EXPECT_FALSE(taken.has_value());
    });
    // Four calls give two lines. Both calls with the reordered hints differ from the last warm-up,
    // even though the connection is already gone at the second; both calls with `same` match it.
    EXPECT_EQ(m_log.count("Invalidating warm connection due to settings change"), 2u);
    EXPECT_TRUE(m_log.contains("No warm connection available, falling back to cold connect"));
    EXPECT_EQ(m_service.connection_count(), 1u);
}

// An empty key is turned down before anything else happens: no connection is opened, and one that
// is already warm stays available.
TEST_F(WarmConnectionTest, EmptyKeyWarmsNothingAndStopsNothing)
{
    run([&](SpeechLinks const&, WarmConnectionManager& manager) -> asio::awaitable<void> {
        // Nothing to stop yet: harmless, also twice.
        co_await manager.invalidate();
        co_await manager.invalidate();
        auto const no_key = config("");
        co_await manager.warm(no_key);
        auto const before = m_clock.elapsed();
        auto const none = co_await manager.take_validated();
        EXPECT_FALSE(none.has_value());
        // No task runs, so nothing can be handed back: the dictation does not wait for it.
        EXPECT_EQ(m_clock.elapsed() - before, 0s);
        EXPECT_EQ(m_service.connection_count(), 0u);

        auto const settings = config("key");
        co_await manager.warm(settings);
        co_await until_ping(0, "keepalive");
        // With a usable key this call would stop the running task and connect anew; with an empty
        // one the connection from before must survive it.
        co_await manager.warm(no_key);
        auto const kept = co_await manager.take_validated();
        EXPECT_TRUE(kept.has_value());
    });
    // Once with nothing running and once beside a live connection.
    EXPECT_EQ(m_log.count("Cannot warm STT connection: API key is empty"), 2u);
}

}
}
