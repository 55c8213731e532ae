#include "platform/linux/detail/socket_io.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace parlavo::platform::linux::detail {

namespace {

// Capped so that a far deadline (the listener's "forever") fits poll's int; the callers loop.
int milliseconds_until(Deadline deadline)
{
    constexpr std::chrono::milliseconds longest_poll = std::chrono::hours(1);
    auto const now = std::chrono::steady_clock::now();
    if (deadline <= now)
        return 0;
    if (deadline - now >= longest_poll)
        return static_cast<int>(longest_poll.count());
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
}

}

WaitEnd wait_for(int fd, short events, Deadline deadline, int stop_fd)
{
    while (true) {
        std::array<pollfd, 2> fds{pollfd{fd, events, 0}, pollfd{stop_fd, POLLIN, 0}};
        int const count = ::poll(fds.data(), stop_fd >= 0 ? 2 : 1, milliseconds_until(deadline));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return WaitEnd::Failed;
        if (stop_fd >= 0 && (fds[1].revents & POLLIN) != 0)
            return WaitEnd::Stopped;
        // An error or hang-up is Ready too: the following read or send reports what happened.
        if (fds[0].revents != 0)
            return WaitEnd::Ready;
        if (std::chrono::steady_clock::now() >= deadline)
            return WaitEnd::TimedOut;
    }
}

ReadOutcome read_to_end(int fd, std::size_t max_bytes, Deadline deadline, int stop_fd)
{
    ReadOutcome outcome;
    std::array<char, 4096> buffer{};
    while (true) {
        auto const got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got == 0) {
            outcome.end = ReadEnd::Complete;
            return outcome;
        }
        if (got > 0) {
            outcome.bytes.append(buffer.data(), static_cast<std::size_t>(got));
            if (outcome.bytes.size() > max_bytes) {
                outcome.end = ReadEnd::TooLarge;
                return outcome;
            }
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            outcome.os_error = errno;
            return outcome;
        }
        switch (wait_for(fd, POLLIN, deadline, stop_fd)) {
        case WaitEnd::Ready:
            break;
        case WaitEnd::TimedOut:
            outcome.end = ReadEnd::TimedOut;
            return outcome;
        case WaitEnd::Stopped:
            outcome.end = ReadEnd::Stopped;
            return outcome;
        case WaitEnd::Failed:
            outcome.os_error = errno;
            return outcome;
        }
    }
}

int send_all(int fd, std::string_view bytes, Deadline deadline)
{
    while (!bytes.empty()) {
        auto const sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return errno;
        switch (wait_for(fd, POLLOUT, deadline)) {
        case WaitEnd::Ready:
            break;
        case WaitEnd::TimedOut:
        case WaitEnd::Stopped:
            return ETIMEDOUT;
        case WaitEnd::Failed:
            return errno;
        }
    }
    return 0;
}

std::optional<sockaddr_un> unix_address(std::filesystem::path const& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    auto const& text = path.native();
    if (text.size() >= sizeof(address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

}
