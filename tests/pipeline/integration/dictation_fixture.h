#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/recording_guard.h"
#include "harness/pipeline_harness.h"
#include "pipeline/orchestrator.h"
#include "runtime/sleep.h"
#include "support/fake_api_server.h"
#include "support/eventually.h"
#include "support/fake_speech_service.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/result_assertions.h"
#include "support/run_awaitable.h"

// Dictations against the loopback speech service and API, with a microphone fed by the
// harness and the application "/usr/bin/editor" in front. They run in the virtual time of a
// test clock, which moves on only while neither the pipeline, its blocking pool nor the
// loopback services have anything in hand, so that no limit of the pipeline is overtaken by a
// busy machine. A test whose peer takes real time on purpose (a scripted wait of the service,
// which the clock does not wait for) runs on the real clock instead (use_real_clock).
namespace parlavo::pipeline::test {

using testing::FakeApiServer;
using testing::FakeSpeechService;
using testing::SpeechAction;
using testing::SpeechScript;
using testing::SpeechToken;

inline std::string const editor = "/usr/bin/editor";

// The service hears `words` once audio comes and finishes once the client ends the stream.
inline SpeechScript hears(std::string words)
{
    return {.on_audio = {SpeechAction::tokens({SpeechToken{.text = std::move(words), .is_final = true}})},
            .on_end_frame = {SpeechAction::finished()}};
}

class DictationFixture : public ::testing::Test {
protected:
    using Body = std::function<asio::awaitable<void>(PipelineOrchestrator&)>;

    DictationFixture()
    {
        harness.speech_url = speech.url();
        harness.api_base = api.base_url();
        harness.clock = &clock;
        harness.speech_clock = &clock;
        core::exit_to_idle();
    }

    ~DictationFixture() override { core::exit_to_idle(); }

    // Before the first run.
    void use_real_clock()
    {
        harness.clock = &runtime::real_clock();
        harness.speech_clock = &runtime::real_clock();
        harness.start_feeding();
    }

    void run(Body const& body)
    {
        auto task = [](PipelineHarness& parts, Body const& test) -> asio::awaitable<void> {
            PipelineOrchestrator orchestrator(co_await parts.links());
            co_await test(orchestrator);
        }(harness, body);
        if (harness.clock != &clock) {
            testing::run_awaitable(std::move(task), std::chrono::seconds(30));
            return;
        }
        run_in_virtual_time(
            harness, clock, [this] { return speech.working() || api.http().working(); }, std::move(task),
            std::chrono::seconds(30));
    }

    // Waits for `done` while the pipeline's clock runs. With every core busy the clock may
    // take longer than real time to reach a limit of the pipeline (the speech session's
    // liveness limit, for one): the wait gives up only shortly before the run itself would.
    asio::awaitable<bool> eventually(std::function<bool()> done) const
    {
        return testing::until(*harness.clock, std::move(done), std::chrono::seconds(25));
    }

    // Lets `duration` pass on the pipeline's clock.
    asio::awaitable<void> pass(std::chrono::milliseconds duration) { return harness.clock->sleep_for(duration); }

    asio::awaitable<Result<void>> press(PipelineOrchestrator& orchestrator, settings::AppSettings settings)
    {
        return harness.press(orchestrator, std::move(settings));
    }

    // A whole dictation: press, `hold`, release.
    asio::awaitable<Result<void>> dictate(PipelineOrchestrator& orchestrator, settings::AppSettings settings,
                                          std::chrono::milliseconds hold = std::chrono::milliseconds(100))
    {
        auto const started = co_await press(orchestrator, settings);
        EXPECT_OK(started);
        co_await pass(hold);
        co_return co_await orchestrator.stop_recording(std::move(settings));
    }

    // Waits for the event a dictation's end sends the main window (the notices and the
    // completion events go out after a delay of their own).
    asio::awaitable<bool> told(std::string event, std::size_t count = 1) const
    {
        return eventually(
            [this, event = std::move(event), count] { return harness.shell.events_named(event).size() >= count; });
    }

    // Lets a notice spawned so far go out, for a test that shows none was: its timer falls
    // due before this one and due timers run in order, so a busy machine only delays both.
    // A test that expects an event waits for it with `told`.
    static asio::awaitable<void> past_notice_delay(PipelineHarness& harness)
    {
        co_await harness.clock->sleep_for(2 * harness.timings.notice_delay);
    }

    static std::string error_text(Result<void> const& result)
    {
        return result.has_value() ? std::string("success") : result.error().to_string();
    }

    std::vector<nlohmann::json> states() const
    {
        std::vector<nlohmann::json> states;
        for (auto const& event : harness.shell.events_named("pipeline-state-changed"))
            states.push_back(event.payload);
        return states;
    }

    testing::ManualClock clock;
    PipelineHarness harness;
    FakeSpeechService speech;
    FakeApiServer api;
    testing::LogCapture log;
};

}
