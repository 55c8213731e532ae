#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/result.h"
#include "json/error.h"

// The local history of completed dictations: at most 1000 entries, newest first, under the
// key "dictation_history" of the store file "history.json". The dictation pipeline appends
// one entry per dictation; the history commands load and clear it.
//
// The three operations do blocking file work and may run on any thread at the same time:
// each holds the store's lock from its read to its save, so an append and a clear never
// interleave.
namespace parlavo::settings {

inline constexpr std::size_t max_history_entries = 1000;

// One completed dictation. The store treats every field as opaque: it checks nothing and
// derives nothing, and two entries may share an id.
struct DictationEntry {
    std::string id;         // Unix time of completion in milliseconds, as decimal digits
    std::string timestamp;  // the same moment in UTC, RFC 3339
    std::string text;       // the final text
    std::string raw_text;   // the transcript before correction
    bool llm_corrected = false;
    std::uint32_t word_count = 0;
    std::optional<std::uint64_t> duration_ms;
    std::optional<std::string> target_app;

    static json::JsonResult<DictationEntry> from_json_value(nlohmann::json const& value);
    nlohmann::json to_json_value() const;
    // Appends compact JSON in declaration order; absent optionals are written as null.
    void write_json(std::string& out) const;
    bool operator==(DictationEntry const&) const = default;
};

struct DictationHistory {
    std::vector<DictationEntry> entries;  // index 0 is the newest

    static json::JsonResult<DictationHistory> from_json_value(nlohmann::json const& value);
    nlohmann::json to_json_value() const;
    void write_json(std::string& out) const;
    // The reply of the history command: {"entries":[...]} as compact text.
    std::string write_json() const;
    bool operator==(DictationHistory const&) const = default;
};

// Puts `entry` first and keeps the newest 1000. A stored history that cannot be read is
// copied to a side file and replaced by one holding just the new entry.
Result<void> append_dictation_entry(core::AppHandle const& app, DictationEntry entry);
// The stored history as it is (no trimming); empty when absent or unreadable.
Result<DictationHistory> load_dictation_history(core::AppHandle const& app);
// Stores an empty history; the key stays.
Result<void> clear_dictation_history(core::AppHandle const& app);

}
