/*
 * Checks where AuthManager takes its session from at the start and what it writes back later.
 * Tokens come from the credential store or, failing that, from the app_settings record in
 * settings.json, which also gives the mode and the onboarding flag. Tests therefore fill the store
 * and the file before they create the manager. Changes made to the record afterwards show up in
 * persist and settings_with_tokens, but leave the session's own values alone. run_awaitable runs
 * each coroutine and hands back its result, so the steps read in order.
 */
#include "auth/manager.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "account_fixture.h"
#include "account_tokens.h"
#include "settings/load_settings.h"
#include "support/result_assertions.h"
#include "support/run_awaitable.h"

namespace parlavo::auth {
namespace {

using namespace fixtures;
using support::run_awaitable;

using ManagerStart = AccountFixture;

// An entry in the credential store wins even when both of its tokens are empty, because that is
// what a sign-out leaves behind. If an empty pair counted as no entry, tokens still in an old
// settings file would sign the user in again.
TEST_F(ManagerStart, TakesTheCredentialStoreFirstThenTheSettingsFile)
{
    auto const ana = ana_token();
    auto const file_pair = nlohmann::json{{"access_token", ana}, {"refresh_token", "file-refresh"}};
    // In stored, nullopt means there is no entry, which differs from an entry of two empty
    // strings. With store_unreadable set, reads fail although an entry exists, and the file's
    // tokens are expected instead.
    struct Case {
        std::string_view name;
        std::optional<platform::TokenPair> stored;
        bool store_unreadable;
        nlohmann::json file_tokens;
        platform::TokenPair expected;
    };
    Case const cases[] = {
        {"nothing anywhere", std::nullopt, false, nlohmann::json::object(), {"", ""}},
        {"credential store pair wins",
         platform::TokenPair{ana, "stored-refresh"},
         false,
         {{"access_token", "old"}, {"refresh_token", "old"}},
         {ana, "stored-refresh"}},
        {"signed-out pair wins over old file tokens", platform::TokenPair{"", ""}, false, file_pair, {"", ""}},
        {"no entry: tokens of an old settings file", std::nullopt, false, file_pair, {ana, "file-refresh"}},
        {"unreadable credential store counts as no entry",
         platform::TokenPair{"x", "y"},
         true,
         file_pair,
         {ana, "file-refresh"}},
        {"no entry and empty file tokens",
         std::nullopt,
         false,
         {{"access_token", ""}, {"refresh_token", ""}},
         {"", ""}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, store and app handle, so no entry or opened settings file
        // carries over to the next case.
        support::TempDir folder;
        auto store = std::make_shared<support::FakeTokenStore>();
        store->set_stored(c.stored);
        store->fail_reads(c.store_unreadable);
        auto const file = folder.path() / "settings.json";
        support::write_text_file(file, settings_file_with(record_with(c.file_tokens)).dump());
        // Taken before the manager exists. Together with the write count of 0 further down, it
        // shows that starting only reads: even tokens found in an old file are not moved or
        // blanked at this point.
        auto const before = support::read_text_file(file);
        core::AppHandle handle(folder.path(), store);

        AuthManager manager(handle, links());

        EXPECT_EQ(run_awaitable(manager.access_token()), c.expected.access_token);
        EXPECT_EQ(run_awaitable(manager.refresh_token()), c.expected.refresh_token);
        auto const state = run_awaitable(manager.auth_state());
        EXPECT_EQ(state.is_signed_in, !c.expected.access_token.empty());
        // The email is not stored anywhere in these cases; it is read from the access token, so it
        // must be absent when that token is empty.
        EXPECT_EQ(state.email,
                  c.expected.access_token.empty() ? std::nullopt : std::optional<std::string>("ana@example.com"));
        EXPECT_EQ(store->write_count(), 0);
        EXPECT_EQ(support::read_text_file(file), before);
    }
}

TEST_F(ManagerStart, ReadsModeAndOnboardingOnceWithoutMigrating)
{
    write_settings_file(settings_file_with(record_with({{"auth_mode", "direct"}, {"onboarding_completed", true}})));
    auto& manager = make_manager();
    EXPECT_EQ(run_awaitable(manager.auth_mode()), settings::AuthMode::Direct);
    EXPECT_TRUE(run_awaitable(manager.onboarding_completed()));

    // Completing onboarding during the run does not reach this manager before the next start.
    auto store = app.open_store("settings.json").value();
    // The stored flag goes from true to false here, yet both activate_tokens and auth_state go on
    // reporting the true that was read at the start.
    store->set("app_settings", record_with({{"onboarding_completed", false}}));
    auto const state = run_awaitable(manager.activate_tokens(ana_token(), "refresh"));
    ASSERT_TRUE(state.has_value());
    EXPECT_TRUE(state->onboarding_completed);
    EXPECT_TRUE(run_awaitable(manager.auth_state()).onboarding_completed);
}

TEST_F(ManagerStart, UnreadableRecordGivesDefaults)
{
    // One record is an object that cannot be read as settings, the other is no object at all.
    // Neither stops the manager from starting. The last comparison also needs empty session
    // tokens, since settings_with_tokens puts those into its result.
    for (auto const& stored : {nlohmann::json{{"languages", {"de"}}}, nlohmann::json("not a record")}) {
        SCOPED_TRACE(stored.dump());
        support::TempDir folder;
        support::write_text_file(folder.path() / "settings.json", settings_file_with(stored).dump());
        core::AppHandle handle(folder.path(), token_store);
        AuthManager manager(handle, links());
        EXPECT_EQ(run_awaitable(manager.auth_mode()), settings::AuthMode::Proxy);
        EXPECT_FALSE(run_awaitable(manager.onboarding_completed()));
        EXPECT_EQ(run_awaitable(manager.settings_with_tokens()), settings::AppSettings{});
    }
}

using ManagerPersist = AccountFixture;

TEST_F(ManagerPersist, WritesTokensToTheCredentialStoreAndOnlyTheModeToTheFile)
{
    auto const ana = ana_token();
    token_store->set_stored(platform::TokenPair{ana, "refresh"});
    write_settings_file(
        settings_file_with(record_with({{"auth_mode", "direct"}, {"hotkey", "F8"}, {"legacy_key", 1}})));
    auto& manager = make_manager();

    // Someone changes the record meanwhile; persist writes back what it finds, with the
    // session's mode.
    app.open_store("settings.json").value()->set("app_settings", record_with({{"hotkey", "F7"}}));
    ASSERT_TRUE(run_awaitable(manager.persist()).has_value());

    EXPECT_EQ(token_store->stored(), (platform::TokenPair{ana, "refresh"}));
    auto const stored = stored_settings();
    // The hotkey F7 comes from the record as persist found it, and "direct" from the session.
    // Writing back the record seen at the start would have restored F8 and undone the other
    // change.
    EXPECT_EQ(stored, record_with({{"hotkey", "F7"}, {"auth_mode", "direct"}}));
    EXPECT_EQ(stored["access_token"], "");
    EXPECT_FALSE(stored.contains("legacy_key"));
    auto const file = nlohmann::json::parse(support::read_text_file(settings_path()));
    EXPECT_EQ(file["launch_at_login_migrated_v1"], true);
}

TEST_F(ManagerPersist, UnreadableStoredRecordIsReplacedByDefaultsWithTheSessionMode)
{
    write_settings_file(settings_file_with(record_with({{"auth_mode", "direct"}})));
    auto& manager = make_manager();
    // A number is no valid hotkey, so the record can no longer be read, although it was readable
    // when the manager took its mode from it. Persist does not fail on this: it starts from
    // defaults and sets the session's mode, which means the other settings are reset.
    app.open_store("settings.json").value()->set("app_settings", {{"hotkey", 5}});

    ASSERT_TRUE(run_awaitable(manager.persist()).has_value());
    EXPECT_EQ(stored_settings(), record_with({{"auth_mode", "direct"}}));
}

// The credential store has to be written before the file. Persist blanks the tokens in the file,
// so with the order reversed a failing store could leave an old file's tokens saved in neither
// place.
TEST_F(ManagerPersist, CredentialStoreFailureLeavesTheFileAlone)
{
    write_settings_file(settings_file_with(record_with({{"auth_mode", "direct"}})));
    auto const before = support::read_text_file(settings_path());
    auto& manager = make_manager();
    token_store->fail_writes(true);

    auto const persisted = run_awaitable(manager.persist());
    ASSERT_FALSE(persisted.has_value());
    EXPECT_EQ(persisted.error().kind(), AppError::Kind::Config);
    EXPECT_EQ(support::read_text_file(settings_path()), before);
}

TEST_F(ManagerPersist, UnopenableSettingsFile)
{
    std::filesystem::create_directories(settings_path());  // a folder where the file belongs
    auto& manager = make_manager();

    auto const persisted = run_awaitable(manager.persist());
    ASSERT_FALSE(persisted.has_value());
    EXPECT_EQ(persisted.error().kind(), AppError::Kind::Config);
    EXPECT_TRUE(persisted.error().to_string().starts_with("Config error: Failed to open store: "))
        << persisted.error().to_string();
    // A persist that fails on the settings file still leaves its one journal entry.
    EXPECT_EQ(journal.lines(), std::vector<std::string>{"persist"});
}

TEST_F(ManagerPersist, UnsavableSettingsFile)
{
    // The store is opened once while that still works, so that persist gets past opening and fails
    // at saving, as the error text shows.
    auto& manager = make_manager();
    (void)app.open_store("settings.json");
    // The data folder turns into a file: the store can no longer be written.
    support::write_text_file(temp_dir.path() / "elsewhere", "");
    // A rename cannot put a file in place of a folder, so this relies on data_path not existing
    // yet.
    std::filesystem::rename(temp_dir.path() / "elsewhere", data_path);

    auto const persisted = run_awaitable(manager.persist());
    ASSERT_FALSE(persisted.has_value());
    EXPECT_TRUE(persisted.error().to_string().starts_with("Config error: Failed to save store: "))
        << persisted.error().to_string();
}

// A settings file from before the tokens moved to the credential store is being taken over
// by a settings load when the user signs in: the new pair must survive, not the file's.
TEST_F(ManagerPersist, SignInDuringASettingsLoadIsNotOverwrittenByTheFilesOldTokens)
{
    write_settings_file(settings_file_with(record_with({{"access_token", "old-a"}, {"refresh_token", "old-r"}})));
    auto& manager = make_manager();
    auto const ana = ana_token();

    std::thread sign_in;
    std::promise<Result<AuthState>> signed_in;
    // The future has to be taken before the callback is installed, because the callback waits on
    // it.
    auto signed_in_result = signed_in.get_future();
    token_store->on_write([&] {
        // The hook removes itself first. The sign-in and the loader both write to the store after
        // this point, and a second run would assign to a std::thread that is still joinable, which
        // ends the process.
        token_store->on_write({});
        // The sign-in needs its own thread because the loader is held inside this callback. The
        // wait that follows has a time limit: if the sign-in is itself waiting for the loader to
        // finish, waiting without one would never end.
        sign_in = std::thread([&] { signed_in.set_value(run_awaitable(manager.activate_tokens(ana, "new-r"))); });
        // The loader found no entry and is about to store the file's tokens: give the
        // sign-in every chance to store its pair first.
        (void)signed_in_result.wait_for(std::chrono::milliseconds(300));
    });

    (void)settings::load_settings(app);
    // Proves that the loader really tried to store the file's tokens; otherwise the test would
    // pass without any race. The join must come before the checks, as the thread uses locals of
    // this test by reference.
    ASSERT_TRUE(sign_in.joinable());
    sign_in.join();

    EXPECT_OK(signed_in_result.get());
    EXPECT_EQ(token_store->stored(), (platform::TokenPair{ana, "new-r"}));
    EXPECT_EQ(stored_settings()["access_token"], "");
    EXPECT_EQ(stored_settings()["refresh_token"], "");
}

TEST_F(ManagerPersist, SettingsWithTokensCarriesTheSessionOverTheStoredRecord)
{
    auto const ana = ana_token();
    token_store->set_stored(platform::TokenPair{ana, "refresh"});
    write_settings_file(settings_file_with(record_with({{"auth_mode", "direct"}, {"hotkey", "F8"}})));
    auto& manager = make_manager();
    app.open_store("settings.json")
        .value()
        ->set("app_settings", record_with({{"hotkey", "F6"}, {"auth_mode", "proxy"}}));

    // The result is a mix: the hotkey F6 comes from the record as it is now, while the mode and
    // both tokens come from the session, which overrides the record's "proxy". Building it must
    // not write to the credential store.
    auto const settings = run_awaitable(manager.settings_with_tokens());
    EXPECT_EQ(settings.hotkey, "F6");
    EXPECT_EQ(settings.auth_mode, settings::AuthMode::Direct);
    EXPECT_EQ(settings.access_token, ana);
    EXPECT_EQ(settings.refresh_token, "refresh");
    EXPECT_EQ(token_store->write_count(), 0);
}

}
}
