#pragma once

#include <optional>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/result.h"
#include "core/store.h"
#include "json/error.h"
#include "runtime/thread_check.h"
#include "settings/app_settings.h"

// The settings file of the data folder and the record of user preferences stored in it. This
// is the only code that names the file and the record's key, and the only way to change
// them: every read-modify-write (the loader and its migrations, the settings commands, the
// account manager's persist, analytics' device identifier) is one SettingsRecord::modify,
// which holds the file's lock from the read to the save, so that no writer's change is lost
// to another writer in between.
//
// SettingsRecord is a cheap handle: the file behind it is the process's one store instance
// of that file, so every handle shares the one lock. Blocking file work; any thread (the
// blocking pool in the running program).
namespace parlavo::settings {

// What a store of the record does with token texts the stored value still holds.
enum class FileTokens {
    // Until the credential store has taken them over they are the only copy: keep them.
    Keep,
    // The credential store holds the session's pair now: the file gets none.
    Clear,
};

// The settings file as one read-modify-write sees it, with the lock held for the whole time
// it is handed to the change. Never kept beyond the change.
class SettingsFile {
public:
    SettingsFile(core::Store& store, core::AppHandle const& app);
    SettingsFile(SettingsFile const&) = delete;
    SettingsFile& operator=(SettingsFile const&) = delete;

    core::AppHandle const& app() const { return m_app; }

    // The record's value as stored, in whatever form; nullopt when there is none.
    std::optional<nlohmann::json> raw_record() const;
    // The record as stored, without migration: the defaults when it is missing or unreadable.
    AppSettings stored_record() const;

    // Sets the record's value as it is (the migrations' and the loader's form); not saved.
    void set_raw_record(nlohmann::json value);
    // Sets `record` (tokens as `tokens` says) and saves the file.
    // "Failed to save store: {}" when the file cannot be written.
    Result<void> store_record(AppSettings const& record, FileTokens tokens);

    // Another value of the file, kept beside the record ("launch_at_login_migrated_v1", ...).
    std::optional<nlohmann::json> value(std::string_view key) const;
    void set_value(std::string_view key, nlohmann::json value);

    // Writes everything set so far; on failure the values stay in memory.
    core::StoreResult<void> save();

    // Copies an unreadable record beside the file before it is replaced; see
    // keep_unreadable_value. False when no copy could be kept.
    bool keep_unreadable_record(nlohmann::json const& value, json::JsonError const& error,
                                std::string_view log_target) const;

private:
    core::Store& m_store;
    core::AppHandle const& m_app;
};

class SettingsRecord {
public:
    // `app` outlives the handle.
    explicit SettingsRecord(core::AppHandle const& app);

    // The one read-modify-write of the settings file: `change` (SettingsFile& -> Result<T>)
    // runs with the file's lock held, and its result is handed back. When the file cannot be
    // opened `change` does not run and the result is "Failed to open store: {}".
    template <typename Change> std::invoke_result_t<Change&, SettingsFile&> modify(Change change) const
    {
        // Waits for the file's lock, which another writer may hold across its file work.
        PARLAVO_ASSERT_OFF_RUNTIME();
        auto opened = open();
        if (!opened.has_value())
            return make_error(opened.error());
        auto guard = (*opened)->lock();
        SettingsFile file(**opened, m_app);
        return change(file);
    }

    // The record as stored, without migration: the defaults when the file cannot be opened or
    // the record is missing or unreadable.
    AppSettings stored_record() const;

    // Whether the file can be opened; the store's own error text when not.
    core::StoreResult<void> check_opens() const;

private:
    Result<std::shared_ptr<core::Store>> open() const;

    core::AppHandle const& m_app;
};

}
