/*
 * Tests the state of one dictation: the pipeline state, the recording guard read by other code,
 * and the hold that ties a key press to its release. Beginning a hold also takes the guard, and
 * ending the dictation gives up both. The end of the start and the release may come in either
 * order, and the later of the two is told to stop the recording. A hold replaced by a newer press
 * is told nothing.
 */
#include "pipeline/dictation_phase.h"

#include <functional>
#include <string_view>

#include <gtest/gtest.h>

#include "core/recording_guard.h"

namespace parlavo::pipeline {
namespace {

using core::RecordingGuardState;

class DictationPhaseTest : public ::testing::Test {
protected:
    // The guard is reached through free functions and outlives the fixture, so it is reset on both
    // sides to keep tests independent.
    DictationPhaseTest() { core::exit_to_idle(); }
    ~DictationPhaseTest() override { core::exit_to_idle(); }

    DictationPhase phase;
};

// One dictation's path, and what the account side and the hotkey read after each step.
TEST_F(DictationPhaseTest, TheRecordingGuardFollowsThePhaseThroughADictation)
{
    struct Step {
        std::string_view name;
        std::function<void(DictationPhase&)> act;
        PipelineState state;
        RecordingGuardState guard;
        bool holding;
    };
    // The steps run in order on one phase, each from where the last one left it. The guard reads
    // Recording from the press on, while the pipeline state is still Idle. Injecting changes only
    // the guard and leaves the state at Processing.
    Step const steps[] = {
        {"press", [](auto& p) { EXPECT_NE(p.begin_hold(), nullptr); }, PipelineState::Idle,
         RecordingGuardState::Recording, true},
        {"a second press is no new hold", [](auto& p) { EXPECT_EQ(p.begin_hold(), nullptr); }, PipelineState::Idle,
         RecordingGuardState::Recording, true},
        {"recording", [](auto& p) { p.enter(PipelineState::Recording); }, PipelineState::Recording,
         RecordingGuardState::Recording, true},
        {"processing", [](auto& p) { p.enter(PipelineState::Processing); }, PipelineState::Processing,
         RecordingGuardState::Recording, true},
        {"injecting", [](auto& p) { p.enter_injecting(); }, PipelineState::Processing, RecordingGuardState::Injecting,
         true},
        {"ended",
         [](auto& p) {
             p.enter(PipelineState::Idle);
             p.end_dictation();
         },
         PipelineState::Idle, RecordingGuardState::Idle, false},
        {"a refused start leaves the hold to its caller",
         [](auto& p) {
             EXPECT_NE(p.begin_hold(), nullptr);
             // Gives back the guard alone; the hold stays until the caller ends it in the next
             // step.
             p.release_guard();
         },
         PipelineState::Idle, RecordingGuardState::Idle, true},
        {"whose failure ends it", [](auto& p) { p.end_hold(); }, PipelineState::Idle, RecordingGuardState::Idle, false},
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        step.act(phase);
        EXPECT_EQ(phase.state(), step.state);
        EXPECT_EQ(core::recording_guard_state(), step.guard);
        EXPECT_EQ(phase.holding(), step.holding);
    }
}

TEST_F(DictationPhaseTest, AReleaseDuringTheStartIsLeftForTheStartUnlessALaterPressTookOver)
{
    auto first = phase.begin_hold();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(phase.current_hold(), first);
    // The start is still on its way: the release waits for it.
    EXPECT_FALSE(first->release());
    // True tells the start that a release came in meanwhile, so stopping is now its task.
    EXPECT_TRUE(first->end_start());

    auto second = phase.begin_hold();
    EXPECT_EQ(second, nullptr) << "the first hold has not ended";
    // A release does not free the place for a new press; only ending the hold does.
    phase.end_hold();
    second = phase.begin_hold();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(phase.current_hold(), second);
    // The start is over with no release waiting; the release then stops at once.
    EXPECT_FALSE(second->end_start());
    // With the start finished, the release itself is told to stop.
    EXPECT_TRUE(second->release());

    // A release left on a hold that a later press superseded must not stop the later one.
    phase.end_hold();
    auto third = phase.begin_hold();
    ASSERT_NE(third, nullptr);
    EXPECT_FALSE(third->release());
    phase.end_hold();
    ASSERT_NE(phase.begin_hold(), nullptr);
    // A release is waiting on this hold, as it was on the first one, but the newer press has taken
    // over, so the answer is false.
    EXPECT_FALSE(third->end_start());
}

}
}
