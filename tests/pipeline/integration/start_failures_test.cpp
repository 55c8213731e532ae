/*
 * Makes starts fail or be refused at different stages and checks that nothing of them is left
 * behind: state Idle, no session, the recording guard free, capture not forwarding, speakers and
 * media as before. The table test builds a whole harness with its own servers and clock for each
 * row, so one row's faults can't reach the next. The other tests use the fixture's harness and
 * look at timing: when the notice goes out, a media pause that runs late, a second start during a
 * dictation, and an injection that still holds its thread.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "dictation_fixture.h"

namespace parlavo::pipeline {
namespace {

using namespace test;
using testing::EmittedEvent;

// How a refused or failed start leaves the pipeline, and what the user is told.
struct StartCase {
    std::string_view name;
    // Called once the harness has its URLs and clocks but before signed_in() is read, so it can
    // change the fakes but not the settings.
    std::function<void(PipelineHarness&, FakeApiServer&, FakeSpeechService&)> arrange;
    std::optional<std::string> error;  // the start's error text; none: success
    // None means that no event may be sent apart from state changes and audio levels.
    std::optional<EmittedEvent> notice;
    bool overlay_shown;  // the state went to Recording before the failure
};

void no_microphone(PipelineHarness& harness) { harness.host->set_build_failure("no input device"); }

// Error and notice are independent. Offline and the microphone rows report success to the caller
// and tell the user by event, "signed out" only returns an error, and "credential refused" does
// both. Error texts are matched as prefixes, so a row may end where the variable part of the
// message begins.
std::vector<StartCase> const start_cases = {
    {.name = "offline",
     .arrange = [](auto& harness, auto&, auto&) { (void)harness.network.exchange_online(false); },
     .notice = EmittedEvent{std::nullopt, "dictation-error", "offline"},
     .overlay_shown = false},
    {.name = "signed out",
     .arrange = [](auto&, auto&, auto&) {},
     .error = "Pipeline error: Not authenticated",
     .overlay_shown = false},
    {.name = "microphone access refused",
     .arrange =
         [](auto& harness, auto&, auto&) {
             // Here opening the device fails and the access check says no; the next row keeps the
             // harness's own access check. Both must lead to the same notice.
             no_microphone(harness);
             harness.microphone_access = [] { return false; };
         },
     .notice = EmittedEvent{"main", "permission-error", {{"type", "microphone"}}},
     .overlay_shown = true},
    {.name = "microphone still closed after access was granted",
     .arrange = [](auto& harness, auto&, auto&) { no_microphone(harness); },
     .notice = EmittedEvent{"main", "permission-error", {{"type", "microphone"}}},
     .overlay_shown = true},
    {.name = "credential refused",
     .arrange = [](auto&, auto& api, auto&) { api.accept_token("someone-else"); },
     .error = "Transcription error: Cannot get STT credential: ",
     .notice = EmittedEvent{"main", "credential-failed", nullptr},
     .overlay_shown = true},
    {.name = "service never answers the connection",
     .arrange = [](auto&, auto&, auto& speech) { speech.set_default_script(SpeechScript::never_answer()); },
     .error = "Transcription error: STT connection timed out — check your internet connection",
     .overlay_shown = true},
    {.name = "service refuses the connection",
     .arrange = [](auto&, auto&, auto& speech) { speech.set_default_script(SpeechScript::refuse(403)); },
     .error = "Transcription error: Soniox WebSocket connect failed: ",
     .overlay_shown = true},
};

class StartFailureTest : public DictationFixture { };

TEST_F(StartFailureTest, EveryFailureLeavesThePipelineIdleAndTheUserTold)
{
    for (auto const& c : start_cases) {
        SCOPED_TRACE(c.name);
        // Declared before the harness, which keeps pointers to it, so that it is destroyed after
        // it.
        testing::ManualClock local_clock;
        PipelineHarness local;
        FakeSpeechService local_speech;
        FakeApiServer local_api;
        local.speech_url = local_speech.url();
        local.api_base = local_api.base_url();
        // Pipeline and speech client share one manual clock, so the timeout in the "never answers"
        // row runs out in virtual time.
        local.clock = &local_clock;
        local.speech_clock = &local_clock;
        c.arrange(local, local_api, local_speech);
        auto settings = local.signed_in();
        // The settings don't exist yet when arrange runs, so this row is picked out by its name.
        // Renaming the row without changing this line would turn it into an ordinary successful
        // start.
        if (c.name == "signed out")
            settings.access_token.clear();
        // The speakers and the media are quieted by the start and must come back.
        settings.system_settings.mute_music = true;
        local.volume.render.level = 0.8f;
        local.players->set_status("player", "Playing");
        // The coroutine reaches its captures through the lambda object, a temporary that lives
        // until this whole call has returned. Storing the awaitable and running it later would
        // leave those captures dangling.
        run_in_virtual_time(
            local, local_clock, [&] { return local_speech.working() || local_api.http().working(); },
            [&]() -> asio::awaitable<void> {
                // Lives only as long as this coroutine, so state and session are checked in here.
                // The checks after the call see what remains once the orchestrator is gone.
                PipelineOrchestrator orchestrator(co_await local.links());
                // The press begins the hold, which sets the recording guard.
                (void)orchestrator.phase_for_testing().begin_hold();
                auto const target = std::optional<std::string>(editor);
                auto const started = co_await orchestrator.start_recording(settings, target);
                if (c.error) {
                    EXPECT_FALSE(started.has_value());
                    if (!started.has_value())
                        EXPECT_TRUE(started.error().to_string().starts_with(*c.error)) << started.error().to_string();
                } else {
                    EXPECT_OK(started);
                }
                EXPECT_EQ(orchestrator.state(), PipelineState::Idle);
                EXPECT_FALSE(orchestrator.has_session_for_testing());
                // An expected notice is waited for, as it may come after the start has returned.
                // Where none is expected, the delay has to pass first, or one sent late would be
                // missed.
                if (c.notice)
                    EXPECT_TRUE(co_await testing::until(
                        *local.clock, [&] { return !local.shell.events_named(c.notice->event).empty(); }));
                else
                    co_await past_notice_delay(local);
            }(),
            std::chrono::seconds(20));
        EXPECT_EQ(core::recording_guard_state(), core::RecordingGuardState::Idle);
        EXPECT_FALSE(local.capture->is_forwarding());
        EXPECT_FALSE(local.shell.is_visible("recording-overlay"));
        EXPECT_EQ(local.volume.render.level, 0.8f);
        EXPECT_EQ(local.players->status("player"), "Playing");
        std::vector<nlohmann::json> states;
        for (auto const& event : local.shell.events_named("pipeline-state-changed"))
            states.push_back(event.payload);
        // A start refused before Recording, as when offline or signed out, must send no state
        // change at all, not even Idle.
        auto const expected_states =
            c.overlay_shown ? std::vector<nlohmann::json>{"Recording", "Idle"} : std::vector<nlohmann::json>{};
        EXPECT_EQ(states, expected_states);
        std::vector<EmittedEvent> notices;
        // State changes were compared above, and audio levels may come in any number, so both are
        // left out of the count.
        for (auto const& event : local.shell.events()) {
            if (event.event != "pipeline-state-changed" && event.event != "audio-level")
                notices.push_back(event);
        }
        if (!c.notice) {
            EXPECT_TRUE(notices.empty());
            continue;
        }
        // An ASSERT, since the lines below index the first element. When it fails, the remaining
        // rows are not run.
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].window, c.notice->window);
        EXPECT_EQ(notices[0].event, c.notice->event);
        // The table holds a null payload for this event, which is not compared: the real one
        // carries an error text of which only the beginning is fixed.
        if (c.notice->event == "credential-failed")
            EXPECT_TRUE(notices[0].payload["error"].get<std::string>().starts_with(
                "Transcription error: Cannot get STT credential: "));
        else
            EXPECT_EQ(notices[0].payload, c.notice->payload);
    }
}

TEST_F(StartFailureTest, ANoticeReachesTheMainWindowOnlyAfterTheOverlayIsHidden)
{
    harness.host->set_build_failure("no input device");
    harness.microphone_access = [] { return false; };
    run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
        EXPECT_OK(co_await press(orchestrator, harness.signed_in()));
        // The start has already returned here, yet the notice must not be out: it is sent only
        // after a delay.
        EXPECT_TRUE(harness.shell.events_named("permission-error").empty());
        EXPECT_TRUE(co_await told("permission-error"));
        // Waits through another delay after the notice arrived, so that a second copy would be
        // counted too.
        co_await past_notice_delay(harness);
        EXPECT_EQ(harness.shell.events_named("permission-error").size(), 1u);
    });
}

TEST_F(StartFailureTest, AStartThatFailsBeforeItsMediaPauseRanLeavesTheMediaPlaying)
{
    harness.players->set_status("player", "Playing");
    harness.host->set_build_failure("no input device");
    harness.microphone_access = [] { return false; };
    run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
        // The pause's thread gets its turn only once the failed start has brought the
        // speakers back, or is waiting for the pause before it does.
        orchestrator.set_before_media_pause_for_testing([&] {
            for (auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                 std::chrono::steady_clock::now() < deadline;
                 std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
                if (log.contains("System output restored") || log.contains("waiting for the media pause to finish"))
                    return;
            }
        });
        auto settings = harness.signed_in();
        settings.system_settings.mute_music = true;
        EXPECT_OK(co_await press(orchestrator, settings));
        EXPECT_EQ(orchestrator.state(), PipelineState::Idle);
    });
    // The pause may run after the press has returned. Without this wait the status could be read
    // before any pause, and "Playing" would prove nothing.
    ASSERT_TRUE(harness.players->wait_for_pause_calls(1, std::chrono::seconds(10)));
    EXPECT_EQ(harness.players->status("player"), "Playing");
    // One pause, one resume: the late pause has to be undone, and only once.
    EXPECT_EQ(harness.players->resume_calls(), 1);
}

TEST_F(StartFailureTest, AStartIsRefusedWhileADictationRuns)
{
    speech.script_next(hears("first"));
    run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
        auto const settings = harness.signed_in();
        EXPECT_OK(co_await press(orchestrator, settings));
        // Drops the events of the first start, so the check below sees only what the refused one
        // sends.
        harness.shell.clear();
        auto const second = co_await orchestrator.start_recording(settings, editor);
        EXPECT_EQ(error_text(second), "Pipeline error: Already recording or processing");
        EXPECT_TRUE(harness.shell.events_named("pipeline-state-changed").empty());
        EXPECT_OK(co_await orchestrator.stop_recording(settings));
        // The first stop has ended the dictation, so another must be refused and not run the
        // processing a second time.
        auto const again = co_await orchestrator.stop_recording(settings);
        EXPECT_EQ(error_text(again), "Pipeline error: Not currently recording");
    });
}

TEST_F(StartFailureTest, AStartWaitsForAnInjectionStillRunning)
{
    // Keeps the start's wait short; it has to run out while the job posted below still occupies
    // the injector thread.
    harness.timings.injection_idle_wait = std::chrono::milliseconds(100);
    // An injection cut off by an earlier stop's processing limit, still running until the
    // start has given up on it.
    std::promise<void> injection_ends;
    // If the job were not posted, the thread would be free and the start would have nothing to
    // wait for, so the test ends here in that case. The job's own limit of 20 seconds frees the
    // thread even if the promise is never fulfilled.
    ASSERT_TRUE(
        harness.injector_thread
            .post([ends = injection_ends.get_future().share()] { (void)ends.wait_for(std::chrono::seconds(20)); })
            .has_value());
    run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
        auto const started = co_await press(orchestrator, harness.signed_in());
        EXPECT_EQ(error_text(started), "Pipeline error: Previous injection still running");
        EXPECT_EQ(orchestrator.state(), PipelineState::Idle);
    });
    // Lets the job end now, so the injector thread is not still blocked when the fixture is torn
    // down.
    injection_ends.set_value();
    EXPECT_EQ(core::recording_guard_state(), core::RecordingGuardState::Idle);
    // The start gave up before it opened the capture, so there is no device to close.
    EXPECT_FALSE(harness.capture->is_initialized());
}

}
}
