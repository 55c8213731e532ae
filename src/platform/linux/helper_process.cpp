/*
 * Starts a child program on one end of a socket pair and exchanges newline-terminated lines with
 * it over the other end. Each exchange sends the whole request and then reads up to the next
 * newline, with poll bounding the waits and the socket calls themselves never blocking. Closing
 * the socket is the signal to leave; the destructor then waits for the exit, and falls back to the
 * kill when the limit passes. Once a kill has reaped the child, the process id is not used for
 * signals or waits again.
 */
#include "platform/linux/helper_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/result.h"
#include "devlog/log.h"

extern char** environ;

namespace parlavo::platform::linux {

namespace {

constexpr std::string_view helper_process_log_target = "parlavo_lib::platform::linux::helper_process";

// How long to sleep between looks at a program that was told to leave.
constexpr auto reap_interval = std::chrono::milliseconds(5);

// Milliseconds left until `deadline` for poll(), rounded up so that a wait never spins.
int milliseconds_left(HelperProcess::Clock::time_point deadline)
{
    // With 0.4 ms left this gives 1, where rounding down would give 0 and make poll return at
    // once, over and over. A passed deadline gives 0, because poll takes a negative timeout as
    // waiting forever.
    auto const left = std::chrono::ceil<std::chrono::milliseconds>(deadline - HelperProcess::Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Waits for `events` on `fd` until `deadline`: false when the time is up. Errors other than
// an interruption show as readiness, so that the following call reports them.
bool wait_for(int fd, short events, HelperProcess::Clock::time_point deadline)
{
    while (true) {
        pollfd waiting{fd, events, 0};
        int const ready = ::poll(&waiting, 1, milliseconds_left(deadline));
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
        // A timeout reported slightly early, like an interrupted poll, goes round again with the
        // time left computed afresh, so the deadline does not move.
        if (ready == 0 && HelperProcess::Clock::now() >= deadline)
            return false;
    }
}

// The wait status of `pid` once it has ended; none while it still runs.
std::optional<int> reap_if_ended(pid_t pid)
{
    int status = 0;
    pid_t done = 0;
    do {
        // With WNOHANG the call returns 0 while the child runs. A failure also ends up as no
        // status, so the caller treats it like a child that is still running.
        done = ::waitpid(pid, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == pid)
        return status;
    return std::nullopt;
}

// Blocks until the child has ended, so it is called only after SIGKILL. Collecting the status
// keeps the child from staying behind as a zombie.
void reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
}

}

std::filesystem::path helper_beside_executable(std::string_view file_name)
{
    std::error_code error;
    std::filesystem::path const executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return executable.parent_path() / file_name;
}

OsResult<std::unique_ptr<HelperProcess>> HelperProcess::start(std::vector<std::string> argv,
                                                              std::chrono::milliseconds exit_limit)
{
    // `argv` must not be empty: at() throws before any socket or process exists.
    std::string name = std::filesystem::path(argv.at(0)).filename().string();
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return os_error(fmt::format("cannot start {}: {}", name, std::strerror(errno)));

    // dup2 leaves the program's copies without close-on-exec; the originals close at exec.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
    // These pointers lead into the strings of `argv`, which must stay unchanged until the spawn
    // returns. The list ends with a null pointer, as exec requires.
    std::vector<char*> arguments;
    for (auto& argument : argv)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);

    pid_t pid = 0;
    int const spawned = ::posix_spawn(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
    // The child has its own copies by now. If this process kept the child's end open, reading
    // would not report the end of the stream once the program exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(sockets[1]);
    if (spawned != 0) {
        ::close(sockets[0]);
        // posix_spawn returns the error number instead of setting errno, hence `spawned` in the
        // message.
        return os_error(fmt::format("cannot start {}: {}", name, std::strerror(spawned)));
    }
    PLOG_DEBUG(helper_process_log_target, "Started {} as process {}", name, pid);
    return std::unique_ptr<HelperProcess>(new HelperProcess(pid, sockets[0], std::move(name), exit_limit));
}

HelperProcess::HelperProcess(pid_t pid, int socket, std::string name, std::chrono::milliseconds exit_limit)
    : m_pid(pid)
    , m_socket(socket)
    , m_name(std::move(name))
    , m_exit_limit(exit_limit)
{
}

// Closes the socket before waiting, since the end of input is what makes the program leave, then
// looks for its exit every `reap_interval`. This can block the caller for about `exit_limit`. A
// program that kill() has already reaped needs nothing more.
HelperProcess::~HelperProcess()
{
    if (m_reaped)
        return;
    close_socket();
    auto const deadline = Clock::now() + m_exit_limit;
    std::optional<int> status = reap_if_ended(m_pid);
    while (!status.has_value() && Clock::now() < deadline) {
        std::this_thread::sleep_for(reap_interval);
        status = reap_if_ended(m_pid);
    }
    if (!status.has_value()) {
        PLOG_WARN(helper_process_log_target, "{} did not leave within {} ms and is killed", m_name,
                  m_exit_limit.count());
        // The member function, not the system call: it sends SIGKILL and reaps the child.
        kill();
    } else if (WIFSIGNALED(*status)) {
        PLOG_WARN(helper_process_log_target, "{} ended by signal {}", m_name, WTERMSIG(*status));
    } else if (WEXITSTATUS(*status) != 0) {
        PLOG_WARN(helper_process_log_target, "{} ended with status {}", m_name, WEXITSTATUS(*status));
    } else {
        PLOG_DEBUG(helper_process_log_target, "{} left", m_name);
    }
}

void HelperProcess::kill()
{
    // After reaping, the system may give the same process id to another process, so a second call
    // must not send a signal.
    if (m_reaped)
        return;
    close_socket();
    ::kill(m_pid, SIGKILL);
    reap(m_pid);
    m_reaped = true;
}

void HelperProcess::close_socket()
{
    if (m_socket >= 0)
        ::close(m_socket);
    // The value -1 makes a repeated close do nothing and lets exchange() report that the program
    // has ended.
    m_socket = -1;
}

OsResult<std::string> HelperProcess::exchange(std::string_view request, Clock::time_point deadline)
{
    if (m_socket < 0)
        return os_error(fmt::format("{} has ended", m_name));
    // Both steps share one deadline, so time spent sending is taken from the time left for the
    // answer.
    RETURN_IF_ERROR(send_line(request, deadline));
    return read_line(deadline);
}

// Appends the newline that ends the request, so `line` should hold none of its own: the program
// would see two lines. A send may take only part of the message, and `sent` marks where the next
// one goes on.
OsResult<void> HelperProcess::send_line(std::string_view line, Clock::time_point deadline)
{
    std::string message(line);
    message += '\n';
    std::size_t sent = 0;
    while (sent < message.size()) {
        if (!wait_for(m_socket, POLLOUT, deadline))
            return os_error(fmt::format("{} did not take the request in time", m_name));
        ssize_t const wrote =
            ::send(m_socket, message.data() + sent, message.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        // The socket can refuse data even after poll reported it ready. Going back to the wait
        // keeps the deadline in force.
        if (wrote < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (wrote < 0)
            return os_error(fmt::format("cannot write to {}: {}", m_name, std::strerror(errno)));
        sent += static_cast<std::size_t>(wrote);
    }
    return {};
}

// Looks in `m_buffered` before waiting, because one receive can bring more than one line. If
// "ok\nne" arrives, this returns "ok" and keeps "ne" for the next call.
OsResult<std::string> HelperProcess::read_line(Clock::time_point deadline)
{
    while (true) {
        auto const newline = m_buffered.find('\n');
        if (newline != std::string::npos) {
            std::string line = m_buffered.substr(0, newline);
            m_buffered.erase(0, newline + 1);
            return line;
        }
        if (!wait_for(m_socket, POLLIN, deadline))
            return os_error(fmt::format("{} did not answer in time", m_name));
        char chunk[16384];
        ssize_t const got = ::recv(m_socket, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (got < 0)
            return os_error(fmt::format("cannot read from {}: {}", m_name, std::strerror(errno)));
        // The stream ended without a newline; a partial line in the buffer is not returned as an
        // answer.
        if (got == 0)
            return os_error(fmt::format("{} ended before answering", m_name));
        m_buffered.append(chunk, static_cast<std::size_t>(got));
    }
}

}
