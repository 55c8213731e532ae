#pragma once

#include <cstdint>

// The enumerations of the settings record. Each is one byte whose value is its position;
// on the wire each travels as its lower-case name (see enums.cpp for the names and readers).
namespace parlavo::settings {

enum class AppCategory : std::uint8_t { PersonalMessages, WorkMessages, Email, CodeEditor, AiChat, Other };

enum class StylePreset : std::uint8_t { Formal, Casual, VeryCasual, Excited };

enum class NamingConvention : std::uint8_t { Auto, CamelCase, SnakeCase, PascalCase, KebabCase };

enum class AuthMode : std::uint8_t { Direct, Proxy };

}

#include <string_view>

namespace parlavo::settings {

// The wire names: "personal_messages", "formal", "camel_case", "proxy", ...
std::string_view wire_name(AppCategory value);
std::string_view wire_name(StylePreset value);
std::string_view wire_name(NamingConvention value);
std::string_view wire_name(AuthMode value);

}
