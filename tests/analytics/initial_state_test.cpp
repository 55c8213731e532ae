/*
 * Checks the state analytics starts with, built from three sources: the settings file, the token
 * store and the clock. Each test prepares a temporary data folder and a fake token store, calls
 * initial_state or load_or_create_device_id, and then looks at the result and at what was written
 * to settings.json. Preparation has to come before the first call, because a settings file is read
 * only once per process.
 */
#include "analytics/initial_state.h"

#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analytics_testing.h"
#include "deployment/values.h"
#include "support/fake_token_store.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "support/test_jwt.h"

namespace parlavo::analytics {
namespace {

using parlavo::testing::FakeTokenStore;
using parlavo::testing::ManualClock;
using parlavo::testing::TempDir;
using testing::is_uuid_v4;

// A data folder of its own per test: the store of a file is read once per process.
class InitialStateTest : public ::testing::Test {
protected:
    std::filesystem::path settings_file() const { return m_dir.path() / "settings.json"; }
    void write_settings(nlohmann::json const& content)
    {
        parlavo::testing::write_text_file(settings_file(), content.dump());
    }
    // Parses the file on disk, so a check through it proves that a value was saved and not merely
    // held in memory.
    nlohmann::json stored_settings() const
    {
        return nlohmann::json::parse(parlavo::testing::read_text_file(settings_file()));
    }
    // May be called more than once in a test; each call stands for another program start on the
    // same data folder.
    AnalyticsState start() const { return initial_state(m_app, m_clock); }

    TempDir m_dir;
    // Declared after m_dir and before m_app, whose initializer uses both. The test keeps its own
    // pointer so that it can store tokens once the app exists.
    std::shared_ptr<FakeTokenStore> m_tokens = std::make_shared<FakeTokenStore>();
    core::AppHandle m_app{m_dir.path(), m_tokens};
    ManualClock m_clock;
};

TEST_F(InitialStateTest, DeviceIdIsMadeOnceAndSavedWhileEachStartGetsItsOwnSession)
{
    auto const first = start();
    auto const second = start();

    EXPECT_TRUE(is_uuid_v4(first.device_id)) << first.device_id;
    EXPECT_EQ(second.device_id, first.device_id);
    EXPECT_EQ(stored_settings()["analytics_device_id"], first.device_id);
    EXPECT_TRUE(is_uuid_v4(first.session_id)) << first.session_id;
    EXPECT_TRUE(is_uuid_v4(second.session_id)) << second.session_id;
    // The device id lasts across starts, but the session id must differ each time, and from the
    // device id too.
    EXPECT_NE(second.session_id, first.session_id);
    EXPECT_NE(first.session_id, first.device_id);
}

TEST_F(InitialStateTest, AStoredDeviceIdIsKept)
{
    write_settings({{"analytics_device_id", "device-from-last-run"}, {"other", 1}});

    EXPECT_EQ(start().device_id, "device-from-last-run");
    // An unrelated key in the same file must survive the start.
    EXPECT_EQ(stored_settings()["other"], 1);
}

TEST(InitialState, UnusableStoredDeviceIdsAreReplacedAndSaved)
{
    struct Case {
        std::string_view name;
        nlohmann::json stored;
    };
    // The key is present in each case, but its value is not a non-empty string, so it must be
    // treated like a missing one.
    Case const cases[] = {
        {"empty text", ""},
        {"number", 42},
        {"null", nullptr},
        {"object", {{"id", "x"}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case: with a shared path, the store read for the first case would
        // also serve the later ones.
        TempDir dir;
        nlohmann::json const content{{"analytics_device_id", c.stored}};
        parlavo::testing::write_text_file(dir.path() / "settings.json", content.dump());
        core::AppHandle app(dir.path(), std::make_shared<FakeTokenStore>());

        auto const device_id = load_or_create_device_id(app);

        EXPECT_TRUE(is_uuid_v4(device_id)) << device_id;
        auto const saved = nlohmann::json::parse(parlavo::testing::read_text_file(dir.path() / "settings.json"));
        EXPECT_EQ(saved["analytics_device_id"], device_id);
    }
}

TEST_F(InitialStateTest, AStoreThatCannotBeOpenedGivesAFreshIdentifierEachStartSilently)
{
    // A directory in the file's place makes reading fail whatever the user's permissions, which
    // removing access rights would not do for root.
    std::filesystem::create_directories(settings_file());  // unreadable as a file
    parlavo::testing::LogCapture log;

    auto const first = load_or_create_device_id(m_app);
    auto const second = load_or_create_device_id(m_app);

    EXPECT_TRUE(is_uuid_v4(first)) << first;
    // Nothing could be saved, so the second call has no earlier identifier to find and makes
    // another.
    EXPECT_NE(second, first);
    // Only records under the analytics target are ruled out; other modules may log the failed
    // open.
    for (auto const& record : log.records())
        EXPECT_NE(record.target, "parlavo_lib::analytics") << record.message;
}

TEST_F(InitialStateTest, SignedInStartIdentifiesTheUserAndKeepsTheTokenForBatches)
{
    // The user id is expected to come from the token's "sub" claim, not from its email.
    auto const token = parlavo::testing::make_test_jwt({{"sub", "user-77"}, {"email", "ana@example.com"}});
    m_tokens->set_stored(platform::TokenPair{token, "refresh-1"});

    auto const state = start();

    EXPECT_EQ(state.user_id, "user-77");
    EXPECT_EQ(state.distinct_id(), "user-77");
    EXPECT_EQ(state.access_token, token);
}

TEST_F(InitialStateTest, SignedOutStartIsAnonymousWithTheDefaults)
{
    auto const state = start();

    EXPECT_EQ(state.user_id, std::nullopt);
    // With no user, events are attributed to the device id.
    EXPECT_EQ(state.distinct_id(), state.device_id);
    EXPECT_EQ(state.access_token, std::nullopt);
    EXPECT_EQ(state.auth_mode, "proxy");
    EXPECT_TRUE(state.llm_correction_enabled);
    EXPECT_EQ(state.base_url, deployment::api_base_url());
    EXPECT_TRUE(state.queue.empty());
    // The manual clock stands still unless a test moves it, so exact equality holds.
    EXPECT_EQ(state.session_last_activity, m_clock.boot_now());
    EXPECT_EQ(state.platform, "linux");
    EXPECT_EQ(state.app_version, "0.1.0");
    EXPECT_FALSE(state.locale.empty());
    // Only the length is checked, because the offset depends on the machine; a text such as
    // "+00:00" has six characters.
    EXPECT_EQ(state.timezone.size(), 6u) << state.timezone;
}

TEST(InitialState, ApiBaseIsTheConfiguredProxyAsStoredUnlessItIsLocal)
{
    struct Case {
        std::string_view name;
        std::string proxy_url;
        std::string base_url;
    };
    std::string const built_in(deployment::api_base_url());
    // The first case also shows that the URL is not normalized: its final slash is still there.
    // The local addresses are ignored with either scheme, with or without a path.
    Case const cases[] = {
        {"trailing slash kept", "https://proxy.example.com/", "https://proxy.example.com/"},
        {"localhost ignored", "http://localhost:8787", built_in},
        {"loopback address ignored", "https://127.0.0.1:9000/", built_in},
        {"empty means built in", "", built_in},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // llm_enabled differs from its default of true, so the last check proves that the record
        // was read even in the cases where its proxy URL is ignored.
        nlohmann::json const record{{"hotkey", "F9"}, {"llm_enabled", false}, {"proxy_url", c.proxy_url}};
        nlohmann::json const content{{"app_settings", record}};
        parlavo::testing::write_text_file(dir.path() / "settings.json", content.dump());
        core::AppHandle app(dir.path(), std::make_shared<FakeTokenStore>());
        ManualClock clock;

        auto const state = initial_state(app, clock);

        EXPECT_EQ(state.base_url, c.base_url);
        EXPECT_FALSE(state.llm_correction_enabled);
    }
}

}
}
