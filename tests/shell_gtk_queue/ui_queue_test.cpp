/*
 * Exercises a UiQueue from the thread that runs the GLib main context, which counts as the UI
 * thread here. Functions are handed over from that thread or from others, and run once the test
 * pumps the main context. The tests record what ran in plain containers and compare it with the
 * expected order, thread and lifetime.
 */
#include "shell/gtk/ui_queue.h"

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/main_context_pump.h"

namespace parlavo::testing {
namespace {

using shell::gtk::UiQueue;

TEST(UiQueue, WorkFromManyThreadsRunsOnTheUiThreadInEachThreadsOrder)
{
    UiQueue queue;
    constexpr int threads = 4;
    constexpr int posts = 500;
    auto const ui_thread = std::this_thread::get_id();
    // Neither this map nor the counter has a lock, because only work run by the queue touches them
    // while the posters are alive.
    std::map<int, std::vector<int>> ran;
    int off_thread = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < posts; ++i) {
                // The function runs after this iteration has moved on and perhaps after its thread
                // has ended, so it carries its own copies of t and i.
                queue.post([&, t, i] {
                    if (std::this_thread::get_id() != ui_thread)
                        ++off_thread;
                    ran[t].push_back(i);
                });
            }
        });
    }
    // The UI thread keeps running while the others post.
    bool const all_ran = pump_until([&] {
        std::size_t total = 0;
        for (auto const& [t, order] : ran)
            total += order.size();
        return total == threads * posts;
    });
    // Joined before the assertion, which returns on failure: destroying a thread that is still
    // joinable would end the program.
    for (auto& poster : posters)
        poster.join();
    ASSERT_TRUE(all_ran);
    EXPECT_EQ(off_thread, 0);
    for (auto const& [t, order] : ran) {
        SCOPED_TRACE(t);
        std::vector<int> expected(posts);
        for (int i = 0; i < posts; ++i)
            expected[i] = i;
        EXPECT_EQ(order, expected);
    }
}

TEST(UiQueue, WorkNeverRunsInsideThePostNorInsideTheBatchThatPostedIt)
{
    UiQueue queue;
    std::vector<std::string> ran;
    queue.post([&] {
        ran.push_back("outer");
        // Posted while the outer function runs, so "outer done" has to come before "inner".
        queue.post([&] { ran.push_back("inner"); });
        ran.push_back("outer done");
    });
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(pump_until([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "outer done", "inner"}));
}

TEST(UiQueue, UiThreadsOwnWorkNeverOvertakesWorkHandedOverBefore)
{
    UiQueue queue;
    std::vector<std::string> ran;
    queue.run_or_post([&] { ran.push_back("ui, nothing queued"); });
    EXPECT_EQ(ran, std::vector<std::string>{"ui, nothing queued"}) << "ran later though nothing was ahead of it";

    std::thread([&] { queue.run_or_post([&] { ran.push_back("other thread"); }); }).join();
    queue.run_or_post([&] { ran.push_back("ui, after it"); });
    // Still one entry: the call on the UI thread queued itself behind the other thread's work.
    EXPECT_EQ(ran.size(), 1U);
    ASSERT_TRUE(pump_until([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"ui, nothing queued", "other thread", "ui, after it"}));
}

TEST(UiQueue, ClosedQueueDropsWhatIsQueuedAndWhatComesLater)
{
    auto queue = std::make_unique<UiQueue>();
    // Each posted function holds a copy, so the use count tells whether the queue has destroyed
    // them.
    auto counted = std::make_shared<int>(0);
    std::atomic<int> ran = 0;
    queue->post([&ran, counted] { ++ran; });
    queue->close();
    std::thread([&] { queue->post([&ran, counted] { ++ran; }); }).join();
    // Both functions are gone with what they held.
    EXPECT_EQ(counted.use_count(), 1);
    queue.reset();
    // Iterations that don't block give a leftover source the chance to run.
    for (int i = 0; i < 50; ++i)
        g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(ran, 0);
}

// The functions of the UI thread say so when another thread calls them, in the builds the
// tests run in, rather than let that thread race GTK; the shell's own seams use the same check.
TEST(UiQueueDeathTest, UiThreadFunctionCalledFromAnotherThreadEndsTheProgram)
{
#ifdef NDEBUG
    GTEST_SKIP() << "this build leaves the thread checks out";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    UiQueue queue;
    // The death happens in a child process, so the queue here is still open afterwards.
    EXPECT_DEATH(std::thread([&] { queue.close(); }).join(), "Thread check failed: close must run on the UI thread");
    // The UI thread itself passes the check.
    queue.close();
}

}
}
