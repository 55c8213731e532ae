#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/program_launch.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using parlavo::testing::ProgramLaunch;

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs the X server of scripts/test-env";
        ProgramLaunch::prepare_home(home.path());
    }

    parlavo::testing::TempDir home;
};

TEST_F(ProgramTest, ASecondLaunchHandsItsLinkToTheRunningProgramWhichEndsOnTerminate)
{
    ProgramLaunch first(PARLAVO_PROGRAM, home.path(), {}, home.path() / "first.log");
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.wait_for_log("Parlavo started", 60s)) << first.log();

    ProgramLaunch second(PARLAVO_PROGRAM, home.path(), {"parlavo://auth/callback?code=secret-code&state=s1"},
                         home.path() / "second.log");
    ASSERT_TRUE(second.started());
    auto const handed_over = second.wait_for_exit(60s);
    ASSERT_TRUE(handed_over.has_value()) << second.log();
    EXPECT_EQ(*handed_over, 0) << second.log();
    EXPECT_EQ(second.log().find("Parlavo started"), std::string::npos)
        << "the second launch started a program of its own";

    // The running program got the link and logged it without the code.
    ASSERT_TRUE(first.wait_for_log("Deep link received: ", 30s)) << first.log();
    EXPECT_EQ(first.log().find("secret-code"), std::string::npos) << first.log();

    ::kill(first.pid(), SIGTERM);
    // The sanitizer build's leak check at exit scans the whole heap: 2.4 s of the 2.8 s the
    // program takes to end on an idle machine, 9 s with every core busy, and over a minute
    // when two test runs share the machine.
    auto const ended = first.wait_for_exit(180s);
    ASSERT_TRUE(ended.has_value()) << "the program did not end on SIGTERM\n" << first.log();
    EXPECT_EQ(*ended, 0) << first.log();
}

}
