#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "auth/account_analytics.h"
#include "auth/callback_gate.h"
#include "auth/manager.h"
#include "core/recording_guard.h"
#include "harness/pipeline_harness.h"
#include "hotkey/hotkey.h"
#include "runtime/clock.h"
#include "runtime/sleep.h"
#include "support/fake_api_server.h"
#include "support/fake_global_shortcuts.h"
#include "support/fake_shell.h"
#include "support/fake_speech_service.h"
#include "support/fake_token_store.h"
#include "support/log_capture.h"
#include "support/recording_rewarmer.h"
#include "support/result_assertions.h"
#include "support/run_awaitable.h"
#include "support/temp_dir.h"
#include "support/silent_account_analytics.h"

// A hotkey controller over the pipeline harness, the loopback speech service and API, the
// fake shortcut facility and the fake shell, whose posted functions stand for the UI thread.
// The controller reads its settings and the account's tokens from a data folder of its own,
// whose credential store can be made slow for one write.
namespace parlavo::hotkey::test {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A credential store whose next write takes a while, as a locked keyring's does.
class SlowTokenStore final : public platform::TokenStore {
public:
    Result<std::optional<platform::TokenPair>> read() override { return inner.read(); }
    Result<void> write(std::string_view access_token, std::string_view refresh_token) override
    {
        std::chrono::milliseconds delay{0};
        {
            std::lock_guard lock(m_mutex);
            delay = std::exchange(m_next_write_delay, std::chrono::milliseconds(0));
        }
        std::this_thread::sleep_for(delay);
        return inner.write(access_token, refresh_token);
    }
    void delay_next_write(std::chrono::milliseconds delay)
    {
        std::lock_guard lock(m_mutex);
        m_next_write_delay = delay;
    }

    testing::FakeTokenStore inner;

private:
    std::mutex m_mutex;
    std::chrono::milliseconds m_next_write_delay{0};
};

using SilentAnalytics = testing::SilentAccountAnalytics;

inline platform::Shortcut shortcut(std::string_view text)
{
    auto parsed = platform::parse_shortcut(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(platform::Shortcut{});
}

class HotkeyFixture : public ::testing::Test {
protected:
    using Body = std::function<asio::awaitable<void>(HotkeyController&, pipeline::PipelineOrchestrator&)>;

    HotkeyFixture()
    {
        harness.speech_url = speech.url();
        harness.api_base = api.base_url();
        core::exit_to_idle();
        settings::AppSettings stored;
        stored.llm_enabled = false;
        stored.system_settings.sound_effects = false;
        stored.system_settings.mute_music = false;
        store_settings(stored);
    }

    ~HotkeyFixture() override { core::exit_to_idle(); }

    // The account signed in with `access_token` (none: signed out), as the manager reads it
    // at start-up.
    void sign_in(std::optional<std::string> access_token)
    {
        if (access_token)
            ASSERT_OK(tokens->write(*access_token, "refresh-1"));
        m_auth = std::make_unique<auth::AuthManager>(
            app, auth::AuthManager::Links{.rewarmer = rewarmer,
                                          .credentials = harness.credentials,
                                          .analytics = analytics,
                                          .events = harness.shell,
                                          .blocking = harness.blocking.get_executor(),
                                          .callback_gate = callback_gate});
    }

    void store_settings(settings::AppSettings const& record)
    {
        auto store = app.open_store("settings.json");
        ASSERT_TRUE(store.has_value());
        (*store)->set("app_settings", record.to_json_value());
        ASSERT_TRUE((*store)->save().has_value());
    }

    void store_hotkey(std::string text)
    {
        auto record = settings::AppSettings{};
        record.hotkey = std::move(text);
        store_settings(record);
    }

    HotkeyLinks links(pipeline::PipelineOrchestrator& orchestrator)
    {
        return HotkeyLinks{
            .app = app,
            .shortcuts = shortcuts,
            .active_app = harness.active_app,
            .auth = *m_auth,
            .credentials = harness.credentials,
            .pipeline = orchestrator,
            .blocking = harness.blocking.get_executor(),
            .post_to_ui_thread = [this](std::function<void()> fn) { shell.post_to_ui_thread(std::move(fn)); },
        };
    }

    // `body` with a controller over a fresh orchestrator on the test's runtime.
    void run(Body const& body)
    {
        if (!m_auth)
            sign_in(std::nullopt);
        testing::run_awaitable(
            [&]() -> asio::awaitable<void> {
                pipeline::PipelineOrchestrator orchestrator(co_await harness.links());
                HotkeyController controller(links(orchestrator));
                co_await body(controller, orchestrator);
            }(),
            30s);
    }

    // The user's key going down or up, handed to the UI thread, which then runs.
    void key(platform::ShortcutState state, std::string_view text = "F9")
    {
        EXPECT_TRUE(shortcuts.fire(shortcut(text), state)) << "no registration of " << text;
        shell.run_posted();
    }

    // Waits for `condition`, at most `limit`.
    static asio::awaitable<bool> eventually(std::function<bool()> condition, std::chrono::milliseconds limit = 5s)
    {
        auto const deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                co_return false;
            co_await runtime::sleep(10ms);
        }
        co_return true;
    }

    // Whether the pipeline is back at rest: Idle, the guard idle, the hold over.
    static bool at_rest(pipeline::PipelineOrchestrator const& orchestrator)
    {
        return orchestrator.state() == pipeline::PipelineState::Idle
               && core::recording_guard_state() == core::RecordingGuardState::Idle && !orchestrator.holding();
    }

    auth::AuthManager& auth() { return *m_auth; }

    pipeline::test::PipelineHarness harness;
    testing::FakeSpeechService speech;
    testing::FakeApiServer api;
    testing::FakeGlobalShortcuts shortcuts;
    testing::FakeShell shell;
    testing::TempDir dir;
    std::shared_ptr<SlowTokenStore> tokens = std::make_shared<SlowTokenStore>();
    core::AppHandle app{dir.path(), tokens};
    testing::RecordingRewarmer rewarmer;
    SilentAnalytics analytics;
    auth::CallbackGate callback_gate{runtime::real_clock(), 30min};
    testing::LogCapture log;

private:
    std::unique_ptr<auth::AuthManager> m_auth;
};

}
