/*
 * Checks the functions that tell whether the current thread runs a given executor or belongs to
 * the runtime, and the assertions that end the process when the answer is wrong. The first test
 * asks from three places: the test's thread, the runtime's thread and a coroutine in another
 * context. The second breaks the rules on purpose inside death tests.
 */
#include "runtime/thread_check.h"

#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "runtime/executor_check.h"
#include "runtime/runtime.h"
#include "support/run_awaitable.h"

namespace parlavo::runtime {
namespace {

using namespace std::chrono_literals;
using testing::run_awaitable;

// Runs `fn` on the runtime's thread and hands back what it returns.
template <typename F> auto on_runtime(Runtime& runtime, F fn)
{
    // The posted function uses `result` and `fn` by reference, so this frame must outlive it. A
    // missed 10 s limit only records a failure; get() then still waits for the value. `fn` has to
    // return something, as its result is handed to set_value.
    std::promise<decltype(fn())> result;
    runtime.post_to_runtime([&] { result.set_value(fn()); });
    auto future = result.get_future();
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready) << "the runtime did not run the function";
    return future.get();
}

// An executor check that could not tell the executors the program hands out would pass
// everywhere and catch nothing.
TEST(ThreadCheck, ExecutorsOfTheProgramTellWhetherThisThreadRunsThem)
{
    Runtime runtime(1);
    EXPECT_FALSE(running_in(runtime.executor())) << "the test's thread";
    EXPECT_TRUE(on_runtime(runtime, [&] { return running_in(runtime.executor()); })) << "the runtime's thread";

    // The coroutine reads `runtime` through the closure's captures. That works because the closure
    // lives until this whole statement ends, after run_awaitable has returned the pair.
    auto const inside = run_awaitable([&]() -> asio::awaitable<std::pair<bool, bool>> {
        auto const own = co_await asio::this_coro::executor;
        co_return std::pair{running_in(own), running_in(runtime.executor())};
    }());
    EXPECT_TRUE(inside.first) << "a coroutine's own executor";
    EXPECT_FALSE(inside.second) << "another context's executor, from a coroutine";

    EXPECT_FALSE(on_runtime_thread());
    EXPECT_TRUE(on_runtime(runtime, [] { return on_runtime_thread(); }));
}

TEST(ThreadCheckDeathTest, CallsFromTheWrongThreadEndTheProgramNamingTheFunction)
{
#ifdef NDEBUG
    // GTEST_SKIP returns from the test, so a build with NDEBUG runs none of the death tests below.
    GTEST_SKIP() << "this build leaves the thread checks out";
#endif
    // This style starts the test program afresh for each death test instead of going on from a
    // bare fork, which matters here because the statements start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Runtime runtime(1);
            runtime.post_to_runtime([&] { runtime.shutdown(); });
            // A bound only: the check ends the process long before.
            std::this_thread::sleep_for(30s);
        },
        "Thread check failed: shutdown must run on a thread other than the runtime's");
    // The assertion stands in a lambda here, so the pattern leaves the reported function name
    // open, where the one above expects "shutdown".
    EXPECT_DEATH(
        {
            Runtime runtime(1);
            runtime.post_to_runtime([] { PARLAVO_ASSERT_OFF_RUNTIME(); });
            std::this_thread::sleep_for(30s);
        },
        "Thread check failed: .* must run on a thread other than the runtime's");
    // No thread ever runs this context, so the check fails on whichever thread makes it and no
    // wait is needed.
    EXPECT_DEATH(
        {
            asio::io_context other;
            PARLAVO_ASSERT_IN_EXECUTOR(other.get_executor());
        },
        "Thread check failed: .* must run on the thread of its executor");
}

}
}
