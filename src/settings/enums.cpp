/*
 * Gives the four settings enumerations their wire spellings and connects them to the JSON codecs.
 * The wire_name switches are the one place where a name is spelled. names_in_value_order runs them
 * over the values from 0 upwards to build a table per enumeration, and the WireNames
 * specialisations hand that table to the codecs, which from_json_value and to_json_value call. A
 * new enumerator therefore needs both a case in its switch and a larger count in its list().
 */
#include "settings/enums.h"

#include <array>

#include "json/codec.h"

namespace parlavo::settings {

std::string_view wire_name(AppCategory value)
{
    switch (value) {
    case AppCategory::PersonalMessages:
        return "personal_messages";
    case AppCategory::WorkMessages:
        return "work_messages";
    case AppCategory::Email:
        return "email";
    case AppCategory::CodeEditor:
        return "code_editor";
    case AppCategory::AiChat:
        return "ai_chat";
    case AppCategory::Other:
        return "other";
    }
    // Reached only by a value outside the enumerators, such as one cast from 9; the switch has no
    // default, so compilers can warn about an enumerator without a case.
    return "other";
}

std::string_view wire_name(StylePreset value)
{
    switch (value) {
    case StylePreset::Formal:
        return "formal";
    case StylePreset::Casual:
        return "casual";
    case StylePreset::VeryCasual:
        return "very_casual";
    case StylePreset::Excited:
        return "excited";
    }
    return "formal";
}

std::string_view wire_name(NamingConvention value)
{
    switch (value) {
    case NamingConvention::Auto:
        return "auto";
    case NamingConvention::CamelCase:
        return "camel_case";
    case NamingConvention::SnakeCase:
        return "snake_case";
    case NamingConvention::PascalCase:
        return "pascal_case";
    case NamingConvention::KebabCase:
        return "kebab_case";
    }
    return "auto";
}

std::string_view wire_name(AuthMode value)
{
    switch (value) {
    case AuthMode::Direct:
        return "direct";
    case AuthMode::Proxy:
        return "proxy";
    }
    return "proxy";
}

}

namespace parlavo::settings {
namespace {

// The names in value order, taken from wire_name so each name is spelled once.
template <typename E, std::size_t count> std::span<std::string_view const> names_in_value_order()
{
    // Built once per enumeration, on first use, with thread-safe initialisation. Static storage
    // keeps the returned span valid for the rest of the program.
    static auto const names = [] {
        std::array<std::string_view, count> list{};
        // The cast needs enumerators numbered from 0 without gaps: for AuthMode, index 0 gives
        // "direct" and index 1 gives "proxy".
        for (std::size_t index = 0; index < count; ++index)
            list[index] = wire_name(static_cast<E>(index));
        return list;
    }();
    return names;
}

}

template <typename E> json::JsonResult<E> from_json_value(nlohmann::json const& value) { return json::read<E>(value); }

// The header only declares the template, so other source files link against these four
// instantiations; a further enumeration needs its own line here.
template json::JsonResult<AppCategory> from_json_value<AppCategory>(nlohmann::json const&);
template json::JsonResult<StylePreset> from_json_value<StylePreset>(nlohmann::json const&);
template json::JsonResult<NamingConvention> from_json_value<NamingConvention>(nlohmann::json const&);
template json::JsonResult<AuthMode> from_json_value<AuthMode>(nlohmann::json const&);

nlohmann::json to_json_value(AppCategory value) { return json::to_value(value); }

nlohmann::json to_json_value(StylePreset value) { return json::to_value(value); }

nlohmann::json to_json_value(NamingConvention value) { return json::to_value(value); }

nlohmann::json to_json_value(AuthMode value) { return json::to_value(value); }

}

namespace parlavo::json {

std::span<std::string_view const> WireNames<settings::AppCategory>::list()
{
    // The count must equal the number of enumerators: 7 would add a second "other" through the
    // fallback, and 5 would lose "other".
    return settings::names_in_value_order<settings::AppCategory, 6>();
}

std::span<std::string_view const> WireNames<settings::StylePreset>::list()
{
    return settings::names_in_value_order<settings::StylePreset, 4>();
}

std::span<std::string_view const> WireNames<settings::NamingConvention>::list()
{
    return settings::names_in_value_order<settings::NamingConvention, 5>();
}

std::span<std::string_view const> WireNames<settings::AuthMode>::list()
{
    return settings::names_in_value_order<settings::AuthMode, 2>();
}

}
