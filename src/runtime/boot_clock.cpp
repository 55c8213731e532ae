#include "runtime/boot_clock.h"

#include <time.h>

namespace parlavo::runtime {

BootClock::time_point BootClock::now() noexcept
{
    // Linux keeps CLOCK_MONOTONIC (steady_clock) still during a suspend and counts it in
    // CLOCK_BOOTTIME. A Windows port reads QueryInterruptTime, which also counts sleep.
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

}
