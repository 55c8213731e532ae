#pragma once

#include <chrono>
#include <functional>

#include "runtime/awaitable.h"
#include "runtime/clock.h"
#include "runtime/sleep.h"

// A bounded wait on what a test checks, for code that runs in real time. A busy machine
// takes longer than any fixed moment, so a test waits for the change it expects to see;
// the limit only ends a wait that would otherwise hang.
namespace parlavo::testing {

// Polls `done` from a coroutine, so that the caller's executor keeps running meanwhile;
// false when `limit` passed first.
inline runtime::asio::awaitable<bool> until(std::function<bool()> done,
                                            std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            co_return false;
        co_await runtime::sleep(std::chrono::milliseconds(5));
    }
    co_return true;
}

// The same for code that runs in the time of `clock`: polls every 5 ms of that time, so that a
// test clock that moves on whenever the program is idle moves on meanwhile (a real-time poll
// would keep it busy). The limit is real time all the same.
inline runtime::asio::awaitable<bool> until(runtime::Clock& clock, std::function<bool()> done,
                                            std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            co_return false;
        co_await clock.sleep_for(std::chrono::milliseconds(5));
    }
    co_return true;
}

}
