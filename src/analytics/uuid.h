#pragma once

#include <array>
#include <cstdint>
#include <string>

// Random identifiers of analytics: the installation's device id, each session id and each
// event's insert id. Any thread.
namespace parlavo::analytics {

// A version 4 UUID from 16 random bytes of the operating system, hyphenated, lower case
// (36 characters).
std::string new_uuid_v4();

// `bytes` with the version nibble set to 4 and the variant bits to 10, as the UUID text.
std::string format_uuid_v4(std::array<std::uint8_t, 16> bytes);

}
