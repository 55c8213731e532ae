#pragma once

#include <memory>

#include "runtime/awaitable.h"
#include "runtime/detail/release_guard.h"

// A read-write lock for coroutines: many readers share it, a writer holds it alone. A
// waiting writer stops new readers from joining, so a stream of readers never starves it;
// when a writer leaves, every reader waiting at that moment goes in together before the
// next writer. Waiting suspends the coroutine, never the thread.
//
// Any thread may lock and unlock; waiters resume on their own executors. A cancelled wait
// throws operation_aborted without taking the lock. The owner keeps the lock alive while it
// is held or awaited.
namespace parlavo::runtime {

class RwLock {
public:
    class ReadGuard : public detail::ReleaseGuard {
    public:
        using ReleaseGuard::ReleaseGuard;
    };
    class WriteGuard : public detail::ReleaseGuard {
    public:
        using ReleaseGuard::ReleaseGuard;
    };

    RwLock();
    ~RwLock();
    RwLock(RwLock const&) = delete;
    RwLock& operator=(RwLock const&) = delete;

    asio::awaitable<ReadGuard> async_read_lock();
    asio::awaitable<WriteGuard> async_write_lock();
    // Empty guards when the lock cannot be had at once.
    ReadGuard try_read_lock();
    WriteGuard try_write_lock();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}
