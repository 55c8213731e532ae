#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/store.h"
#include "platform/token_store.h"
#include "settings/app_settings.h"

// Steps that bring a settings record written by an earlier version up to date. Only the
// settings loader (and the settings command that repeats its steps) calls them, in this
// order, with the store's lock held. `raw` is the stored "app_settings" value as found.
namespace parlavo::settings {

// How a migration may store "app_settings" during one load.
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
void migrate_launch_at_login(core::Store& store, AppSettings& settings, SettingsWrite const& write);

// A stored auth_mode "direct" (exactly) becomes proxy and the record is stored.
void migrate_auth_mode(nlohmann::json const& raw, core::Store& store, AppSettings& settings,
                       SettingsWrite const& write);

}
