/*
 * Walks the recording guard through idle, recording and injecting, and checks what each swap
 * returns and logs. The guard is state shared by the whole process, so each test first returns it
 * to idle and leaves it idle at the end.
 */
#include "core/recording_guard.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace parlavo::core {
namespace {

TEST(RecordingGuard, SwapsReportThePreviousStateAlongADictation)
{
    // The result is ignored here, since the state before the first swap depends on what ran
    // earlier.
    exit_to_idle();
    EXPECT_FALSE(dictation_in_progress());
    EXPECT_EQ(enter_recording(), RecordingGuardState::Idle);
    EXPECT_TRUE(dictation_in_progress());
    EXPECT_EQ(enter_injecting(), RecordingGuardState::Recording);
    EXPECT_EQ(recording_guard_state(), RecordingGuardState::Injecting);
    EXPECT_EQ(exit_to_idle(), RecordingGuardState::Injecting);
    EXPECT_FALSE(dictation_in_progress());
}

TEST(RecordingGuard, EverySwapIsLoggedEvenWhenNothingChanges)
{
    testing::LogCapture log;
    exit_to_idle();
    // The guard is already idle, so this swap changes nothing, yet it must leave its own record.
    exit_to_idle();
    enter_recording();
    enter_injecting();
    exit_to_idle();
    auto const records = log.records();
    std::vector<std::string> messages;
    for (auto const& record : records) {
        EXPECT_EQ(record.level, devlog::Level::Debug);
        EXPECT_EQ(record.target, "parlavo_lib::pipeline::recording_guard");
        messages.push_back(record.message);
    }
    EXPECT_EQ(messages,
              (std::vector<std::string>{"recording_guard: exit_to_idle", "recording_guard: exit_to_idle",
                                        "recording_guard: enter_recording", "recording_guard: enter_injecting",
                                        "recording_guard: exit_to_idle"}));
}

}
}
