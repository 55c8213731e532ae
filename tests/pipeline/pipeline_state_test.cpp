/*
 * Drives the orchestrator through its states against a fake shell and checks three outputs: the
 * window requests made for the overlay, the state events sent to it, and the log. The fixture's
 * harness outlives each orchestrator, so requests and events pile up in the shell until a test
 * clears them. The recording guard is reached through free functions and outlives even the
 * fixture, so a test that leaves it engaged has to release it before it ends.
 */
#include "pipeline/orchestrator.h"

#include <gtest/gtest.h>

#include "core/recording_guard.h"
#include "harness/pipeline_harness.h"
#include "support/log_capture.h"
#include "support/run_awaitable.h"

namespace parlavo::pipeline {
namespace {

using namespace test;
using testing::EmittedEvent;
using testing::WindowAction;
using testing::WindowRequest;

constexpr std::string_view overlay = "recording-overlay";

class PipelineStateTest : public ::testing::Test {
protected:
    using Body = std::function<asio::awaitable<void>(PipelineOrchestrator&)>;

    // Builds a new orchestrator for each call while the harness stays the same, so a test can call
    // this in a loop and read the shell's records once it returns.
    void run(Body const& body)
    {
        // The coroutine reaches its captures through the closure object, so that object must
        // outlive it. The temporary lasts until the end of this full expression, by which time
        // run_awaitable has driven the coroutine to its end.
        testing::run_awaitable([&]() -> asio::awaitable<void> {
            PipelineOrchestrator orchestrator(co_await m_harness.links());
            co_await body(orchestrator);
        }());
    }

    // Filters by label and keeps the order of the requests, so that a test can compare the whole
    // sequence and catch an extra or misplaced action.
    std::vector<WindowAction> overlay_actions() const
    {
        std::vector<WindowAction> actions;
        for (auto const& request : m_harness.shell.window_requests()) {
            if (request.label == overlay)
                actions.push_back(request.action);
        }
        return actions;
    }

    // Also checks the addressee of each event: a state event sent to another window fails the
    // calling test even if the payloads match.
    std::vector<nlohmann::json> state_events() const
    {
        std::vector<nlohmann::json> states;
        for (auto const& event : m_harness.shell.events_named("pipeline-state-changed")) {
            EXPECT_EQ(event.window, std::string(overlay));
            states.push_back(event.payload);
        }
        return states;
    }

    PipelineHarness m_harness;
    testing::LogCapture m_log;
};

TEST_F(PipelineStateTest, StartsIdle)
{
    run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
        EXPECT_EQ(orchestrator.state(), PipelineState::Idle);
        EXPECT_EQ(state_name(orchestrator.state()), "Idle");
        co_return;
    });
}

TEST_F(PipelineStateTest, OverlayFollowsTheStateAndEveryChangeIsAnnounced)
{
    // A scale of 1.5 turns 2880 x 1800 physical pixels into 1920 x 1200 logical ones. The position
    // expected below, (891, 1082), is in the logical units: 69 left of the middle at 960 and 118
    // above the bottom edge.
    m_harness.geometry.set_monitors({{.width = 2880, .height = 1800, .scale_factor = 1.5}});
    run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
        co_await orchestrator.set_state(PipelineState::Recording);
        EXPECT_TRUE(m_harness.shell.is_visible(overlay));
        // Already shown: neither moved nor shown again.
        co_await orchestrator.set_state(PipelineState::Processing);
        co_await orchestrator.set_state(PipelineState::Idle);
        EXPECT_FALSE(m_harness.shell.is_visible(overlay));
        // Already hidden: nothing to do and nothing logged about the overlay.
        co_await orchestrator.set_state(PipelineState::Idle);
    });
    auto const requests = m_harness.shell.window_requests();
    // Four state changes make three requests: Recording positions and then shows, Processing adds
    // none, the first Idle hides, and the second Idle adds none. The size is asserted fatally
    // because the lines below index into the vector.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0],
              (WindowRequest{std::string(overlay), WindowAction::SetPosition, core::LogicalPosition{891, 1082}}));
    EXPECT_EQ(requests[1].action, WindowAction::Show);
    EXPECT_EQ(requests[2].action, WindowAction::Hide);
    // The event does not depend on the state being new: setting Idle twice announces it twice.
    EXPECT_EQ(state_events(), (std::vector<nlohmann::json>{"Recording", "Processing", "Idle", "Idle"}));
    EXPECT_EQ(m_log.count("Hiding overlay"), 1u);
    EXPECT_EQ(m_log.count("Showing overlay for state Recording"), 1u);
    EXPECT_EQ(m_log.count("Overlay not visible in Processing state, showing"), 0u);
}

TEST_F(PipelineStateTest, ProcessingShowsAnOverlayThatIsHiddenOrOfUnknownVisibility)
{
    for (bool const unknown : {false, true}) {
        SCOPED_TRACE(unknown ? "visibility unknown" : "hidden");
        m_harness.shell.clear();
        // Passing nullopt takes the failure away again, so the first pass gets a real answer of
        // "hidden" and the second gets an error.
        m_harness.shell.fail_visibility_with(unknown ? std::optional<std::string>("no answer") : std::nullopt);
        run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
            co_await orchestrator.set_state(PipelineState::Processing);
            // An unreadable visibility never hides.
            co_await orchestrator.set_state(PipelineState::Idle);
        });
        // Both passes position and show, but only the readable one ends with Hide, because hiding
        // needs a definite answer that the overlay is visible.
        auto const expected = unknown ? std::vector{WindowAction::SetPosition, WindowAction::Show}
                                      : std::vector{WindowAction::SetPosition, WindowAction::Show, WindowAction::Hide};
        EXPECT_EQ(overlay_actions(), expected);
        // The unknown pass ends without a Hide, so the visibility is put back by hand and no pass
        // depends on how the one before it ended.
        m_harness.shell.set_visible(overlay, false);
    }
    // m_log spans both passes, hence one message from each.
    EXPECT_EQ(m_log.count("Overlay not visible in Processing state, showing"), 2u);
}

TEST_F(PipelineStateTest, WindowFailuresAreLoggedAndTheEventStillGoesOut)
{
    m_harness.shell.fail_with("window gone away");
    run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
        co_await orchestrator.set_state(PipelineState::Recording);
        // Idle skips an overlay that is already hidden, and the show has just failed. Marking it
        // visible makes Idle attempt the hide, whose failure is checked below.
        m_harness.shell.set_visible(overlay, true);
        co_await orchestrator.set_state(PipelineState::Idle);
    });
    EXPECT_TRUE(m_log.contains(devlog::Level::Error, "Failed to set overlay position: window gone away"));
    EXPECT_TRUE(m_log.contains(devlog::Level::Error, "Failed to show overlay: window gone away"));
    EXPECT_TRUE(m_log.contains(devlog::Level::Error, "Failed to hide overlay: window gone away"));
    EXPECT_TRUE(m_log.contains(devlog::Level::Debug, "Failed to emit pipeline-state-changed: window gone away"));
    // The emit fails too, yet the fake still records the attempt, so both events are found here.
    EXPECT_EQ(state_events(), (std::vector<nlohmann::json>{"Recording", "Idle"}));
}

TEST_F(PipelineStateTest, WithoutTheOverlayWindowOnlyTheStateAndTheEventChange)
{
    m_harness.shell.set_windows({"main"});
    run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
        (void)orchestrator.phase_for_testing().begin_hold();
        co_await orchestrator.set_state(PipelineState::Recording);
        EXPECT_EQ(orchestrator.state(), PipelineState::Recording);
        // Besides the state, the reset has to clear the hold and the recording guard. The guard is
        // checked after the orchestrator is gone.
        co_await orchestrator.reset_to_idle();
        EXPECT_EQ(orchestrator.state(), PipelineState::Idle);
        EXPECT_FALSE(orchestrator.holding());
    });
    EXPECT_TRUE(m_harness.shell.window_requests().empty());
    EXPECT_EQ(state_events(), (std::vector<nlohmann::json>{"Recording", "Idle"}));
    EXPECT_EQ(core::recording_guard_state(), core::RecordingGuardState::Idle);
}

// Each case starts a hold, sets a state and then calls the recovery. Only Processing may change
// state, release the guard and warn, while holding() must be false afterwards in all three cases,
// even where the state is left alone.
TEST_F(PipelineStateTest, ForceIdleResetsOnlyAPipelineStuckInProcessing)
{
    struct Case {
        std::string_view name;
        PipelineState state;
        PipelineState after;
        core::RecordingGuardState guard_after;
        std::size_t warnings;
    };
    // In the last row the guard still reads Recording although the state is Idle: the recovery
    // looks at the state, not at the guard.
    Case const cases[] = {
        {"recording is left alone", PipelineState::Recording, PipelineState::Recording,
         core::RecordingGuardState::Recording, 0},
        {"processing is reset", PipelineState::Processing, PipelineState::Idle, core::RecordingGuardState::Idle, 1},
        {"idle stays idle", PipelineState::Idle, PipelineState::Idle, core::RecordingGuardState::Recording, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A capture for each case keeps the warning count separate, so the 0 of the last case is
        // not spoiled by the 1 before it.
        testing::LogCapture log;
        run([&](PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
            (void)orchestrator.phase_for_testing().begin_hold();
            co_await orchestrator.set_state(c.state);
            co_await orchestrator.force_idle_if_stuck();
            EXPECT_EQ(orchestrator.state(), c.after);
            EXPECT_FALSE(orchestrator.holding());
        });
        EXPECT_EQ(core::recording_guard_state(), c.guard_after);
        EXPECT_EQ(log.count("force_idle_if_stuck: was stuck in Processing, resetting to Idle"), c.warnings);
    }
    // The last case leaves the guard at Recording, which would otherwise leak into the next test
    // in this process.
    core::exit_to_idle();
}

}
}
