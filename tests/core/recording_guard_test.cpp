#include "core/recording_guard.h"

#include <gtest/gtest.h>

namespace parlavo::core {
namespace {

TEST(RecordingGuard, SwapsReportThePreviousStateAlongADictation)
{
    exit_to_idle();
    EXPECT_FALSE(dictation_in_progress());
    EXPECT_EQ(enter_recording(), RecordingGuardState::Idle);
    EXPECT_TRUE(dictation_in_progress());
    EXPECT_EQ(enter_injecting(), RecordingGuardState::Recording);
    EXPECT_EQ(recording_guard_state(), RecordingGuardState::Injecting);
    EXPECT_EQ(exit_to_idle(), RecordingGuardState::Injecting);
    EXPECT_FALSE(dictation_in_progress());
}

}
}
