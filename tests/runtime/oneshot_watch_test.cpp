/*
 * Covers two ways of passing values between tasks and threads: a oneshot that carries one reply,
 * and a watch that keeps only the latest value. In both, dropping the sending side is itself a
 * signal that a waiting receiver gets to see. Each watch receiver keeps its own mark of what it
 * has seen, so one of them looking at a value does not use it up for the others.
 */
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "runtime/oneshot.h"
#include "runtime/sleep.h"
#include "runtime/timeout.h"
#include "runtime/watch.h"
#include "support/run_awaitable.h"

namespace parlavo::runtime {
namespace {

using namespace std::chrono_literals;
using testing::run_awaitable;

TEST(Oneshot, ReplyFromAnotherThreadArrives)
{
    auto reply = run_awaitable([]() -> asio::awaitable<std::optional<std::string>> {
        auto [sender, receiver] = make_oneshot<std::string>();
        // The thread owns the sender, so the reply side lives exactly as long as the worker needs
        // it. The pause makes it likely that the receiver is already waiting.
        std::thread worker([s = std::move(sender)]() mutable {
            std::this_thread::sleep_for(5ms);
            s.send("done");
        });
        auto value = co_await receiver.receive();
        worker.join();
        co_return value;
    }());
    EXPECT_EQ(reply, "done");
}

TEST(Oneshot, ReceiverSeesDroppedWhenTheSenderDiesUnanswered)
{
    auto reply = run_awaitable([]() -> asio::awaitable<std::optional<int>> {
        auto [sender, receiver] = make_oneshot<int>();
        auto executor = co_await asio::this_coro::executor;
        asio::co_spawn(
            executor,
            [](OneshotSender<int> s) -> asio::awaitable<void> {
                co_await sleep(2ms);
                // Destroys the sender without an answer; the waiting receive must then resume with
                // an empty optional.
                auto dropped = std::move(s);
            }(std::move(sender)),
            asio::detached);
        co_return co_await receiver.receive();
    }());
    EXPECT_FALSE(reply.has_value());
}

TEST(Oneshot, SendFailsWhenTheReceiverIsGoneAndASpentSenderRefuses)
{
    auto [sender, receiver] = make_oneshot<int>();
    EXPECT_FALSE(sender.is_closed());
    {
        auto dropped = std::move(receiver);
    }
    EXPECT_TRUE(sender.is_closed());
    EXPECT_FALSE(sender.send(1));
    // The refused first attempt does not make the sender usable again: a further send fails as
    // well.
    EXPECT_FALSE(sender.send(2));
}

TEST(Watch, ReceiversSeeTheLatestValueAndWaitForChanges)
{
    run_awaitable([]() -> asio::awaitable<void> {
        auto [sender, first] = make_watch<int>(0);
        // Subscribed before the two sends and not looked at until the end, to show that it keeps
        // its own mark.
        auto second = sender.subscribe();
        EXPECT_FALSE(first.has_changed());
        sender.send(1);
        sender.send(2);
        // Changes made before a receiver looked collapse into the latest one.
        bool const collapsed = co_await first.changed();
        EXPECT_TRUE(collapsed);
        EXPECT_EQ(first.value(), 2);
        // The previous call marked the value 2 as seen, so the two sends leave no second change to
        // report.
        auto const nothing_new = co_await with_timeout(10ms, first.changed());
        EXPECT_FALSE(nothing_new.has_value());
        EXPECT_TRUE(second.has_changed());

        auto executor = co_await asio::this_coro::executor;
        // The sender moves into the coroutine and dies with its frame right after send(3). The
        // last change and the end therefore follow each other closely, and the change must still
        // be reported first.
        asio::co_spawn(
            executor,
            [](WatchSender<int> s) -> asio::awaitable<void> {
                co_await sleep(2ms);
                s.send(3);
            }(std::move(sender)),
            asio::detached);
        bool const sent_later = co_await first.changed();
        EXPECT_TRUE(sent_later);
        EXPECT_EQ(first.value(), 3);
        // The sender is gone now: no further change will come.
        bool const after_sender = co_await first.changed();
        EXPECT_FALSE(after_sender);
        // The sender is gone, but this receiver has not yet seen anything. The unseen value counts
        // before the end does, and the three sends collapse into the single value 3.
        bool const second_changed = co_await second.changed();
        EXPECT_TRUE(second_changed);
        EXPECT_EQ(second.value(), 3);
    }());
}

// The injector publishes on its own thread while dictations subscribe on the runtime's.
TEST(Watch, SubscribingWhileAnotherThreadSendsSeesAConsistentValue)
{
    auto [sender, receiver] = make_watch<int>(0);
    constexpr int last = 2000;
    std::atomic<bool> sent_all{false};
    // The thread works on the same sender object, not on a copy, because sending and subscribing
    // at the same time on one object is what is being tested.
    std::thread sending([&, &s = sender] {
        for (int n = 1; n <= last; ++n)
            s.send(n);
        sent_all = true;
    });
    int subscriptions = 0;
    // The second condition guarantees at least one subscription even if the thread has sent
    // everything before the loop starts.
    while (!sent_all || subscriptions == 0) {
        auto subscribed = sender.subscribe();
        auto copied = subscribed;
        EXPECT_LE(copied.value(), last);
        ++subscriptions;
    }
    sending.join();

    auto const latest = sender.subscribe();
    // A new subscriber starts with the current value already seen, while the first receiver, which
    // never looked, still has a change pending.
    EXPECT_FALSE(latest.has_changed());
    EXPECT_EQ(latest.value(), last);
    EXPECT_TRUE(receiver.has_changed());
}

}
}
