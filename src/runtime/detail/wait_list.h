#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "runtime/awaitable.h"

// The waiting room under every primitive of the runtime (mutex, channels, notify, watch...).
// A primitive keeps its state and one or more WaitLists behind one std::mutex; a coroutine
// that cannot proceed queues itself here and is resumed, on its own executor, when another
// party wakes it. Waking may happen on any thread: completions are posted to the waiter's
// executor, never run inline.
//
// Cancellation: a queued waiter whose coroutine is cancelled (a lost `||` branch, a timeout,
// an aborted task) leaves the list at once and its wait throws operation_aborted. When the
// waiter's execution context is destroyed first, its waiters are dropped without resuming,
// so a coroutine frame never outlives its io_context.
namespace parlavo::runtime::detail {

struct Waiter;

struct WaitResult {
    // The condition held when the wait began: nothing suspended.
    bool immediate = false;
    // The value the waker passed (wake_one/wake_all), for primitives with several kinds of wake.
    std::uint32_t tag = 0;
    // The coroutine was woken but cancellation was requested before it resumed. A primitive
    // whose wake hands something over (a permit) passes it on and throws.
    bool cancel_requested = false;
};

class WaitList {
public:
    // `mutex` guards the primitive's state and this list; it must outlive the list.
    explicit WaitList(std::mutex& mutex);
    ~WaitList();
    WaitList(WaitList const&) = delete;
    WaitList& operator=(WaitList const&) = delete;

    // Checks `ready` under the mutex; while it is false, waits until woken. `ready` may also
    // take what it finds (a permit, the lock), since it runs under the mutex. `self` keeps the
    // list alive (an aliasing pointer into the primitive's shared state). Throws
    // operation_aborted when cancelled before being woken.
    static asio::awaitable<WaitResult> wait(std::shared_ptr<WaitList> self, std::function<bool()> ready);

    // The caller holds the mutex. Wakes the longest-waiting coroutine; false when none waits.
    bool wake_one(std::uint32_t tag = 0);
    // The caller holds the mutex. Wakes every coroutine waiting now; returns how many.
    std::size_t wake_all(std::uint32_t tag = 0);
    // The caller holds the mutex. Ends every wait with operation_aborted.
    void abort_all();
    // The caller holds the mutex.
    bool empty() const;

    // Runs under the mutex after a waiter left the list by cancellation, for primitives
    // whose other waiters may now proceed.
    void set_on_cancel(std::function<void()> on_cancel) { m_on_cancel = std::move(on_cancel); }

    // Internal: used by cancellation handlers and the per-context registry.
    void cancel(std::uint64_t id);
    void abandon(std::uint64_t id);

private:
    std::mutex& m_mutex;
    std::list<Waiter> m_waiters;
    std::function<void()> m_on_cancel;
};

// Throws the operation_aborted system_error that Asio uses for a cancelled operation.
[[noreturn]] void throw_cancelled();

}
