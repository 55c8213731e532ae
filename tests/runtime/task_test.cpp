/*
 * Runs small coroutines through spawn and spawn_with_handle and checks how their ends are
 * reported. A task without a handle reports a failure through the log, while a handle's join gives
 * the value, or a TaskEnd that tells failure from abort. The tests cover aborting before the
 * start, during a sleep, after the end and from another thread, and a join that is itself cut
 * short by a timeout.
 */
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "runtime/notify.h"
#include "runtime/sleep.h"
#include "runtime/spawn.h"
#include "runtime/task_handle.h"
#include "runtime/timeout.h"
#include "support/log_capture.h"
#include "support/run_awaitable.h"

namespace parlavo::runtime {
namespace {

using namespace std::chrono_literals;
using testing::run_awaitable;

asio::awaitable<int> answer_after(std::chrono::milliseconds delay)
{
    co_await sleep(delay);
    co_return 42;
}

// The exception is thrown after the sleep, inside the running task, so it reaches whoever awaits
// the coroutine and not the code that calls this function.
asio::awaitable<int> fail_after(std::chrono::milliseconds delay)
{
    co_await sleep(delay);
    throw std::runtime_error("disk on fire");
}

TEST(Spawn, AFailingTaskIsLoggedWithItsNameAndOthersKeepRunning)
{
    devlog::set_max_level(devlog::Level::Trace);
    testing::LogCapture logs;
    auto survived = run_awaitable([]() -> asio::awaitable<bool> {
        auto executor = co_await asio::this_coro::executor;
        // The wrapping coroutine drops the int result. The failure comes after 1 ms, well within
        // the 5 ms the test sleeps, and must not spread into the test's own coroutine on the same
        // executor.
        spawn(
            executor, []() -> asio::awaitable<void> { co_await fail_after(1ms); }(), "usage report");
        co_await sleep(5ms);
        co_return true;
    }());
    EXPECT_TRUE(survived);
    // The entry joins the name given to spawn with the exception's text.
    EXPECT_TRUE(logs.contains(devlog::Level::Error, "Task usage report failed: disk on fire"));
}

TEST(TaskHandle, JoinGivesTheValueOrWhyThereIsNone)
{
    testing::LogCapture logs;
    run_awaitable([]() -> asio::awaitable<void> {
        auto executor = co_await asio::this_coro::executor;
        auto finishes = spawn_with_handle(executor, answer_after(1ms), "finishes");
        auto fails = spawn_with_handle(executor, fail_after(1ms), "fails");
        auto aborted = spawn_with_handle(executor, answer_after(1h), "aborted");
        EXPECT_FALSE(finishes.is_finished());

        auto const answer = co_await finishes.join();
        EXPECT_EQ(answer, 42);
        EXPECT_TRUE(finishes.is_finished());
        // Both short tasks sleep 1 ms, so this one may have ended while the test was joining the
        // other. Its outcome has to be kept for a later join.
        auto const failure = co_await fails.join();
        EXPECT_EQ(failure, tl::unexpected(TaskEnd::Failed));

        aborted.abort();
        // The aborted task would sleep for an hour. The bound of 2 s shows that the abort cut the
        // sleep short, with ample room for a slow machine.
        auto started = std::chrono::steady_clock::now();
        auto const abort_end = co_await aborted.join();
        EXPECT_EQ(abort_end, tl::unexpected(TaskEnd::Aborted));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        EXPECT_TRUE(aborted.is_finished());
        // Aborting a finished task changes nothing.
        finishes.abort();
    }());
    // An abort is an expected end and must not be logged as an error. The text is the start of an
    // entry for the task named "aborted", in the form "Task <name> failed: ..." that the first
    // test checks.
    EXPECT_FALSE(logs.contains(devlog::Level::Error, "Task aborted"));
}

TEST(TaskHandle, AbortBeforeTheTaskStartedAndFromAnotherThread)
{
    run_awaitable([]() -> asio::awaitable<void> {
        auto executor = co_await asio::this_coro::executor;
        bool body_ran = false;
        auto never = spawn_with_handle(
            executor,
            [](bool& ran) -> asio::awaitable<void> {
                ran = true;
                co_return;
            }(body_ran),
            "never");
        // There is no co_await between the spawn and this call, so the test has not yet given way
        // to the new task. The abort has to keep the body from running at all, which the flag
        // proves.
        never.abort();
        auto const never_end = co_await never.join();
        EXPECT_EQ(never_end, tl::unexpected(TaskEnd::Aborted));
        EXPECT_FALSE(body_ran);

        auto sleeper = spawn_with_handle(executor, answer_after(1h), "sleeper");
        // Joining the thread at once means the abort has been made before the coroutine goes on,
        // and keeps the captured reference valid.
        std::thread([&sleeper] { sleeper.abort(); }).join();
        auto const sleeper_end = co_await sleeper.join();
        EXPECT_EQ(sleeper_end, tl::unexpected(TaskEnd::Aborted));
    }());
}

TEST(TaskHandle, TimedOutJoinLeavesTheTaskRunning)
{
    run_awaitable([]() -> asio::awaitable<void> {
        auto executor = co_await asio::this_coro::executor;
        // The task waits for the test rather than for a time of its own, which a loaded
        // machine could let pass before the join's time limit is seen.
        Notify release;
        auto task = spawn_with_handle(
            executor,
            [](Notify& release) -> asio::awaitable<int> {
                co_await release.notified();
                co_return 42;
            }(release),
            "slow");
        // The timeout ends the wait, not the task. The handle stays usable, so the second join
        // below still gets 42.
        auto const early = co_await with_timeout(5ms, task.join());
        EXPECT_FALSE(early.has_value());
        EXPECT_FALSE(task.is_finished());
        release.notify_one();
        auto const answer = co_await task.join();
        EXPECT_EQ(answer, 42);
    }());
}

}
}
