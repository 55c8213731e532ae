/*
 * Reads and writes the user's preferences as one value inside a JSON store. SettingsRecord opens
 * the store, and its modify hands a SettingsFile to the change, which sets values in memory and
 * then saves them. Setting and saving are separate steps so that several values, such as the
 * record and a marker beside it, can go out in one write. Reading is lenient and falls back to
 * defaults, while store_record and open report failures as config errors.
 */
#include "settings/settings_record.h"

#include <fmt/format.h>

#include "settings/unreadable_value.h"

namespace parlavo::settings {

namespace {

constexpr std::string_view settings_file = "settings.json";
constexpr std::string_view record_key = "app_settings";

AppSettings readable_or_defaults(std::optional<nlohmann::json> const& value)
{
    // A missing value and one that does not parse give the same result, so a caller that must tell
    // them apart, or keep the unreadable value, has to start from raw_record.
    if (!value.has_value())
        return {};
    auto record = AppSettings::from_json_value(*value);
    return record.has_value() ? std::move(record).value() : AppSettings{};
}

// The non-empty token texts of a stored value in object form.
void keep_stored_tokens(nlohmann::json const& stored, nlohmann::json& value)
{
    if (!stored.is_object())
        return;
    // The keys are handled separately: with a stored access token "a" and an empty refresh token,
    // just the access token is copied and the other key keeps what the record wrote.
    for (auto const* key : {"access_token", "refresh_token"}) {
        auto found = stored.find(key);
        if (found != stored.end() && found->is_string() && !found->get_ref<std::string const&>().empty())
            value[key] = *found;
    }
}

}

SettingsFile::SettingsFile(core::Store& store, core::AppHandle const& app)
    : m_store(store)
    , m_app(app)
{
}

std::optional<nlohmann::json> SettingsFile::raw_record() const { return m_store.get(record_key); }

AppSettings SettingsFile::stored_record() const { return readable_or_defaults(raw_record()); }

void SettingsFile::set_raw_record(nlohmann::json value) { m_store.set(record_key, std::move(value)); }

Result<void> SettingsFile::store_record(AppSettings const& record, FileTokens tokens)
{
    // The stored tokens have to be merged in before set_raw_record, which replaces the value they
    // are read from.
    auto value = record.to_json_value();
    if (tokens == FileTokens::Keep) {
        if (auto stored = raw_record())
            keep_stored_tokens(*stored, value);
    }
    set_raw_record(std::move(value));
    auto saved = save();
    // The new value is already set when the save fails, so the error means that the file is behind
    // the store's memory, not that the change was undone.
    if (!saved.has_value())
        return make_error(AppError::config(fmt::format("Failed to save store: {}", saved.error().message)));
    return {};
}

std::optional<nlohmann::json> SettingsFile::value(std::string_view key) const { return m_store.get(key); }

void SettingsFile::set_value(std::string_view key, nlohmann::json value) { m_store.set(key, std::move(value)); }

core::StoreResult<void> SettingsFile::save() { return m_store.save(); }

bool SettingsFile::keep_unreadable_record(nlohmann::json const& value, json::JsonError const& error,
                                          std::string_view log_target) const
{
    // Passing the store and the record's key lets the copy be named after this file and this
    // value.
    return keep_unreadable_value(m_store, record_key, value, error, log_target);
}

SettingsRecord::SettingsRecord(core::AppHandle const& app)
    : m_app(app)
{
}

AppSettings SettingsRecord::stored_record() const
{
    PARLAVO_ASSERT_OFF_RUNTIME();
    auto opened = open();
    // `opened` holds the shared pointer until the value has been read and parsed.
    return opened.has_value() ? readable_or_defaults((*opened)->get(record_key)) : AppSettings{};
}

core::StoreResult<void> SettingsRecord::check_opens() const
{
    PARLAVO_ASSERT_OFF_RUNTIME();
    // Opens the store directly instead of through open(), which would wrap the error in its own
    // "Failed to open store" text.
    auto opened = m_app.open_store(settings_file);
    if (!opened.has_value())
        return tl::unexpected(std::move(opened).error());
    return {};
}

Result<std::shared_ptr<core::Store>> SettingsRecord::open() const
{
    auto opened = m_app.open_store(settings_file);
    if (!opened.has_value())
        return make_error(AppError::config(fmt::format("Failed to open store: {}", opened.error().message)));
    return std::move(opened).value();
}

}
