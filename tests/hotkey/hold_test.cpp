/*
 * Sends shortcut presses and releases to the hotkey controller, with a pipeline behind it, and
 * checks what is dictated, injected and logged. A test first sets the sign-in state and, where a
 * dictation is due, scripts what the speech service hears. The key tests then call `setup_hotkey`
 * inside `run` before the first key. Conditions that take time are awaited in that coroutine; the
 * closing checks of the log, shell events and credential requests come after `run` has returned.
 */
#include "hotkey_fixture.h"

#include "integration/dictation_fixture.h"
#include "runtime/spawn.h"

namespace parlavo::hotkey::test {
namespace {

using devlog::Level;
using pipeline::test::hears;
using platform::ShortcutState;

// The position of the first record containing `needle`; the number of records when none does.
std::size_t position_of(testing::LogCapture const& log, std::string_view needle)
{
    auto const records = log.records();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].message.find(needle) != std::string::npos)
            return i;
    }
    return records.size();
}

class HoldTest : public HotkeyFixture {
protected:
    HoldTest()
    {
        harness.start_feeding();
        // Only the session's token opens a dictation; the credential store says otherwise.
        api.accept_token("session-token");
    }

    void sign_in_with_another_stored_token()
    {
        // The store is set after the sign-in, so its token is the last one written there and
        // differs from the session's. A dictation that took its token from the store would then
        // show "stored-token" to a service told to accept "session-token".
        sign_in("session-token");
        tokens->inner.set_stored(platform::TokenPair{"stored-token", "stored-refresh"});
    }
};

TEST_F(HoldTest, AHoldDictatesOnceWithTheSessionsToken)
{
    sign_in_with_another_stored_token();
    speech.script_next(hears("hello there"));
    // The checks in here are EXPECT ones: a fatal gtest assertion leaves with a plain `return`,
    // which a coroutine does not allow.
    run([&](HotkeyController& controller, pipeline::PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
        controller.setup_hotkey();
        key(ShortcutState::Pressed);
        // Checked before the first `co_await`: the guard and the hold must be set by the time
        // `key` returns, while the session may take longer to open and is polled for below.
        EXPECT_EQ(core::recording_guard_state(), core::RecordingGuardState::Recording);
        EXPECT_TRUE(orchestrator.holding());
        EXPECT_TRUE(co_await eventually([&] {
            return orchestrator.state() == pipeline::PipelineState::Recording && orchestrator.has_session_for_testing();
        }));

        // Auto-repeat is the facility's business; a second press is another key event.
        key(ShortcutState::Pressed);
        co_await runtime::sleep(100ms);
        key(ShortcutState::Released);

        EXPECT_TRUE(co_await eventually([&] { return at_rest(orchestrator) && harness.injected() == "hello there"; }));
    });
    // The colon matters: "Hotkey pressed but already active" does not contain this text, so the
    // second press is left out of the count.
    EXPECT_EQ(log.count("Hotkey pressed: "), 1u);
    EXPECT_TRUE(log.contains(Level::Info, "Hotkey pressed: F9, target=Some(\"/usr/bin/editor\")"));
    EXPECT_TRUE(log.contains(Level::Debug, "Hotkey pressed but already active, ignoring"));
    EXPECT_TRUE(log.contains(Level::Info, "Hotkey released: F9"));
    EXPECT_FALSE(log.contains("Failed to start recording"));
    EXPECT_FALSE(log.contains("Failed to stop recording"));
}

TEST_F(HoldTest, AReleaseWithoutAPressStopsNothing)
{
    sign_in_with_another_stored_token();
    run([&](HotkeyController& controller, pipeline::PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
        controller.setup_hotkey();
        key(ShortcutState::Released);
        // Nothing is expected to happen, so there is no condition to poll; the fixed pause gives a
        // stray stop time to show up in the log.
        co_await runtime::sleep(100ms);
        EXPECT_TRUE(at_rest(orchestrator));
    });
    EXPECT_TRUE(log.contains(Level::Debug, "Hotkey released but not active, ignoring"));
    EXPECT_FALSE(log.contains("stop_recording"));
    EXPECT_FALSE(log.contains("Failed to stop recording"));
    EXPECT_TRUE(harness.shell.events().empty());
}

TEST_F(HoldTest, APressWhileSignedOutRecordsNothingAndLeavesTheGuardIdle)
{
    sign_in(std::nullopt);
    run([&](HotkeyController& controller, pipeline::PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
        controller.setup_hotkey();
        key(ShortcutState::Pressed);
        key(ShortcutState::Released);
        // Waits for the refusal itself first: the guard could look idle simply because the press
        // had not been dealt with yet. The pause after it leaves room for a late effect of the
        // release.
        EXPECT_TRUE(co_await eventually(
            [&] { return log.contains(Level::Warn, "Hotkey pressed but not authenticated, ignoring"); }));
        co_await runtime::sleep(100ms);
        EXPECT_TRUE(at_rest(orchestrator));
    });
    EXPECT_FALSE(log.contains("start_recording"));
    EXPECT_FALSE(log.contains("stop_recording"));
    EXPECT_TRUE(harness.shell.events().empty());
    // The refusal has to come before any speech credential is asked for.
    EXPECT_TRUE(api.http().requests_to("/v1/credentials").empty());
}

// A tap so short that its release would reach the pipeline before the press does: a token
// refresh holds the account's session while the press asks whether anyone is signed in, and
// the release, which does not ask, would overtake it.
TEST_F(HoldTest, AQuickTapEndsWithoutWaitingForTheMaximumDuration)
{
    sign_in("session-token");
    speech.script_next(hears("quick tap"));
    run([&](HotkeyController& controller, pipeline::PipelineOrchestrator& orchestrator) -> asio::awaitable<void> {
        controller.setup_hotkey();
        auto executor = co_await asio::this_coro::executor;
        // Set before the persist that is to be slow. The persist starts at about 0 ms, the refresh
        // at 20, the press comes at 40 and the release at 60, so both keys fall well inside the
        // 400 ms write.
        tokens->delay_next_write(400ms);
        // The manager is passed as a parameter, not captured: the lambda object is gone at the end
        // of this statement, while the coroutine keeps its parameters in its own frame.
        runtime::spawn(
            executor,
            [](auth::AuthManager& manager) -> asio::awaitable<void> { EXPECT_OK(co_await manager.persist()); }(auth()),
            "slow persist");
        co_await runtime::sleep(20ms);
        runtime::spawn(
            executor,
            [](auth::AuthManager& manager) -> asio::awaitable<void> {
                // The access token stays the one the service accepts, so the dictation can still
                // open after the refresh; the refresh token is what changes.
                EXPECT_OK(co_await manager.activate_tokens("session-token", "refresh-2"));
            }(auth()),
            "token refresh");
        co_await runtime::sleep(20ms);

        key(ShortcutState::Pressed);
        co_await runtime::sleep(20ms);
        key(ShortcutState::Released);

        // Well within the maximum duration of the harness's timings (60 s).
        EXPECT_TRUE(co_await eventually([&] { return at_rest(orchestrator) && harness.injected() == "quick tap"; }));
    });
    // A missing start record yields the record count, which is not below any position, so the
    // comparison fails then too.
    EXPECT_LT(position_of(log, "start_recording: lock acquired"), position_of(log, "stop_recording: lock acquired"));
    EXPECT_FALSE(log.contains("Failed to stop recording"));
    EXPECT_FALSE(log.contains("Not currently recording"));
}

TEST_F(HoldTest, TheRewarmAfterAReconnectUsesTheSessionsToken)
{
    sign_in_with_another_stored_token();
    run([&](HotkeyController& controller, pipeline::PipelineOrchestrator&) -> asio::awaitable<void> {
        co_await controller.rewarm_after_reconnect();
        // Waits for the connection to be upgraded, so the credential request behind it has been
        // made by the time it is counted below.
        EXPECT_TRUE(co_await speech.until([](auto const& logs) { return logs.size() == 1 && logs[0].upgraded; }));
    });
    EXPECT_TRUE(log.contains(Level::Info, "Network reconnected: re-warming STT connection"));
    auto const fetched = api.http().requests_to("/v1/credentials");
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].header("Authorization"), "Bearer session-token");
}

}
}
