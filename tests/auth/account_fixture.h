#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auth/account_analytics.h"
#include "auth/callback.h"
#include "auth/callback_gate.h"
#include "auth/credential_cache.h"
#include "auth/manager.h"
#include "auth/rewarm.h"
#include "auth/timings.h"
#include "core/app_handle.h"
#include "core/recording_guard.h"
#include "support/fake_token_store.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/recording_event_sink.h"
#include "support/result_assertions.h"
#include "support/run_awaitable.h"
#include "support/temp_dir.h"

// An AuthManager on a temporary data folder with recording stand-ins for everything it
// tells about session changes. Every stand-in writes one line per call into one shared
// journal, so that tests can check the order of persist, analytics, invalidation, re-warm
// and event across all of them:
//   "persist"                       the credential store was written
//   "set_user_id", "set_account_properties", "identify", "track <name>"
//   "invalidate"                    the speech credential was dropped
//   "rewarm"                        the speech connection was re-warmed
//   "event <name>"                  an event reached the event sink
namespace parlavo::auth::fixtures {

namespace support = parlavo::testing;

class Journal {
public:
    void add(std::string line)
    {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

class JournalingTokenStore final : public platform::TokenStore {
public:
    JournalingTokenStore(std::shared_ptr<support::FakeTokenStore> inner, Journal& journal)
        : m_inner(std::move(inner))
        , m_journal(journal)
    {
    }
    Result<std::optional<platform::TokenPair>> read() override { return m_inner->read(); }
    Result<void> write(std::string_view access_token, std::string_view refresh_token) override
    {
        m_journal.add("persist");
        return m_inner->write(access_token, refresh_token);
    }

private:
    std::shared_ptr<support::FakeTokenStore> m_inner;
    Journal& m_journal;
};

struct AnalyticsCall {
    std::string name;  // "set_user_id", "set_account_properties", "identify", "track"
    nlohmann::json arguments;
    bool operator==(AnalyticsCall const&) const = default;
};

class RecordingAnalytics final : public AccountAnalytics {
public:
    explicit RecordingAnalytics(Journal& journal)
        : m_journal(journal)
    {
    }
    void set_user_id(std::optional<std::string> user_id) override
    {
        record("set_user_id", user_id ? nlohmann::json(*user_id) : nlohmann::json(nullptr));
    }
    void set_account_properties(std::string auth_mode, bool llm_correction_enabled) override
    {
        record("set_account_properties", {auth_mode, llm_correction_enabled});
    }
    void identify(nlohmann::json person_properties) override { record("identify", std::move(person_properties)); }
    void track(std::string event_name, nlohmann::json properties) override
    {
        m_journal.add("track " + event_name);
        std::lock_guard lock(m_mutex);
        m_calls.push_back({"track", {event_name, std::move(properties)}});
    }
    std::vector<AnalyticsCall> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    void record(std::string name, nlohmann::json arguments)
    {
        m_journal.add(name);
        std::lock_guard lock(m_mutex);
        m_calls.push_back({std::move(name), std::move(arguments)});
    }

    Journal& m_journal;
    mutable std::mutex m_mutex;
    std::vector<AnalyticsCall> m_calls;
};

class RecordingCredentialCache final : public CredentialCache {
public:
    explicit RecordingCredentialCache(Journal& journal)
        : m_journal(journal)
    {
    }
    boost::asio::awaitable<void> invalidate() override
    {
        m_journal.add("invalidate");
        co_return;
    }

private:
    Journal& m_journal;
};

class JournalingRewarmer final : public auth::Rewarmer {
public:
    explicit JournalingRewarmer(Journal& journal)
        : m_journal(journal)
    {
    }
    boost::asio::awaitable<void> invalidate_and_rewarm(settings::AppSettings settings) override
    {
        m_journal.add("rewarm");
        {
            std::lock_guard lock(m_mutex);
            m_settings.push_back(std::move(settings));
        }
        auto during = std::exchange(during_next_rewarm, nullptr);
        if (during)
            co_await during();
    }
    // The settings each re-warm was given, in order.
    std::vector<settings::AppSettings> settings() const
    {
        std::lock_guard lock(m_mutex);
        return m_settings;
    }

    // Runs once, inside the next re-warm: a change that lands while another one is still
    // telling the rest of the program. Set and run on the test's thread.
    std::function<boost::asio::awaitable<void>()> during_next_rewarm;

private:
    Journal& m_journal;
    mutable std::mutex m_mutex;
    std::vector<settings::AppSettings> m_settings;
};

class JournalingEventSink final : public core::EventSink {
public:
    explicit JournalingEventSink(Journal& journal)
        : m_journal(journal)
    {
    }
    core::ShellResult emit_event(std::string_view event, nlohmann::json const& payload) override
    {
        m_journal.add("event " + std::string(event));
        return recorded.emit_event(event, payload);
    }
    core::ShellResult emit_event_to(std::string_view window, std::string_view event,
                                    nlohmann::json const& payload) override
    {
        m_journal.add("event " + std::string(event));
        return recorded.emit_event_to(window, event, payload);
    }

    support::RecordingEventSink recorded;

private:
    Journal& m_journal;
};

class AccountFixture : public ::testing::Test {
protected:
    void TearDown() override { core::exit_to_idle(); }

    // A manager reading what the folder and the credential store hold now.
    AuthManager& make_manager()
    {
        m_manager = std::make_unique<AuthManager>(app, links());
        return *m_manager;
    }

    AuthManager::Links links()
    {
        return {
            .rewarmer = rewarmer,
            .credentials = credentials,
            .analytics = analytics,
            .events = events,
            .blocking = m_pool.get_executor(),
            .callback_gate = callback_gate,
        };
    }

    AuthManager& manager() { return *m_manager; }

    // Opens a callback link with the tokens of another account, as any page or program may at
    // any time, and checks that the handler drops it and the session stays as it was.
    void expect_stray_link_dropped()
    {
        auto const before = support::run_awaitable(manager().auth_state());
        auto const stored = token_store->stored();
        support::LogCapture log;
        auto const handled = support::run_awaitable([&]() -> boost::asio::awaitable<Result<void>> {
            CallbackLinks const links{
                .auth = manager(),
                .hosted_auth = HostedAuth(HostedAuthEndpoint{}),
                .gate = callback_gate,
                .events = events,
                .windows = events.recorded,
                .executor = co_await boost::asio::this_coro::executor,
            };
            co_return handle_auth_callback(
                links, "parlavo://auth/callback?access_token=stray-access&refresh_token=stray-refresh");
        }());
        EXPECT_OK(handled);
        EXPECT_TRUE(log.contains(devlog::Level::Warn, "Auth callback dropped")) << "the stray link was acted on";
        EXPECT_EQ(support::run_awaitable(manager().auth_state()), before);
        EXPECT_EQ(token_store->stored(), stored);
    }

    std::filesystem::path settings_path() const { return data_path / "settings.json"; }

    // "app_settings" of the settings file, as stored.
    nlohmann::json stored_settings() const
    {
        auto file = nlohmann::json::parse(support::read_text_file(settings_path()), nullptr, false);
        return file.is_object() && file.contains("app_settings") ? file["app_settings"] : nlohmann::json();
    }

    void write_settings_file(nlohmann::json const& file) const
    {
        support::write_text_file(settings_path(), file.dump());
    }

    support::TempDir temp_dir;
    // A folder of its own inside the temporary one, so that a test can take it away.
    std::filesystem::path data_path = temp_dir.path() / "data";
    Journal journal;
    std::shared_ptr<support::FakeTokenStore> token_store = std::make_shared<support::FakeTokenStore>();
    core::AppHandle app{data_path, std::make_shared<JournalingTokenStore>(token_store, journal)};
    RecordingAnalytics analytics{journal};
    RecordingCredentialCache credentials{journal};
    JournalingRewarmer rewarmer{journal};
    JournalingEventSink events{journal};
    // Time of the callback gate; the tests that move it name it.
    support::ManualClock callback_clock;
    CallbackGate callback_gate{callback_clock, auth::Timings{}.auth_callback_pending_window};

private:
    boost::asio::thread_pool m_pool{1};
    std::unique_ptr<AuthManager> m_manager;
};

}
