#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "json/error.h"
#include "settings/enums.h"
#include "settings/records.h"

// The one record of user preferences. The loader builds it from the record stored in the
// settings file (settings_record.h), the account manager takes the tokens and account mode
// from it, and the web interface edits the whole record. A plain value: each user holds its
// own copy.
// AppSettings{} is the default record. The tokens live in the credential store: to_json_value
// (what the settings file receives) writes them empty, write_json (what the web interface
// receives) writes them as held.
namespace parlavo::settings {

std::vector<std::string> default_languages();  // {"en"}
std::string default_proxy_url();               // the built-in API base URL
std::string default_app_language();            // "pt"

struct AppSettings {
    std::string hotkey = "F9";  // required when reading, as is llm_enabled
    std::vector<std::string> languages = default_languages();
    bool llm_enabled = true;
    StylesConfig styles_config{};
    VibeCodingConfig vibe_coding{};
    SystemSettings system_settings{};
    AuthMode auth_mode = AuthMode::Proxy;
    std::string proxy_url = default_proxy_url();
    std::string access_token{};
    std::string refresh_token{};
    bool onboarding_completed = false;
    bool incremental_injection = false;
    std::vector<std::string> custom_vocabulary{};
    std::vector<DictionaryEntry> dictionary{};
    std::optional<float> vad_max_silence_secs{};
    std::optional<std::string> preferred_input_device{};
    std::string custom_instructions{};
    bool disable_audio_processing = true;
    std::string app_language = default_app_language();
    bool permissions_setup_completed = false;
    bool tutorial_completed = false;
    bool single_speaker_mode = true;
    std::optional<std::string> device_id{};

    // An object (read_app_settings_object) or an array (read_app_settings_array); any
    // other value fails with "invalid type: ..., expected struct AppSettings".
    static json::JsonResult<AppSettings> from_json_value(nlohmann::json const& value);

    // All 23 keys; the tokens as empty texts, absent optionals as null.
    nlohmann::json to_json_value() const;

    // Compact text, keys in declaration order, the tokens as held.
    std::string write_json() const;
    void write_json(std::string& out) const;

    bool operator==(AppSettings const&) const = default;
};

// Keys in any order, unknown keys skipped; hotkey and llm_enabled are required, every other
// key takes its default when missing.
json::JsonResult<AppSettings> read_app_settings_object(nlohmann::json const& value);

// The 23 values in declaration order; elements 0 (hotkey) and 2 (llm_enabled) are required,
// missing trailing ones take their defaults.
json::JsonResult<AppSettings> read_app_settings_array(nlohmann::json const& value);

}
