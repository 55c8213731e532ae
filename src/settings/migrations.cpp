/*
 * Brings a loaded settings record up to date in memory and, for two of the steps, writes it back
 * through the shared store_and_save. The language step changes just the AppSettings it is given,
 * so its result reaches the file when a later store writes that record. The launch and auth steps
 * guard themselves, one by a marker and the other by the old value being gone, so a repeated run
 * has nothing left to do.
 */
#include "settings/migrations.h"

#include "devlog/log.h"

namespace parlavo::settings {

namespace {

constexpr std::string_view migrations_log_target = "parlavo_lib::commands";
constexpr std::string_view launch_marker_key = "launch_at_login_migrated_v1";

// A failed save is only logged: the values stay in the store's memory and the next load
// meets them as they are there, which is harmless because the migrations are idempotent.
void store_and_save(SettingsFile& file, AppSettings const& settings, SettingsWrite const& write)
{
    // Without permission the stored record stays as it is, but the save below still runs and
    // writes other values set before it, such as the launch marker.
    if (write.allowed) {
        auto value = settings.to_json_value();
        if (write.file_tokens.has_value()) {
            value["access_token"] = write.file_tokens->access_token;
            value["refresh_token"] = write.file_tokens->refresh_token;
        }
        file.set_raw_record(std::move(value));
    }
    auto const saved = file.save();
    if (!saved.has_value())
        PLOG_WARN(migrations_log_target, "Could not save the settings after a migration: {}", saved.error().message);
}

}

void migrate_language_key(nlohmann::json const& raw, AppSettings& settings)
{
    // The mere presence of "languages" ends the step, even when its list is empty. A record with
    // just "language": "de" ends up with the one-element list "de".
    if (!raw.is_object() || raw.contains("languages"))
        return;
    auto const language = raw.find("language");
    if (language == raw.end() || !language->is_string() || language->get_ref<std::string const&>().empty())
        return;
    settings.languages = {language->get<std::string>()};
}

std::vector<DictionaryEntry> dictionary_from_vocabulary(std::vector<std::string> const& words)
{
    std::vector<DictionaryEntry> entries;
    entries.reserve(words.size());
    for (auto const& word : words)
        entries.push_back(DictionaryEntry{.word = word, .sounds_like = std::nullopt});
    return entries;
}

void migrate_launch_at_login(SettingsFile& file, AppSettings& settings, SettingsWrite const& write)
{
    if (file.value(launch_marker_key).has_value())
        return;
    settings.system_settings.launch_at_login = true;
    // Set before store_and_save, so that one save carries both the marker and the changed record.
    file.set_value(launch_marker_key, true);
    store_and_save(file, settings, write);
    PLOG_INFO(migrations_log_target, "Migrated launch_at_login to true for existing user");
}

void migrate_auth_mode(nlohmann::json const& raw, SettingsFile& file, AppSettings& settings, SettingsWrite const& write)
{
    if (!raw.is_object())
        return;
    auto const mode = raw.find("auth_mode");
    // A value that is not a string compares unequal to "direct" as well, so it needs no type check
    // of its own.
    if (mode == raw.end() || *mode != "direct")
        return;
    settings.auth_mode = AuthMode::Proxy;
    store_and_save(file, settings, write);
    PLOG_INFO(migrations_log_target, "Migrated auth_mode from direct to proxy");
}

}
