/*
 * Checks the dictation history at two levels: converting records to and from JSON without a file,
 * then appending, loading and clearing through an AppHandle whose directory is a fresh temporary
 * one. The store tests compare what the operations return with history.json read back as plain
 * JSON, so a difference between memory and disk shows up. Entries are generated from a number,
 * which lets a test rebuild the entry it expects at a position instead of keeping a copy.
 */
#include "settings/history.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "support/fake_token_store.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace parlavo::settings {
namespace {

using Json = nlohmann::json;

// The same n gives the same entry, and the remainders vary the optional fields: entry(3) has no
// duration, entry(5) no target app, entry(0) neither, entry(1) both. Negative numbers work down to
// -1000; entry(-1) gets a duration of 999.
DictationEntry entry(int n)
{
    return DictationEntry{
        .id = std::to_string(1700000000000 + n),
        .timestamp = "2024-01-01T00:00:00Z",
        .text = "text " + std::to_string(n),
        .raw_text = "raw " + std::to_string(n),
        .llm_corrected = n % 2 == 0,
        .word_count = 2,
        .duration_ms = n % 3 == 0 ? std::nullopt : std::optional<std::uint64_t>(1000 + n),
        .target_app = n % 5 == 0 ? std::nullopt : std::optional<std::string>("editor"),
    };
}

// Builds the whole file content, top-level key included. Entry n sits at index n, and since index
// 0 is the newest place, a higher n stands for an older entry here.
Json stored_history(int count)
{
    DictationHistory history;
    for (int n = 0; n < count; ++n)
        history.entries.push_back(entry(n));
    return Json{{"dictation_history", history.to_json_value()}};
}

class HistoryStore : public ::testing::Test {
protected:
    std::filesystem::path file() const { return m_temp.path() / "history.json"; }
    void write_store(Json const& content) const { testing::write_text_file(file(), content.dump()); }
    Json read_store() const { return Json::parse(testing::read_text_file(file())); }
    std::vector<std::filesystem::path> side_files() const
    {
        return testing::files_starting_with(m_temp.path(), "history.json.dictation_history.unreadable-");
    }

    // Members are initialized in declaration order and m_app takes its path from m_temp, so m_temp
    // has to stay first.
    testing::TempDir m_temp;
    core::AppHandle m_app{m_temp.path(), std::make_shared<testing::FakeTokenStore>()};
};

TEST(DictationRecords, ReadErrors)
{
    Json const good = entry(1).to_json_value();
    // Starts from a valid entry and replaces one field, so that field is the only possible reason
    // for the error. entry(1) serves as the base because both of its optionals are set.
    auto with = [&](std::string const& key, Json value) {
        Json changed = good;
        changed[key] = std::move(value);
        return Json{{"entries", Json::array({changed})}};
    };
    Json without_id = good;
    without_id.erase("id");

    struct Case {
        std::string_view name;
        Json value;
        std::string_view error;
    };
    // The messages are compared in full. 4294967296 is 2^32, one above the largest u32. In array
    // form an entry needs all 8 positions: an optional may be null but not absent, so 7 elements
    // fail, and 9 fail with a different message.
    Case const cases[] = {
        {"missing id", Json{{"entries", Json::array({without_id})}}, "missing field `id`"},
        {"negative word count", with("word_count", -1), "invalid value: integer `-1`, expected u32"},
        {"word count beyond u32", with("word_count", 4294967296), "invalid value: integer `4294967296`, expected u32"},
        {"text where a number belongs", with("duration_ms", "long"), "invalid type: string \"long\", expected u64"},
        {"number where a text belongs", with("text", 5), "invalid type: integer `5`, expected a string"},
        {"entry not a record", Json{{"entries", Json::array({true})}},
         "invalid type: boolean `true`, expected struct DictationEntry"},
        {"entries not a list", Json{{"entries", Json::object()}}, "invalid type: map, expected a sequence"},
        {"history not a record", Json("x"), "invalid type: string \"x\", expected struct DictationHistory"},
        {"missing entries", Json::object(), "missing field `entries`"},
        {"short array entry", Json{{"entries", Json::array({Json::array({"1", "t", "x", "r", true, 1})})}},
         "invalid length 6, expected struct DictationEntry with 8 elements"},
        {"optional missing from array entry",
         Json{{"entries", Json::array({Json::array({"1", "t", "x", "r", true, 1, nullptr})})}},
         "invalid length 7, expected struct DictationEntry with 8 elements"},
        {"long array entry",
         Json{{"entries", Json::array({Json::array({"1", "t", "x", "r", true, 1, nullptr, nullptr, 0})})}},
         "invalid length 9, expected fewer elements in array"},
        {"empty history array", Json::array(), "invalid length 0, expected struct DictationHistory with 1 element"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const read = DictationHistory::from_json_value(c.value);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().text(), c.error);
    }
}

TEST(DictationRecords, ArrayFormAndNullOptionals)
{
    // From the outside in, the arrays are the history with its single field, the list of entries,
    // and one entry by position; index 6 is the duration and index 7 the target app.
    auto const read = DictationHistory::from_json_value(
        Json::array({Json::array({Json::array({"1", "t", "x", "r", false, 3, nullptr, "app"})})}));
    ASSERT_TRUE(read.has_value()) << read.error().text();
    ASSERT_EQ(read->entries.size(), 1u);
    EXPECT_EQ(read->entries[0].duration_ms, std::nullopt);
    EXPECT_EQ(read->entries[0].target_app, "app");
}

// Compares the text itself because a parsed Json could not show the order: its objects sort keys
// by name, while write_json follows the struct's declaration.
TEST(DictationRecords, ReplyTextKeepsDeclarationOrderAndWritesNulls)
{
    DictationHistory history;
    EXPECT_EQ(history.write_json(), R"({"entries":[]})");

    // The first entry needs quote escaping and has both optionals empty; the second has a duration
    // of 3 * 2^32 = 12884901888, which would not survive a 32-bit conversion.
    history.entries = {
        DictationEntry{"1", "2024-05-01T10:00:00Z", "Hi \"there\"", "hi there", true, 2, std::nullopt, std::nullopt},
        DictationEntry{"2", "t", "", "", false, 0, 4294967296ull * 3, "code"},
    };
    EXPECT_EQ(history.write_json(),
              R"({"entries":[)"
              R"({"id":"1","timestamp":"2024-05-01T10:00:00Z","text":"Hi \"there\"","raw_text":"hi there",)"
              R"("llm_corrected":true,"word_count":2,"duration_ms":null,"target_app":null},)"
              R"({"id":"2","timestamp":"t","text":"","raw_text":"","llm_corrected":false,"word_count":0,)"
              R"("duration_ms":12884901888,"target_app":"code"}]})");

    auto const value = history.to_json_value();
    // value is const, so indexing cannot add a missing key as null; the keys have to be there
    // already.
    EXPECT_EQ(value["entries"][0]["duration_ms"], nullptr);
    EXPECT_EQ(value["entries"][0]["target_app"], nullptr);
    EXPECT_EQ(DictationHistory::from_json_value(value).value(), history);
}

TEST_F(HistoryStore, FirstAppendStoresJustThatEntry)
{
    ASSERT_TRUE(append_dictation_entry(m_app, entry(3)).has_value());

    auto const stored = read_store();
    EXPECT_EQ(stored, (Json{{"dictation_history", {{"entries", Json::array({entry(3).to_json_value()})}}}}));
    // Absent optionals are stored as null rather than left out.
    EXPECT_TRUE(stored["dictation_history"]["entries"][0].contains("duration_ms"));
    EXPECT_EQ(load_dictation_history(m_app).value().entries, std::vector<DictationEntry>{entry(3)});
}

TEST_F(HistoryStore, AppendKeepsTheNewest1000)
{
    struct Case {
        std::string_view name;
        int stored;
        std::size_t after;
    };
    // An append adds one entry and then cuts from the old end: 999 + 1 just reaches the limit,
    // 1000 + 1 loses one entry, and 1003 + 1 loses four.
    Case const cases[] = {
        {"999 grow to 1000", 999, 1000},
        {"1000 stay 1000", 1000, 1000},
        {"more than 1000 are cut", 1003, 1000},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own directory and handle, because a handle keeps serving a store it
        // has already loaded.
        testing::TempDir temp;
        core::AppHandle app(temp.path(), std::make_shared<testing::FakeTokenStore>());
        testing::write_text_file(temp.path() / "history.json", stored_history(c.stored).dump());

        // Loading never trims.
        EXPECT_EQ(load_dictation_history(app).value().entries.size(), static_cast<std::size_t>(c.stored));

        ASSERT_TRUE(append_dictation_entry(app, entry(-1)).has_value());
        auto const history = load_dictation_history(app).value();
        ASSERT_EQ(history.entries.size(), c.after);
        EXPECT_EQ(history.entries.front(), entry(-1));
        // The new entry pushes the others back by one, so the last index, after - 1, holds
        // entry(after - 2): entry(998) in all three cases.
        EXPECT_EQ(history.entries.back(), entry(static_cast<int>(c.after) - 2));
    }
}

TEST_F(HistoryStore, UnreadableHistoryLoadsEmptyAndIsCopiedAsideBeforeAnAppend)
{
    Json bad = stored_history(2);
    bad["dictation_history"]["entries"][1]["word_count"] = -1;
    write_store(bad);
    testing::LogCapture logs;

    // One bad field makes the whole list unreadable; the valid first entry is not salvaged.
    // Loading reports success with an empty history and leaves the file, the directory and the log
    // as they were.
    auto const loaded = load_dictation_history(m_app);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(loaded->entries.empty());
    EXPECT_EQ(read_store(), bad);
    EXPECT_TRUE(side_files().empty());
    EXPECT_TRUE(logs.records().empty());

    // The append is the step that replaces the old value, so the copy is made here. The new list
    // starts from nothing and holds just entry(7).
    ASSERT_TRUE(append_dictation_entry(m_app, entry(7)).has_value());
    EXPECT_EQ(load_dictation_history(m_app).value().entries, std::vector<DictationEntry>{entry(7)});
    auto const copies = side_files();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(Json::parse(testing::read_text_file(copies[0])), bad["dictation_history"]);
    EXPECT_TRUE(logs.contains(devlog::Level::Warn, "invalid value: integer `-1`, expected u32"));
    EXPECT_TRUE(logs.contains(devlog::Level::Warn, copies[0].filename().string()));
}

TEST_F(HistoryStore, ConcurrentAppendsLoseNoEntry)
{
    // Each append reads, changes and writes back the whole list; without one lock around
    // the three steps, appends that overlap overwrite each other's entries.
    constexpr int threads = 4;
    // The numbers t * 25 + n run from 0 to 99 without repeats, and 100 entries stay well below the
    // limit of 1000, so trimming cannot explain a wrong count.
    constexpr int per_thread = 25;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([this, t] {
            for (int n = 0; n < per_thread; ++n)
                EXPECT_TRUE(append_dictation_entry(m_app, entry(t * per_thread + n)).has_value());
        });
    }
    for (auto& writer : writers)
        writer.join();

    auto const history = load_dictation_history(m_app);
    ASSERT_TRUE(history.has_value());
    EXPECT_EQ(history->entries.size(), static_cast<std::size_t>(threads * per_thread));
}

TEST_F(HistoryStore, ClearKeepsTheKeyWithAnEmptyList)
{
    ASSERT_TRUE(append_dictation_entry(m_app, entry(1)).has_value());
    ASSERT_TRUE(clear_dictation_history(m_app).has_value());

    EXPECT_EQ(read_store(), (Json{{"dictation_history", {{"entries", Json::array()}}}}));
    auto const history = load_dictation_history(m_app).value();
    EXPECT_TRUE(history.entries.empty());
    EXPECT_EQ(history.write_json(), R"({"entries":[]})");
}

TEST_F(HistoryStore, StoreThatCannotBeOpenedFailsEveryOperation)
{
    // A directory in the file's place makes the open itself fail. A missing file is different: it
    // counts as an empty store, as the first append shows.
    std::filesystem::create_directory(file());
    auto const expect_open_failure = [](AppError const& error) {
        EXPECT_EQ(error.kind(), AppError::Kind::History);
        EXPECT_TRUE(error.to_string().starts_with("History error: Failed to open history store: "))
            << error.to_string();
    };
    expect_open_failure(append_dictation_entry(m_app, entry(1)).error());
    expect_open_failure(load_dictation_history(m_app).error());
    expect_open_failure(clear_dictation_history(m_app).error());
}

TEST_F(HistoryStore, FailedSaveReportsAndKeepsTheNewHistoryInMemory)
{
    write_store(stored_history(1));
    core::set_atomic_write_hook_for_testing(
        [](std::filesystem::path const&) -> core::StoreResult<void> { return core::store_error("disk full"); });
    auto const appended = append_dictation_entry(m_app, entry(9));
    // The hook is not tied to m_app, so it is removed before the assertions; a failing ASSERT
    // would otherwise leave it active for later tests.
    core::set_atomic_write_hook_for_testing({});

    ASSERT_FALSE(appended.has_value());
    EXPECT_EQ(appended.error().to_string(), "History error: Failed to save history store: disk full");
    EXPECT_EQ(read_store(), stored_history(1));
    // The change is not rolled back: the file still has 1 entry, while the store kept by m_app has
    // 1 + 1 = 2.
    EXPECT_EQ(load_dictation_history(m_app).value().entries.size(), 2u);
}

}
}
