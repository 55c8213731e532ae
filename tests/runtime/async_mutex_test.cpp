/*
 * Checks the mutex that coroutines wait for without blocking their thread: the order in which
 * waiters get it, attempts that give up, and a waiter cancelled just as the lock reaches it. Each
 * test runs one outer coroutine through run_awaitable, which spawns any rivals on its own
 * executor. Short sleeps let those rivals run and queue up before the next step.
 */
#include "runtime/async_mutex.h"

#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "runtime/sleep.h"
#include "support/run_awaitable.h"

namespace parlavo::runtime {
namespace {

using namespace std::chrono_literals;
using testing::run_awaitable;

// The mutex and the log are references and must outlive the coroutine. The name is taken by value
// because it is used again after a suspension. The guard goes after the last line has run, so "a
// out" is logged before "b in" can be.
asio::awaitable<void> hold_for(AsyncMutex& mutex, std::vector<std::string>& log, std::string name,
                               std::chrono::milliseconds hold)
{
    auto guard = co_await mutex.lock();
    log.push_back(name + " in");
    co_await sleep(hold);
    log.push_back(name + " out");
}

TEST(AsyncMutex, HoldersDoNotOverlapAndWaitersGoInArrivalOrder)
{
    auto log = run_awaitable([]() -> asio::awaitable<std::vector<std::string>> {
        AsyncMutex mutex;
        std::vector<std::string> events;
        auto executor = co_await asio::this_coro::executor;
        for (auto name : {"a", "b", "c"})
            asio::co_spawn(executor, hold_for(mutex, events, name, 3ms), asio::detached);
        // Shorter than the 3 ms hold, so "a" still has the lock and "b" and "c" are waiting when
        // "d" arrives.
        co_await sleep(1ms);
        // A newcomer queues behind the waiters instead of overtaking them.
        std::string newcomer = "d";
        co_await hold_for(mutex, events, std::move(newcomer), 0ms);
        co_return events;
    }());
    EXPECT_EQ(log, (std::vector<std::string>{"a in", "a out", "b in", "b out", "c in", "c out", "d in", "d out"}));
}

TEST(AsyncMutex, TryLockAndTimeLimit)
{
    run_awaitable([]() -> asio::awaitable<void> {
        AsyncMutex mutex;
        auto held = mutex.try_lock();
        EXPECT_TRUE(held.owns_lock());
        // The guard is a temporary, so this attempt leaves nothing behind.
        EXPECT_FALSE(mutex.try_lock().owns_lock());

        auto started = std::chrono::steady_clock::now();
        auto late = co_await mutex.lock_for(20ms);
        // Running out of time gives a guard that owns nothing, not an exception, so callers have
        // to check owns_lock.
        EXPECT_FALSE(late.owns_lock());
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);

        held.unlock();
        // The waiter that gave up left the queue: the free mutex is not handed to it.
        auto again = mutex.try_lock();
        EXPECT_TRUE(again.owns_lock());
        again.unlock();
        auto relocked = co_await mutex.lock_for(1s);
        EXPECT_TRUE(relocked.owns_lock());
    }());
}

TEST(AsyncMutex, GuardHandedToACancelledWaiterIsReleased)
{
    run_awaitable([]() -> asio::awaitable<void> {
        AsyncMutex mutex;
        auto held = mutex.try_lock();
        auto executor = co_await asio::this_coro::executor;
        asio::cancellation_signal abort;
        // The mutex is a parameter, not a capture: the lambda object is destroyed at the end of
        // this statement, while the coroutine lives on and keeps its parameters.
        asio::co_spawn(
            executor,
            [](AsyncMutex& m) -> asio::awaitable<void> {
                auto guard = co_await m.lock();
                // Holds the lock far beyond the test unless the cancellation ends the coroutine.
                co_await sleep(1h);
            }(mutex),
            asio::bind_cancellation_slot(abort.slot(), asio::detached));
        co_await sleep(5ms);
        // The unlock hands the lock over; the cancellation arrives before the waiter resumes.
        held.unlock();
        // No co_await may come between the unlock and this line, or the waiter could resume first
        // and the case under test would be missed.
        abort.emit(asio::cancellation_type::terminal);
        co_await sleep(5ms);
        EXPECT_TRUE(mutex.try_lock().owns_lock());
    }());
}

}
}
