/*
 * Ends dictations in the ways a release can go: no words, a failed service, a lost network, a
 * session already dead, a processing limit reached, text that comes late, and very short holds.
 * Each test queues the speech service's script and adjusts the harness timings before run(), as
 * the start and stop inside it depend on both. Afterwards it checks the events for the main
 * window, the log and the injected text. The stop itself returns success even where the dictation
 * failed; the failure shows only in the event.
 */
#include <gtest/gtest.h>

#include "dictation_fixture.h"

namespace parlavo::pipeline {
namespace {

using namespace test;

class StopTest : public DictationFixture { };

TEST_F(StopTest, ADictationWithoutWordsEndsWithTheReasonForTheMainWindow)
{
    struct Case {
        std::string_view name;
        SpeechScript script;
        bool offline;
        std::string event;
        nlohmann::json payload;
        // Whether a dictation-error-flash event goes along with the main one. Failures send it; a
        // dictation in which nothing was said does not.
        bool flash;
        bool session_dies = false;  // the release comes once the session has ended on its own
    };
    // The first and third rows use the same script and differ only in the network. So losing it
    // must turn an otherwise empty dictation from "dictation-empty" into "connection_lost".
    std::vector<Case> const cases = {
        {"nothing said", {.on_end_frame = {SpeechAction::finished()}}, false, "dictation-empty", nullptr, false},
        {"the service failed",
         {.on_audio = {SpeechAction::error(500, "overloaded")}},
         false,
         "dictation-error",
         "transcription_error",
         true},
        {"the network went away",
         {.on_end_frame = {SpeechAction::finished()}},
         true,
         "dictation-error",
         "connection_lost",
         true},
        // The session ended on its own before the release: the stop does not wait for it.
        {"the service never answered", {}, false, "dictation-error", "transcription_error", true, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A capture for this case alone, so a "session appears dead" message from an earlier case
        // can't satisfy the wait below.
        testing::LogCapture case_log;
        // Three of the rows expect "dictation-error"; events left from one would break the count
        // of 1 in the next.
        harness.shell.clear();
        speech.script_next(c.script);
        run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
            auto const settings = harness.signed_in();
            EXPECT_OK(co_await press(orchestrator, settings));
            co_await pass(std::chrono::milliseconds(100));
            if (c.session_dies)
                EXPECT_TRUE(co_await eventually([&] { return case_log.contains("STT session appears dead"); }));
            // Cut only after the press, because a start made offline is refused before it records.
            // It is restored after the run for the same reason: the next case has to be able to
            // start.
            if (c.offline)
                (void)harness.network.exchange_online(false);
            EXPECT_OK(co_await orchestrator.stop_recording(settings));
            EXPECT_EQ(orchestrator.state(), PipelineState::Idle);
            EXPECT_FALSE(orchestrator.holding());
            // Awaited inside the run, since the event may be sent after the stop has returned.
            EXPECT_TRUE(co_await told(c.event));
        });
        (void)harness.network.exchange_online(true);
        auto const told = harness.shell.events_named(c.event);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].window, "main");
        EXPECT_EQ(told[0].payload, c.payload);
        EXPECT_EQ(harness.shell.events_named("dictation-error-flash").size(), c.flash ? 1u : 0u);
        EXPECT_TRUE(harness.shell.events_named("dictation-completed").empty());
        EXPECT_EQ(core::recording_guard_state(), core::RecordingGuardState::Idle);
    }
    // Checked once for all cases: none of them may have typed anything.
    EXPECT_EQ(harness.injected(), "");
}

TEST_F(StopTest, ASessionThatEndedDuringTheRecordingIsNotWaitedFor)
{
    // With an empty script the service accepts the session but never answers, so the session ends
    // on its own while the key is still held.
    speech.script_next({});
    run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
        auto const settings = harness.signed_in();
        EXPECT_OK(co_await press(orchestrator, settings));
        EXPECT_TRUE(co_await eventually([&] { return log.contains("STT session appears dead"); }));
        // Taken after the session has died, so the difference below covers the stop alone.
        auto const before = clock.monotonic_now();
        EXPECT_OK(co_await orchestrator.stop_recording(settings));
        // Measured on the test clock: a stop that waited for the dead session would use up the
        // whole close wait.
        EXPECT_LT(clock.monotonic_now() - before, harness.timings.session_close_wait);
    });
    EXPECT_TRUE(log.contains(devlog::Level::Error, "STT session appears dead"));
    EXPECT_FALSE(log.contains("Timed out waiting for STT session to close"));
}

TEST_F(StopTest, TheProcessingLimitResetsThePipelineAndTellsTheMainWindow)
{
    // The script below sends one word that never becomes final and no end of session, so only this
    // limit can end the stop.
    harness.timings.processing_limit = std::chrono::milliseconds(300);
    // The service takes the end of the stream and says nothing more.
    speech.script_next({.on_audio = {SpeechAction::tokens({SpeechToken{.text = "held", .is_final = false}})}});
    run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
        auto const settings = harness.signed_in();
        // Reaching the limit is not an error for the caller: the stop returns normally and the
        // failure goes out as an event.
        EXPECT_OK(co_await dictate(orchestrator, settings));
        EXPECT_EQ(orchestrator.state(), PipelineState::Idle);
        EXPECT_FALSE(harness.capture->is_forwarding());
        EXPECT_TRUE(co_await told("dictation-error"));
    });
    EXPECT_TRUE(log.contains(devlog::Level::Error, "stop_recording: global processing timeout"));
    auto const told = harness.shell.events_named("dictation-error");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].payload, "processing_timeout");
    EXPECT_EQ(core::recording_guard_state(), core::RecordingGuardState::Idle);
}

TEST_F(StopTest, AFinalTextThatComesAfterTheCloseWaitIsRecovered)
{
    // The late words come after a wait of the service in real time, which the recovery poll
    // must outlast: on the test clock a busy machine could run the poll out first.
    use_real_clock();
    // The limits must keep their order: the close wait of 50 ms ends first, the words come 400 ms
    // after the end of the stream, and the poll goes on for up to 6 s. With a close wait above 400
    // ms the text would arrive in the normal way and the recovery would not be tested.
    harness.timings.session_close_wait = std::chrono::milliseconds(50);
    harness.timings.recovery_poll_limit = std::chrono::seconds(6);
    // The whole stop may take as long as the recovery it waits for, on a busy machine too.
    harness.timings.processing_limit = std::chrono::seconds(15);
    speech.script_next({.on_end_frame = {SpeechAction::wait(std::chrono::milliseconds(400)),
                                         SpeechAction::tokens({SpeechToken{.text = "late words", .is_final = true}}),
                                         SpeechAction::finished()}});
    // The speech session must stay open past the 400 ms too, or it would give up before the late
    // words arrive.
    harness.speech_timings.finalize_total_limit = std::chrono::seconds(8);
    run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
        EXPECT_OK(co_await dictate(orchestrator, harness.signed_in()));
        co_return;
    });
    // These two messages show which way the text took; the injected words alone would look the
    // same without a recovery.
    EXPECT_TRUE(log.contains(devlog::Level::Warn, "No text after STT wait, entering recovery poll"));
    EXPECT_TRUE(log.contains(devlog::Level::Info, "Late text recovered after"));
    EXPECT_EQ(harness.injected(), "late words");
}

TEST_F(StopTest, TheSpeakersAndTheMediaComeBackWhateverTheSettingSaysAtTheRelease)
{
    speech.script_next(hears("quiet please"));
    harness.volume.render.level = 0.6f;
    harness.players->set_status("player", "Playing");
    run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
        auto settings = harness.signed_in();
        settings.system_settings.mute_music = true;
        EXPECT_OK(co_await press(orchestrator, settings));
        co_await pass(std::chrono::milliseconds(100));
        // Muting does two things, setting the level to 0 and the mute flag, and both must be
        // undone after the stop.
        EXPECT_EQ(harness.volume.render.level, 0.0f);
        EXPECT_TRUE(harness.volume.render.muted);
        // Switched off while the key was held.
        settings.system_settings.mute_music = false;
        // The stop is given settings with muting off. What it restores therefore has to follow
        // from what the start did, not from these settings.
        EXPECT_OK(co_await orchestrator.stop_recording(settings));
    });
    EXPECT_EQ(harness.volume.render.level, 0.6f);
    EXPECT_FALSE(harness.volume.render.muted);
    EXPECT_EQ(harness.players->status("player"), "Playing");
}

TEST_F(StopTest, ShortRecordingsAreLoggedAndStillCompleted)
{
    // The limit, not the length of the hold, decides here: on a busy machine even a hold of
    // no time at all can last longer than the shipped 300 ms from start to stop.
    struct Case {
        std::string_view name;
        std::chrono::milliseconds very_short;
        bool warned;
    };
    // Any hold is shorter than an hour, so the first row must warn. None is shorter than 0 ms, so
    // the second must not, even if the measured time is exactly 0.
    for (auto const& c : {Case{"shorter than the limit", std::chrono::hours(1), true},
                          Case{"longer than the limit", std::chrono::milliseconds(0), false}}) {
        SCOPED_TRACE(c.name);
        testing::LogCapture case_log;
        harness.timings.very_short_recording = c.very_short;
        // Focuses a newly made field for each row, so the second does not go on in the one the
        // first typed into.
        harness.accessibility->set_focused(testing::FakeAccessibility::Field{.pid = 700});
        speech.script_next(hears("two words"));
        run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
            EXPECT_OK(co_await dictate(orchestrator, harness.signed_in(), std::chrono::milliseconds(0)));
            co_return;
        });
        EXPECT_EQ(case_log.contains(devlog::Level::Warn, "stop_recording: very short recording"), c.warned);
        EXPECT_EQ(harness.injected(), "two words");
    }
}

}
}
