/*
 * Loads JSON store files into memory, shares one instance per file and writes it back whole.
 * open_store turns the path into a registry key, clears what interrupted writes left, then reads
 * and parses the file; content it cannot use is renamed away so that a later save does not
 * overwrite it. From then on get and set touch only memory, and save hands the whole object as
 * text to the atomic writer. The registry has its own mutex, separate from the one in each store.
 */
#include "core/store.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "core/atomic_file.h"
#include "devlog/log.h"
#include "json/text.h"

namespace parlavo::core {

namespace {

constexpr std::string_view store_log_target = "parlavo_lib::core::store";

std::mutex registry_mutex;
// Keyed by absolute, normalised path. Entries are added after a successful load and not removed,
// so the pointer held here keeps each store alive.
std::map<std::filesystem::path, std::shared_ptr<Store>> registry;

// A free name beside `file` that says when it was set aside:
// "settings.json.unreadable-20240501T101500Z", with a counter when that is taken.
std::filesystem::path aside_name(std::filesystem::path const& file)
{
    auto const now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    auto const base = fmt::format("{}.unreadable-{:%Y%m%dT%H%M%SZ}", file.string(), now);
    std::filesystem::path candidate = base;
    std::error_code error;
    // If the check itself fails, exists returns false and the loop ends with the current
    // candidate. The first clash tries "-2", the next "-3".
    for (int n = 2; std::filesystem::exists(candidate, error); ++n)
        candidate = fmt::format("{}-{}", base, n);
    return candidate;
}

// Success yields an empty object, which load_values passes on as the store's content. A failed
// rename has to be an error: starting empty with the file still in place would let the next save
// replace it.
StoreResult<nlohmann::json> move_aside(std::filesystem::path const& file, std::string_view reason)
{
    auto const aside = aside_name(file);
    if (::rename(file.c_str(), aside.c_str()) != 0) {
        return store_error(fmt::format("Store file {} {} and could not be moved aside: {}", file.string(), reason,
                                       std::strerror(errno)));
    }
    PLOG_WARN(store_log_target, "Store file {} {}; moved it to {} and started with an empty store", file.string(),
              reason, aside.string());
    return nlohmann::json::object();
}

// The whole file, or nullopt when there is none.
StoreResult<std::optional<std::string>> read_file(std::filesystem::path const& file)
{
    int const fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file counts as absent. Any other failure, such as denied permission, is
        // reported, since an empty store would hide data that is still there.
        if (errno == ENOENT)
            return std::nullopt;
        return store_error(fmt::format("Failed to open {}: {}", file.string(), std::strerror(errno)));
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        auto const count = ::read(fd, buffer, sizeof buffer);
        if (count == 0)
            break;
        // A signal interrupted the read before any bytes arrived, so it is simply repeated.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            // close may overwrite errno, so the read's code is kept for the message.
            int const code = errno;
            ::close(fd);
            return store_error(fmt::format("Failed to read {}: {}", file.string(), std::strerror(code)));
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return text;
}

StoreResult<nlohmann::json> load_values(std::filesystem::path const& file)
{
    auto text = read_file(file);
    if (!text.has_value())
        return tl::unexpected(std::move(text).error());
    if (!text->has_value())
        return nlohmann::json::object();
    auto values = json::parse(**text);
    if (!values.has_value())
        return move_aside(file, fmt::format("is not valid JSON ({})", values.error().text()));
    if (!values->is_object())
        return move_aside(file, "does not hold a JSON object");
    return std::move(values).value();
}

// What the store could not read back must not be written: the first key whose value nests
// too deeply, if any. The file's own object is one level.
std::optional<std::string> key_nested_too_deeply(nlohmann::json const& values)
{
    for (auto const& [key, value] : values.items()) {
        // The added level is the file's own object, so a value exactly max_nesting_depth deep is
        // already refused.
        if (json::nesting_depth(value) + 1 > json::max_nesting_depth)
            return key;
    }
    return std::nullopt;
}

}

Store::Store(std::filesystem::path path, nlohmann::json values)
    : m_path(std::move(path))
    , m_values(std::move(values))
{
}

std::optional<nlohmann::json> Store::get(std::string_view key) const
{
    Guard guard(m_mutex);
    auto const found = m_values.find(key);
    if (found == m_values.end())
        return std::nullopt;
    // The caller gets a copy: it stays valid once the lock is released, and changing it does not
    // alter the store until set is called.
    return *found;
}

void Store::set(std::string_view key, nlohmann::json value)
{
    Guard guard(m_mutex);
    m_values[std::string(key)] = std::move(value);
}

StoreResult<void> Store::save()
{
    // Held until the file is written, so two saves cannot overtake each other and leave the older
    // values on disk.
    Guard guard(m_mutex);
    if (m_path.has_parent_path()) {
        auto created = create_private_directory(m_path.parent_path());
        if (!created.has_value())
            return created;
    }
    // Checked before any text is written, so a refused save leaves the existing file as it was.
    if (auto const key = key_nested_too_deeply(m_values)) {
        return store_error(fmt::format("Failed to save {}: the value of \"{}\" is nested more than {} levels deep",
                                       m_path.string(), *key, json::max_nesting_depth));
    }
    // Invalid UTF-8 that reached a value is replaced rather than allowed to throw.
    auto const text = m_values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    return write_file_atomically(m_path, text);
}

StoreResult<std::shared_ptr<Store>> open_store(std::filesystem::path const& file)
{
    std::error_code error;
    // Different spellings of a path share one key: in /data, "x/../settings.json" becomes
    // /data/settings.json. This works on the text alone; symbolic links are not resolved.
    auto const key = std::filesystem::absolute(file, error).lexically_normal();
    if (error)
        return store_error(fmt::format("Failed to resolve {}: {}", file.string(), error.message()));

    // Held through the load as well, so two threads opening the same file for the first time
    // cannot end up with a store each.
    std::lock_guard lock(registry_mutex);
    if (auto found = registry.find(key); found != registry.end())
        return found->second;
    remove_stale_temporaries(key);
    auto values = load_values(key);
    // A failed load is not registered, so the next call tries the file again.
    if (!values.has_value())
        return tl::unexpected(std::move(values).error());
    auto store = std::make_shared<Store>(key, std::move(values).value());
    registry.emplace(key, store);
    return store;
}

}
