/*
 * Checks the process-wide side of logging: init() reads its settings from the environment,
 * installs the logger the PLOG macros write to, and sets the maximum level. The outcome is read
 * from the child's exit code and its standard error.
 */
#include "devlog/init.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "devlog/log.h"

// init() installs a logger for the rest of the process, so each case runs in a child
// process of its own.
namespace parlavo::devlog {
namespace {

class DevlogInit : public ::testing::Test {
protected:
    // In this style the child runs the test binary afresh up to the death statement, instead of
    // going on from a fork of the current process.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Returns 0 on success, or the number of the step that failed, which becomes the child's exit
// code.
int installed_logger_follows_the_environment()
{
    ::setenv("PARLAVO_LOG", "warn,parlavo_lib::commands=debug", 1);
    ::setenv("PARLAVO_LOG_STYLE", "never", 1);
    init();
    if (max_level() != Level::Debug)
        return 1;
    auto receiver = take_capture_receiver();
    // The receiver can be taken once; the second call has to come back empty.
    if (!receiver || take_capture_receiver())
        return 2;
    // This target inherits debug from its parent commands. The next two are dropped: info is below
    // the warn default, and trace is below debug.
    PLOG_DEBUG("parlavo_lib::commands::history", "kept {}", 1);
    PLOG_INFO("parlavo_lib", "dropped");
    PLOG_TRACE("parlavo_lib::commands", "dropped");
    auto const entries = receiver->drain();
    if (entries.size() != 1 || entries[0].message != "kept 1" || entries[0].level != "DEBUG")
        return 3;
    return 0;
}

TEST_F(DevlogInit, InstallsTheLoggerFromTheEnvironment)
{
    EXPECT_EXIT(std::exit(installed_logger_follows_the_environment()), ::testing::ExitedWithCode(0),
                R"(\[[-0-9T:]+Z DEBUG parlavo_lib::commands::history\] kept 1)");
}

TEST_F(DevlogInit, DefaultsToInfo)
{
    EXPECT_EXIT(
        {
            ::unsetenv("PARLAVO_LOG");
            init();
            std::exit(max_level() == Level::Info ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(DevlogInit, WarnsAboutAnUnknownDirective)
{
    EXPECT_EXIT(
        {
            ::setenv("PARLAVO_LOG", "info,loud", 1);
            init();
            std::exit(max_level() == Level::Info ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "ignoring unknown PARLAVO_LOG directive \"loud\"");
}

TEST_F(DevlogInit, SecondInstallIsFatal)
{
    EXPECT_DEATH(
        {
            init();
            init();
        },
        "failed to set logger");
}

}
}
