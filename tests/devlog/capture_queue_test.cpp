/*
 * Exercises the bounded capture queue through its two ends: entries go in at the sender, and the
 * receiver takes them out singly or all at once. A send to a full queue discards the oldest entry,
 * so the tests number their messages and read from the numbers which ones survived. The last test
 * repeats this with several threads sharing one sender.
 */
#include "devlog/capture_queue.h"

#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace parlavo::devlog {
namespace {

DevLogEntry entry(std::string target, std::string message)
{
    return {.timestamp = "12:00:00.000",
            .level = "INFO",
            .target = std::move(target),
            .message = std::move(message),
            .file = std::nullopt,
            .line = std::nullopt};
}

TEST(CaptureQueue, FullQueueKeepsTheMostRecentEntries)
{
    auto queue = make_capture_queue();
    std::size_t const sent = capture_capacity + 37;
    for (std::size_t i = 0; i < sent; ++i)
        queue.sender.send(entry("t", std::to_string(i)));

    auto const kept = queue.receiver.drain();
    ASSERT_EQ(kept.size(), capture_capacity);
    // The messages run from 0 to capture_capacity + 36, so the first 37 are pushed out and
    // position 0 must hold "37".
    for (std::size_t i = 0; i < kept.size(); ++i)
        ASSERT_EQ(kept[i].message, std::to_string(i + 37)) << "at " << i;
    EXPECT_FALSE(queue.receiver.try_receive().has_value());
}

TEST(CaptureQueue, ReceivesOneAtATimeOldestFirst)
{
    auto queue = make_capture_queue(2);
    queue.sender.send(entry("t", "a"));
    queue.sender.send(entry("t", "b"));
    queue.sender.send(entry("t", "c"));
    // With room for two, sending "c" pushed out "a". Taking "b" frees a place, so the later "d"
    // displaces nothing and "c" is still there.
    EXPECT_EQ(queue.receiver.try_receive()->message, "b");
    queue.sender.send(entry("t", "d"));
    EXPECT_EQ(queue.receiver.try_receive()->message, "c");
    EXPECT_EQ(queue.receiver.try_receive()->message, "d");
    EXPECT_FALSE(queue.receiver.try_receive().has_value());
}

// Many threads overflowing the queue at once: the bound holds, and what is left of each
// sender's entries is still in the order it sent them.
TEST(CaptureQueue, ConcurrentSendersKeepTheBoundAndTheirOrder)
{
    auto queue = make_capture_queue();
    constexpr int threads = 4;
    constexpr int per_thread = 2000;
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t)
        senders.emplace_back([&sender = queue.sender, t] {
            for (int i = 0; i < per_thread; ++i)
                sender.send(entry(std::to_string(t), std::to_string(i)));
        });
    // Joining first means all 8000 sends are over before the drain. The exact size check also
    // relies on that total being at least capture_capacity.
    for (auto& thread : senders)
        thread.join();

    auto const kept = queue.receiver.drain();
    ASSERT_EQ(kept.size(), capture_capacity);
    std::map<std::string, int> last_seen;
    for (auto const& e : kept) {
        int const index = std::stoi(e.message);
        // try_emplace leaves an existing value alone, so it->second is still the sender's previous
        // index. Gaps are allowed, since entries may have been dropped: 5 then 9 passes, 9 then 5
        // fails.
        auto [it, first] = last_seen.try_emplace(e.target, index);
        if (!first) {
            ASSERT_GT(index, it->second) << "sender " << e.target;
            it->second = index;
        }
    }
}

}
}
