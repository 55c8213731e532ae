/*
 * Runs the background coroutines of a recording one at a time: the level feed, the transcript
 * consumer and the duration watchdog. Their inputs are set by hand, as level cells, channel events
 * and a clock, and their effects are read from the shared session cells, the event sink and the
 * log. The feed and the watchdog run on a manual clock, so minutes of recording cost no real
 * waiting. The consumer is driven by a channel filled before it starts.
 */
#include "pipeline/recording_tasks.h"

#include <cmath>

#include <gtest/gtest.h>

#include "audio/warm_capture.h"
#include "harness/pipeline_harness.h"
#include "pipeline/orchestrator.h"
#include "runtime/channel.h"
#include "runtime/task_handle.h"
#include "runtime/spawn.h"
#include "runtime/timeout.h"
#include "support/eventually.h"
#include "support/fake_audio_host.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/recording_event_sink.h"
#include "support/run_awaitable.h"

namespace parlavo::pipeline {
namespace {

using namespace test;
using Event = transcription::TranscriptEvent;

// An arbitrary base for the capture's clock. The tests rely only on differences from it.
constexpr std::uint64_t epoch_ms = 1'700'000'000'000;

class RecordingTasksTest : public ::testing::Test {
protected:
    // The capture's clock reads m_now through this, so a test moves the capture's time with a
    // plain store. It is separate from m_clock, which paces the coroutines.
    RecordingTasksTest()
        : m_capture(std::make_shared<audio::WarmAudioCapture>(
            testing::FakeAudioHost::with_microphone({48000, 1, platform::SampleFormat::I16}),
            audio::WarmAudioCapture::Options{.clock = [this] { return m_now.load(); }}))
    {
    }

    // Writes straight into the capture's atomic cells, so the feed sees exact values without any
    // audio being played.
    void set_levels(float rms, float peak, float floor)
    {
        auto cells = m_capture->cells_for_testing();
        cells->rms.store(rms);
        cells->peak.store(peak);
        cells->noise_floor.store(floor);
    }

    // Runs the level feed for `duration` of virtual time.
    void feed_levels_for(std::chrono::milliseconds duration)
    {
        testing::run_awaitable(m_clock, [&]() -> asio::awaitable<void> {
            auto executor = co_await asio::this_coro::executor;
            auto feed = runtime::spawn_with_handle(
                executor, emit_audio_levels(m_shell, m_clock, Timings{}, m_capture, m_cells), "levels");
            // The feed is ended from outside once the virtual time has passed. Joining after the
            // abort makes sure it no longer uses the members when this returns. Each call spawns a
            // new feed, so its tick count starts again.
            co_await m_clock.sleep_for(duration);
            feed.abort();
            (void)co_await feed.join();
        }());
    }

    // Consumes `events` and then the end of the channel; true when the session was
    // signalled closed.
    bool consume(std::vector<Event> events, bool end_channel = true)
    {
        bool closed = false;
        testing::run_awaitable([&]() -> asio::awaitable<void> {
            // All events are queued before the consumer is spawned, so a list must fit the
            // capacity of 100 or try_send fails the test.
            auto [tx, rx] = runtime::make_channel<Event>(100);
            for (auto& event : events)
                EXPECT_TRUE(tx.try_send(std::move(event)));
            // With end_channel false the sender is kept alive past the wait below, so a close
            // signal can only come from an event. Otherwise the inner scope destroys the sender,
            // and the consumer finds the end of the channel after the last event.
            std::optional<runtime::Sender<Event>> kept;
            if (!end_channel)
                kept.emplace(std::move(tx));
            else {
                auto dropped = std::move(tx);
            }
            auto executor = co_await asio::this_coro::executor;
            runtime::spawn(executor, consume_transcripts(std::move(rx), m_cells, m_capture), "consumer");
            // The time limit turns a missing signal into a false result instead of a test that
            // hangs.
            auto const signalled =
                co_await runtime::with_timeout(std::chrono::milliseconds(200), m_cells->session_closed.notified());
            closed = signalled.has_value();
        }());
        return closed;
    }

    // Declared before m_capture, whose clock reads it, so it is constructed earlier and destroyed
    // later.
    std::atomic<std::uint64_t> m_now{epoch_ms};
    std::shared_ptr<audio::WarmAudioCapture> m_capture;
    std::shared_ptr<SessionCells> m_cells = std::make_shared<SessionCells>();
    testing::RecordingEventSink m_shell{{"main", "recording-overlay"}};
    testing::ManualClock m_clock;
    testing::LogCapture m_log;
};

TEST_F(RecordingTasksTest, LevelFeedSendsLevelsAboveTheNoiseFloorAndKeepsTheNonZeroOnes)
{
    struct Case {
        std::string_view name;
        float rms, peak, floor;
        float sent_rms, sent_peak;
        bool kept;
    };
    // Each level is sent as its value minus the floor, but at least 0: 0.25 - 0.125 = 0.125, while
    // 0.0625 - 0.125 becomes 0. Only the RMS decides what is kept: the third case sends a peak of
    // 0.375 and still keeps nothing. The finite inputs are sums of powers of two, so the
    // differences are exact and can be compared for equality.
    Case const cases[] = {
        {"above the floor", 0.25f, 0.75f, 0.125f, 0.125f, 0.625f, true},
        {"at the floor", 0.125f, 0.125f, 0.125f, 0.0f, 0.0f, false},
        {"below the floor is never negative", 0.0625f, 0.5f, 0.125f, 0.0f, 0.375f, false},
        {"not a number reads as silence", std::nanf(""), 0.5f, 0.0f, 0.0f, 0.5f, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        m_shell.clear();
        m_cells->levels.clear();
        set_levels(c.rms, c.peak, c.floor);
        feed_levels_for(std::chrono::milliseconds(40));
        auto const sent = m_shell.events_named("audio-level");
        // With a tick every 16 ms, a run of 40 ms sends at 0, 16 and 32 ms.
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[0].window, "recording-overlay");
        EXPECT_EQ(sent[0].payload, (nlohmann::json{{"rms", c.sent_rms}, {"peak", c.sent_peak}}));
        EXPECT_EQ(m_cells->levels, c.kept ? std::vector<float>(3, c.sent_rms) : std::vector<float>{});
    }
}

TEST_F(RecordingTasksTest, LevelFeedLogsOnTheFirstTickAndEvery180th)
{
    set_levels(0.5f, 0.5f, 0.0f);
    // One millisecond short of tick 180: the ticks at 0 to 2864 ms are numbers 0 to 179, and only
    // number 0 logs.
    feed_levels_for(std::chrono::milliseconds(16 * 180 - 1));
    EXPECT_EQ(m_log.count("audio-level emitter: rms=0.50000, peak=0.50000"), 1u);
    // A new feed, this time reaching 2880 ms, logs on its ticks 0 and 180. With the one line from
    // before that makes three.
    feed_levels_for(std::chrono::milliseconds(16 * 180 + 1));
    EXPECT_EQ(m_log.count("audio-level emitter: rms=0.50000, peak=0.50000"), 3u);
}

TEST_F(RecordingTasksTest, ConsumerKeepsTheLatestFinalAndSignalsTheEndOfTheSession)
{
    struct Case {
        std::string_view name;
        std::vector<Event> events;
        bool end_channel;
        std::optional<std::string> final_text;
        bool had_error;
    };
    // Three cases keep the channel open, so there the Closed event itself must end the session. In
    // the last one a final is already queued behind the close and must not reach final_text.
    std::vector<Case> const cases = {
        {"two finals keep the second",
         {Event::Interim("one"), Event::Final("one"), Event::Final("one two"), Event::Closed{}},
         false,
         "one two",
         false},
        {"an error then the close", {Event::Error("bad audio"), Event::Closed{}}, false, std::nullopt, true},
        {"the channel ending counts as the close", {Event::Final("heard")}, true, "heard", false},
        {"nothing after the close is read", {Event::Closed{}, Event::Final("late")}, false, std::nullopt, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // New cells for each case, since the text, the error flag and the close signal would
        // otherwise carry over.
        m_cells = std::make_shared<SessionCells>();
        EXPECT_TRUE(consume(c.events, c.end_channel));
        EXPECT_EQ(m_cells->final_text, c.final_text);
        EXPECT_EQ(m_cells->had_error, c.had_error);
    }
    EXPECT_TRUE(m_log.contains(devlog::Level::Error, "Transcription error: bad audio"));
    EXPECT_TRUE(m_log.contains(devlog::Level::Info, "Final transcript (2 words): one two"));
}

TEST_F(RecordingTasksTest, DeadSessionNamesTheConnectionOrTheMicrophone)
{
    struct Case {
        std::string_view name;
        std::uint64_t since_voice_ms;
        std::string_view cause;
    };
    // The two ages sit on either side of the limit: up to and including 2000 ms the audio counts
    // as alive and the connection is blamed, from 2001 ms the audio stream is.
    Case const cases[] = {
        {"voice 2000 ms ago", 2000,
         "Cause: warm STT connection was likely stale (audio is alive, 2000ms since last non-zero)"},
        {"voice 2001 ms ago", 2001, "Cause: audio stream is dead (2001ms since last non-zero sample"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        m_cells = std::make_shared<SessionCells>();
        m_capture->cells_for_testing()->last_voice_ms.store(epoch_ms);
        m_now.store(epoch_ms + c.since_voice_ms);
        // The channel stays open and no Closed follows, so the liveness timeout must end the
        // session by itself.
        EXPECT_TRUE(consume({Event::LivenessTimeout{}}, false));
        EXPECT_TRUE(m_cells->had_error);
        EXPECT_TRUE(log.contains(devlog::Level::Error, c.cause));
    }
}

TEST_F(RecordingTasksTest, SessionFiguresAreLogged)
{
    transcription::SessionStats stats{.interims = 4,
                                      .finals = 1,
                                      .max_interim_words = 3,
                                      .promoted_words = 5,
                                      .elapsed_secs = 2.25,
                                      .avg_confidence = 0.5};
    auto without = stats;
    without.avg_confidence.reset();
    // Statistics do not end the session: both are logged before the close is read.
    EXPECT_TRUE(consume({Event::Stats(stats), Event::Stats(without), Event::Closed{}}, false));
    // 2.25 is exact in binary, so rounding to one decimal is a tie and goes to the even digit,
    // giving 2.2.
    EXPECT_TRUE(m_log.contains("Session quality: 4 interims, 1 finals, max_interim=3 words, promoted=5 words, "
                               "duration=2.2s, avg_confidence=Some(0.5)"));
    EXPECT_TRUE(m_log.contains("avg_confidence=None"));
}

TEST_F(RecordingTasksTest, WatchdogStopsAtTheLimitWithTheCurrentSettings)
{
    PipelineHarness harness;
    int settings_read = 0;
    testing::run_awaitable(m_clock, [&]() -> asio::awaitable<void> {
        auto links = co_await harness.links();
        PipelineOrchestrator orchestrator(std::move(links));
        // Counts its calls, which shows when the settings are fetched: not at the start of the
        // watchdog, but once the limit is reached.
        std::function<asio::awaitable<settings::AppSettings>()> current =
            [&]() -> asio::awaitable<settings::AppSettings> {
            ++settings_read;
            co_return harness.signed_in();
        };
        auto executor = co_await asio::this_coro::executor;
        auto watchdog = runtime::spawn_with_handle(
            executor, max_duration_watchdog(orchestrator, m_clock, std::chrono::seconds(300), current), "watchdog");
        // 299 s is just inside the limit of 300 s, and the 2 s that follow carry the clock past
        // it.
        co_await m_clock.sleep_for(std::chrono::seconds(299));
        EXPECT_EQ(settings_read, 0);
        co_await m_clock.sleep_for(std::chrono::seconds(2));
        (void)co_await watchdog.join();
        // The end of the watchdog is not taken as the end of the stop, so the test polls for the
        // line that reports the refusal.
        EXPECT_TRUE(co_await testing::until([&] { return m_log.contains("Auto-stop failed"); }));
    }());
    EXPECT_EQ(settings_read, 1);
    EXPECT_TRUE(m_log.contains(devlog::Level::Warn, "Max recording duration reached (300s), auto-stopping"));
    // Nothing was recording: the stop is refused and the stuck-state recovery runs.
    EXPECT_TRUE(m_log.contains(devlog::Level::Error, "Auto-stop failed: Pipeline error: Not currently recording"));
}

}
}
