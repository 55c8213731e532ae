#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

// One launch of a program of the build as a user starts it, in its own process with a home of
// its own (HOME and the XDG folders inside it, so that settings, data, the autostart entry and
// the single-instance socket all stay there) and its standard error in a file. The process is
// always ended and reaped: when the object goes away it is asked to terminate (SIGTERM), then
// killed if it lingers. Every wait is bounded. One test thread uses an object.
namespace parlavo::testing {

class ProgramLaunch {
public:
    // The XDG folders a launch in `home` uses, made with the runtime folder private as the
    // desktop makes it.
    static void prepare_home(std::filesystem::path const& home);

    // `environment` entries ("NAME=value") are added to the test's own environment, without
    // its HOME, XDG_ and PARLAVO_LOG variables and without those named here ("PATH=...");
    // PARLAVO_LOG is "info" unless given here.
    ProgramLaunch(std::filesystem::path const& program, std::filesystem::path const& home,
                  std::vector<std::string> arguments, std::filesystem::path log,
                  std::vector<std::string> const& environment = {});
    ~ProgramLaunch();
    ProgramLaunch(ProgramLaunch const&) = delete;
    ProgramLaunch& operator=(ProgramLaunch const&) = delete;

    bool started() const { return m_pid != 0; }
    pid_t pid() const { return m_pid; }
    std::filesystem::path const& log_path() const { return m_log; }

    // Its standard error so far.
    std::string log() const;
    // Waits up to `limit` for `needle` in the log.
    bool wait_for_log(std::string const& needle, std::chrono::milliseconds limit) const;
    // The exit code once the process ended within `limit` (128 + the signal when a signal
    // ended it); none while it still runs.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
    // SIGTERM, up to `limit` for the process to end, then SIGKILL; the exit code as above.
    int terminate(std::chrono::milliseconds limit);

private:
    std::filesystem::path m_log;
    pid_t m_pid = 0;
    std::optional<int> m_status;
};

}
