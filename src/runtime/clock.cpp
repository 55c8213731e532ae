/*
 * Forwards time queries to the steady, boot and system clocks and sleeps to the runtime's sleep(),
 * so the one shared instance carries no state of its own.
 */
#include "runtime/clock.h"

#include "runtime/sleep.h"

namespace parlavo::runtime {

namespace {

class RealClock final : public Clock {
public:
    std::chrono::steady_clock::time_point monotonic_now() const override { return std::chrono::steady_clock::now(); }

    BootClock::time_point boot_now() const override { return BootClock::now(); }

    std::chrono::system_clock::time_point system_now() const override { return std::chrono::system_clock::now(); }

    asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) override { return sleep(duration); }
};

}

Clock& real_clock()
{
    // Built on the first call, which C++ makes thread-safe.
    static RealClock clock;
    return clock;
}

}
