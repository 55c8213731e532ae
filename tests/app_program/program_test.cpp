#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One launch of the program with a home of its own (settings, data, autostart entry and the
// single-instance socket all stay inside it), its standard error in a file.
class Launch {
public:
    Launch(std::filesystem::path const& home, std::vector<std::string> arguments, std::string const& log_name)
        : m_log(home / log_name)
    {
        std::vector<std::string> env_text;
        for (char** entry = environ; *entry; ++entry) {
            std::string_view const item = *entry;
            if (!item.starts_with("HOME=") && !item.starts_with("XDG_") && !item.starts_with("PARLAVO_LOG="))
                env_text.emplace_back(item);
        }
        env_text.push_back("HOME=" + home.string());
        env_text.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
        env_text.push_back("XDG_DATA_HOME=" + (home / "data").string());
        env_text.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
        env_text.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
        env_text.push_back("PARLAVO_LOG=info");
        std::vector<char*> env;
        for (auto& item : env_text)
            env.push_back(item.data());
        env.push_back(nullptr);

        std::string program = PARLAVO_PROGRAM;
        std::vector<char*> argv{program.data()};
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), env.data()) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~Launch()
    {
        if (m_pid != 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    bool started() const { return m_pid != 0; }
    pid_t pid() const { return m_pid; }

    std::string log() const
    {
        std::ifstream file(m_log);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Waits up to `limit` for `needle` in the log.
    bool wait_for_log(std::string const& needle, std::chrono::milliseconds limit) const
    {
        for (auto const until = Clock::now() + limit; Clock::now() < until;) {
            if (log().find(needle) != std::string::npos)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // The exit code once the process ended within `limit`; none while it still runs.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit)
    {
        for (auto const until = Clock::now() + limit; !m_status && Clock::now() < until;) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else
                std::this_thread::sleep_for(20ms);
        }
        return m_status;
    }

private:
    std::filesystem::path m_log;
    pid_t m_pid = 0;
    std::optional<int> m_status;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs the X server of scripts/test-env";
        std::filesystem::create_directories(home.path() / "runtime");
        std::filesystem::permissions(home.path() / "runtime", std::filesystem::perms::owner_all);
    }

    parlavo::testing::TempDir home;
};

TEST_F(ProgramTest, ASecondLaunchHandsItsLinkToTheRunningProgramWhichEndsOnTerminate)
{
    Launch first(home.path(), {}, "first.log");
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.wait_for_log("Parlavo started", 60s)) << first.log();

    Launch second(home.path(), {"parlavo://auth/callback?code=secret-code&state=s1"}, "second.log");
    ASSERT_TRUE(second.started());
    auto const handed_over = second.wait_for_exit(30s);
    ASSERT_TRUE(handed_over.has_value()) << second.log();
    EXPECT_EQ(*handed_over, 0) << second.log();
    EXPECT_EQ(second.log().find("Parlavo started"), std::string::npos) << "the second launch started a program of its own";

    // The running program got the link and logged it without the code.
    ASSERT_TRUE(first.wait_for_log("Deep link received: ", 10s)) << first.log();
    EXPECT_EQ(first.log().find("secret-code"), std::string::npos) << first.log();

    ::kill(first.pid(), SIGTERM);
    auto const ended = first.wait_for_exit(30s);
    ASSERT_TRUE(ended.has_value()) << "the program did not end on SIGTERM\n" << first.log();
    EXPECT_EQ(*ended, 0) << first.log();
}

}
