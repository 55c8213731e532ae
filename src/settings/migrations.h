#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/token_store.h"
#include "settings/app_settings.h"
#include "settings/settings_record.h"

// Steps that bring a settings record written by an earlier version up to date. Only the
// settings loader calls them, in this order, inside its read-modify-write of the settings
// file. `raw` is the stored record's value as found.
namespace parlavo::settings {

// How a migration may store the record during one load.
struct SettingsWrite {
    // Not when the stored value was unreadable and no copy of it could be kept.
    bool allowed = true;
    // The token texts the file holds while the credential store has not taken them over (it
    // could not be read or written). They are stored in place of the record's empty ones:
    // blanked, the tokens would be nowhere at the next load and the user signed out.
    std::optional<platform::TokenPair> file_tokens;
};

// A stored single "language" text becomes the list "languages" when that key is missing.
void migrate_language_key(nlohmann::json const& raw, AppSettings& settings);

// One dictionary entry per word, in order, duplicates and empty words included.
std::vector<DictionaryEntry> dictionary_from_vocabulary(std::vector<std::string> const& words);

// Once per settings file: launch at login is switched on and the marker
// "launch_at_login_migrated_v1" stored with the record.
void migrate_launch_at_login(SettingsFile& file, AppSettings& settings, SettingsWrite const& write);

// A stored auth_mode "direct" (exactly) becomes proxy and the record is stored.
void migrate_auth_mode(nlohmann::json const& raw, SettingsFile& file, AppSettings& settings,
                       SettingsWrite const& write);

}
