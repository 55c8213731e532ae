/*
 * Checks a hand-driven clock together with the time limits and intervals that are measured on it.
 * When a test passes the clock to run_awaitable, virtual time moves forward to the sleepers'
 * deadlines, so minutes of sleeping cost little real time. When it does not, time stands still
 * unless the test moves it with advance, suspend or jump_system_time. The coroutines take the
 * clock by reference, so each test declares it before the run and reads it again afterwards.
 */
#include <chrono>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "runtime/interval.h"
#include "runtime/timeout.h"
#include "support/manual_clock.h"
#include "support/run_awaitable.h"

namespace parlavo::runtime {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;
using testing::run_awaitable;

// A loop shaped like the account code's: a fixed number of attempts a fixed time apart.
asio::awaitable<std::vector<std::chrono::seconds>> poll_attempts(Clock& clock, int attempts)
{
    std::vector<std::chrono::seconds> at;
    // Times are kept relative to this point, so the result does not depend on where the clock
    // starts: attempts are recorded at 5 s, 10 s, 15 s and so on.
    auto start = clock.monotonic_now();
    for (int i = 0; i < attempts; ++i) {
        co_await clock.sleep_for(5s);
        at.push_back(std::chrono::duration_cast<std::chrono::seconds>(clock.monotonic_now() - start));
    }
    co_return at;
}

TEST(ManualClock, LongSleepsRunInVirtualTime)
{
    ManualClock clock;
    auto real_start = std::chrono::steady_clock::now();
    auto attempts = run_awaitable(clock, poll_attempts(clock, 60));
    // Even one of the 60 sleeps done in real time would use up this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - real_start, 5s);
    ASSERT_EQ(attempts.size(), 60u);
    EXPECT_EQ(attempts.front(), 5s);
    // 60 attempts of 5 s each: the last one ends at 300 s, with no drift between them.
    EXPECT_EQ(attempts.back(), 300s);
    EXPECT_EQ(clock.elapsed(), 300s);
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(ManualClock, ConcurrentSleepersWakeInDeadlineOrder)
{
    ManualClock clock;
    auto order = run_awaitable(clock, [](ManualClock& c) -> asio::awaitable<std::vector<int>> {
        std::vector<int> woke;
        auto executor = co_await asio::this_coro::executor;
        // Started in an order that differs from the deadlines, so waking in starting order would
        // give 60, 2, 30 and fail.
        for (int seconds : {60, 2, 30}) {
            asio::co_spawn(
                executor,
                [](Clock& clock_, int s, std::vector<int>& out) -> asio::awaitable<void> {
                    co_await clock_.sleep_for(std::chrono::seconds(s));
                    out.push_back(s);
                }(c, seconds, woke),
                asio::detached);
        }
        // One second past the longest sleep, so all three have added their entry before woke is
        // returned. They hold a reference to it, so it must not go away earlier.
        co_await c.sleep_for(61s);
        co_return woke;
    }(clock));
    EXPECT_EQ(order, (std::vector<int>{2, 30, 60}));
}

TEST(ManualClock, WallClockJumpsAloneAndMonotonicTimeDoesNot)
{
    ManualClock clock;
    auto monotonic = clock.monotonic_now();
    auto wall = clock.system_now();
    clock.advance(10s);
    // Only the wall clock takes this step. The advance before it moved both, which gives 10 s on
    // one and 2 h 10 s on the other.
    clock.jump_system_time(2h);
    EXPECT_EQ(clock.monotonic_now() - monotonic, 10s);
    EXPECT_EQ(clock.system_now() - wall, 2h + 10s);
}

TEST(ManualClock, SuspendMovesBootAndWallClockTimeButWakesNoSleeper)
{
    ManualClock clock;
    auto const monotonic = clock.monotonic_now();
    auto const boot = clock.boot_now();
    auto const wall = clock.system_now();
    run_awaitable([](ManualClock& c) -> asio::awaitable<void> {
        auto executor = co_await asio::this_coro::executor;
        bool woke = false;
        asio::co_spawn(
            executor,
            [](Clock& clock_, bool& done) -> asio::awaitable<void> {
                co_await clock_.sleep_for(60s);
                done = true;
            }(c, woke),
            asio::detached);
        // Lets the spawned coroutine run up to its sleep. Otherwise time would move before its
        // deadline had been set.
        co_await asio::post(executor, asio::use_awaitable);
        c.advance(10s);
        // The sleeper has used 10 s of its 60 s. If suspended time counted towards the deadline,
        // these two hours would wake it.
        c.suspend(2h);
        // A sleeper woken by mistake would still need a turn of the executor to set its flag.
        // Without these turns the check below could pass too early.
        for (int turn = 0; turn < 3; ++turn)
            co_await asio::post(executor, asio::use_awaitable);
        EXPECT_FALSE(woke);
        EXPECT_EQ(c.sleepers(), 1u);
    }(clock));

    EXPECT_EQ(clock.monotonic_now() - monotonic, 10s);
    EXPECT_EQ(clock.boot_now() - boot, 2h + 10s);
    EXPECT_EQ(clock.system_now() - wall, 2h + 10s);
}

TEST(ManualClock, TimeLimitsMeasuredOnTheClockRunInVirtualTime)
{
    ManualClock clock;
    auto outcomes = run_awaitable(clock, [](ManualClock& c) -> asio::awaitable<std::pair<bool, bool>> {
        auto slow = co_await with_timeout(c, 10s, c.sleep_for(11s));
        auto quick = co_await with_timeout(c, 10s, c.sleep_for(9s));
        co_return std::pair{slow.has_value(), quick.has_value()};
    }(clock));
    EXPECT_EQ(outcomes, std::pair(false, true));
    // The first limit cuts in at 10 s and the second sleep ends by itself after 9 s, which makes
    // 19 s. The abandoned 11 s sleep adds nothing beyond its limit.
    EXPECT_EQ(clock.elapsed(), 19s);
}

TEST(ManualClock, CancelledSleepLeavesNoSleeperBehind)
{
    ManualClock clock;
    run_awaitable([](ManualClock& c) -> asio::awaitable<void> {
        // This limit runs in real time, as no clock is passed. The manual clock is never moved, so
        // the sleep can end only by being cancelled.
        auto outcome = co_await with_timeout(10ms, c.sleep_for(1h));
        EXPECT_FALSE(outcome.has_value());
        EXPECT_EQ(c.sleepers(), 0u);
    }(clock));
}

TEST(Interval, FirstTickAtOnceThenOnRhythmAndLateTicksAreNotMadeUp)
{
    ManualClock clock;
    auto ticks = run_awaitable(clock, [](ManualClock& c) -> asio::awaitable<std::vector<std::chrono::seconds>> {
        std::vector<std::chrono::seconds> at;
        Interval every(c, 30s);
        auto mark = [&] { at.push_back(std::chrono::duration_cast<std::chrono::seconds>(c.elapsed())); };
        co_await every.tick();
        mark();
        co_await every.tick();
        mark();
        // The loop body takes 10 s: the next tick still comes 30 s after the previous one.
        c.advance(10s);
        // The time is 40 s here and the previous tick was at 30 s, so this one waits 20 s and
        // comes at 60 s.
        co_await every.tick();
        mark();
        // A body that overruns by three periods gets one tick at once, then the rhythm
        // restarts from it.
        c.advance(100s);
        // Virtual time is now 160 s, so the ticks due at 90, 120 and 150 s have been missed. A
        // single tick comes at once in their place.
        co_await every.tick();
        mark();
        // Counted from the late tick: 160 + 30 = 190 s, not the 180 s of the old rhythm.
        co_await every.tick();
        mark();
        co_return at;
    }(clock));
    EXPECT_EQ(ticks, (std::vector<std::chrono::seconds>{0s, 30s, 60s, 160s, 190s}));
}

}
}
