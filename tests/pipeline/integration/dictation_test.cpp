/*
 * Runs whole dictations from press to release and checks what they leave behind: injected text,
 * events, history, what reached the speech service and how long the microphone stays open. Changed
 * timings are set before `run`, since the orchestrator is built from the harness inside it.
 * Passing state, such as forwarding, is checked within the body; lasting results are mostly read
 * after the run has ended.
 */
#include <gtest/gtest.h>

#include "dictation_fixture.h"
#include "settings/history.h"

namespace parlavo::pipeline {
namespace {

using namespace test;

class DictationTest : public DictationFixture { };

TEST_F(DictationTest, PressSpeakReleaseInjectsTheTranscriptAndReportsIt)
{
    speech.script_next(hears("hello world"));
    // At 1000 ms the release comes after the checks that follow the stop, yet well within the 25 s
    // that `eventually` allows.
    harness.timings.mic_release_delay = std::chrono::milliseconds(1000);
    run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
        auto const settings = harness.signed_in();
        EXPECT_OK(co_await press(orchestrator, settings));
        EXPECT_EQ(orchestrator.state(), PipelineState::Recording);
        EXPECT_TRUE(harness.capture->is_forwarding());
        co_await pass(std::chrono::milliseconds(100));
        EXPECT_OK(co_await orchestrator.stop_recording(settings));
        EXPECT_EQ(orchestrator.state(), PipelineState::Idle);
        EXPECT_FALSE(orchestrator.holding());
        EXPECT_FALSE(harness.capture->is_forwarding());
        // The microphone stays open for the next dictation, for a while.
        EXPECT_TRUE(harness.capture->is_initialized());
        // The main window hears of it once the text has landed.
        EXPECT_TRUE(harness.shell.events_named("dictation-completed").empty());
        EXPECT_TRUE(co_await eventually([&] { return !harness.capture->is_initialized(); }));
        EXPECT_TRUE(co_await told("dictation-completed"));
    });
    EXPECT_EQ(harness.injected(), "hello world");
    EXPECT_EQ(core::recording_guard_state(), core::RecordingGuardState::Idle);
    EXPECT_EQ(states(), (std::vector<nlohmann::json>{"Recording", "Processing", "Idle"}));

    auto const completed = harness.shell.events_named("dictation-completed");
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].window, "main");
    EXPECT_EQ(completed[0].payload["text"], "hello world");
    EXPECT_EQ(completed[0].payload["raw_text"], "hello world");
    EXPECT_EQ(completed[0].payload["target_app"], editor);
    EXPECT_EQ(completed[0].payload["word_count"], 2);
    auto const metrics = harness.shell.events_named("session-metrics");
    ASSERT_EQ(metrics.size(), 1u);
    EXPECT_EQ(metrics[0].payload["total_segments"], 1);
    // With correction off the segment does not count as fallback; with correction on, an unchanged
    // text would.
    EXPECT_EQ(metrics[0].payload["fallback_segments"], 0);
    EXPECT_GT(metrics[0].payload["avg_rms"].get<double>(), 0.0);

    auto const history = settings::load_dictation_history(harness.app);
    ASSERT_OK(history);
    ASSERT_EQ(history->entries.size(), 1u);
    EXPECT_EQ(history->entries[0].text, "hello world");
    EXPECT_EQ(history->entries[0].target_app, editor);

    auto const connection = speech.connection(0);
    ASSERT_TRUE(connection.config());
    auto const config = nlohmann::json::parse(*connection.config());
    EXPECT_EQ(config["sample_rate"], 48000);
    EXPECT_FALSE(connection.audio().empty());
    EXPECT_TRUE(connection.finalize_received());
    EXPECT_EQ(api.session_reports().size(), 1u);
    EXPECT_TRUE(log.contains("shutdown — microphone released"));
}

TEST_F(DictationTest, ANextDictationSoonAfterKeepsTheMicrophoneOpen)
{
    speech.set_default_script(hears("again"));
    run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
        EXPECT_OK(co_await dictate(orchestrator, harness.signed_in()));
        EXPECT_OK(co_await dictate(orchestrator, harness.signed_in()));
    });
    // The second press comes long before the 10 s release delay is over, so it cancels the
    // shutdown and takes over the open stream. The first press had none to cancel, hence one
    // cancellation. The initialization line is logged at both starts, even with the stream already
    // open, so it counts 2 for one stream built.
    EXPECT_EQ(harness.host->streams_built(), 1);
    EXPECT_EQ(log.count("start_recording: cancelled pending mic shutdown"), 1u);
    EXPECT_EQ(log.count("Audio initialized on-demand before recording"), 2u);
}

TEST_F(DictationTest, AWarmConnectionCarriesTheDictationAndTheNextOneIsWarmed)
{
    run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
        auto const settings = harness.signed_in();
        co_await orchestrator.warm_up(settings);
        // Without this wait the press could come before the warm connection is up.
        EXPECT_TRUE(co_await speech.until([](auto const& logs) { return logs.size() == 1 && logs[0].upgraded; }));
        speech.set_default_script(hears("warm words"));
        EXPECT_OK(co_await dictate(orchestrator, settings));
        // The orchestrator opens the next warm connection, so it has to be awaited while the run
        // lasts.
        EXPECT_TRUE(co_await speech.until([](auto const& logs) { return logs.size() >= 2; }));
    });
    EXPECT_TRUE(log.contains("Using pre-warmed connection"));
    auto const pings = speech.connection(0).pings();
    EXPECT_NE(std::ranges::find(pings, "warmcheck"), pings.end());
    // The session ran on the warm connection, and the next one was opened meanwhile.
    EXPECT_TRUE(speech.connection(0).config().has_value());
    EXPECT_GE(speech.connection_count(), 2u);
}

TEST_F(DictationTest, WithoutATargetNothingIsInjectedAndTheMainWindowHearsAtOnce)
{
    speech.script_next(hears("note to self"));
    // The fake field stays focused and could take text, so the empty result below shows that
    // injection was skipped, not that it had nowhere to go.
    harness.foreground.set_active(std::nullopt);
    run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
        EXPECT_OK(co_await dictate(orchestrator, harness.signed_in()));
        // Checked without waiting: with no injection the events are there when the stop returns,
        // while after an injection they come later.
        EXPECT_EQ(harness.shell.events_named("dictation-completed").size(), 1u);
        EXPECT_EQ(harness.shell.events_named("session-metrics").size(), 1u);
        co_return;
    });
    EXPECT_EQ(harness.injected(), "");
    EXPECT_FALSE(harness.shell.is_visible("recording-overlay"));
    EXPECT_TRUE(log.contains("stop_recording: target is own app, skipping injection"));
}

TEST_F(DictationTest, TheMaximumDurationCompletesTheDictation)
{
    speech.script_next(hears("a very long dictation"));
    harness.timings.max_recording = std::chrono::milliseconds(300);
    run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
        // No release follows, so the 300 ms limit has to end the recording. The state is Recording
        // once the press returns, so the wait for Idle cannot succeed too early.
        EXPECT_OK(co_await press(orchestrator, harness.signed_in()));
        EXPECT_TRUE(co_await eventually([&] { return orchestrator.state() == PipelineState::Idle; }));
    });
    EXPECT_EQ(harness.injected(), "a very long dictation");
    // The result of this stop is not handed to the test, so the log is where a failure would show.
    EXPECT_FALSE(log.contains("Auto-stop failed"));
}

}
}
