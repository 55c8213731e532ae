#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

// An error met while reading or writing JSON: the reader's message, and for errors found
// while parsing text the position (1-based line and column) where parsing stopped.
namespace parlavo::json {

struct Position {
    std::size_t line;
    std::size_t column;
    bool operator==(Position const&) const = default;
};

class JsonError {
public:
    explicit JsonError(std::string message, std::optional<Position> position = std::nullopt)
        : m_message(std::move(message))
        , m_position(position)
    {
    }

    std::string const& message() const { return m_message; }
    std::optional<Position> position() const { return m_position; }

    // "{message}" or "{message} at line {line} column {column}".
    std::string text() const;

    bool operator==(JsonError const&) const = default;

private:
    std::string m_message;
    std::optional<Position> m_position;
};

}

namespace parlavo::json {

template <typename T> using JsonResult = tl::expected<T, JsonError>;

}

namespace parlavo::json {

// The texts of the record readers. `found` is a describe() text, `expected` says what the
// reader wanted ("a boolean", "struct AppSettings", ...).
JsonError missing_field(std::string_view field);
JsonError duplicate_field(std::string_view field);
JsonError invalid_type(std::string_view found, std::string_view expected);
JsonError invalid_value(std::string_view found, std::string_view expected);
JsonError invalid_length(std::size_t length, std::string_view expected);
// "unknown variant `x`, expected one of `a`, `b`, `c`" (two names: "`a` or `b`").
JsonError unknown_variant(std::string_view variant, std::span<std::string_view const> names);

}
