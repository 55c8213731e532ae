#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one message a later launch sends to the running instance: its deep-link URLs. Framed as
// "PLV1", a 32-bit big-endian count, then each URL as a 32-bit big-endian length and its
// bytes. The limits bound what the instance reads from a peer before it gives up on it.
namespace parlavo::platform::linux::detail {

inline constexpr std::size_t max_launch_urls = 32;
inline constexpr std::size_t max_launch_url_bytes = 8 * 1024;
inline constexpr std::size_t max_launch_message_bytes = 64 * 1024;

// The reply of the instance once its handler has the URLs.
inline constexpr char launch_acknowledgement = 'A';

// Nullopt when the URLs exceed the limits, which the reader would refuse.
std::optional<std::string> encode_launch_message(std::vector<std::string> const& urls);

// Nullopt for anything but one whole message within the limits.
std::optional<std::vector<std::string>> decode_launch_message(std::string_view bytes);

}
