#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "platform/os_result.h"

// A helper program of ours run as a child process and spoken to in lines: a request line on
// its standard input, an answer line on its standard output. The program runs with this
// process's environment, and leaves when its standard input ends.
//
// Both standard streams are one end of a socket pair. Writing to a program that has ended
// then fails with an error (send with MSG_NOSIGNAL) instead of raising SIGPIPE, which would
// end this process; and every wait, writing included, is bounded by the caller's deadline.
// Our end is close-on-exec, so no other child started meanwhile keeps the program's input
// open after we let go of it.
//
// The owner uses it from one thread at a time. Destroying it ends the program (end of
// input, then a kill after `exit_limit`) and always reaps it.
namespace parlavo::platform::linux {

// A helper program installed beside this program's executable; empty when the executable
// cannot be found.
std::filesystem::path helper_beside_executable(std::string_view file_name);

class HelperProcess {
public:
    using Clock = std::chrono::steady_clock;

    // Starts the program `argv[0]` (a path; no search, no shell) with the arguments `argv`.
    static OsResult<std::unique_ptr<HelperProcess>> start(std::vector<std::string> argv,
                                                          std::chrono::milliseconds exit_limit);

    ~HelperProcess();
    HelperProcess(HelperProcess const&) = delete;
    HelperProcess& operator=(HelperProcess const&) = delete;

    // Writes `request` as one line and reads one answer line, both before `deadline`. After
    // an error the program's state is unknown: kill it.
    OsResult<std::string> exchange(std::string_view request, Clock::time_point deadline);
    // Ends the program at once and reaps it.
    void kill();

    pid_t pid() const { return m_pid; }

private:
    HelperProcess(pid_t pid, int socket, std::string name, std::chrono::milliseconds exit_limit);
    OsResult<void> send_line(std::string_view line, Clock::time_point deadline);
    OsResult<std::string> read_line(Clock::time_point deadline);
    void close_socket();

    pid_t m_pid;
    int m_socket;
    std::string m_name;  // the program's file name, for messages
    std::chrono::milliseconds m_exit_limit;
    std::string m_buffered;
    bool m_reaped = false;
};

}
