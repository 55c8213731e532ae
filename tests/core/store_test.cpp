/*
 * Exercises the JSON store on real files in temporary folders: opening, private creation, atomic
 * saving, setting unreadable files aside, sweeping stale temporaries and locking. A save writes a
 * temporary file and renames it over the old one; a test hook runs between the two steps, so that
 * tests can fail, kill or hold a save there. Stores are shared per file within the process, so a
 * test that must read a file from disk again opens a copy or leaves the first open to a child
 * process. The last test covers the default data folder, which is derived from environment
 * variables.
 */
#include "core/store.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <future>
#include <span>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "core/data_dir.h"
#include "json/text.h"
#include "support/log_capture.h"
#include "support/nested_json.h"
#include "support/result_assertions.h"
#include "support/temp_dir.h"

namespace parlavo::core {
namespace {

using testing::read_text_file;
using testing::TempDir;
using testing::write_text_file;

// Names only, sorted because directory iteration has no fixed order. Comparing the full list also
// shows up files left behind.
std::vector<std::filesystem::path> folder_entries(std::filesystem::path const& dir)
{
    std::vector<std::filesystem::path> entries;
    for (auto const& entry : std::filesystem::directory_iterator(dir))
        entries.push_back(entry.path().filename());
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The mask drops the file type that st_mode also carries. If stat fails, the check is recorded and
// the zeroed struct gives 0.
mode_t permission_bits(std::filesystem::path const& path)
{
    struct stat info { };
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

// Returns null when opening fails: a fatal gtest assertion cannot be used in a function that
// returns a value, so callers assert the pointer before using it.
std::shared_ptr<Store> open_or_fail(std::filesystem::path const& file)
{
    auto store = open_store(file);
    EXPECT_TRUE(store.has_value()) << (store.has_value() ? "" : store.error().message);
    return store.value_or(nullptr);
}

// Entries named like temporaries of saves, for the sweeps to remove or leave.
enum class EntryKind { File, Folder, Symlink };
// One entry to create before a sweep, and whether the sweep must have removed it.
struct SweepCase {
    std::string_view name;
    EntryKind kind;
    bool removed;
};

// Lays the cases out in `dir`; the links point at a file "target" in `elsewhere`.
void lay_out(std::filesystem::path const& dir, std::filesystem::path const& elsewhere, std::span<SweepCase const> cases)
{
    write_text_file(elsewhere / "target", "kept");
    for (auto const& c : cases) {
        auto const path = dir / c.name;
        if (c.kind == EntryKind::File)
            write_text_file(path, "partial");
        else if (c.kind == EntryKind::Folder)
            std::filesystem::create_directory(path);
        else
            std::filesystem::create_symlink(elsewhere / "target", path);
    }
}

// symlink_status looks at the link itself; plain exists would follow it and report on its target.
// The final read shows that no sweep reached through a link to change the file behind it.
void expect_swept(std::filesystem::path const& dir, std::filesystem::path const& elsewhere,
                  std::span<SweepCase const> cases)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code error;
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(dir / c.name, error)), !c.removed);
    }
    EXPECT_EQ(read_text_file(elsewhere / "target"), "kept");
}

// Clears the hook on every way out of a test, including an early return from a failed ASSERT. A
// hook left set would act on the saves of later tests, with references to locals that are gone.
class AtomicWriteHookReset {
public:
    ~AtomicWriteHookReset() { set_atomic_write_hook_for_testing({}); }
};

TEST(Store, MissingFileStartsEmptyAndIsCreatedPrivateBySave)
{
    TempDir temp;
    auto const data_dir = temp.path() / "share" / "app";
    auto store = open_or_fail(data_dir / "settings.json");
    ASSERT_TRUE(store);
    EXPECT_EQ(store->get("app_settings"), std::nullopt);
    // Opening must not touch the disk: the folders come into being with the first save.
    EXPECT_FALSE(std::filesystem::exists(data_dir));

    store->set("b", 2);
    store->set("a", nlohmann::json{{"z", 1}, {"y", "text"}});
    ASSERT_TRUE(store->save().has_value());

    // Owner-only access for both the folder and the file, since other users of the machine must
    // not read the settings.
    EXPECT_EQ(permission_bits(data_dir), 0700u);
    EXPECT_EQ(permission_bits(data_dir / "settings.json"), 0600u);
    auto const saved = nlohmann::json::parse(read_text_file(data_dir / "settings.json"));
    // Comparing parsed objects ignores key order, which is why the order is checked on the raw
    // text below.
    EXPECT_EQ(saved, (nlohmann::json{{"a", {{"y", "text"}, {"z", 1}}}, {"b", 2}}));
    // Keys are stored in byte order, whatever order they were set in.
    EXPECT_LT(read_text_file(data_dir / "settings.json").find("\"a\""),
              read_text_file(data_dir / "settings.json").find("\"b\""));
    // A finished save leaves no temporary file next to the target.
    EXPECT_EQ(folder_entries(data_dir), std::vector<std::filesystem::path>{"settings.json"});
}

TEST(Store, OneInstancePerFileForTheProcess)
{
    TempDir first;
    TempDir second;
    write_text_file(first.path() / "history.json", R"({"dictation_history": {"entries": []}})");

    auto const store = open_or_fail(first.path() / "history.json");
    // The same file spelled with an extra "." must lead to the same instance; otherwise two stores
    // could overwrite each other's saves.
    auto const same = open_or_fail(first.path() / "." / "history.json");
    // The same file name in another folder is a different store.
    auto const other = open_or_fail(second.path() / "history.json");
    ASSERT_TRUE(store && same && other);
    EXPECT_EQ(store.get(), same.get());
    EXPECT_NE(store.get(), other.get());

    EXPECT_EQ(store->get("dictation_history"), (nlohmann::json{{"entries", nlohmann::json::array()}}));
    EXPECT_EQ(other->get("dictation_history"), std::nullopt);

    // An unsaved value is seen by every later opener of the file.
    store->set("unsaved", true);
    EXPECT_EQ(open_or_fail(first.path() / "history.json")->get("unsaved"), nlohmann::json(true));
}

TEST(Store, UnreadableFileIsMovedAsideAndTheStoreStartsEmpty)
{
    // A file nested deeper than the reader allows would otherwise exhaust the stack at every
    // start.
    auto const nested = [](std::size_t depth) {
        // The outer object is a level of its own, so nested(n) is n + 1 levels deep, and
        // nested(max_nesting_depth) is the first depth refused.
        return "{\"app_settings\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    struct Case {
        std::string_view name;
        std::string text;
    };
    Case const cases[] = {
        {"truncated object", R"({"app_settings": {"hotkey": "F9")"},
        {"empty file", ""},
        {"invalid UTF-8", "{\"a\": \"\xff\"}"},
        {"array instead of object", "[1, 2]"},
        {"plain string", "\"text\""},
        {"nested one level deeper than the reader allows", nested(json::max_nesting_depth)},
        {"nested a hundred thousand levels", nested(100'000)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        auto const file = temp.path() / "settings.json";
        write_text_file(file, c.text);
        testing::LogCapture logs;

        auto store = open_or_fail(file);
        ASSERT_TRUE(store);
        EXPECT_EQ(store->get("app_settings"), std::nullopt);

        auto const entries = folder_entries(temp.path());
        // One entry means the file was renamed, not copied: the original name is free again and
        // the old bytes live on under the new name.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_TRUE(entries[0].string().starts_with("settings.json.unreadable-")) << entries[0];
        EXPECT_EQ(read_text_file(temp.path() / entries[0]), c.text);
        // The warning has to name the set-aside file, so that its content can be found again.
        EXPECT_TRUE(logs.contains(devlog::Level::Warn, entries[0].string()));

        // Saving writes a new file and keeps the set-aside copy.
        store->set("k", 1);
        ASSERT_TRUE(store->save().has_value());
        EXPECT_EQ(folder_entries(temp.path()).size(), 2u);
    }
}

TEST(Store, OpenFailsWhenTheFileCannotBeRead)
{
    TempDir temp;
    // A folder under the file's name makes the read itself fail. That is treated differently from
    // content that cannot be parsed: the open returns an error and moves nothing aside.
    std::filesystem::create_directory(temp.path() / "settings.json");

    auto store = open_store(temp.path() / "settings.json");
    ASSERT_FALSE(store.has_value());
    EXPECT_NE(store.error().message.find("settings.json"), std::string::npos) << store.error().message;
    // Nothing was moved or registered: the folder is still there and a later open fails too.
    EXPECT_TRUE(std::filesystem::is_directory(temp.path() / "settings.json"));
    EXPECT_FALSE(open_store(temp.path() / "settings.json").has_value());
}

TEST(Store, FailedSaveLeavesTheOldFileAndKeepsTheValuesInMemory)
{
    TempDir temp;
    auto const file = temp.path() / "settings.json";
    auto store = open_or_fail(file);
    ASSERT_TRUE(store);
    store->set("version", 1);
    ASSERT_TRUE(store->save().has_value());
    auto const old_text = read_text_file(file);

    AtomicWriteHookReset reset;
    std::filesystem::path seen_temporary;
    // Runs once the temporary file is written and before it replaces the target; an error returned
    // here makes the save fail at that point.
    set_atomic_write_hook_for_testing([&](std::filesystem::path const& temporary) -> StoreResult<void> {
        seen_temporary = temporary;
        // The new content is complete on disk before the rename is attempted.
        EXPECT_EQ(nlohmann::json::parse(read_text_file(temporary))["version"], 2);
        return store_error("injected failure");
    });
    store->set("version", 2);
    auto saved = store->save();
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message, "injected failure");

    EXPECT_EQ(read_text_file(file), old_text);
    // The temporary must be in the target's own folder, as a rename replaces a file atomically
    // only within one file system.
    EXPECT_EQ(seen_temporary.parent_path(), temp.path());
    // The failed save has removed its temporary file.
    EXPECT_EQ(folder_entries(temp.path()), std::vector<std::filesystem::path>{"settings.json"});
    EXPECT_EQ(store->get("version"), nlohmann::json(2));

    // With the hook gone the same store can save again, and writes the value it kept from the
    // failed attempt.
    set_atomic_write_hook_for_testing({});
    ASSERT_TRUE(store->save().has_value());
    EXPECT_EQ(nlohmann::json::parse(read_text_file(file))["version"], 2);
}

TEST(Store, ProcessKilledInTheMiddleOfASaveLeavesTheOldFile)
{
    TempDir temp;
    auto const file = temp.path() / "history.json";
    write_text_file(file, R"({"version": 1})");

    // The child gets its own copy of the process, so its hook and its store do not reach the
    // parent. The parent has not opened this file yet, which makes its open further down a first
    // open, the one that sweeps.
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // SIGKILL cannot be caught, so no destructor or cleanup runs in the child, much as in a
        // sudden crash.
        set_atomic_write_hook_for_testing([](std::filesystem::path const&) -> StoreResult<void> {
            ::kill(::getpid(), SIGKILL);
            return {};
        });
        auto store = open_store(file);
        if (store.has_value()) {
            (*store)->set("version", 2);
            (*store)->set("payload", std::string(1 << 20, 'x'));
            (void)(*store)->save();
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that failed to open the store, or whose save never reached the hook, would leave
    // through _exit and not count as signalled.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    EXPECT_EQ(nlohmann::json::parse(read_text_file(file)), (nlohmann::json{{"version", 1}}));

    // The killed save leaves its temporary file behind; the next start removes it.
    EXPECT_EQ(testing::files_starting_with(temp.path(), "history.json.tmp-").size(), 1u);
    auto store = open_or_fail(file);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->get("version"), nlohmann::json(1));
    EXPECT_EQ(folder_entries(temp.path()), std::vector<std::filesystem::path>{"history.json"});
}

TEST(Store, FirstOpenRemovesOnlyTheStoresOwnStaleTemporaries)
{
    using enum EntryKind;
    // A name matches only if it is the store's own file name, then ".tmp-" and exactly six letters
    // or digits. "AbC12" has five, "AbC1234" seven and "AbC.23" a dot. The folder and the link
    // have fitting names and stay because they are not regular files.
    SweepCase const cases[] = {
        {"settings.json.tmp-AbC123", File, true},
        {"settings.json.tmp-zzzzzz", File, true},
        {"history.json.tmp-AbC123", File, false},
        {"settings.json.tmp-AbC12", File, false},
        {"settings.json.tmp-AbC1234", File, false},
        {"settings.json.tmp-AbC.23", File, false},
        {"xsettings.json.tmp-AbC123", File, false},
        {"settings.json.tmp-dir123", Folder, false},
        // Never ours: the store never writes through a link, and the target is left alone.
        {"settings.json.tmp-link01", Symlink, false},
    };
    TempDir temp;
    TempDir elsewhere;
    auto const file = temp.path() / "settings.json";
    write_text_file(file, R"({"version": 1})");
    // Laid out before the open, since the sweep is part of the first open of the file.
    lay_out(temp.path(), elsewhere.path(), cases);

    auto store = open_or_fail(file);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->get("version"), nlohmann::json(1));

    expect_swept(temp.path(), elsewhere.path(), cases);
}

// The start-up sweep of the data folder: the temporaries of every file in it, whatever its
// name, and nothing that a save of ours could not have left.
TEST(Store, FolderSweepRemovesTheStaleTemporariesOfEveryFile)
{
    using enum EntryKind;
    // Here whatever stands before ".tmp-" is accepted, even the name of a set-aside file, but it
    // must not be empty: ".tmp-AbC123" stays. The six-character ending and the regular-file rule
    // are the same as for a store's own sweep.
    SweepCase const cases[] = {
        {"personalization.json.tmp-AbC123", File, true},
        {"personalization.json.tmp-x9Y8z7", File, true},
        {"settings.json.tmp-zzzzzz", File, true},
        {"settings.json.app_settings.unreadable-00ff.tmp-Q1w2E3", File, true},
        {"personalization.json", File, false},
        {".tmp-AbC123", File, false},
        {"settings.json.tmp-AbC12", File, false},
        {"settings.json.tmp-AbC1234", File, false},
        {"settings.json.tmp-AbC.23", File, false},
        {"settings.json.tmp-dir123", Folder, false},
        {"settings.json.tmp-link01", Symlink, false},
    };
    TempDir temp;
    TempDir elsewhere;
    lay_out(temp.path(), elsewhere.path(), cases);

    // Needs no open store; the folder is enough.
    remove_stale_temporaries_in(temp.path());

    expect_swept(temp.path(), elsewhere.path(), cases);
}

// A temporary file may belong to a save of this very process that is still running, for the
// same file reached under another name or written directly; removing it would fail that save.
// Every other stale temporary goes all the same.
TEST(Store, SweepsSkipOnlyTheTemporariesOfSavesInFlight)
{
    TempDir temp;
    auto const file = temp.path() / "settings.json";
    write_text_file(temp.path() / "settings.json.tmp-old001", "partial");
    write_text_file(temp.path() / "history.json.tmp-old002", "partial");

    AtomicWriteHookReset reset;
    std::promise<void> entered;
    std::promise<void> release;
    // Two signals hold the save in place: the hook sets "entered" when the temporary file exists,
    // then waits on "released" until the sweeps are done.
    auto released = release.get_future().share();
    set_atomic_write_hook_for_testing([&](std::filesystem::path const&) -> StoreResult<void> {
        // A promise can be set only once, so only one save may run while this hook is installed.
        entered.set_value();
        (void)released.wait_for(std::chrono::seconds(10));
        return {};
    });
    // Writes directly, without a store, so the sweeps must learn of this save from the writing
    // code itself. The future is declared after the promises and is therefore destroyed first,
    // waiting for the task; the hook's ten-second limit keeps that wait finite if an assertion
    // returns early.
    auto writing = std::async(std::launch::async, [&] { return write_file_atomically(file, R"({"version": 2})"); });
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    // The store's own sweep runs now and takes settings.json.tmp-old001, but must pass over the
    // temporary of the held save, whose name starts the same way.
    auto store = open_or_fail(file);
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "settings.json.tmp-old001"));
    // The folder sweep takes the remaining stale file, again with the save still in flight.
    remove_stale_temporaries_in(temp.path());
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "history.json.tmp-old002"));
    release.set_value();
    ASSERT_EQ(writing.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The save can succeed only if its temporary file was still there for the rename.
    ASSERT_OK(writing.get());
    ASSERT_TRUE(store);

    EXPECT_EQ(nlohmann::json::parse(read_text_file(file)), (nlohmann::json{{"version", 2}}));
    EXPECT_EQ(folder_entries(temp.path()), std::vector<std::filesystem::path>{"settings.json"});
}

TEST(Store, LockKeepsReadModifyWriteSequencesWhole)
{
    TempDir temp;
    auto store = open_or_fail(temp.path() / "counter.json");
    ASSERT_TRUE(store);
    store->set("count", 0);

    constexpr int thread_count = 4;
    constexpr int increments = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < increments; ++i) {
                // Held from the read to the write. Without it two threads could both read 7 and
                // both write 8, losing one increment. get and set are called while the guard is
                // held, so they must not block on a lock their own thread has.
                auto guard = store->lock();
                int const count = store->get("count").value().get<int>();
                // Gives other threads a chance to run between read and write, so that a lock that
                // does not hold shows up as a lost count.
                std::this_thread::yield();
                store->set("count", count + 1);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // 4 threads with 500 increments each: 2000, if none was lost.
    EXPECT_EQ(store->get("count"), nlohmann::json(thread_count * increments));
}

// The store must be able to read back whatever it saves: a value nested deeper than the
// reader allows is refused with an error rather than written (or crashing the writer).
TEST(Store, SaveRefusesValuesNestedDeeperThanTheReaderAllows)
{
    TempDir temp;
    auto const file = temp.path() / "settings.json";
    auto store = open_or_fail(file);
    ASSERT_TRUE(store);
    store->set("version", 1);
    ASSERT_OK(store->save());
    auto const saved_text = read_text_file(file);

    // The file itself is one level: its values may nest one level less than the reader allows.
    for (std::size_t const depth : {json::max_nesting_depth, std::size_t{100'000}}) {
        SCOPED_TRACE(depth);
        store->set("deep", testing::nested_arrays(depth));
        auto const saved = store->save();
        ASSERT_ERROR(saved);
        // The message names the key, so that the offending value can be found.
        EXPECT_NE(saved.error().message.find("\"deep\""), std::string::npos) << saved.error().message;
        EXPECT_EQ(read_text_file(file), saved_text);
    }

    // A refused save does not spoil the store: once the value is replaced by the deepest one
    // allowed, saving works again.
    store->set("deep", testing::nested_arrays(json::max_nesting_depth - 1));
    ASSERT_OK(store->save());
    // Opening the original path again would return the instance already in memory. A copy in
    // another folder forces the saved text through the reader.
    TempDir other;
    std::filesystem::copy_file(file, other.path() / "settings.json");
    auto reopened = open_or_fail(other.path() / "settings.json");
    ASSERT_TRUE(reopened);
    auto const deep = reopened->get("deep");
    ASSERT_TRUE(deep.has_value());
    EXPECT_EQ(json::nesting_depth(*deep), json::max_nesting_depth - 1);
}

TEST(Store, SaveFailsWhenTheFolderCannotBeCreated)
{
    TempDir temp;
    auto store = open_or_fail(temp.path() / "data" / "settings.json");
    ASSERT_TRUE(store);
    // The store was opened while the folder was still missing, which is allowed. The file now in
    // the folder's place makes creating it fail, and the save must report that.
    write_text_file(temp.path() / "data", "a file where the folder belongs");
    store->set("k", 1);
    EXPECT_FALSE(store->save().has_value());
}

// Sets a variable for one scope, or unsets it when the value is null, and puts the old state back
// at the end. The environment belongs to the whole process, so no other thread may read or change
// it meanwhile. The name is kept as a pointer and must outlive the object, as a string literal
// does.
class EnvironmentVariable {
public:
    EnvironmentVariable(char const* name, char const* value)
        : m_name(name)
    {
        // Copied into a string, because the pointer from getenv may become invalid with the next
        // setenv.
        if (char const* old = std::getenv(name))
            m_old = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvironmentVariable()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    char const* m_name;
    // Empty when the variable was not set before, which is not the same as set to an empty text:
    // the destructor then unsets it again.
    std::optional<std::string> m_old;
};

TEST(DataDir, FollowsXdgDataHomeAndFallsBackToHome)
{
    struct Case {
        std::string_view name;
        char const* data_home;
        std::filesystem::path expected;
    };
    // Only an absolute XDG_DATA_HOME counts. Unset, empty and relative values all lead to
    // .local/share under HOME.
    Case const cases[] = {
        {"absolute XDG_DATA_HOME", "/srv/data", "/srv/data/br.com.parlavo.app"},
        {"unset", nullptr, "/home/someone/.local/share/br.com.parlavo.app"},
        {"empty", "", "/home/someone/.local/share/br.com.parlavo.app"},
        {"relative is ignored", "data", "/home/someone/.local/share/br.com.parlavo.app"},
    };
    EnvironmentVariable home("HOME", "/home/someone");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Restored at the end of each round, while HOME stays replaced for the whole loop.
        EnvironmentVariable data_home("XDG_DATA_HOME", c.data_home);
        auto const dir = default_data_dir();
        ASSERT_TRUE(dir.has_value());
        EXPECT_EQ(*dir, c.expected);
    }
}

}
}
