/*
 * Plays complete dictations on a real desktop session: a press over the focused target, speech, a
 * pause, the release, then a wait for the text to appear. The speech service and the correction
 * API are scripted before the dictation starts and questioned afterwards about what they received.
 * Each case builds its own desktop, so connection 0 and the single history entry belong to that
 * case alone. The recording guard is shared by the whole process and is released before and after
 * each test.
 */
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/recording_guard.h"
#include "harness/desktop_pipeline.h"
#include "settings/history.h"
#include "support/log_capture.h"
#include "support/result_assertions.h"
#include "support/run_awaitable.h"

// Whole dictations with every part real but the outside services: the key pressed over the
// GTK text target, speech from the microphone of the private sound server, the release,
// and the text in the target's field.
namespace parlavo::pipeline {
namespace {

using namespace test;
using testing::ScriptedReply;
using testing::SpeechAction;
using testing::SpeechToken;
using testing::TextTargetProcess;

// Long enough for the outage test, whose connection ends about 200 ms after its words are sent, to
// lose the service in the middle of the speech.
constexpr auto speech_length = std::chrono::milliseconds(1000);

// The loudest 100 ms of 16-bit mono PCM, as RMS in units of full scale.
float loudest_stretch(std::vector<std::string> const& frames)
{
    std::vector<std::int16_t> samples;
    for (auto const& frame : frames) {
        // Joins two bytes, low byte first: 0x34 0x12 becomes 0x1234. The casts to unsigned char
        // stop a low byte of 0x80 or more from being sign-extended over the high byte. A single
        // byte left at the end of a frame is dropped.
        for (std::size_t i = 0; i + 1 < frame.size(); i += 2)
            samples.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(frame[i])
                                                        | (static_cast<unsigned char>(frame[i + 1]) << 8)));
    }
    // 100 ms at 48 kHz.
    constexpr std::size_t stretch = 4800;
    float loudest = 0.0f;
    // Windows overlap by half, so a burst that straddles one window's edge is covered better by
    // the next. With fewer than 4800 samples the loop does not run and the result is 0. Taking the
    // loudest window keeps the silence around the speech from diluting it.
    for (std::size_t start = 0; start + stretch <= samples.size(); start += stretch / 2) {
        double sum = 0.0;
        // Widening to double first keeps the sum of 4800 squares, each up to 2^30, from
        // overflowing an int.
        for (std::size_t i = start; i < start + stretch; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        loudest = std::max(loudest, static_cast<float>(std::sqrt(sum / stretch) / 32768.0));
    }
    return loudest;
}

class WholeDictationTest : public ::testing::Test {
protected:
    using Body = std::function<asio::awaitable<void>(PipelineOrchestrator&)>;

    // GTEST_SKIP returns from here and the test body is not run, so a machine without the desktop
    // environment reports a skip rather than a failure.
    void SetUp() override
    {
        if (auto const missing = DesktopPipeline::missing_environment())
            GTEST_SKIP() << *missing;
        core::exit_to_idle();
    }

    void TearDown() override { core::exit_to_idle(); }

    // Returns null after recording the failure, because a fatal assertion cannot be used in a
    // function that returns a value. Callers must check the pointer before using it.
    static std::unique_ptr<DesktopPipeline> make_desktop(Insertion insertion)
    {
        auto timings = quick_timings();
        // Accessibility calls to a target on a loaded machine take their time.
        timings.processing_limit = std::chrono::seconds(30);
        auto created = DesktopPipeline::create(insertion, timings, quick_speech_timings());
        EXPECT_OK(created);
        return created.has_value() ? std::move(*created) : nullptr;
    }

    // The orchestrator lives only as long as the body, so what the caller checks afterwards is
    // read from the desktop and its services. The 60 s limit leaves room for the 30 s allowed for
    // processing.
    static void run(DesktopPipeline& desktop, Body const& body)
    {
        testing::run_awaitable(
            [&]() -> asio::awaitable<void> {
                PipelineOrchestrator orchestrator(co_await desktop.harness->links());
                co_await body(orchestrator);
            }(),
            std::chrono::seconds(60));
    }

    // Press over the target, speak, fall silent, release.
    static asio::awaitable<Result<void>> dictate(DesktopPipeline& desktop, PipelineOrchestrator& orchestrator,
                                                 settings::AppSettings settings)
    {
        // A failed press is recorded without ending the coroutine: the fatal assertions use a
        // plain return, which a coroutine does not allow. The settings are still needed for the
        // stop, so they are moved only there.
        auto const started = co_await desktop.harness->press(orchestrator, settings);
        EXPECT_OK(started);
        co_await desktop.speak(speech_length);
        co_return co_await orchestrator.stop_recording(std::move(settings));
    }

    testing::LogCapture log;
};

TEST_F(WholeDictationTest, TheCorrectedTextLandsAtTheCaretAndInTheHistory)
{
    struct Case {
        std::string_view name;
        Insertion insertion;
        std::string_view injected_by;
    };
    // Both routes leave the same text in the field, so the log line is what shows which one was
    // taken.
    Case const cases[] = {
        {"inserted through accessibility", Insertion::Accessibility,
         "inject_text: Windows UIAutomation succeeded, skipping clipboard paste"},
        {"pasted where accessibility cannot edit", Insertion::Paste,
         "inject_text: paste simulated, waiting for target app to process"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture case_log;
        auto desktop = make_desktop(c.insertion);
        ASSERT_TRUE(desktop);
        // The caret between the greeting and the sign-off.
        ASSERT_OK(desktop->open_target({.entry_text = "Dear team,  Thanks.", .caret = 11}));
        desktop->speech.script_next(testing::SpeechScript::answering("hello world"));
        desktop->api.http().script("POST", "/v1/correct",
                                   {ScriptedReply::json(200, {{"corrected_text", "Hello, world."}})});

        run(*desktop, [&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
            EXPECT_OK(co_await dictate(*desktop, orchestrator, desktop->corrected_settings()));
            EXPECT_EQ(orchestrator.state(), PipelineState::Idle);
        });

        // The caret at 11 stands after "Dear team," and the first of the two spaces. The text
        // therefore gets one space on each side without the injector adding any.
        EXPECT_OK(desktop->wait_for_entry("Dear team, Hello, world. Thanks."));
        EXPECT_TRUE(case_log.contains(c.injected_by));
        EXPECT_EQ(core::recording_guard_state(), core::RecordingGuardState::Idle);

        // The service heard the speech itself, not only the room.
        auto const connection = desktop->speech.connection(0);
        // Ten times the level of the room noise, so a capture that carried only the noise would
        // fail.
        EXPECT_GT(loudest_stretch(connection.audio()), 10 * testing::VoiceMicrophone::room_noise_rms);
        EXPECT_TRUE(connection.finalize_received());
        auto const corrections = desktop->api.http().requests_to("/v1/correct");
        // Exactly one request, asserted fatally because the next line indexes it. It must carry
        // the words as recognised, before any correction.
        ASSERT_EQ(corrections.size(), 1u);
        EXPECT_EQ(corrections[0].json()["text"], "hello world");

        auto const history = settings::load_dictation_history(desktop->harness->app);
        ASSERT_OK(history);
        ASSERT_EQ(history->entries.size(), 1u);
        // The history keeps both versions: the corrected text that was inserted and the raw words
        // it came from.
        EXPECT_EQ(history->entries[0].text, "Hello, world.");
        EXPECT_EQ(history->entries[0].raw_text, "hello world");
        EXPECT_EQ(history->entries[0].target_app, TextTargetProcess::program_path());
    }
}

TEST_F(WholeDictationTest, WordsHeardBeforeTheServiceWentAwayStillLand)
{
    struct Case {
        std::string_view name;
        SpeechAction ending;
    };
    // The two ways of losing the connection must give the same result: the words received so far
    // are inserted and the stop succeeds.
    Case const cases[] = {
        {"connection closed without a word", SpeechAction::drop()},
        {"connection reset", SpeechAction::reset()},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto desktop = make_desktop(Insertion::Accessibility);
        ASSERT_TRUE(desktop);
        ASSERT_OK(desktop->open_target({}));
        // Gone while the user is still speaking.
        desktop->speech.script_next(
            {.on_audio = {SpeechAction::tokens({SpeechToken{.text = "before the", .is_final = true},
                                                SpeechToken{.text = " outage", .is_final = false}}),
                          SpeechAction::wait(std::chrono::milliseconds(200)), c.ending}});

        run(*desktop, [&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
            auto settings = desktop->harness->signed_in();
            EXPECT_OK(co_await dictate(*desktop, orchestrator, settings));
        });

        EXPECT_OK(desktop->wait_for_entry("before the outage"));
        auto const history = settings::load_dictation_history(desktop->harness->app);
        ASSERT_OK(history);
        ASSERT_EQ(history->entries.size(), 1u);
        EXPECT_EQ(history->entries[0].text, "before the outage");
    }
    // The fixture's log spans both cases. A lost connection has to count as the end of the
    // session, or the stop would wait for a close until its time ran out.
    EXPECT_FALSE(log.contains("Timed out waiting for STT session to close"));
}

}
}
