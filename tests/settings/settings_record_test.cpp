/*
 * Exercises the read-modify-write path over settings.json, in which SettingsRecord::modify hands a
 * callback the opened file and returns the callback's result. The tests look at concurrent
 * writers, at which tokens end up in the stored record, and at a file that cannot be opened. Input
 * files are written as raw JSON and results are parsed from disk again, so the checks see what was
 * really stored. The folder, the token store and the app handle come from the fixture, and the
 * token test makes a folder and a handle of its own for each row.
 */
#include "settings/settings_record.h"

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "settings/load_settings.h"
#include "support/fake_token_store.h"
#include "support/result_assertions.h"
#include "support/temp_dir.h"

namespace parlavo::settings {
namespace {

using Json = nlohmann::json;

class SettingsRecordTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return m_temp.path() / "settings.json"; }
    Json read_file() const { return Json::parse(testing::read_text_file(file())); }

    // Members are built in the order they are declared, and m_app takes both the folder's path and
    // the token store, so these two have to stay above it.
    testing::TempDir m_temp;
    std::shared_ptr<testing::FakeTokenStore> m_tokens = std::make_shared<testing::FakeTokenStore>();
    core::AppHandle m_app{m_temp.path(), m_tokens};
};

// Writers shaped like the program's own (a page save, the account's persist, the analytics
// identifier beside the record, the loader with its migrations) run their read-modify-writes
// at the same time; each one's changes must all be in the file at the end.
TEST_F(SettingsRecordTest, InterleavedWritersLoseNothing)
{
    AppSettings initial;
    // Starts false so that the true checked at the end must come from the loader's migration. A
    // writer that read the record before the migration and stored it afterwards would put false
    // back.
    initial.system_settings.launch_at_login = false;
    // A dictionary of its own, so that the loader does not build one from the vocabulary.
    initial.dictionary = {DictionaryEntry{.word = "seed", .sounds_like = {}}};
    // No launch-at-login marker yet: the loader's first load stores the migrated record.
    testing::write_text_file(file(), Json{{"app_settings", initial.to_json_value()}}.dump());
    constexpr int rounds = 60;

    auto page_save = [this](int round) {
        // Each call makes its own SettingsRecord, so whatever keeps the writers apart has to work
        // across separate objects that share only the app handle.
        return SettingsRecord(m_app).modify([round](SettingsFile& file) -> Result<void> {
            auto record = file.stored_record();
            record.custom_vocabulary.push_back(fmt::format("page-{}", round));
            return file.store_record(record, FileTokens::Keep);
        });
    };
    auto account_persist = [this](int round) {
        return SettingsRecord(m_app).modify([round](SettingsFile& file) -> Result<void> {
            auto record = file.stored_record();
            record.dictionary.push_back(DictionaryEntry{.word = fmt::format("account-{}", round), .sounds_like = {}});
            return file.store_record(record, FileTokens::Clear);
        });
    };
    auto counter_beside = [this](int) {
        return SettingsRecord(m_app).modify([](SettingsFile& file) -> Result<void> {
            // The key is absent at first and counts as 0, so each round adds exactly one. An
            // increment lost to another writer would leave the final number below 60.
            auto const count = file.value("counter").value_or(0).get<int>();
            file.set_value("counter", count + 1);
            if (auto saved = file.save(); !saved.has_value())
                return make_error(AppError::config(saved.error().message));
            return {};
        });
    };
    // The load's result is dropped, so a failed load would not appear among the failures. The
    // marker and the flag checked at the end show that its write landed.
    auto loader = [this](int) -> Result<void> {
        (void)load_settings(m_app);
        return {};
    };

    std::vector<std::function<Result<void>(int)>> const writers{page_save, account_persist, counter_beside, loader};
    std::vector<std::thread> threads;
    // One list for each of the four writers; adding a writer means enlarging this array, since
    // index walks through it.
    std::vector<std::string> failures[4];
    int index = 0;
    for (auto const& writer : writers) {
        // The writer is copied into the thread and the list is bound before the thread starts. No
        // two threads share a list, so pushing needs no lock.
        threads.emplace_back([writer, &failed = failures[index++]] {
            for (int round = 0; round < rounds; ++round) {
                if (auto done = writer(round); !done.has_value())
                    failed.push_back(done.error().to_string());
            }
        });
    }
    // The failure lists and the file may be read only after every thread has finished. A thread
    // still joinable when destroyed would end the program.
    for (auto& thread : threads)
        thread.join();

    for (auto const& failed : failures)
        EXPECT_EQ(failed, std::vector<std::string>{});
    auto const stored = read_file();
    auto const record = AppSettings::from_json_value(stored["app_settings"]);
    ASSERT_TRUE(record.has_value()) << record.error().text();
    std::vector<std::string> page_words;
    std::vector<std::string> account_words;
    std::vector<std::string> expected_page;
    std::vector<std::string> expected_account{"seed"};
    // Each list has a single writer that appends in round order, so the order is fixed however the
    // threads interleave: page-0 to page-59 in one, and the seed followed by account-0 to
    // account-59 in the other, 61 words in all.
    for (int round = 0; round < rounds; ++round) {
        expected_page.push_back(fmt::format("page-{}", round));
        expected_account.push_back(fmt::format("account-{}", round));
    }
    for (auto const& entry : record->dictionary)
        account_words.push_back(entry.word);
    EXPECT_EQ(record->custom_vocabulary, expected_page);
    EXPECT_EQ(account_words, expected_account);
    EXPECT_EQ(stored["counter"], rounds);
    EXPECT_EQ(stored["launch_at_login_migrated_v1"], true);
    EXPECT_TRUE(record->system_settings.launch_at_login);
}

// The session's own tokens appear in no expected value, so the row fails if either is written to
// the file. Keep takes the tokens from the raw stored object, even when a hotkey of 5 makes that
// object unreadable as a record; a missing token is written as an empty text.
TEST_F(SettingsRecordTest, StoringTheRecordKeepsTheFilesOnlyCopyOfTheTokensUnlessTold)
{
    AppSettings session;
    session.hotkey = "F7";
    session.access_token = "session-access";
    session.refresh_token = "session-refresh";
    struct Case {
        std::string_view name;
        Json stored;
        FileTokens tokens;
        Json expected_access;
        Json expected_refresh;
    };
    Json const with_tokens{{"hotkey", "F9"},
                           {"llm_enabled", true},
                           {"access_token", "old-a"},
                           {"refresh_token", "old-r"}};
    // The tokens are kept independently: an empty access token does not stop the refresh token "r"
    // from surviving.
    Json const one_empty{{"hotkey", "F9"}, {"llm_enabled", true}, {"access_token", ""}, {"refresh_token", "r"}};
    Case const cases[] = {
        {"kept from an object", with_tokens, FileTokens::Keep, "old-a", "old-r"},
        {"empty texts are not kept", one_empty, FileTokens::Keep, "", "r"},
        {"an unreadable object keeps them too",
         {{"hotkey", 5}, {"access_token", "old-a"}},
         FileTokens::Keep,
         "old-a",
         ""},
        {"an array form keeps none", Json::array({"F9", {"en"}, true}), FileTokens::Keep, "", ""},
        {"cleared", with_tokens, FileTokens::Clear, "", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir folder;
        core::AppHandle app(folder.path(), m_tokens);
        testing::write_text_file(folder.path() / "settings.json", Json{{"app_settings", c.stored}}.dump());

        auto const stored = SettingsRecord(app).modify(
            [&](SettingsFile& file) -> Result<void> { return file.store_record(session, c.tokens); });

        ASSERT_OK(stored);
        auto const written = Json::parse(testing::read_text_file(folder.path() / "settings.json"))["app_settings"];
        // The session's hotkey proves that the record was replaced, so kept tokens are not just
        // the old file left untouched.
        EXPECT_EQ(written["hotkey"], "F7");
        EXPECT_EQ(written["access_token"], c.expected_access);
        EXPECT_EQ(written["refresh_token"], c.expected_refresh);
    }
}

// When the open fails, modify returns the error without calling the callback. Plain reading
// behaves differently: stored_record falls back to default settings instead of reporting an error.
TEST_F(SettingsRecordTest, AFileThatCannotBeOpenedRunsNoChange)
{
    std::filesystem::create_directories(file());  // a folder where the file belongs
    bool ran = false;

    auto const result = SettingsRecord(m_app).modify([&ran](SettingsFile&) -> Result<int> {
        ran = true;
        return 1;
    });

    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(ran);
    EXPECT_TRUE(result.error().to_string().starts_with("Config error: Failed to open store: "))
        << result.error().to_string();
    EXPECT_FALSE(SettingsRecord(m_app).check_opens().has_value());
    EXPECT_EQ(SettingsRecord(m_app).stored_record(), AppSettings{});
}

}
}
