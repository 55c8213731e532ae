/*
 * Exercises unbounded and bounded channels through their sender and receiver handles: values
 * arrive in sending order, an empty result marks the end once the last sender is gone and the
 * queue is drained, and sending fails after the receiver is gone. Most tests run a coroutine to
 * its end under run_awaitable and check the outcome afterwards. Where a second party is needed, it
 * is a spawned coroutine or a thread, and one that takes its handle by move closes that end when
 * it finishes. Short sleeps let the spawned side reach its suspension before the next step.
 */
#include "runtime/channel.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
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

TEST(UnboundedChannel, DeliversInOrderAndEndsAfterLastSenderIsGone)
{
    auto received = run_awaitable([]() -> asio::awaitable<std::vector<int>> {
        auto [tx, rx] = make_unbounded_channel<int>();
        {
            auto second = tx;
            EXPECT_TRUE(tx.send(1));
            EXPECT_TRUE(second.send(2));
            // The channel may end only when no sender counts any more. Here second and sender die
            // at the closing brace, while tx stays in scope as a moved-from handle. If that still
            // counted as a sender, the loop below would never see the end.
            auto sender = std::move(tx);
            EXPECT_TRUE(sender.send(3));
        }
        std::vector<int> values;
        // All three values are queued before the first receive, so the loop also shows that
        // closing does not discard what is still in the queue: 1, 2, 3, then the empty result.
        for (;;) {
            auto value = co_await rx.receive();
            if (!value.has_value())
                break;
            values.push_back(*value);
        }
        co_return values;
    }());
    EXPECT_EQ(received, (std::vector<int>{1, 2, 3}));
}

TEST(UnboundedChannel, SendFailsOnceTheReceiverIsGone)
{
    auto [tx, rx] = make_unbounded_channel<std::string>();
    EXPECT_TRUE(tx.send("kept"));
    EXPECT_FALSE(tx.is_closed());
    {
        // rx lives until the end of the test, so its receiver is moved into a local that is
        // destroyed at the closing brace.
        auto dropped = std::move(rx);
    }
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(tx.send("lost"));
}

TEST(UnboundedChannel, ReceiverWakesWhenTheLastSenderGoesWhileItWaits)
{
    auto ended = run_awaitable([]() -> asio::awaitable<bool> {
        auto [tx, rx] = make_unbounded_channel<int>();
        auto executor = co_await asio::this_coro::executor;
        // The closure is a temporary that is gone before the coroutine resumes, so the sender is
        // passed as a parameter, which is stored in the coroutine frame, and not captured. The
        // frame's end after send(7) also drops the last sender.
        asio::co_spawn(
            executor,
            [](UnboundedSender<int> sender) -> asio::awaitable<void> {
                co_await sleep(5ms);
                sender.send(7);
            }(std::move(tx)),
            asio::detached);
        auto first = co_await rx.receive();
        auto end = co_await rx.receive();
        // Comparing an optional with 7 is false when it is empty, so a missing first value also
        // fails the test.
        co_return first == 7 && !end.has_value();
    }());
    EXPECT_TRUE(ended);
}

TEST(UnboundedChannel, SendIsSafeFromManyThreads)
{
    constexpr int threads = 4;
    constexpr int per_thread = 2000;
    auto received = run_awaitable([]() -> asio::awaitable<std::vector<std::vector<int>>> {
        auto [tx, rx] = make_unbounded_channel<std::pair<int, int>>();
        std::vector<std::thread> producers;
        for (int t = 0; t < threads; ++t) {
            // Every thread owns a copy of the sender, destroyed when the thread ends. The channel
            // therefore stays open until the slowest producer is done.
            producers.emplace_back([sender = tx, t]() mutable {
                for (int i = 0; i < per_thread; ++i)
                    sender.send({t, i});
            });
        }
        {
            // Without dropping the original handle the receive loop would wait forever after the
            // producers have finished.
            auto last = std::move(tx);
        }
        // Values of different threads may interleave in any way; only the order within one thread
        // is fixed. Sorting them by producer makes that order checkable.
        std::vector<std::vector<int>> by_thread(threads);
        for (;;) {
            auto value = co_await rx.receive();
            if (!value.has_value())
                break;
            by_thread[value->first].push_back(value->second);
        }
        // The loop ended because all sender copies are gone, so these joins have next to nothing
        // to wait for. They are still required: destroying a joinable std::thread terminates the
        // process.
        for (auto& producer : producers)
            producer.join();
        co_return by_thread;
    }());
    for (int t = 0; t < threads; ++t) {
        SCOPED_TRACE(t);
        // Checked first, and fatally, so that the indexing below cannot run past the end when
        // values were lost.
        ASSERT_EQ(received[t].size(), std::size_t{per_thread});
        for (int i = 0; i < per_thread; ++i)
            ASSERT_EQ(received[t][i], i);
    }
}

TEST(BoundedChannel, SendWaitsForRoomAndKeepsOrder)
{
    auto log = run_awaitable([]() -> asio::awaitable<std::vector<std::string>> {
        auto [tx, rx] = make_channel<int>(2);
        std::vector<std::string> events;
        auto executor = co_await asio::this_coro::executor;
        // The pointer to events stays valid for the whole send loop: the outer coroutine returns
        // only after the channel has ended, and that needs this frame, with its sender, to be
        // gone.
        asio::co_spawn(
            executor,
            [](Sender<int> sender, std::vector<std::string>* out) -> asio::awaitable<void> {
                for (int i = 1; i <= 4; ++i) {
                    co_await sender.send(i);
                    out->push_back("sent " + std::to_string(i));
                }
            }(std::move(tx), &events),
            asio::detached);
        // Gives the sender time to fill both places and block on the third value, so that
        // "receiving" is logged after exactly two sends.
        co_await sleep(10ms);
        events.push_back("receiving");
        for (;;) {
            auto value = co_await rx.receive();
            if (!value.has_value())
                break;
            events.push_back("got " + std::to_string(*value));
        }
        co_return events;
    }());
    // Two fit; the third send waits until the receiver makes room.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "sent 1");
    EXPECT_EQ(log[1], "sent 2");
    EXPECT_EQ(log[2], "receiving");
    // From here on "sent" and "got" entries may interleave, so only the order of the received
    // values is compared.
    std::vector<std::string> got;
    for (auto const& entry : log)
        if (entry.starts_with("got "))
            got.push_back(entry);
    EXPECT_EQ(got, (std::vector<std::string>{"got 1", "got 2", "got 3", "got 4"}));
}

TEST(BoundedChannel, WaitingSendFailsWhenTheReceiverGoes)
{
    auto sent = run_awaitable([]() -> asio::awaitable<bool> {
        auto [tx, rx] = make_channel<int>(1);
        EXPECT_TRUE(tx.try_send(1));
        // With a capacity of 1 the first value fills the channel. try_send reports this at once,
        // and the send further down has to wait.
        EXPECT_FALSE(tx.try_send(2));
        auto executor = co_await asio::this_coro::executor;
        asio::co_spawn(
            executor,
            [](Receiver<int> receiver) -> asio::awaitable<void> {
                co_await sleep(5ms);
                // Ends the receiver while send(3) is suspended on the full channel; the send must
                // then resume with false and not hang.
                auto dropped = std::move(receiver);
            }(std::move(rx)),
            asio::detached);
        co_return co_await tx.send(3);
    }());
    EXPECT_FALSE(sent);
}

TEST(Channel, TimeoutAroundABlockedCallEndsPromptlyAndLosesNothing)
{
    run_awaitable([]() -> asio::awaitable<void> {
        auto [tx, rx] = make_channel<int>(1);
        auto started = std::chrono::steady_clock::now();
        // Nothing has been sent, so only the time limit can end this receive.
        auto receive = co_await with_timeout(20ms, rx.receive());
        EXPECT_FALSE(receive.has_value());

        bool const sent_first = co_await tx.send(1);
        EXPECT_TRUE(sent_first);
        // The value 1 still occupies the only place, so this send blocks until its limit.
        auto send = co_await with_timeout(20ms, tx.send(2));
        EXPECT_FALSE(send.has_value());
        // The two limits add up to about 40 ms; the wide bound leaves room for a slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);

        // The timed-out send left nothing behind and the channel still works.
        auto const first = co_await rx.receive();
        EXPECT_EQ(first, 1);
        // Had the abandoned send still delivered its value, 2 would turn up here.
        EXPECT_FALSE(rx.try_receive().has_value());
        bool const sent_third = co_await tx.send(3);
        EXPECT_TRUE(sent_third);
        auto const third = co_await rx.receive();
        EXPECT_EQ(third, 3);
    }());
}

TEST(Channel, ValueWokenIntoACancelledReceiveStaysInTheChannel)
{
    run_awaitable([]() -> asio::awaitable<void> {
        auto [tx, rx] = make_unbounded_channel<int>();
        auto executor = co_await asio::this_coro::executor;
        asio::cancellation_signal abort;
        bool receiver_got_value = false;
        // The slot ties abort to this one coroutine. It works on references to the outer locals,
        // so rx can still be examined after the receive was cancelled.
        asio::co_spawn(
            executor,
            [](Receiver<int>& receiver, bool& got) -> asio::awaitable<void> {
                got = (co_await receiver.receive()).has_value();
            }(rx, receiver_got_value),
            asio::bind_cancellation_slot(abort.slot(), asio::detached));
        co_await sleep(5ms);
        // The wake is posted to the receiver, then it is cancelled before it can resume.
        tx.send(42);
        // There is no co_await between the send and this call, so the receiver has had no turn in
        // which to take the value.
        abort.emit(asio::cancellation_type::terminal);
        co_await sleep(5ms);
        EXPECT_FALSE(receiver_got_value);
        // The value must be neither lost with the cancelled receive nor handed to it: it is still
        // there for the next reader.
        EXPECT_EQ(rx.try_receive(), 42);
    }());
}

}
}
