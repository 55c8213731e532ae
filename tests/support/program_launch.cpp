/*
 * Starts a program with posix_spawn in a home of its own, reads its log back from a file and ends
 * it with signals. The constructor only names the home's folders in the environment; prepare_home
 * creates them. A failed spawn leaves m_pid at 0, which the waiting and ending methods test first.
 * m_status is filled when waitpid reaps the process, and after that no signal is sent, because the
 * system may give the pid to another process.
 */
#include "support/program_launch.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace parlavo::testing {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long the destructor lets the process react to SIGTERM before SIGKILL follows.
constexpr auto kill_limit = 10s;

}

void ProgramLaunch::prepare_home(std::filesystem::path const& home)
{
    // Folders that already exist are accepted, so a second launch can reuse a home with its data.
    for (char const* folder : {"config", "data", "cache", "runtime"})
        std::filesystem::create_directories(home / folder);
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
}

ProgramLaunch::ProgramLaunch(std::filesystem::path const& program, std::filesystem::path const& home,
                             std::vector<std::string> arguments, std::filesystem::path log,
                             std::vector<std::string> const& environment)
    : m_log(std::move(log))
{
    // A variable given in `environment` replaces the test's own: the program reads the first
    // of two entries with one name.
    auto const given = [&environment](std::string_view item) {
        auto const equals = item.find('=');
        if (equals == std::string_view::npos)
            return false;
        // The name keeps its "=", so "PATH=/bin" is looked up as "PATH=" and an entry such as
        // "PATHS=x" does not count as a match.
        auto const name = item.substr(0, equals + 1);
        return std::any_of(environment.begin(), environment.end(),
                           [&](std::string const& entry) { return entry.starts_with(name); });
    };
    std::vector<std::string> env_text;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view const item = *entry;
        if (!item.starts_with("HOME=") && !item.starts_with("XDG_") && !item.starts_with("PARLAVO_LOG=")
            && !given(item))
            env_text.emplace_back(item);
    }
    env_text.push_back("HOME=" + home.string());
    env_text.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env_text.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env_text.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    env_text.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
    bool log_level_given = false;
    for (auto const& item : environment) {
        log_level_given = log_level_given || item.starts_with("PARLAVO_LOG=");
        env_text.push_back(item);
    }
    if (!log_level_given)
        env_text.push_back("PARLAVO_LOG=info");
    // These pointers refer into env_text, so it must be complete by now: a later push_back could
    // move the strings and leave the pointers dangling.
    std::vector<char*> env;
    for (auto& item : env_text)
        env.push_back(item.data());
    env.push_back(nullptr);

    std::string path = program.string();
    std::vector<char*> argv{path.data()};
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC empties a log left by an earlier launch, so wait_for_log cannot match that launch's
    // text.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Only the standard streams go to the program: a socket of a test's loopback service that
    // a child also held would stay open when the service closes or resets it, and the program
    // would hold the services' listening sockets.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // posix_spawn returns the error number, and the pid is unspecified after a failure, hence the
    // explicit 0 that started() relies on.
    if (posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), env.data()) != 0)
        m_pid = 0;
    posix_spawn_file_actions_destroy(&actions);
}

ProgramLaunch::~ProgramLaunch()
{
    if (m_pid != 0 && !m_status)
        (void)terminate(kill_limit);
}

std::string ProgramLaunch::log() const
{
    std::ifstream file(m_log);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool ProgramLaunch::wait_for_log(std::string const& needle, std::chrono::milliseconds limit) const
{
    // The whole file is read again in each round, so text that arrives in pieces is found once it
    // is complete.
    for (auto const until = Clock::now() + limit; Clock::now() < until;) {
        if (log().find(needle) != std::string::npos)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    // One last look catches text written during the final sleep, and gives a limit of 0 a single
    // check.
    return log().find(needle) != std::string::npos;
}

std::optional<int> ProgramLaunch::wait_for_exit(std::chrono::milliseconds limit)
{
    // The deadline is tested only after waitpid, so a limit of 0 still notices a process that has
    // already ended.
    for (auto const until = Clock::now() + limit; m_pid != 0 && !m_status;) {
        int status = 0;
        // WNOHANG makes waitpid return 0 while the process runs. An end by SIGTERM (15) is stored
        // as 128 + 15 = 143.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        else if (Clock::now() >= until)
            break;
        else
            std::this_thread::sleep_for(20ms);
    }
    return m_status;
}

int ProgramLaunch::terminate(std::chrono::milliseconds limit)
{
    if (m_pid == 0)
        return -1;
    if (!m_status)
        ::kill(m_pid, SIGTERM);
    if (auto const ended = wait_for_exit(limit))
        return *ended;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    // This wait has no time limit because SIGKILL cannot be caught or ignored. The result is
    // normally 128 + 9 = 137, or the program's own code if it exited just before the signal.
    waitpid(m_pid, &status, 0);
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return *m_status;
}

}
