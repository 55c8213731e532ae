// Every primitive a coroutine can wait on gives up promptly when the wait is cancelled, and
// leaves the primitive as if the waiter had never come: so `||` selects and time limits never
// hang on a loser and never eat what the winner should get.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string_view>

#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "runtime/async_mutex.h"
#include "runtime/channel.h"
#include "runtime/interval.h"
#include "runtime/notify.h"
#include "runtime/oneshot.h"
#include "runtime/run_blocking.h"
#include "runtime/rw_lock.h"
#include "runtime/sleep.h"
#include "runtime/task_handle.h"
#include "runtime/timeout.h"
#include "runtime/watch.h"
#include "support/manual_clock.h"
#include "support/run_awaitable.h"

namespace parlavo::runtime {
namespace {

using namespace std::chrono_literals;
using testing::run_awaitable;

// Real time that a blocked wait is given before it is cancelled. Each wait below is set up so that
// it cannot finish by itself within it.
constexpr auto limit = 20ms;

// Each case blocks a wait, times it out, then checks that the primitive still works as if
// the waiter had never come. True when all of it held.
struct Case {
    std::string_view name;
    // Makes a new coroutine on each call, so a case does nothing until the test loop runs it. The
    // lambdas capture nothing, which leaves no state between runs.
    std::function<asio::awaitable<bool>()> run;
};

// An outcome without a value means that the time limit ended first and the wait was cancelled.
template <typename T> bool timed_out(TimeoutResult<T> const& outcome) { return !outcome.has_value(); }

Case const cases[] = {
    {"sleep", []() -> asio::awaitable<bool> { co_return timed_out(co_await with_timeout(limit, sleep(1h))); }},
    {"channel receive",
     []() -> asio::awaitable<bool> {
         auto [tx, rx] = make_unbounded_channel<int>();
         bool gave_up = timed_out(co_await with_timeout(limit, rx.receive()));
         tx.send(1);
         // Leaves early because a receive that did not time out has already broken the case, and
         // waiting for another value could hang. The cases below with the same check do it for the
         // same reason.
         if (!gave_up)
             co_return false;
         // Had the cancelled receive stayed queued, it would have taken the 1 and this one would
         // wait until the test's own limit.
         auto const received = co_await rx.receive();
         co_return received == 1;
     }},
    {"bounded channel send",
     []() -> asio::awaitable<bool> {
         auto [tx, rx] = make_channel<int>(1);
         // Fills the single slot, so that the next send has to wait.
         co_await tx.send(1);
         bool gave_up = timed_out(co_await with_timeout(limit, tx.send(2)));
         bool first = co_await rx.receive() == 1;
         // Receiving the 1 frees the slot. A cancelled send that was still queued would now put
         // its 2 there, so the channel has to be empty.
         co_return gave_up&& first && !rx.try_receive().has_value();
     }},
    {"one-shot receive",
     []() -> asio::awaitable<bool> {
         auto [reply, answer] = make_oneshot<int>();
         bool gave_up = timed_out(co_await with_timeout(limit, answer.receive()));
         reply.send(5);
         if (!gave_up)
             co_return false;
         // The cancelled receive must not use up the receiver: the 5 sent after it still has to
         // arrive here.
         auto const received = co_await answer.receive();
         co_return received == 5;
     }},
    {"watch change",
     []() -> asio::awaitable<bool> {
         auto [tx, rx] = make_watch<int>(0);
         bool gave_up = timed_out(co_await with_timeout(limit, rx.changed()));
         tx.send(1);
         if (!gave_up)
             co_return false;
         // The cancelled wait must not mark a later value as seen, so going from 0 to 1 still
         // counts as a change.
         bool const changed = co_await rx.changed();
         co_return changed&& rx.value() == 1;
     }},
    {"notify",
     []() -> asio::awaitable<bool> {
         Notify notify;
         bool gave_up = timed_out(co_await with_timeout(limit, notify.notified()));
         // Had the waiter stayed queued, it would have swallowed this permit.
         notify.notify_one();
         if (!gave_up)
             co_return false;
         // The limit turns a lost permit into a failed case instead of a hang.
         auto const permit = co_await with_timeout(1s, notify.notified());
         co_return !timed_out(permit);
     }},
    {"mutex lock",
     []() -> asio::awaitable<bool> {
         AsyncMutex mutex;
         auto held = mutex.try_lock();
         bool gave_up = timed_out(co_await with_timeout(limit, mutex.lock()));
         held.unlock();
         // A waiter still in the queue would have been given the lock by the unlock, and this
         // attempt would fail.
         co_return gave_up&& mutex.try_lock().owns_lock();
     }},
    {"read lock",
     []() -> asio::awaitable<bool> {
         RwLock lock;
         auto writer = lock.try_write_lock();
         bool gave_up = timed_out(co_await with_timeout(limit, lock.async_read_lock()));
         writer.unlock();
         // Asks for the write lock because it excludes readers too: a cancelled reader that still
         // got the lock would show up here, while another read lock could share with it.
         co_return gave_up&& lock.try_write_lock().owns_lock();
     }},
    {"write lock",
     []() -> asio::awaitable<bool> {
         RwLock lock;
         // Stays held to the end of the case, so the last check is about a second reader joining
         // the first.
         auto reader = lock.try_read_lock();
         bool gave_up = timed_out(co_await with_timeout(limit, lock.async_write_lock()));
         // A writer still queued would keep new readers out.
         co_return gave_up&& lock.try_read_lock().owns_lock();
     }},
    {"task join",
     []() -> asio::awaitable<bool> {
         auto executor = co_await asio::this_coro::executor;
         auto task = spawn_with_handle(executor, sleep(1h), "sleeper");
         bool gave_up = timed_out(co_await with_timeout(limit, task.join()));
         // Has to be read before the abort below. It shows that cancelling the join ended just the
         // wait and not the task itself.
         bool still_running = !task.is_finished();
         task.abort();
         if (!gave_up || !still_running)
             co_return false;
         // The join that timed out must not use up the result: a second one still learns that the
         // task was aborted.
         auto const end = co_await task.join();
         co_return end == tl::unexpected(TaskEnd::Aborted);
     }},
    {"blocking work",
     []() -> asio::awaitable<bool> {
         auto pool = std::make_shared<asio::thread_pool>(1);
         std::promise<void> release;
         auto gate = release.get_future().share();
         auto blocked = run_blocking(pool->get_executor(), [gate] { gate.wait(); });
         // Only the wait is cancelled. The function keeps its pool thread, blocked on the gate,
         // after the coroutine has moved on.
         bool gave_up = timed_out(co_await with_timeout(limit, std::move(blocked)));
         // Must come before the join, which waits for the blocked function and would otherwise
         // never return.
         release.set_value();
         pool->join();
         co_return gave_up;
     }},
    {"interval tick",
     []() -> asio::awaitable<bool> {
         testing::ManualClock clock;
         Interval every(clock, 30s);
         // Completes without the clock being moved. The second tick is due 30 s later on the
         // manual clock, which stands still while the 20 ms limit runs out.
         co_await every.tick();
         bool gave_up = timed_out(co_await with_timeout(limit, every.tick()));
         clock.advance(30s);
         if (!gave_up || clock.sleepers() != 0)
             co_return false;
         // The clock has moved by one full period, so a tick is due. Had the cancelled wait
         // counted it as delivered, this would run into its limit.
         auto const next = co_await with_timeout(1s, every.tick());
         co_return !timed_out(next);
     }},
};

TEST(Cancellation, TimeLimitAroundEachBlockedWaitEndsPromptlyAndLeavesNoTrace)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto started = std::chrono::steady_clock::now();
        // The 5 s bound stops a case that hangs, and the 2 s check below fails one that finishes
        // late. A case that works needs little more than the 20 ms limit, which leaves room for a
        // slow machine.
        EXPECT_TRUE(run_awaitable(c.run(), 5s));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    }
}

}
}
