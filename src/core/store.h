#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/store_error.h"

// A key-value store file of JSON values ("settings.json", "history.json", ...), held in
// memory and written back as a whole by save(). There is one instance per file for the
// whole process, handed out by open_store; it lives until the process ends, so values set
// but not yet saved are seen by every later user of the file.
//
// Any thread may call any member. get, set and save each run under the store's lock; a
// caller that reads a value, changes it and writes it back holds lock() around the whole
// sequence so that no other writer's change is lost in between. The lock is recursive, so
// the members can be called while holding it.
namespace parlavo::core {

class Store {
public:
    using Guard = std::unique_lock<std::recursive_mutex>;

    Store(std::filesystem::path path, nlohmann::json values);
    Store(Store const&) = delete;
    Store& operator=(Store const&) = delete;

    std::filesystem::path const& path() const { return m_path; }

    [[nodiscard]] Guard lock() const { return Guard(m_mutex); }

    std::optional<nlohmann::json> get(std::string_view key) const;
    void set(std::string_view key, nlohmann::json value);
    // Writes every value to the file, replacing it atomically; creates the file's folder
    // (mode 0700) when it is missing. On failure the values stay in memory.
    StoreResult<void> save();

private:
    std::filesystem::path m_path;
    mutable std::recursive_mutex m_mutex;
    nlohmann::json m_values;  // always an object
};

// The store of `file`, read from disk on first use. A missing file gives an empty store
// (nothing is written until save). A file that is not a JSON object is moved aside under a
// time-stamped name and the store starts empty. Fails when the file cannot be read or the
// unreadable file cannot be moved aside.
StoreResult<std::shared_ptr<Store>> open_store(std::filesystem::path const& file);

}
