#include "support/socket_bytes.h"

// The kernel's own view of TCP_INFO: the C library's copy of the structure stops before the
// byte counts. Kept apart from the sources that include <netinet/tcp.h>, which clashes with it.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

namespace parlavo::testing {

std::optional<std::uint64_t> tcp_bytes_received(int fd)
{
    tcp_info info{};
    socklen_t size = sizeof(info);
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0
        || size < offsetof(tcp_info, tcpi_bytes_received) + sizeof(info.tcpi_bytes_received))
        return std::nullopt;
    return info.tcpi_bytes_received;
}

}
