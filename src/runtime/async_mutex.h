#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "runtime/awaitable.h"
#include "runtime/detail/release_guard.h"

// A mutex for coroutines: waiting for it suspends the coroutine instead of blocking the
// thread, so a holder may await (a request, a sleep) while others queue. Waiters get the lock
// in arrival order; an unlock hands it straight to the next one.
//
// Any thread may lock and unlock; waiters resume on their own executors. A cancelled lock()
// throws operation_aborted without taking the lock. The owner keeps the mutex alive while it
// is held or awaited.
namespace parlavo::runtime {

class AsyncMutex {
public:
    // Holds the lock until destroyed or unlock()ed.
    class Guard : public detail::ReleaseGuard {
    public:
        using ReleaseGuard::ReleaseGuard;
    };

    AsyncMutex();
    ~AsyncMutex();
    AsyncMutex(AsyncMutex const&) = delete;
    AsyncMutex& operator=(AsyncMutex const&) = delete;

    asio::awaitable<Guard> lock();
    // The lock when it is free now; an empty guard otherwise.
    Guard try_lock();
    // The lock, or an empty guard when it could not be had within `limit`.
    asio::awaitable<Guard> lock_for(std::chrono::steady_clock::duration limit);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}
