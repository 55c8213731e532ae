#pragma once

#include <cstdint>
#include <optional>

// What the kernel knows of a TCP socket, for a loopback fake that tells a test whether data
// has come in that it has not dealt with yet.
namespace parlavo::testing {

// The bytes received on connected socket `fd` since it opened, read or not; none when the
// kernel cannot tell.
std::optional<std::uint64_t> tcp_bytes_received(int fd);

}
