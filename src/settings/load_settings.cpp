#include "settings/load_settings.h"

#include <optional>

#include "devlog/log.h"
#include "platform/token_store.h"
#include "settings/endpoint_rules.h"
#include "settings/migrations.h"
#include "settings/unreadable_value.h"

namespace parlavo::settings {

namespace {

constexpr std::string_view log_target = "parlavo_lib::commands";
constexpr std::string_view store_file = "settings.json";
constexpr std::string_view settings_key = "app_settings";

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

AppSettings defaults_with(std::optional<platform::TokenPair> const& tokens)
{
    AppSettings settings;
    if (tokens.has_value()) {
        settings.access_token = tokens->access_token;
        settings.refresh_token = tokens->refresh_token;
    }
    return settings;
}

// The credential store's pair wins. Only when it has no entry are tokens still held in the
// settings file (from before they moved to the credential store) taken over; once they are
// there, the file's copies are blanked. When the credential store could not be read,
// nothing is taken over or written: the file's tokens are used for this load only.
void apply_tokens(core::Store& store, nlohmann::json const& raw, Result<std::optional<platform::TokenPair>> const& stored,
                  platform::TokenStore& token_store, AppSettings& settings)
{
    if (!stored.has_value())
        return;
    if (stored->has_value()) {
        settings.access_token = (*stored)->access_token;
        settings.refresh_token = (*stored)->refresh_token;
        return;
    }
    if (settings.access_token.empty() && settings.refresh_token.empty())
        return;
    if (!token_store.write(settings.access_token, settings.refresh_token).has_value())
        return;
    store.set(settings_key, without_tokens(raw));
    (void)store.save();
}

}

AppSettings load_settings(core::AppHandle const& app)
{
    auto const tokens = app.token_store().read();
    if (!tokens.has_value())
        PLOG_WARN(log_target, "Could not read the tokens from the credential store: {}", tokens.error());
    auto const tokens_or_none = tokens.value_or(std::nullopt);

    auto opened = app.open_store(store_file);
    if (!opened.has_value())
        return defaults_with(tokens_or_none);
    auto& store = **opened;
    auto guard = store.lock();
    auto const raw = store.get(settings_key);
    if (!raw.has_value())
        return defaults_with(tokens_or_none);

    auto read = AppSettings::from_json_value(*raw);
    auto write = SettingsWrite::Allowed;
    if (!read.has_value()) {
        // The defaults stand in, and a migration may store them over the value: keep a copy
        // first (the token texts blanked, as they must never sit in a side file).
        if (!keep_unreadable_value(store, settings_key, without_tokens(*raw), read.error(), log_target))
            write = SettingsWrite::Blocked;
    }
    AppSettings settings = std::move(read).value_or(AppSettings{});

    apply_tokens(store, *raw, tokens, app.token_store(), settings);
    migrate_language_key(*raw, settings);
    if (settings.dictionary.empty() && !settings.custom_vocabulary.empty())
        settings.dictionary = dictionary_from_vocabulary(settings.custom_vocabulary);
    migrate_launch_at_login(store, settings, write);
    migrate_auth_mode(*raw, store, settings, write);

    if (is_localhost_url(settings.proxy_url)) {
        PLOG_INFO(log_target, "Clearing localhost proxy_url from settings (dev artifact)");
        settings.proxy_url.clear();
    }
    return settings;
}

}
