#include "runtime/rw_lock.h"

#include <chrono>
#include <string>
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

struct Log {
    std::vector<std::string> events;
    void add(std::string event) { events.push_back(std::move(event)); }
};

asio::awaitable<void> read_for(RwLock& lock, Log& log, std::string name, std::chrono::milliseconds hold)
{
    auto guard = co_await lock.async_read_lock();
    log.add(name + " in");
    co_await sleep(hold);
    log.add(name + " out");
}

asio::awaitable<void> write_for(RwLock& lock, Log& log, std::string name, std::chrono::milliseconds hold)
{
    auto guard = co_await lock.async_write_lock();
    log.add(name + " in");
    co_await sleep(hold);
    log.add(name + " out");
}

TEST(RwLock, ReadersShareAndAWaitingWriterHoldsBackNewReaders)
{
    auto log = run_awaitable([]() -> asio::awaitable<std::vector<std::string>> {
        RwLock lock;
        Log events;
        auto executor = co_await asio::this_coro::executor;
        asio::co_spawn(executor, read_for(lock, events, "r1", 10ms), asio::detached);
        asio::co_spawn(executor, read_for(lock, events, "r2", 10ms), asio::detached);
        co_await sleep(2ms);
        asio::co_spawn(executor, write_for(lock, events, "w", 5ms), asio::detached);
        co_await sleep(2ms);
        EXPECT_FALSE(lock.try_read_lock().owns_lock());
        co_await read_for(lock, events, "r3", 0ms);
        co_return events.events;
    }());
    ASSERT_EQ(log.size(), 8u);
    // Both first readers were in before either left.
    EXPECT_EQ(log[0], "r1 in");
    EXPECT_EQ(log[1], "r2 in");
    EXPECT_EQ((std::vector<std::string>(log.begin() + 4, log.end())),
              (std::vector<std::string>{"w in", "w out", "r3 in", "r3 out"}));
}

TEST(RwLock, ReadersWaitingWhenAWriterLeavesGoInTogetherBeforeTheNextWriter)
{
    auto log = run_awaitable([]() -> asio::awaitable<std::vector<std::string>> {
        RwLock lock;
        Log events;
        auto executor = co_await asio::this_coro::executor;
        asio::co_spawn(executor, write_for(lock, events, "w1", 5ms), asio::detached);
        co_await sleep(1ms);
        asio::co_spawn(executor, read_for(lock, events, "r1", 5ms), asio::detached);
        asio::co_spawn(executor, write_for(lock, events, "w2", 0ms), asio::detached);
        asio::co_spawn(executor, read_for(lock, events, "r2", 5ms), asio::detached);
        co_await sleep(30ms);
        co_return events.events;
    }());
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[0], "w1 in");
    EXPECT_EQ(log[1], "w1 out");
    EXPECT_EQ(log[2], "r1 in");
    EXPECT_EQ(log[3], "r2 in");
    EXPECT_EQ(log[6], "w2 in");
    EXPECT_EQ(log[7], "w2 out");
}

TEST(RwLock, ReadersQueuedBehindAWriterThatGaveUpGoIn)
{
    run_awaitable([]() -> asio::awaitable<void> {
        RwLock lock;
        auto reader = lock.try_read_lock();
        EXPECT_TRUE(reader.owns_lock());
        auto executor = co_await asio::this_coro::executor;
        bool second_reader_in = false;
        asio::co_spawn(executor, [](RwLock& l, bool& in) -> asio::awaitable<void> {
            co_await sleep(2ms);
            auto guard = co_await l.async_read_lock();
            in = true;
        }(lock, second_reader_in), asio::detached);
        auto writer = co_await with_timeout(10ms, lock.async_write_lock());
        EXPECT_FALSE(writer.has_value());
        co_await sleep(2ms);
        EXPECT_TRUE(second_reader_in);
        reader.unlock();
        EXPECT_TRUE(lock.try_write_lock().owns_lock());
    }());
}

}
}
