/*
 * Checks the order in which coroutines get into the lock, with one log of "in" and "out" entries
 * compared against an exact list. The two ordering tests spawn named holders on the test's own
 * executor, let them queue one by one, then release them in a chosen order through Notify objects.
 * Lock, log and notifiers are locals of the test coroutine that the holders use by reference, so a
 * test must see its holders finish before it returns. The last test has a writer leave the queue
 * by timeout instead.
 */
#include "runtime/rw_lock.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "runtime/notify.h"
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

enum class Hold { Read, Write };

// Holds the lock from "in" until `release` is notified, so the test decides who waits
// for whom whatever the machine's speed.
asio::awaitable<void> hold_until(RwLock& lock, Hold hold, Log& log, std::string name, Notify& release)
{
    // Starts out empty so that one variable can take either kind of guard, and lives to the end of
    // the coroutine. The "out" entry is therefore logged while the lock is still held, which is
    // why the next holder's "in" can't come before it.
    detail::ReleaseGuard guard;
    if (hold == Hold::Read)
        guard = co_await lock.async_read_lock();
    else
        guard = co_await lock.async_write_lock();
    log.add(name + " in");
    // Nothing suspends between the "in" entry and this wait; settle_until_in relies on that when
    // it takes the entry as a sign that the holder can be notified.
    co_await release.notified();
    log.add(name + " out");
}

// Lets every task that is ready run until it waits again.
asio::awaitable<void> settle() { co_await sleep(2ms); }

// Lets tasks run until `holder` is in, so its release is never notified before it waits
// for it, however slow the machine (a notification wakes only those already waiting).
asio::awaitable<void> settle_until_in(Log const& log, std::string const& holder)
{
    // Gives up after 2000 sleeps of 1 ms, so at least about two seconds, and returns without an
    // error. A holder that never got in then shows up in the comparison of the log.
    for (int i = 0; i < 2000 && std::ranges::find(log.events, holder + " in") == log.events.end(); ++i)
        co_await sleep(1ms);
}

TEST(RwLock, ReadersShareAndAWaitingWriterHoldsBackNewReaders)
{
    auto log = run_awaitable([]() -> asio::awaitable<std::vector<std::string>> {
        RwLock lock;
        Log events;
        Notify readers_done, writer_done, late_reader_done;
        auto executor = co_await asio::this_coro::executor;
        asio::co_spawn(executor, hold_until(lock, Hold::Read, events, "r1", readers_done), asio::detached);
        asio::co_spawn(executor, hold_until(lock, Hold::Read, events, "r2", readers_done), asio::detached);
        co_await settle();
        // The writer must queue while r1 and r2 hold the lock. Spawned before them, it would get
        // in first and the expected log would change.
        asio::co_spawn(executor, hold_until(lock, Hold::Write, events, "w", writer_done), asio::detached);
        co_await settle();
        // Only readers hold the lock here, yet a further read is refused because a writer is
        // waiting. Without that rule, a steady flow of readers could keep the writer out.
        EXPECT_FALSE(lock.try_read_lock().owns_lock());
        asio::co_spawn(executor, hold_until(lock, Hold::Read, events, "r3", late_reader_done), asio::detached);
        co_await settle();
        co_await settle_until_in(events, "r1");
        co_await settle_until_in(events, "r2");
        readers_done.notify_waiters();
        co_await settle();
        co_await settle_until_in(events, "w");
        writer_done.notify_waiters();
        co_await settle();
        co_await settle_until_in(events, "r3");
        late_reader_done.notify_waiters();
        // Lets r3 log "out" and drop its guard before the lock and the log it refers to are
        // destroyed.
        co_await settle();
        co_return events.events;
    }());
    EXPECT_EQ(log,
              (std::vector<std::string>{"r1 in", "r2 in", "r1 out", "r2 out", "w in", "w out", "r3 in", "r3 out"}));
}

TEST(RwLock, ReadersWaitingWhenAWriterLeavesGoInTogetherBeforeTheNextWriter)
{
    auto log = run_awaitable([]() -> asio::awaitable<std::vector<std::string>> {
        RwLock lock;
        Log events;
        Notify first_writer_done, readers_done, second_writer_done;
        auto executor = co_await asio::this_coro::executor;
        asio::co_spawn(executor, hold_until(lock, Hold::Write, events, "w1", first_writer_done), asio::detached);
        co_await settle();
        asio::co_spawn(executor, hold_until(lock, Hold::Read, events, "r1", readers_done), asio::detached);
        co_await settle();
        asio::co_spawn(executor, hold_until(lock, Hold::Write, events, "w2", second_writer_done), asio::detached);
        co_await settle();
        // The queue behind w1 is now r1, w2, r2. When w1 leaves, r2 is expected to go in along
        // with r1 although w2 asked earlier, and w2 waits for both.
        asio::co_spawn(executor, hold_until(lock, Hold::Read, events, "r2", readers_done), asio::detached);
        co_await settle();
        co_await settle_until_in(events, "w1");
        first_writer_done.notify_waiters();
        co_await settle();
        co_await settle_until_in(events, "r1");
        co_await settle_until_in(events, "r2");
        readers_done.notify_waiters();
        co_await settle();
        co_await settle_until_in(events, "w2");
        second_writer_done.notify_waiters();
        co_await settle();
        co_return events.events;
    }());
    EXPECT_EQ(log,
              (std::vector<std::string>{"w1 in", "w1 out", "r1 in", "r2 in", "r1 out", "r2 out", "w2 in", "w2 out"}));
}

TEST(RwLock, ReadersQueuedBehindAWriterThatGaveUpGoIn)
{
    run_awaitable([]() -> asio::awaitable<void> {
        RwLock lock;
        auto reader = lock.try_read_lock();
        EXPECT_TRUE(reader.owns_lock());
        auto executor = co_await asio::this_coro::executor;
        bool second_reader_in = false;
        // The lock and the flag are passed as parameters, not captured: the closure is gone once
        // this statement ends, while the coroutine runs on and may use only what its own frame
        // holds.
        asio::co_spawn(
            executor,
            [](RwLock& l, bool& in) -> asio::awaitable<void> {
                co_await sleep(2ms);
                auto guard = co_await l.async_read_lock();
                in = true;
            }(lock, second_reader_in),
            asio::detached);
        // The writer waits from now on and the second reader asks after 2 ms, so it queues behind
        // the writer. As `reader` keeps its lock, the writer must time out at 10 ms, and its
        // withdrawal has to wake the reader behind it.
        auto writer = co_await with_timeout(10ms, lock.async_write_lock());
        EXPECT_FALSE(writer.has_value());
        co_await sleep(2ms);
        EXPECT_TRUE(second_reader_in);
        reader.unlock();
        // Succeeds only if the writer that gave up left no claim and the second reader's guard
        // went with its coroutine.
        EXPECT_TRUE(lock.try_write_lock().owns_lock());
    }());
}

}
}
