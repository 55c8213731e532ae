/*
 * Runs whole dictations against a scripted loopback service and compares the events that come out,
 * written as text. A test scripts the next connection; a helper coroutine then opens the session,
 * feeds it PCM through one channel and reads events from another until that channel ends. One
 * helper ends the dictation with a stop, the other keeps sending audio until the connection is
 * gone. Logs and the service's own connection record cover what the events do not show.
 */
#include "transcription/session.h"

#include <gtest/gtest.h>

#include "runtime/sleep.h"

#include "speech_harness.h"
#include "support/fake_speech_service.h"
#include "support/log_capture.h"

namespace parlavo::transcription {
namespace {

using namespace test;
using testing::FakeSpeechService;
using testing::SpeechAction;
using testing::SpeechConnectionLog;
using testing::SpeechToken;
using Events = std::vector<std::string>;
using Logs = std::vector<SpeechConnectionLog>;

SonioxConfig session_config()
{
    return {.api_key = "k",
            .language_hints = {"en"},
            .context = std::nullopt,
            .sample_rate = 16000,
            .enable_speaker_diarization = false};
}

// One message with a final and a pending token. The session joins and trims them, so words("
// hello", " world") shows up as Interim("hello world") and words(" hello", "") as
// Interim("hello").
SpeechAction words(std::string final_text, std::string pending_text)
{
    return SpeechAction::tokens(
        {SpeechToken{.text = std::move(final_text), .is_final = true, .speaker = {}, .confidence = {}},
         SpeechToken{.text = std::move(pending_text), .is_final = false, .speaker = {}, .confidence = {}}});
}

// One dictation against `service`: audio until the service has sent words, then the stop;
// every event until both tasks have ended.
Events dictate(FakeSpeechService& service)
{
    return testing::run_awaitable([&]() -> asio::awaitable<Events> {
        auto [pcm_tx, pcm_rx] = runtime::make_unbounded_channel<std::vector<std::uint8_t>>();
        auto [events_tx, events_rx] = runtime::make_channel<TranscriptEvent>(100);
        pcm_tx.send(chunk("pcm"));
        auto url = service.url();
        auto const config = session_config();
        // events_tx is moved into the session, so no sender is left here. The channel then ends
        // once the session has let go of its own, which ends the receiving below; a copy kept in
        // this coroutine would leave it waiting.
        auto stop = co_await open_session(std::move(url), config, std::move(pcm_rx), std::move(events_tx));
        Events events;
        for (;;) {
            auto event = co_await events_rx.receive();
            if (!event)
                co_return events;
            events.push_back(describe_for_test(*event));
            // The first Interim proves that the service's words have arrived. A stop sent earlier
            // could overtake them and change the events that follow.
            if (event->get_if<TranscriptEvent::Interim>())
                break;
        }
        co_await stop_session(stop);
        auto rest = co_await collect_events(events_rx);
        events.insert(events.end(), rest.begin(), rest.end());
        co_return events;
    }());
}

TEST(SpeechSession, EveryEndingHandsOverTheWordsThenClosed)
{
    struct Case {
        std::string_view name;
        std::vector<SpeechAction> after_finalize;
        Events ending;
    };
    // In each case the pending " world" ends up in the Final, so no words are lost with the
    // connection. Stats come only after a real finish, and only a reset adds an Error.
    Case const cases[] = {
        {.name = "finish",
         .after_finalize = {SpeechAction::finished()},
         .ending = {R"(Final("hello world"))", "Stats(interims=1, finals=1, max_interim_words=2, promoted_words=2)",
                    "Closed"}},
        {.name = "close without a finish",
         .after_finalize = {SpeechAction::close(1000, "")},
         .ending = {R"(Final("hello world"))", "Closed"}},
        {.name = "connection ended without a finish",
         .after_finalize = {SpeechAction::drop()},
         .ending = {R"(Final("hello world"))", "Closed"}},
        {.name = "connection reset",
         .after_finalize = {SpeechAction::reset()},
         .ending = {R"(Final("hello world"))", "Error", "Closed"}},
        // A half-open connection (after a network change or a resume) looks like this.
        {.name = "silent for good", .after_finalize = {}, .ending = {R"(Final("hello world"))", "Closed"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSpeechService service;
        service.script_next({.on_audio = {words(" hello", " world")}, .on_finalize = c.after_finalize});
        auto expected = Events{R"(Interim("hello world"))"};
        expected.insert(expected.end(), c.ending.begin(), c.ending.end());
        EXPECT_EQ(dictate(service), expected);
        // The session lets go of the connection, whoever ended it.
        FakeSpeechService::Condition const closed = [](Logs const& logs) { return logs.at(0).closed; };
        // The service notices the close on its own side, maybe after dictate has returned, so this
        // waits for it instead of reading the log once.
        EXPECT_TRUE(service.wait_until(closed));
    }
}

TEST(SpeechSession, SilentServiceIsGivenUpAfterTheFinalizeCap)
{
    FakeSpeechService service;
    service.script_next({.on_audio = {words(" hello", " world")}});
    testing::LogCapture log;
    auto const started = std::chrono::steady_clock::now();
    auto const events = dictate(service);
    auto const took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(events.back(), "Closed");
    // The finalize wait ends at the idle limit; then the cap runs from the end of the stream.
    auto const timings = quick_timings();
    // With quick_timings this is 150ms + 1500ms, so the run must take at least 1.65s and less than
    // 3.65s. The measured time also covers connecting and the first words, which can only lengthen
    // it; the 2s of slack leaves room for that.
    EXPECT_GE(took, timings.finalize_idle_limit + timings.finalize_total_limit);
    EXPECT_LT(took, timings.finalize_idle_limit + timings.finalize_total_limit + 2s);
    // The 1.5s in the text is finalize_total_limit from quick_timings; a change there has to be
    // made here too.
    EXPECT_TRUE(log.contains(devlog::Level::Warn, "No answer from Soniox within 1.5s of the end of the stream"));
    FakeSpeechService::Condition const closed = [](Logs const& logs) { return logs.at(0).closed; };
    EXPECT_TRUE(service.wait_until(closed));
    auto const connection = service.connection(0);
    EXPECT_TRUE(connection.end_frame_received());
    EXPECT_TRUE(connection.client_left);
}

// Audio keeps flowing while the service ends the connection, as when it gives up on a
// session mid-dictation; the events come with their texts.
Events dictate_through_the_end(FakeSpeechService& service)
{
    return testing::run_awaitable([&]() -> asio::awaitable<Events> {
        auto [pcm_tx, pcm_rx] = runtime::make_unbounded_channel<std::vector<std::uint8_t>>();
        // Events are not read until the audio loop below has ended, so they wait in this channel.
        // Its 100 places are far more than the five events, at most, that the cases expect.
        auto [events_tx, events_rx] = runtime::make_channel<TranscriptEvent>(100);
        auto url = service.url();
        auto const config = session_config();
        auto stop = co_await open_session(std::move(url), config, std::move(pcm_rx), std::move(events_tx));
        // The sender takes chunks until its send fails.
        while (pcm_tx.send(chunk("pcm")))
            co_await runtime::sleep(5ms);
        Events events;
        for (;;) {
            auto event = co_await events_rx.receive();
            if (!event)
                co_return events;
            // describe_for_test turns any Error into a bare "Error". The text is kept here because
            // the caller has to tell the sender's Error from the receiver's.
            auto const* error = event->get_if<TranscriptEvent::Error>();
            events.push_back(error ? "Error(" + error->text + ")" : describe_for_test(*event));
        }
    }());
}

TEST(SpeechSession, AudioSendAfterTheServiceEndedTheConnectionReportsTheClose)
{
    struct Case {
        std::string_view name;
        std::vector<SpeechAction> ending;
        Events receiver_events;
    };
    Case const cases[] = {
        {.name = "Close",
         .ending = {SpeechAction::close(1011, "restart")},
         .receiver_events = {R"(Interim("hello"))", R"(Final("hello"))", "Closed"}},
        // The service ends the TCP connection a while after the Close: sends made meanwhile
        // wait out the closing handshake and fail with it, before the receiver sees the Close.
        {.name = "Close, connection ended later",
         .ending = {SpeechAction::close(1011, "restart"), SpeechAction::wait(200ms)},
         .receiver_events = {R"(Interim("hello"))", R"(Final("hello"))", "Closed"}},
        {.name = "connection ended",
         .ending = {SpeechAction::drop()},
         .receiver_events = {R"(Interim("hello"))", R"(Final("hello"))", "Closed"}},
        {.name = "connection reset",
         .ending = {SpeechAction::reset()},
         .receiver_events = {R"(Interim("hello"))", R"(Final("hello"))", "Error(Connection reset by peer)", "Closed"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSpeechService service;
        // The ending follows the words within the same on_audio script, so the connection goes
        // down while audio is still being sent, with no finalize involved.
        auto actions = std::vector{words(" hello", "")};
        actions.insert(actions.end(), c.ending.begin(), c.ending.end());
        service.script_next({.on_audio = actions});
        testing::LogCapture log;
        auto events = dictate_through_the_end(service);
        // The sender's one Error may come before or after the receiver's events.
        auto const sender_error = std::ranges::find(events, "Error(Soniox closed the connection)");
        if (sender_error == events.end()) {
            ADD_FAILURE() << "no Error from the sender in " << ::testing::PrintToString(events);
            continue;
        }
        // Takes out one match only, so a second Error from the sender would stay in the list and
        // fail the comparison. The check above is needed because erasing end() is undefined.
        events.erase(sender_error);
        EXPECT_EQ(events, c.receiver_events);
        EXPECT_EQ(log.count("Failed to send audio to Soniox: Soniox closed the connection"), 1u);
    }
}

}
}
