/*
 * Reads and writes the settings record under one key of the JSON store. A write replaces the whole
 * value, so token texts found in the old value are first copied into the new one; the caller's
 * lock must cover both steps.
 */
#include "commands/settings_file.h"

#include <fmt/format.h>

namespace parlavo::commands {

namespace {

constexpr std::string_view settings_store = "settings.json";
constexpr std::string_view settings_key = "app_settings";

// The non-empty token texts of a stored value in object form.
void keep_stored_tokens(nlohmann::json const& stored, nlohmann::json& value)
{
    if (!stored.is_object())
        return;
    for (auto const* key : {"access_token", "refresh_token"}) {
        auto found = stored.find(key);
        // Missing, non-string and empty entries are skipped: a stored "abc" for access_token
        // beside an empty refresh_token carries over the access token alone.
        if (found != stored.end() && found->is_string() && !found->get_ref<std::string const&>().empty())
            value[key] = *found;
    }
}

}

Result<std::shared_ptr<core::Store>> open_settings_store(core::AppHandle const& app)
{
    auto opened = app.open_store(settings_store);
    if (!opened.has_value())
        return make_error(AppError::config(fmt::format("Failed to open store: {}", opened.error().message)));
    return std::move(opened).value();
}

Result<void> store_settings_record(core::Store& store, settings::AppSettings const& record)
{
    auto value = record.to_json_value();
    // Has to come before the set below, which overwrites the only value the tokens can be read
    // from.
    if (auto stored = store.get(settings_key))
        keep_stored_tokens(*stored, value);
    store.set(settings_key, std::move(value));
    auto saved = store.save();
    if (!saved.has_value())
        return make_error(AppError::config(fmt::format("Failed to save store: {}", saved.error().message)));
    return {};
}

std::string stored_proxy_url(core::Store const& store)
{
    auto stored = store.get(settings_key);
    // A missing value and an unreadable one both end in the default.
    if (!stored.has_value())
        return settings::default_proxy_url();
    auto record = settings::AppSettings::from_json_value(*stored);
    return record.has_value() ? record->proxy_url : settings::default_proxy_url();
}

}
