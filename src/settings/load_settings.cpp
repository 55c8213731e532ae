#include "settings/load_settings.h"

#include <optional>

#include "devlog/log.h"
#include "platform/token_store.h"
#include "settings/endpoint_rules.h"
#include "settings/migrations.h"

namespace parlavo::settings {

namespace {

constexpr std::string_view load_settings_log_target = "parlavo_lib::commands";

// Where the array form of the record holds the tokens (declaration order).
constexpr std::size_t access_token_index = 8;
constexpr std::size_t refresh_token_index = 9;

// The stored value with its token texts emptied, in either record form; nothing else changes.
nlohmann::json without_tokens(nlohmann::json value)
{
    if (value.is_object()) {
        for (auto const* key : {"access_token", "refresh_token"}) {
            if (value.contains(key))
                value[key] = "";
        }
    } else if (value.is_array()) {
        for (auto const index : {access_token_index, refresh_token_index}) {
            if (index < value.size())
                value[index] = "";
        }
    }
    return value;
}

// The token texts of a stored value in either record form, read even when the record as a
// whole is not: a missing entry or one that is not a text counts as empty.
platform::TokenPair token_texts_in(nlohmann::json const& raw)
{
    auto text_at = [&raw](char const* key, std::size_t index) -> std::string {
        nlohmann::json const* entry = nullptr;
        if (raw.is_object() && raw.contains(key))
            entry = &raw[key];
        else if (raw.is_array() && index < raw.size())
            entry = &raw[index];
        return entry != nullptr && entry->is_string() ? entry->get<std::string>() : std::string();
    };
    return platform::TokenPair{text_at("access_token", access_token_index),
                               text_at("refresh_token", refresh_token_index)};
}

AppSettings defaults_with(std::optional<platform::TokenPair> const& tokens)
{
    AppSettings settings;
    if (tokens.has_value()) {
        settings.access_token = tokens->access_token;
        settings.refresh_token = tokens->refresh_token;
    }
    return settings;
}

Result<std::optional<platform::TokenPair>> read_tokens(core::AppHandle const& app)
{
    auto tokens = app.token_store().read();
    if (!tokens.has_value())
        PLOG_WARN(load_settings_log_target, "Could not read the tokens from the credential store: {}", tokens.error());
    return tokens;
}

// The credential store's pair wins. Only when it has no entry are tokens still held in the
// settings file (from before they moved to the credential store) taken over; once they are
// there, the file's copies are blanked. When the credential store could not be read,
// nothing is taken over or written: the file's tokens are used for this load only.
// Returns whether the credential store holds the pair now; until it does, the file's token
// texts are the only copy and must survive every write of the record.
bool apply_tokens(SettingsFile& file, nlohmann::json const& raw,
                  Result<std::optional<platform::TokenPair>> const& stored, platform::TokenStore& token_store,
                  AppSettings& settings)
{
    if (!stored.has_value())
        return false;
    if (stored->has_value()) {
        settings.access_token = (*stored)->access_token;
        settings.refresh_token = (*stored)->refresh_token;
        return true;
    }
    if (settings.access_token.empty() && settings.refresh_token.empty())
        return false;
    auto const written = token_store.write(settings.access_token, settings.refresh_token);
    if (!written.has_value()) {
        PLOG_WARN(load_settings_log_target,
                  "Could not move the tokens from the settings file to the credential store: {}", written.error());
        return false;
    }
    file.set_raw_record(without_tokens(raw));
    auto const saved = file.save();
    if (!saved.has_value())
        PLOG_WARN(load_settings_log_target, "Could not save the settings without their tokens: {}",
                  saved.error().message);
    return true;
}

}

AppSettings load_settings(core::AppHandle const& app)
{
    auto loaded =
        SettingsRecord(app).modify([](SettingsFile& file) -> Result<AppSettings> { return load_settings(file); });
    if (!loaded.has_value())
        return defaults_with(read_tokens(app).value_or(std::nullopt));
    return std::move(loaded).value();
}

AppSettings load_settings(SettingsFile& file)
{
    auto const& app = file.app();
    // The credential store is read, and the file's tokens taken over, under the file's lock.
    // A sign-in writes its pair under the same lock, so it cannot land between this load
    // finding no entry and storing the file's old tokens, which would overwrite it.
    auto const tokens = read_tokens(app);
    auto const raw = file.raw_record();
    if (!raw.has_value())
        return defaults_with(tokens.value_or(std::nullopt));

    auto read = AppSettings::from_json_value(*raw);
    SettingsWrite write;
    if (!read.has_value()) {
        // The defaults stand in, and a migration may store them over the value: keep a copy
        // first (the token texts blanked, as they must never sit in a side file).
        write.allowed = file.keep_unreadable_record(without_tokens(*raw), read.error(), load_settings_log_target);
    }
    AppSettings settings = std::move(read).value_or(AppSettings{});

    if (!apply_tokens(file, *raw, tokens, app.token_store(), settings))
        write.file_tokens = token_texts_in(*raw);
    migrate_language_key(*raw, settings);
    if (settings.dictionary.empty() && !settings.custom_vocabulary.empty())
        settings.dictionary = dictionary_from_vocabulary(settings.custom_vocabulary);
    migrate_launch_at_login(file, settings, write);
    migrate_auth_mode(*raw, file, settings, write);

    if (is_localhost_url(settings.proxy_url)) {
        PLOG_INFO(load_settings_log_target, "Clearing localhost proxy_url from settings (dev artifact)");
        settings.proxy_url.clear();
    }
    return settings;
}

bool check_settings_file(core::AppHandle const& app)
{
    auto const opened = SettingsRecord(app).check_opens();
    if (opened.has_value())
        return true;
    PLOG_ERROR(load_settings_log_target,
               "Failed to open the settings file, using the defaults; settings cannot be saved: {}",
               opened.error().message);
    return false;
}

}
