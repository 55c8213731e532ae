/*
 * Turns a JSON value into the phrase an error message uses for it, choosing by the type stored in
 * the tree. Booleans, numbers and strings show their value, while arrays, objects and binary data
 * give only their kind.
 */
#include "json/describe.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json/text_writer.h"

namespace parlavo::json {

std::string describe(nlohmann::json const& value)
{
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
    case Type::null:
    case Type::discarded:
        return "null";
    case Type::boolean:
        return fmt::format("boolean `{}`", value.get<bool>());
    case Type::number_integer:
        return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Type::number_unsigned:
        // Unsigned numbers are stored apart from signed ones; reading them as 64-bit unsigned
        // keeps values above the signed maximum.
        return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Type::number_float:
        return fmt::format("floating point `{}`", float_display_text(value.get<double>()));
    case Type::string: {
        std::string text = "string ";
        // Escaping keeps a string with a line break on one line of the error text.
        write_string(text, value.get_ref<std::string const&>());
        return text;
    }
    case Type::array:
        return "sequence";
    case Type::object:
        return "map";
    case Type::binary:
        return "byte array";
    }
    return "null";
}

}
