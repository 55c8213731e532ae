#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/un.h>

// Deadline-bounded I/O on non-blocking stream sockets, so that neither side of a launch
// hand-over waits on its peer without a limit. `stop_fd` (an eventfd, or -1 for none) ends a
// wait early when it becomes readable: the instance's listener uses it to shut down.
namespace parlavo::platform::linux::detail {

using Deadline = std::chrono::steady_clock::time_point;

enum class WaitEnd { Ready, TimedOut, Stopped, Failed };

WaitEnd wait_for(int fd, short events, Deadline deadline, int stop_fd = -1);

enum class ReadEnd { Complete, TooLarge, TimedOut, Stopped, Failed };

struct ReadOutcome {
    ReadEnd end = ReadEnd::Failed;
    std::string bytes;
    int os_error = 0;  // the errno of a failed read
};

// Reads until the peer closes its sending side; stops as soon as more than `max_bytes` came.
ReadOutcome read_to_end(int fd, std::size_t max_bytes, Deadline deadline, int stop_fd = -1);

// 0 once everything is sent, else the errno (ETIMEDOUT at the deadline). Never raises SIGPIPE.
int send_all(int fd, std::string_view bytes, Deadline deadline);

// The socket address of `path`; nullopt when the path does not fit into one.
std::optional<sockaddr_un> unix_address(std::filesystem::path const& path);

}
