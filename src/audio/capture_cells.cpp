/*
 * Reads the wall clock in milliseconds, testing the sign before the cast, since a negative count
 * would wrap to a huge unsigned value.
 */
#include "audio/capture_cells.h"

#include <chrono>

namespace parlavo::audio {

std::uint64_t system_unix_ms()
{
    auto const since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0)
        return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

}
