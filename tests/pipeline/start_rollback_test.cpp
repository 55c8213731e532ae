/*
 * Checks that a rollback runs its registered undo steps newest first, waits for each one, runs
 * them once at most, and runs none after a commit.
 */
#include "pipeline/start_rollback.h"

#include <string>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "support/run_awaitable.h"

namespace parlavo::pipeline {
namespace {

namespace asio = boost::asio;

// Registers three steps, the middle one an undo that waits, and returns what the undos did.
struct Steps {
    // Grows in the order in which the undos finish, which is what the tests compare.
    std::vector<std::string> undone;

    // The undos capture this, so the Steps object must outlive the rollback.
    void add_to(StartRollback& rollback)
    {
        rollback.add_now([this] { undone.push_back("overlay"); });
        rollback.add([this]() -> asio::awaitable<void> {
            // A waiting undo must finish before an older one starts.
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            undone.push_back("level task");
        });
        rollback.add_now([this] { undone.push_back("forwarding"); });
    }
};

TEST(StartRollback, AFailureUndoesTheStepsDoneSoFarNewestFirstAndOnlyOnce)
{
    Steps steps;
    testing::run_awaitable([&]() -> asio::awaitable<void> {
        StartRollback rollback;
        steps.add_to(rollback);
        co_await rollback.run();
        // If the steps were kept after the first run, the list would hold six entries instead of
        // three.
        co_await rollback.run();
    }());
    EXPECT_EQ(steps.undone, (std::vector<std::string>{"forwarding", "level task", "overlay"}));
}

TEST(StartRollback, AStartThatWentThroughUndoesNothing)
{
    Steps steps;
    testing::run_awaitable([&]() -> asio::awaitable<void> {
        StartRollback rollback;
        steps.add_to(rollback);
        // Committing does not forbid a later run(); it leaves that run with nothing to undo.
        rollback.commit();
        co_await rollback.run();
    }());
    EXPECT_TRUE(steps.undone.empty());
}

}
}
