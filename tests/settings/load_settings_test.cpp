/*
 * Checks what load_settings makes of a settings.json and a credential store in various states,
 * then the small rules that pick an API address and a language hint. A loading test prepares the
 * file and a fake token store, loads through an AppHandle, and compares the returned settings, the
 * file and often the log. The main distinction is between changes that stay in memory and changes
 * that are saved: the language, vocabulary and localhost adjustments are of the first kind, the
 * launch-at-login and auth mode migrations and the token takeover of the second.
 */
#include "settings/load_settings.h"

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "deployment/values.h"
#include "settings/endpoint_rules.h"
#include "settings/migrations.h"
#include "support/fake_token_store.h"
#include "support/log_capture.h"
#include "support/result_assertions.h"
#include "support/temp_dir.h"

namespace parlavo::settings {
namespace {

using Json = nlohmann::json;

// Some tests require these texts to be absent from the log. If the logged wording changes and
// these constants do not, such checks would pass without testing anything.
constexpr std::string_view launch_message = "Migrated launch_at_login to true for existing user";
constexpr std::string_view auth_message = "Migrated auth_mode from direct to proxy";

// A stored record that needs no migration, with the launch-at-login marker in place.
Json stored_record()
{
    // F8 differs from the default F9, so a test can tell a record that was read from defaults that
    // replaced it. With launch_at_login off, the migration that turns it on becomes visible.
    AppSettings settings;
    settings.hotkey = "F8";
    settings.system_settings.launch_at_login = false;
    return settings.to_json_value();
}

class LoadSettings : public ::testing::Test {
protected:
    std::filesystem::path file() const { return m_temp.path() / "settings.json"; }
    // The marker tells the loader that the launch-at-login migration has run. Its default of true
    // keeps that migration out of unrelated tests, std::nullopt leaves the key out so the
    // migration is due, and another value is stored as given.
    void write_store(Json const& record, std::optional<Json> marker = true) const
    {
        Json content{{"app_settings", record}};
        if (marker)
            content["launch_at_login_migrated_v1"] = *marker;
        testing::write_text_file(file(), content.dump());
    }
    Json read_store() const { return Json::parse(testing::read_text_file(file())); }
    std::vector<std::filesystem::path> side_files() const
    {
        return testing::files_starting_with(m_temp.path(), "settings.json.app_settings.unreadable-");
    }

    testing::TempDir m_temp;
    // The fake is shared with the handle, so a test can change its contents or failures between
    // loads. Both this and m_temp have to precede m_app, which is initialized from them.
    std::shared_ptr<testing::FakeTokenStore> m_tokens = std::make_shared<testing::FakeTokenStore>();
    core::AppHandle m_app{m_temp.path(), m_tokens};
};

TEST_F(LoadSettings, NothingStoredGivesTheDefaultsWithTheCredentialStorePair)
{
    struct Case {
        std::string_view name;
        std::optional<Json> content;
        std::optional<platform::TokenPair> stored;
    };
    // std::nullopt for the pair means the credential store has no entry; a pair of empty strings
    // is an entry that says signed out. The last case has a file but no settings record in it.
    Case const cases[] = {
        {"no file, no entry", std::nullopt, std::nullopt},
        {"no file, a pair", std::nullopt, platform::TokenPair{"a", "r"}},
        {"file without the key, signed out", Json{{"analytics_device_id", "d"}}, platform::TokenPair{"", ""}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir temp;
        auto tokens = std::make_shared<testing::FakeTokenStore>();
        tokens->set_stored(c.stored);
        if (c.content)
            testing::write_text_file(temp.path() / "settings.json", c.content->dump());

        auto const settings = load_settings(core::AppHandle(temp.path(), tokens));

        AppSettings expected;
        if (c.stored) {
            expected.access_token = c.stored->access_token;
            expected.refresh_token = c.stored->refresh_token;
        }
        EXPECT_EQ(settings, expected);
        // With no settings record there is nothing to take over or migrate, so neither store is
        // written: an existing file keeps its exact content, without a marker, and a missing one
        // is not created.
        EXPECT_EQ(tokens->write_count(), 0);
        if (c.content)
            EXPECT_EQ(Json::parse(testing::read_text_file(temp.path() / "settings.json")), *c.content);
        else
            EXPECT_FALSE(std::filesystem::exists(temp.path() / "settings.json"));
    }
}

TEST_F(LoadSettings, StoreThatCannotBeOpenedGivesTheDefaults)
{
    std::filesystem::create_directory(file());
    m_tokens->set_stored(platform::TokenPair{"a", "r"});
    AppSettings expected;
    expected.access_token = "a";
    expected.refresh_token = "r";
    EXPECT_EQ(load_settings(m_app), expected);
}

TEST(LoadSettingsTokens, CredentialStoreAgainstTheFilesTokens)
{
    // ReadError and WriteError start without an entry, as NoEntry does; what differs is which call
    // on the credential store fails.
    enum class Store { Pair, EmptyPair, NoEntry, ReadError, WriteError };
    struct Case {
        std::string_view name;
        Store store;
        std::string_view file_access;
        std::string_view file_refresh;
        platform::TokenPair returned;
        std::optional<platform::TokenPair> stored_after;
        bool file_blanked;
    };
    // An existing entry decides, even an empty one, since falling back to the file there would
    // sign the user in again. Only a missing entry starts the takeover, for which one non-empty
    // token is enough. A failed read is not taken as a missing entry: the file's tokens are
    // returned but nothing is written, as a pair might exist.
    Case const cases[] = {
        {"a pair wins over the file",
         Store::Pair,
         "old-a",
         "old-r",
         {"key-a", "key-r"},
         platform::TokenPair{"key-a", "key-r"},
         false},
        {"an empty pair is signed out",
         Store::EmptyPair,
         "old-a",
         "old-r",
         {"", ""},
         platform::TokenPair{"", ""},
         false},
        {"no entry takes the file's over",
         Store::NoEntry,
         "old-a",
         "old-r",
         {"old-a", "old-r"},
         platform::TokenPair{"old-a", "old-r"},
         true},
        {"a refresh token alone is taken over",
         Store::NoEntry,
         "",
         "old-r",
         {"", "old-r"},
         platform::TokenPair{"", "old-r"},
         true},
        {"no entry and no file tokens", Store::NoEntry, "", "", {"", ""}, std::nullopt, false},
        {"a read error writes nothing", Store::ReadError, "old-a", "old-r", {"old-a", "old-r"}, std::nullopt, false},
        {"a failed write keeps the file", Store::WriteError, "old-a", "old-r", {"old-a", "old-r"}, std::nullopt, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir temp;
        auto tokens = std::make_shared<testing::FakeTokenStore>();
        if (c.store == Store::Pair)
            tokens->set_stored(platform::TokenPair{"key-a", "key-r"});
        if (c.store == Store::EmptyPair)
            tokens->set_stored(platform::TokenPair{"", ""});
        tokens->fail_reads(c.store == Store::ReadError);
        tokens->fail_writes(c.store == Store::WriteError);
        Json record = stored_record();
        record["access_token"] = c.file_access;
        record["refresh_token"] = c.file_refresh;
        // With the marker set and auth_mode already proxy, no migration is due, so a change in the
        // file can only come from the takeover.
        Json const content{{"app_settings", record}, {"launch_at_login_migrated_v1", true}};
        testing::write_text_file(temp.path() / "settings.json", content.dump());
        testing::LogCapture logs;

        auto const settings = load_settings(core::AppHandle(temp.path(), tokens));

        EXPECT_EQ((platform::TokenPair{settings.access_token, settings.refresh_token}), c.returned);
        EXPECT_EQ(settings.hotkey, "F8");
        tokens->fail_reads(false);
        EXPECT_EQ(tokens->stored(), c.stored_after);
        Json expected_file = content;
        if (c.file_blanked) {
            expected_file["app_settings"]["access_token"] = "";
            expected_file["app_settings"]["refresh_token"] = "";
        }
        EXPECT_EQ(Json::parse(testing::read_text_file(temp.path() / "settings.json")), expected_file);
        EXPECT_EQ(logs.contains(devlog::Level::Warn, "credential store"),
                  c.store == Store::ReadError || c.store == Store::WriteError);
    }
}

// Until the credential store holds the pair, the settings file is the only place the tokens
// are kept: a migration that stores the record must not blank them there.
TEST(LoadSettingsTokens, MigrationKeepsTheFilesTokensUntilTheTakeoverSucceeds)
{
    enum class Failure { Read, Write, None };
    struct Case {
        std::string_view name;
        Failure failure;
        Json changes;
        bool marker;
        platform::TokenPair returned;
    };
    Case const cases[] = {
        {"read fails, launch migration due", Failure::Read, Json::object(), false, {"old-a", "old-r"}},
        {"write fails, launch migration due", Failure::Write, Json::object(), false, {"old-a", "old-r"}},
        {"write fails, auth mode migration due", Failure::Write, {{"auth_mode", "direct"}}, true, {"old-a", "old-r"}},
        // The defaults stand in for an unreadable record, so there is nothing to take over in
        // this load; the migration writes the defaults but the file's tokens stay for the next.
        {"unreadable record, no entry", Failure::None, {{"hotkey", 7}}, false, {"", ""}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir temp;
        auto tokens = std::make_shared<testing::FakeTokenStore>();
        tokens->fail_reads(c.failure == Failure::Read);
        tokens->fail_writes(c.failure == Failure::Write);
        Json record = stored_record();
        record.update(c.changes);
        record["access_token"] = "old-a";
        record["refresh_token"] = "old-r";
        Json content{{"app_settings", record}};
        if (c.marker)
            content["launch_at_login_migrated_v1"] = true;
        testing::write_text_file(temp.path() / "settings.json", content.dump());
        core::AppHandle const app(temp.path(), tokens);
        testing::LogCapture logs;

        auto const settings = load_settings(app);

        EXPECT_EQ((platform::TokenPair{settings.access_token, settings.refresh_token}), c.returned);
        auto const stored = Json::parse(testing::read_text_file(temp.path() / "settings.json"));
        // The marker and auth_mode show that the migration really was saved. Without them the
        // token checks below would also pass if the file had not been touched.
        EXPECT_EQ(stored["launch_at_login_migrated_v1"], true);
        EXPECT_EQ(stored["app_settings"]["auth_mode"], "proxy");
        EXPECT_EQ(stored["app_settings"]["access_token"], "old-a");
        EXPECT_EQ(stored["app_settings"]["refresh_token"], "old-r");
        if (c.failure != Failure::None) {
            EXPECT_TRUE(logs.contains(devlog::Level::Warn, "credential store"));
        }
        // Both tokens start with "old-", so one search shows that neither reached the log.
        for (auto const& line : logs.records())
            EXPECT_EQ(line.message.find("old-"), std::string::npos) << line.message;

        // Once the credential store works, the next load takes the tokens over.
        tokens->fail_reads(false);
        tokens->fail_writes(false);
        // In the unreadable case this works because the first load stored readable defaults
        // together with the file's tokens, which the second load can now parse and take over.
        auto const next = load_settings(app);
        EXPECT_EQ((platform::TokenPair{next.access_token, next.refresh_token}),
                  (platform::TokenPair{"old-a", "old-r"}));
        EXPECT_EQ(tokens->stored(), (platform::TokenPair{"old-a", "old-r"}));
        auto const after = Json::parse(testing::read_text_file(temp.path() / "settings.json"));
        EXPECT_EQ(after["app_settings"]["access_token"], "");
        EXPECT_EQ(after["app_settings"]["refresh_token"], "");
    }
}

TEST_F(LoadSettings, TakeoverBlanksTokensOfTheArrayForm)
{
    // hotkey, languages, llm_enabled, styles_config, vibe_coding, system_settings, auth_mode,
    // proxy_url, access_token, refresh_token
    Json const record = Json::array({"F7",
                                     {"en"},
                                     true,
                                     AppSettings{}.styles_config.to_json_value(),
                                     AppSettings{}.vibe_coding.to_json_value(),
                                     AppSettings{}.system_settings.to_json_value(),
                                     "proxy",
                                     "",
                                     "old-a",
                                     "old-r"});
    write_store(record);

    auto const settings = load_settings(m_app);
    EXPECT_EQ(settings.hotkey, "F7");
    EXPECT_EQ(m_tokens->stored(), (platform::TokenPair{"old-a", "old-r"}));
    // Positions 8 and 9 are access_token and refresh_token, counting hotkey as 0. The takeover
    // blanks them in place and leaves the record an array instead of rewriting it as an object
    // with named fields.
    Json expected = record;
    expected[8] = "";
    expected[9] = "";
    EXPECT_EQ(read_store()["app_settings"], expected);
}

TEST_F(LoadSettings, UnreadableRecordIsCopiedAsideOnceWithoutTokens)
{
    Json record = stored_record();
    record.erase("hotkey");
    record["access_token"] = "secret-a";
    record["refresh_token"] = "secret-r";
    write_store(record);
    testing::LogCapture logs;

    EXPECT_EQ(load_settings(m_app).hotkey, "F9");
    // The second load meets the same unreadable record. It must neither add another copy nor log
    // the problem again, or each load would leave one more file.
    EXPECT_EQ(load_settings(m_app).hotkey, "F9");

    auto const copies = side_files();
    ASSERT_EQ(copies.size(), 1u);
    Json expected_copy = record;
    expected_copy["access_token"] = "";
    expected_copy["refresh_token"] = "";
    EXPECT_EQ(Json::parse(testing::read_text_file(copies[0])), expected_copy);
    EXPECT_EQ(testing::read_text_file(copies[0]).find("secret-"), std::string::npos);
    EXPECT_EQ(logs.count("missing field `hotkey`"), 1u);
    EXPECT_TRUE(logs.contains(devlog::Level::Warn, copies[0].filename().string()));
    // No migration was due, so the stored value stays as it was.
    EXPECT_EQ(read_store()["app_settings"], record);
}

TEST_F(LoadSettings, DueMigrationStoresTheDefaultsOverAnUnreadableRecordAfterTheCopy)
{
    Json record = stored_record();
    record["hotkey"] = 9;
    // Without the marker the launch-at-login migration is due and has to save a record. The
    // unreadable one is replaced by the defaults, so the side copy is what keeps the user's old
    // values.
    write_store(record, std::nullopt);

    auto const settings = load_settings(m_app);

    EXPECT_EQ(settings, AppSettings{});
    ASSERT_EQ(side_files().size(), 1u);
    EXPECT_EQ(Json::parse(testing::read_text_file(side_files()[0])), record);
    EXPECT_EQ(read_store()["app_settings"], AppSettings{}.to_json_value());
}

TEST_F(LoadSettings, UnreadableRecordIsNotReplacedWhenNoCopyCanBeKept)
{
    Json record = stored_record();
    record["llm_enabled"] = "yes";
    write_store(record, std::nullopt);
    // The hook fails both the side copy and the save of settings.json. With no copy kept, the
    // defaults must not replace the record even in memory, where a later successful save would
    // write them out.
    core::set_atomic_write_hook_for_testing(
        [](std::filesystem::path const&) -> core::StoreResult<void> { return core::store_error("disk full"); });
    testing::LogCapture logs;

    auto const settings = load_settings(m_app);
    core::set_atomic_write_hook_for_testing({});

    EXPECT_EQ(settings.hotkey, "F9");
    EXPECT_TRUE(logs.contains(devlog::Level::Error, "disk full"));
    // The file cannot tell whether the record was replaced, since no save succeeds here. The
    // handle's own store shows it: the record is untouched although the marker has been set.
    auto const store = m_app.open_store("settings.json").value();
    EXPECT_EQ(store->get("app_settings"), record);
    EXPECT_EQ(store->get("launch_at_login_migrated_v1"), Json(true));
    EXPECT_TRUE(side_files().empty());
}

TEST_F(LoadSettings, FailedMigrationSaveIsLoggedAsAWarning)
{
    write_store(stored_record(), std::nullopt);
    core::set_atomic_write_hook_for_testing(
        [](std::filesystem::path const&) -> core::StoreResult<void> { return core::store_error("disk full"); });
    testing::LogCapture logs;

    auto const settings = load_settings(m_app);
    core::set_atomic_write_hook_for_testing({});

    // The migrated value is returned although it could not be saved. The file still lacks the
    // marker, so a fresh start from it would find the migration due again.
    EXPECT_TRUE(settings.system_settings.launch_at_login);
    EXPECT_TRUE(logs.contains(devlog::Level::Warn, "disk full"));
    EXPECT_TRUE(logs.contains(devlog::Level::Info, launch_message));
    EXPECT_FALSE(read_store().contains("launch_at_login_migrated_v1"));
}

TEST_F(LoadSettings, LanguageKeyMigration)
{
    struct Case {
        std::string_view name;
        Json changes;
        std::vector<std::string> languages;
    };
    // language is used just when languages is missing, and its text is taken unchanged, spaces
    // included. A list that is present counts even when empty. Empty text or a value that is not
    // text gives the fallback list with "en".
    Case const cases[] = {
        {"single language becomes the list", {{"language", "de"}}, {"de"}},
        {"kept as written", {{"language", " pt-BR "}}, {" pt-BR "}},
        {"an empty list stays empty", {{"language", "de"}, {"languages", Json::array()}}, {}},
        {"empty text", {{"language", ""}}, {"en"}},
        {"a number", {{"language", 5}}, {"en"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir temp;
        Json record = stored_record();
        record.erase("languages");
        record.update(c.changes);
        Json const content{{"app_settings", record}, {"launch_at_login_migrated_v1", true}};
        testing::write_text_file(temp.path() / "settings.json", content.dump());

        auto const settings = load_settings(core::AppHandle(temp.path(), std::make_shared<testing::FakeTokenStore>()));
        EXPECT_EQ(settings.languages, c.languages);
        // Memory only: the file keeps "language" until the record is saved.
        EXPECT_EQ(Json::parse(testing::read_text_file(temp.path() / "settings.json")), content);
    }
}

TEST_F(LoadSettings, VocabularyFillsAnEmptyDictionaryInMemory)
{
    Json record = stored_record();
    // Words are carried over one for one: the duplicate and the empty word stay, so three words
    // give three dictionary entries.
    record["custom_vocabulary"] = {"Parlavo", "Parlavo", ""};
    write_store(record);

    auto const settings = load_settings(m_app);
    EXPECT_EQ(settings.custom_vocabulary, (std::vector<std::string>{"Parlavo", "Parlavo", ""}));
    EXPECT_EQ(settings.dictionary,
              (std::vector<DictionaryEntry>{{"Parlavo", std::nullopt}, {"Parlavo", std::nullopt}, {"", std::nullopt}}));
    EXPECT_EQ(read_store()["app_settings"], record);

    // A dictionary that already has an entry wins, and the vocabulary is not merged into it. This
    // part needs a new directory because m_app has already loaded its file.
    record["dictionary"] = Json::array({{{"word", "kept"}}});
    testing::TempDir temp;
    testing::write_text_file(temp.path() / "settings.json",
                             Json{{"app_settings", record}, {"launch_at_login_migrated_v1", true}}.dump());
    auto const with_dictionary = load_settings(core::AppHandle(temp.path(), m_tokens));
    EXPECT_EQ(with_dictionary.dictionary, (std::vector<DictionaryEntry>{{"kept", std::nullopt}}));
}

TEST_F(LoadSettings, LaunchAtLoginMigratesOnceAndStoresTheRecordWithoutTokens)
{
    Json record = stored_record();
    // Replacing languages with the older key makes a memory-only change happen in the same load.
    // When the launch migration saves the record, that change is saved with it, so the file ends
    // up with the list holding "es".
    record.erase("languages");
    record["language"] = "es";
    write_store(record, std::nullopt);
    m_tokens->set_stored(platform::TokenPair{"key-a", "key-r"});
    testing::LogCapture logs;

    auto const settings = load_settings(m_app);

    EXPECT_TRUE(settings.system_settings.launch_at_login);
    EXPECT_EQ(settings.access_token, "key-a");
    auto const stored = read_store();
    EXPECT_EQ(stored["launch_at_login_migrated_v1"], true);
    EXPECT_EQ(stored["app_settings"]["system_settings"]["launch_at_login"], true);
    EXPECT_EQ(stored["app_settings"]["languages"], Json::array({"es"}));
    EXPECT_EQ(stored["app_settings"]["access_token"], "");
    EXPECT_EQ(stored["app_settings"]["refresh_token"], "");
    EXPECT_EQ(logs.count(launch_message), 1u);
    for (auto const& line : logs.records())
        EXPECT_EQ(line.target, "parlavo_lib::commands");

    // Switched off later, it stays off.
    Json off = stored["app_settings"];
    off["system_settings"]["launch_at_login"] = false;
    // The record is changed through the handle's store, which the next load reads as well. The
    // marker from the first load keeps the migration from turning the setting on again.
    auto store = m_app.open_store("settings.json").value();
    store->set("app_settings", off);
    EXPECT_FALSE(load_settings(m_app).system_settings.launch_at_login);
    EXPECT_EQ(logs.count(launch_message), 1u);
}

TEST_F(LoadSettings, LaunchAtLoginMarkerWithAnyValueMeansDone)
{
    // A marker of false is still a marker: the check is for the key's presence, so the migration
    // does not run and the value is left as it is.
    write_store(stored_record(), false);
    testing::LogCapture logs;
    EXPECT_FALSE(load_settings(m_app).system_settings.launch_at_login);
    EXPECT_FALSE(logs.contains(launch_message));
    EXPECT_EQ(read_store()["launch_at_login_migrated_v1"], false);
}

TEST_F(LoadSettings, AuthModeDirectBecomesProxyAndIsStored)
{
    Json record = stored_record();
    record["auth_mode"] = "direct";
    write_store(record);
    testing::LogCapture logs;

    auto const settings = load_settings(m_app);

    EXPECT_EQ(settings.auth_mode, AuthMode::Proxy);
    EXPECT_EQ(read_store()["app_settings"]["auth_mode"], "proxy");
    // The whole migrated record is stored. The comparison works because no tokens are involved:
    // with a pair in the credential store, the returned settings would carry it while the file's
    // fields stay blank.
    EXPECT_EQ(read_store()["app_settings"], settings.to_json_value());
    EXPECT_TRUE(logs.contains(devlog::Level::Info, auth_message));
}

TEST_F(LoadSettings, AuthModeMigrationIsCaseSensitive)
{
    Json record = stored_record();
    record["auth_mode"] = "Direct";
    write_store(record);
    testing::LogCapture logs;

    (void)load_settings(m_app);
    EXPECT_FALSE(logs.contains(auth_message));
    EXPECT_EQ(read_store()["app_settings"]["auth_mode"], "Direct");
}

TEST_F(LoadSettings, LocalhostProxyIsClearedInMemoryOnly)
{
    Json record = stored_record();
    // Capitals in the address show that the localhost check ignores case. The file keeps the
    // address, so a load that reads it again has to clear it again.
    record["proxy_url"] = "HTTP://LOCALHOST:3000";
    write_store(record);
    testing::LogCapture logs;

    EXPECT_EQ(load_settings(m_app).proxy_url, "");
    EXPECT_TRUE(logs.contains(devlog::Level::Info, "Clearing localhost proxy_url from settings (dev artifact)"));
    EXPECT_EQ(read_store()["app_settings"]["proxy_url"], "HTTP://LOCALHOST:3000");
}

TEST(EndpointRules, IsLocalhostUrl)
{
    struct Case {
        std::string_view url;
        bool local;
    };
    // The check looks for a local host name directly after "://" at any place in the text. A query
    // holding ://localhost therefore counts, as does a longer name that begins with localhost,
    // while /localhost in a path and an address without a scheme do not.
    Case const cases[] = {
        {"http://localhost:3000", true},
        {"HTTP://LOCALHOST:8080/api", true},
        {"https://localhost.example.com", true},
        {"http://127.0.0.1:9000", true},
        {"http://[::1]:8080", true},
        {"https://api.example.com/localhost", false},
        {"https://api.example.com/?u=://localhost", true},
        {"localhost:3000", false},
        {"", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_localhost_url(c.url), c.local);
    }
}

TEST(EndpointRules, EffectiveApiBaseUrl)
{
    std::string const built_in(deployment::api_base_url());
    struct Case {
        std::string_view name;
        std::string proxy_url;
        std::string expected;
    };
    // A proxy address is used when its scheme is https, in capitals or not, and its host is not
    // local; it is then returned character for character, trailing slash included. The other cases
    // give the built-in address: the last one passes the scheme test but fails as local.
    Case const cases[] = {
        {"empty", "", built_in},
        {"remote https kept with its slash", "https://proxy.example.com/", "https://proxy.example.com/"},
        {"scheme in capitals", "HTTPS://proxy.example.com", "HTTPS://proxy.example.com"},
        {"plain http falls back", "http://proxy.example.com", built_in},
        {"no scheme falls back", "proxy.example.com", built_in},
        {"local https falls back", "https://127.0.0.1:8443", built_in},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings;
        settings.proxy_url = c.proxy_url;
        EXPECT_EQ(effective_api_base_url(settings), c.expected);
    }
}

TEST(EndpointRules, NormalizeLanguageCode)
{
    struct Case {
        std::string_view code;
        std::string_view hint;
    };
    // The code is cut at the hyphen and otherwise unchanged: "EN-us" gives "EN" in capitals,
    // "pt_BR" has no hyphen and stays whole, and "-x" has nothing before the hyphen and gives
    // empty text.
    Case const cases[] = {
        {"pt-BR", "pt"}, {"zh-TW", "zh"}, {"fr-CA", "fr"}, {"pt_BR", "pt_BR"},
        {"EN-us", "EN"}, {"-x", ""},      {"", ""},        {"de", "de"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(normalize_language_code(c.code), c.hint);
    }
}

}
}
