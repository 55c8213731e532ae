/*
 * Tests the runtime thread, its pool for blocking work, and the helpers that move work between the
 * two. Results come back to the test thread through promises, whose futures are waited on with a
 * limit so that a lost task fails the test. The later tests look at what happens when work is cut
 * short: tasks dropped at shutdown, a hung coroutine, a caller that gives up on a blocking job.
 * The last one follows the count of jobs in flight through each of these stages.
 */
#include "runtime/runtime.h"

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "runtime/notify.h"
#include "runtime/run_blocking.h"
#include "runtime/sleep.h"
#include "runtime/timeout.h"
#include "support/log_capture.h"
#include "support/run_awaitable.h"

namespace parlavo::runtime {
namespace {

using namespace std::chrono_literals;
using testing::run_awaitable;

TEST(Runtime, BlockingWorkRunsOnThePoolAndTheTaskResumesOnTheRuntimeThread)
{
    Runtime runtime(2);
    std::promise<std::string> result;
    runtime.spawn(
        [](Runtime& rt, std::promise<std::string>& out) -> asio::awaitable<void> {
            auto runtime_thread = std::this_thread::get_id();
            auto thread_id = [] { return std::this_thread::get_id(); };
            auto worker_thread = co_await rt.run_blocking(std::move(thread_id));
            bool resumed_on_runtime = rt.in_runtime_thread();
            // Both halves must hold: the work ran on some other thread, and the coroutine came
            // back to the runtime's own.
            out.set_value(worker_thread != runtime_thread && resumed_on_runtime ? "ok" : "wrong thread");
        }(runtime, result),
        "blocking probe");
    auto future = result.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get(), "ok");
}

TEST(Runtime, PostToRuntimeRunsOnTheRuntimeThread)
{
    Runtime runtime;
    std::promise<bool> on_runtime;
    runtime.post_to_runtime([&] { on_runtime.set_value(runtime.in_runtime_thread()); });
    auto future = on_runtime.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(future.get());
    // The test thread is the counterexample: it shows that the check does not simply answer true
    // everywhere.
    EXPECT_FALSE(runtime.in_runtime_thread());
}

TEST(Runtime, AThrowingPostedJobIsLoggedAndTheRuntimeKeepsServing)
{
    // Created before the runtime, and so destroyed after it, which keeps the capture in place for
    // as long as the runtime can log.
    testing::LogCapture logs;
    Runtime runtime;
    runtime.post_to_runtime([] { throw std::runtime_error("boom"); });
    std::promise<void> later;
    // Posted after the throwing job, so its completion shows that the exception did not end the
    // runtime thread.
    runtime.post_to_runtime([&] { later.set_value(); });
    EXPECT_EQ(later.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(logs.contains(devlog::Level::Error, "Runtime: a posted job failed: boom"));
}

TEST(Runtime, ShutdownDropsSuspendedTasksEvenWhenWhatTheyAwaitOutlivesTheRuntime)
{
    // Declared outside the block, so it still exists when the runtime and the waiter's frame are
    // destroyed.
    Notify outlives_runtime;
    {
        Runtime runtime;
        runtime.spawn([](Notify& n) -> asio::awaitable<void> { co_await n.notified(); }(outlives_runtime), "waiter");
        runtime.spawn([]() -> asio::awaitable<void> { co_await sleep(1h); }(), "sleeper");
        // Time for both tasks to start and suspend. The closing brace then shuts the runtime down
        // without waiting for the one-hour sleep.
        std::this_thread::sleep_for(10ms);
    }
    // The waiter's frame went with the runtime; waking nobody now is harmless.
    outlives_runtime.notify_waiters();
    outlives_runtime.notify_one();
}

TEST(RunAwaitable, AHungCoroutineFailsTheTestInsteadOfHangingIt)
{
    // The inner failure is expected, so this macro catches it and checks its text. run_awaitable
    // also throws after reporting the failure, and the catch keeps that exception from failing the
    // outer test.
    EXPECT_NONFATAL_FAILURE(
        {
            try {
                run_awaitable([]() -> asio::awaitable<void> { co_await sleep(1h); }(), 20ms);
            } catch (std::runtime_error const&) {
            }
        },
        "coroutine did not finish within 20 ms");
}

TEST(RunBlocking, ExceptionReachesTheCallerAndACancelledCallerDoesNotWaitForTheWork)
{
    // A single thread, so a job that blocks holds up all the jobs queued after it.
    asio::thread_pool pool(1);
    run_awaitable([](asio::thread_pool::executor_type blocking) -> asio::awaitable<void> {
        bool threw = false;
        try {
            auto fails = []() -> int { throw std::runtime_error("no such file"); };
            co_await run_blocking(blocking, std::move(fails));
        } catch (std::runtime_error const& failure) {
            threw = std::string(failure.what()) == "no such file";
        }
        EXPECT_TRUE(threw);

        std::promise<void> release;
        // A shared future can be copied, so the job holds its own handle to the gate and does not
        // depend on the caller's locals once the caller has given up.
        auto gate = release.get_future().share();
        auto blocked = run_blocking(blocking, [gate] { gate.wait(); });
        auto started = std::chrono::steady_clock::now();
        auto outcome = co_await with_timeout(20ms, std::move(blocked));
        EXPECT_FALSE(outcome.has_value());
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        // Needed before the next job: the abandoned one still occupies the only pool thread, and
        // the await below could not finish until the gate opens.
        release.set_value();
        auto seven = [] { return 7; };
        auto const answer = co_await run_blocking(blocking, std::move(seven));
        EXPECT_EQ(answer, 7);
    }(pool.get_executor()));
    pool.join();
}

// A test clock holds still while the count is above zero: a job that is never taken off the
// count would freeze it for good, one taken off early would let it jump past the work.
TEST(RunBlocking, AJobCountsAsInFlightFromItsPostUntilItsHandlerIsGone)
{
    // Polls, because a job leaves the count on the pool's thread at a moment the test cannot wait
    // for directly. It gives up after 10 s and returns the last count, so a failed check shows the
    // real number.
    auto const wait_for_count = [](std::size_t count) {
        for (auto const deadline = std::chrono::steady_clock::now() + 10s;
             blocking_jobs_in_flight() != count && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(1ms);
        return blocking_jobs_in_flight();
    };
    // Jobs of an earlier test may still be finishing.
    ASSERT_EQ(wait_for_count(0), 0u);
    // Kept outside the block that owns the pool, as the gate must still be there to open after the
    // coroutine has returned.
    std::promise<void> release;
    auto gate = release.get_future().share();
    {
        asio::thread_pool pool(1);
        run_awaitable([](asio::thread_pool::executor_type blocking, std::shared_future<void> gate,
                         auto wait_for) -> asio::awaitable<void> {
            auto const seven = co_await run_blocking(blocking, [] { return 7; });
            EXPECT_EQ(seven, 7);
            // The pool's thread lets go of the job just after it has handed the result back.
            EXPECT_EQ(wait_for(0), 0u) << "the result is back";
            // The caller gives up on a job that goes on running; the one queued behind it never
            // runs, as the pool is stopped first.
            (void)co_await with_timeout(20ms, run_blocking(blocking, [gate] { gate.wait(); }));
            (void)co_await with_timeout(20ms, run_blocking(blocking, [] {}));
            // One job is running and held by the gate, the other is queued behind it. Both callers
            // have timed out, yet neither job has left the count.
            EXPECT_EQ(blocking_jobs_in_flight(), 2u);
        }(pool.get_executor(), gate, wait_for_count));
        // Stopping keeps the queued job from starting but does not destroy its handler, so the
        // count stays at 2.
        pool.stop();
        EXPECT_EQ(blocking_jobs_in_flight(), 2u);
        // Must come before the join, which waits for the running job, and that job waits for the
        // gate.
        release.set_value();
        pool.join();
    }
    // The queued job never ran; it leaves the count because its handler is destroyed together with
    // the pool at the end of the block.
    EXPECT_EQ(wait_for_count(0), 0u);
}

}
}
