#include "injection/injector_thread.h"

#include <atomic>
#include <future>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "runtime/sleep.h"
#include "support/run_awaitable.h"

namespace parlavo::injection {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using parlavo::testing::run_awaitable;

// A job that holds the thread until the test lets it go.
struct Gate {
    std::function<void()> job()
    {
        return [this] {
            entered.set_value();
            released.wait();
        };
    }
    bool wait_entered() { return entered.get_future().wait_for(10s) == std::future_status::ready; }

    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
};

TEST(InjectorThread, WaitIdleWaitsForQueuedAndRunningJobsWithoutBlockingItsCaller)
{
    // Declared before the thread, whose destructor waits for the jobs that use them.
    Gate gate;
    std::atomic<bool> queued_ran = false;
    InjectorThread thread;
    ASSERT_TRUE(thread.post(gate.job()).has_value());
    ASSERT_TRUE(gate.wait_entered());
    ASSERT_TRUE(thread.post([&] { queued_ran = true; }).has_value());

    bool const idle = run_awaitable([&]() -> asio::awaitable<bool> {
        // The gate opens from a timer on the waiting coroutine's own thread, which only runs
        // while wait_idle is suspended rather than blocking that thread.
        auto executor = co_await asio::this_coro::executor;
        asio::co_spawn(
            executor,
            [&]() -> asio::awaitable<void> {
                co_await runtime::sleep(5ms);
                gate.release.set_value();
            },
            asio::detached);
        co_return co_await thread.wait_idle(5s);
    }());

    EXPECT_TRUE(idle);
    EXPECT_TRUE(queued_ran);
    EXPECT_TRUE(run_awaitable(thread.wait_idle(5s)));
}

TEST(InjectorThread, WaitIdleGivesUpAtItsLimit)
{
    Gate gate;
    InjectorThread thread;
    ASSERT_TRUE(thread.post(gate.job()).has_value());
    ASSERT_TRUE(gate.wait_entered());

    EXPECT_FALSE(run_awaitable(thread.wait_idle(20ms)));
    gate.release.set_value();
}

TEST(InjectorThread, StopFinishesTheRunningJobDropsQueuedOnesAndRefusesNewOnes)
{
    struct Witness {
        std::promise<void> dropped;
        ~Witness() { dropped.set_value(); }
    };
    // Declared before the thread, whose destructor waits for the jobs that use them.
    Gate gate;
    std::atomic<bool> queued_ran = false;
    InjectorThread thread;
    ASSERT_TRUE(thread.post(gate.job()).has_value());
    ASSERT_TRUE(gate.wait_entered());
    auto witness = std::make_shared<Witness>();
    auto dropped = witness->dropped.get_future();
    ASSERT_TRUE(thread.post([witness, &queued_ran] { queued_ran = true; }).has_value());
    witness.reset();

    std::thread stopper([&] { thread.stop(); });
    // Queued jobs go at once, while the running one still holds the thread.
    EXPECT_EQ(dropped.wait_for(10s), std::future_status::ready);
    gate.release.set_value();
    stopper.join();

    EXPECT_FALSE(queued_ran);
    auto const posted = thread.post([] {});
    ASSERT_FALSE(posted.has_value());
    EXPECT_EQ(posted.error(), "the injector thread has stopped");
    EXPECT_TRUE(run_awaitable(thread.wait_idle(5s)));
}

}
}
