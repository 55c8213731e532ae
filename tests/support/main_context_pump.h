#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include <glib.h>

// Runs the default GLib main context (GTK's, the UI thread's) from a test until a condition
// holds, always within a bound, so a test that waits for the desktop never hangs.
namespace parlavo::testing {

// Whether `done` came to hold within `limit`.
inline bool pump_until(std::function<bool()> const& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline void pump_for(std::chrono::milliseconds duration)
{
    auto const deadline = std::chrono::steady_clock::now() + duration;
    pump_until([&] { return std::chrono::steady_clock::now() >= deadline; }, duration + std::chrono::seconds(1));
}

}
