/*
 * Keeps the dictation history as a single JSON record in a store file, so every change rewrites
 * the whole list. Appending, loading and clearing each open the store, take its lock and hold it
 * until they return. The two field tables drive both reading and writing of the records, and both
 * writers finish in store_history, which sets the value and then saves it.
 */
#include "settings/history.h"

#include "json/record.h"
#include "runtime/thread_check.h"
#include "settings/unreadable_value.h"

namespace parlavo::settings {

namespace {

constexpr std::string_view history_log_target = "parlavo_lib::settings::history";
constexpr std::string_view store_file = "history.json";
constexpr std::string_view history_key = "dictation_history";

// These texts are the keys found on disk, so changing one stops histories already stored from
// matching it.
constexpr json::Field<DictationEntry> entry_fields[] = {
    json::field<&DictationEntry::id>("id"),
    json::field<&DictationEntry::timestamp>("timestamp"),
    json::field<&DictationEntry::text>("text"),
    json::field<&DictationEntry::raw_text>("raw_text"),
    json::field<&DictationEntry::llm_corrected>("llm_corrected"),
    json::field<&DictationEntry::word_count>("word_count"),
    json::field<&DictationEntry::duration_ms>("duration_ms", json::Presence::OptionalInObject),
    json::field<&DictationEntry::target_app>("target_app", json::Presence::OptionalInObject),
};
constexpr json::RecordShape<DictationEntry> entry_shape{"DictationEntry", entry_fields};

constexpr json::Field<DictationHistory> history_fields[] = {
    json::field<&DictationHistory::entries>("entries"),
};
constexpr json::RecordShape<DictationHistory> history_shape{"DictationHistory", history_fields};

Result<std::shared_ptr<core::Store>> open_history_store(core::AppHandle const& app)
{
    auto store = app.open_store(store_file);
    if (!store.has_value())
        return make_error(AppError::history("Failed to open history store: " + store.error().message));
    return std::move(store).value();
}

// Takes no lock itself: the caller must already hold the store's lock. The value is set before the
// save, so an error here means the store object has already been given the new history.
Result<void> store_history(core::Store& store, DictationHistory const& history)
{
    store.set(history_key, history.to_json_value());
    auto saved = store.save();
    if (!saved.has_value())
        return make_error(AppError::history("Failed to save history store: " + saved.error().message));
    return {};
}

}

json::JsonResult<DictationEntry> DictationEntry::from_json_value(nlohmann::json const& value)
{
    return json::read_record(value, entry_shape);
}

nlohmann::json DictationEntry::to_json_value() const { return json::record_to_value(*this, entry_shape); }

void DictationEntry::write_json(std::string& out) const { json::write_record(out, *this, entry_shape); }

json::JsonResult<DictationHistory> DictationHistory::from_json_value(nlohmann::json const& value)
{
    return json::read_record(value, history_shape);
}

nlohmann::json DictationHistory::to_json_value() const { return json::record_to_value(*this, history_shape); }

void DictationHistory::write_json(std::string& out) const { json::write_record(out, *this, history_shape); }

std::string DictationHistory::write_json() const
{
    std::string out;
    write_json(out);
    return out;
}

Result<void> append_dictation_entry(core::AppHandle const& app, DictationEntry entry)
{
    PARLAVO_ASSERT_OFF_RUNTIME();
    ASSIGN_OR_RETURN(auto store, open_history_store(app));
    // Declared after store, so it is destroyed first: the lock is released while the shared
    // pointer still keeps the store alive. It covers the read, the change and the save, without
    // which two appends could read the same list and one entry would be lost.
    auto guard = store->lock();

    DictationHistory history;
    // An absent key leaves the history empty. For an unreadable value the copy must succeed before
    // anything is set; otherwise the early return leaves the stored value untouched and the new
    // entry is not recorded.
    if (auto stored = store->get(history_key); stored.has_value()) {
        auto read = DictationHistory::from_json_value(*stored);
        if (read.has_value())
            history = std::move(read).value();
        else if (!keep_unreadable_value(*store, history_key, *stored, read.error(), history_log_target))
            return make_error(AppError::history("Failed to save history store: the unreadable stored history "
                                                "could not be copied aside"));
    }
    history.entries.insert(history.entries.begin(), std::move(entry));
    // The newest entry is at index 0, so cutting the tail drops the oldest: 1000 stored entries
    // plus one make 1001, and the entry at index 1000 goes. A longer stored list is cut to the
    // limit in the same step.
    if (history.entries.size() > max_history_entries)
        history.entries.resize(max_history_entries);
    return store_history(*store, history);
}

Result<DictationHistory> load_dictation_history(core::AppHandle const& app)
{
    PARLAVO_ASSERT_OFF_RUNTIME();
    ASSIGN_OR_RETURN(auto store, open_history_store(app));
    auto guard = store->lock();
    auto stored = store->get(history_key);
    if (!stored.has_value())
        return DictationHistory{};
    // An unreadable history yields an empty one as a success, and nothing is written, so the
    // stored value stays for a later append to copy aside. Only a failure to open the store is
    // returned as an error.
    return DictationHistory::from_json_value(*stored).value_or(DictationHistory{});
}

// Never reads the old value, so an absent, readable or unreadable history all end as a record with
// an empty entries list.
Result<void> clear_dictation_history(core::AppHandle const& app)
{
    PARLAVO_ASSERT_OFF_RUNTIME();
    ASSIGN_OR_RETURN(auto store, open_history_store(app));
    auto guard = store->lock();
    // No copy of an unreadable history is kept here: the user asked for the history to go.
    return store_history(*store, DictationHistory{});
}

}
