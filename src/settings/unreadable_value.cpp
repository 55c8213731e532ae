/*
 * Saves a stored value that could not be read into a separate file beside its store, so that
 * replacing it loses nothing. The file's name contains a hash of the text, which makes the copy
 * repeatable: the same value finds its earlier copy, a changed one gets a new file.
 */
#include "settings/unreadable_value.h"

#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "devlog/log.h"

namespace parlavo::settings {

namespace {

// FNV-1a: stable across builds and platforms, which a name on disk needs.
std::uint64_t fnv1a(std::string_view text)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // Bytes are taken as unsigned; a signed char above 127 would be sign-extended and give another
    // hash on some platforms. Empty text returns the starting value unchanged.
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

}

bool keep_unreadable_value(core::Store const& store, std::string_view key, nlohmann::json const& value,
                           json::JsonError const& error, std::string_view log_target)
{
    // With `replace`, invalid UTF-8 becomes a replacement character instead of making dump throw.
    auto const text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    // For settings.json and the key app_settings the name is
    // "settings.json.app_settings.unreadable-" plus 16 hex digits, zero-padded.
    auto const side_file =
        std::filesystem::path(fmt::format("{}.{}.unreadable-{:016x}", store.path().string(), key, fnv1a(text)));

    std::error_code exists_error;
    // The error_code form does not throw; if the check itself fails it returns false and the copy
    // is attempted.
    if (std::filesystem::exists(side_file, exists_error))
        return true;
    auto written = core::create_private_directory(side_file.parent_path());
    if (written.has_value())
        written = core::write_file_atomically(side_file, text);
    if (!written.has_value()) {
        PLOG_ERROR(log_target, "Stored \"{}\" is unreadable ({}) and could not be copied aside: {}", key, error.text(),
                   written.error().message);
        // Tells the caller that the stored value is still the only copy.
        return false;
    }
    PLOG_WARN(log_target, "Stored \"{}\" is unreadable ({}); copied it to {} before it is replaced", key, error.text(),
              side_file.string());
    return true;
}

}
