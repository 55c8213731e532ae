/*
 * Checks that a wait on pushes_settled lasts until no PendingPush is left, and that a PendingPush
 * may outlive its SettingsSequencer. A PendingPush counts as one upload from its construction to
 * its destruction, so the tests steer the count by creating and resetting these objects.
 */
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "commands/settings_sequencer.h"
#include "support/run_awaitable.h"

namespace parlavo::commands {
namespace {

namespace asio = boost::asio;

TEST(SettingsSequencer, APullWaitsUntilTheLastPendingUploadHasEnded)
{
    SettingsSequencer sequencer;
    // Built in place, so no temporary PendingPush is made and destroyed on the way; the optional
    // lets the test end this upload at a moment of its choosing.
    std::optional<SettingsSequencer::PendingPush> first(std::in_place, sequencer);
    std::optional<SettingsSequencer::PendingPush> second(std::in_place, sequencer);
    EXPECT_EQ(sequencer.pending_pushes(), 2u);

    bool settled = false;
    testing::run_awaitable([&]() -> asio::awaitable<void> {
        auto executor = co_await asio::this_coro::executor;
        asio::co_spawn(
            executor,
            [&]() -> asio::awaitable<void> {
                co_await sequencer.pushes_settled();
                settled = true;
            },
            asio::detached);
        asio::steady_timer pause(executor);
        pause.expires_after(std::chrono::milliseconds(20));
        co_await pause.async_wait(asio::use_awaitable);
        EXPECT_FALSE(settled) << "two uploads are pending";
        first.reset();
        pause.expires_after(std::chrono::milliseconds(20));
        co_await pause.async_wait(asio::use_awaitable);
        EXPECT_FALSE(settled) << "one upload is still pending";
        second.reset();
        // Waits at most 100 times 10 ms, about one second, and stops early once the waiter has
        // run. If it does not wake, settled stays false and the check after the loop fails.
        for (int i = 0; i < 100 && !settled; ++i) {
            pause.expires_after(std::chrono::milliseconds(10));
            co_await pause.async_wait(asio::use_awaitable);
        }
    }());
    EXPECT_TRUE(settled);
    EXPECT_EQ(sequencer.pending_pushes(), 0u);
}

TEST(SettingsSequencer, AnUploadEndingAfterTheSequencerIsGoneIsHarmless)
{
    // At exit the runtime destroys its last task frames after the parts they were started by.
    auto sequencer = std::make_unique<SettingsSequencer>();
    auto pending = std::make_unique<SettingsSequencer::PendingPush>(*sequencer);
    sequencer.reset();
    pending.reset();
}

}
}
