/*
 * Turns 16 random bytes into UUID text: the system's generator fills the array, std::random_device
 * stands in when that fails, and formatting sets the version and variant bits before writing the
 * digits.
 */
#include "analytics/uuid.h"

#include <cerrno>
#include <random>

#include <fmt/format.h>

#if defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#else
#include <sys/random.h>
#endif

namespace parlavo::analytics {
namespace {

bool os_random_bytes(std::array<std::uint8_t, 16>& bytes)
{
#if defined(_WIN32)
    return BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG)
           == 0;
#else
    std::size_t filled = 0;
    // getrandom may give fewer bytes than asked or be interrupted by a signal, so it is called
    // until the array is full.
    while (filled < bytes.size()) {
        auto const got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        filled += static_cast<std::size_t>(got);
    }
    return true;
#endif
}

}

std::string new_uuid_v4()
{
    std::array<std::uint8_t, 16> bytes{};
    if (!os_random_bytes(bytes)) {
        // An identifier is never empty, so a system without the call still gets one.
        std::random_device device;
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(device());
    }
    return format_uuid_v4(bytes);
}

std::string format_uuid_v4(std::array<std::uint8_t, 16> bytes)
{
    // The masks keep the random low bits: 0xff becomes 0x4f here and 0xbf on the next line.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before these bytes give groups of 8-4-4-4-12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += fmt::format("{:02x}", bytes[i]);
    }
    return text;
}

}
