#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "json/error.h"
#include "settings/enums.h"

// The small records held by the settings record (AppSettings): the writing style chosen
// per application category, the desktop switches, the code-editor rules and the user's
// dictionary words. Plain values owned by whoever holds them. Each reads from a JSON object
// or array (from_json_value), and writes a value tree for stores and request bodies
// (to_json_value, keys in byte order) or compact text in declaration order for command
// replies (write_json). Record{} is the record's default.
namespace parlavo::settings {

struct StyleSelection {
    // Both are required when reading; these values only make the struct default-constructible.
    AppCategory category = AppCategory::PersonalMessages;
    StylePreset selected_style = StylePreset::Formal;

    static json::JsonResult<StyleSelection> from_json_value(nlohmann::json const& value);
    nlohmann::json to_json_value() const;
    void write_json(std::string& out) const;
    bool operator==(StyleSelection const&) const = default;
};

// Personal messages casual, every other category formal, in category order.
std::vector<StyleSelection> default_style_selections();

struct StylesConfig {
    // Required when reading: an empty list stays empty and categories are never filled in.
    std::vector<StyleSelection> selections = default_style_selections();

    static json::JsonResult<StylesConfig> from_json_value(nlohmann::json const& value);
    nlohmann::json to_json_value() const;
    void write_json(std::string& out) const;
    bool operator==(StylesConfig const&) const = default;
};

struct SystemSettings {
    bool launch_at_login = true;
    bool show_bar = true;
    bool show_in_dock = false;
    bool sound_effects = true;
    bool mute_music = false;

    static json::JsonResult<SystemSettings> from_json_value(nlohmann::json const& value);
    nlohmann::json to_json_value() const;
    void write_json(std::string& out) const;
    bool operator==(SystemSettings const&) const = default;
};

struct VibeCodingConfig {
    bool enabled = false;
    bool variable_recognition = true;
    bool file_tagging = true;
    NamingConvention naming_convention = NamingConvention::Auto;

    static json::JsonResult<VibeCodingConfig> from_json_value(nlohmann::json const& value);
    nlohmann::json to_json_value() const;
    void write_json(std::string& out) const;
    bool operator==(VibeCodingConfig const&) const = default;
};

struct DictionaryEntry {
    std::string word{};                        // required when reading
    std::optional<std::string> sounds_like{};  // the heard form; left out of both writers when absent

    static json::JsonResult<DictionaryEntry> from_json_value(nlohmann::json const& value);
    nlohmann::json to_json_value() const;
    void write_json(std::string& out) const;
    bool operator==(DictionaryEntry const&) const = default;
};

}
