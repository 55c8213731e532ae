/*
 * Checks how Notify hands out wake-ups. notify_one wakes a single waiter or, if there is none,
 * stores at most one permit; notify_waiters wakes those waiting now and stores nothing. Waits that
 * should succeed or fail are wrapped in a time limit, so a missing permit shows up as an empty
 * result and not as a hang.
 */
#include "runtime/notify.h"

#include <chrono>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "runtime/sleep.h"
#include "runtime/timeout.h"
#include "support/run_awaitable.h"

namespace parlavo::runtime {
namespace {

using namespace std::chrono_literals;
using testing::run_awaitable;

// The count goes up only when the wait completes normally; a cancelled wait leaves the coroutine
// before the increment.
asio::awaitable<void> wait_and_count(Notify& notify, int& woken)
{
    co_await notify.notified();
    ++woken;
}

TEST(Notify, NotifyOneStoresASinglePermit)
{
    run_awaitable([]() -> asio::awaitable<void> {
        Notify notify;
        notify.notify_one();
        notify.notify_one();
        // The first wait takes the stored permit at once; permits do not add up.
        auto const first = co_await with_timeout(1s, notify.notified());
        EXPECT_TRUE(first.has_value());
        auto const second = co_await with_timeout(20ms, notify.notified());
        EXPECT_FALSE(second.has_value());
    }());
}

TEST(Notify, NotifyOneWakesOneWaiterAndNotifyWaitersWakesTheRestWithoutAPermit)
{
    run_awaitable([]() -> asio::awaitable<void> {
        Notify notify;
        int woken = 0;
        auto executor = co_await asio::this_coro::executor;
        for (int i = 0; i < 3; ++i)
            asio::co_spawn(executor, wait_and_count(notify, woken), asio::detached);
        // All three must be waiting before the first notification, otherwise it would be stored as
        // a permit.
        co_await sleep(5ms);
        notify.notify_one();
        co_await sleep(5ms);
        EXPECT_EQ(woken, 1);
        notify.notify_waiters();
        co_await sleep(5ms);
        // One from notify_one and the remaining two from the broadcast.
        EXPECT_EQ(woken, 3);
        // A broadcast leaves no permit behind.
        auto const after_broadcast = co_await with_timeout(20ms, notify.notified());
        EXPECT_FALSE(after_broadcast.has_value());
    }());
}

TEST(Notify, PermitHandedToACancelledWaiterPassesToTheNext)
{
    run_awaitable([]() -> asio::awaitable<void> {
        Notify notify;
        int woken = 0;
        auto executor = co_await asio::this_coro::executor;
        asio::cancellation_signal abort;
        asio::co_spawn(executor, wait_and_count(notify, woken),
                       asio::bind_cancellation_slot(abort.slot(), asio::detached));
        co_await sleep(5ms);
        notify.notify_one();
        // Follows the notification without a suspension in between, so the waiter is cancelled
        // before it can resume with its permit.
        abort.emit(asio::cancellation_type::terminal);
        co_await sleep(5ms);
        EXPECT_EQ(woken, 0);
        // The waiter never used its permit. If it had been lost with the cancellation, this wait
        // would run into its limit.
        auto const passed_on = co_await with_timeout(1s, notify.notified());
        EXPECT_TRUE(passed_on.has_value());
    }());
}

TEST(Notify, NotifyFromAnotherThreadWakesTheWaiter)
{
    run_awaitable([]() -> asio::awaitable<void> {
        Notify notify;
        std::thread notifier([&notify] {
            std::this_thread::sleep_for(5ms);
            notify.notify_one();
        });
        auto outcome = co_await with_timeout(5s, notify.notified());
        // The thread refers to the local notify, so it must be finished before this frame ends.
        notifier.join();
        EXPECT_TRUE(outcome.has_value());
    }());
}

}
}
