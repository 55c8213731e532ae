/*
 * Words the JSON errors and renders them for display. The free functions pass only a message to
 * the constructor, so their errors have no position, and text() returns that message unchanged.
 */
#include "json/error.h"

#include <fmt/format.h>

namespace parlavo::json {

std::string JsonError::text() const
{
    if (!m_position)
        return m_message;
    return fmt::format("{} at line {} column {}", m_message, m_position->line, m_position->column);
}

JsonError missing_field(std::string_view field) { return JsonError(fmt::format("missing field `{}`", field)); }

JsonError duplicate_field(std::string_view field) { return JsonError(fmt::format("duplicate field `{}`", field)); }

// `found` is inserted without quotes because a describe() text brings its own: "invalid type:
// integer `5`, expected a boolean".
JsonError invalid_type(std::string_view found, std::string_view expected)
{
    return JsonError(fmt::format("invalid type: {}, expected {}", found, expected));
}

JsonError invalid_value(std::string_view found, std::string_view expected)
{
    return JsonError(fmt::format("invalid value: {}, expected {}", found, expected));
}

// For example, length 1 with "struct P with 2 elements" gives "invalid length 1, expected struct P
// with 2 elements".
JsonError invalid_length(std::size_t length, std::string_view expected)
{
    return JsonError(fmt::format("invalid length {}, expected {}", length, expected));
}

JsonError unknown_variant(std::string_view variant, std::span<std::string_view const> names)
{
    std::string expected;
    // The empty list is taken first, since the later branches index into `names`.
    if (names.empty()) {
        expected = "there are no variants";
    } else if (names.size() == 1) {
        expected = fmt::format("`{}`", names[0]);
    } else if (names.size() == 2) {
        expected = fmt::format("`{}` or `{}`", names[0], names[1]);
    } else {
        expected = "one of ";
        for (std::size_t i = 0; i < names.size(); ++i)
            expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
    }
    return JsonError(fmt::format("unknown variant `{}`, expected {}", variant, expected));
}

}
