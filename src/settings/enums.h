#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "json/error.h"
#include "json/wire_names.h"

// The enumerations of the settings record. Each is one byte whose value is its position;
// on the wire each travels as its lower-case name (see enums.cpp for the names and readers).
namespace parlavo::settings {

enum class AppCategory : std::uint8_t { PersonalMessages, WorkMessages, Email, CodeEditor, AiChat, Other };

enum class StylePreset : std::uint8_t { Formal, Casual, VeryCasual, Excited };

enum class NamingConvention : std::uint8_t { Auto, CamelCase, SnakeCase, PascalCase, KebabCase };

enum class AuthMode : std::uint8_t { Direct, Proxy };

}

namespace parlavo::settings {

// The wire names: "personal_messages", "formal", "camel_case", "proxy", ...
std::string_view wire_name(AppCategory value);
std::string_view wire_name(StylePreset value);
std::string_view wire_name(NamingConvention value);
std::string_view wire_name(AuthMode value);

// Reads an enumeration from its wire name (case-sensitive) or from an object whose one key
// is the name with null as value; numbers are never accepted. Defined for the four
// enumerations above: from_json_value<AuthMode>(value).
template <typename E> json::JsonResult<E> from_json_value(nlohmann::json const& value);

// The wire name as a JSON string.
nlohmann::json to_json_value(AppCategory value);
nlohmann::json to_json_value(StylePreset value);
nlohmann::json to_json_value(NamingConvention value);
nlohmann::json to_json_value(AuthMode value);

}

// Lets the JSON codecs read and write the enumerations as fields of records.
namespace parlavo::json {

template <> struct WireNames<settings::AppCategory> {
    static std::span<std::string_view const> list();
};

template <> struct WireNames<settings::StylePreset> {
    static std::span<std::string_view const> list();
};

template <> struct WireNames<settings::NamingConvention> {
    static std::span<std::string_view const> list();
};

template <> struct WireNames<settings::AuthMode> {
    static std::span<std::string_view const> list();
};

}
