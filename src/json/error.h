#pragma once

#include <cstddef>
#include <optional>
#include <string>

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

template<typename T>
using JsonResult = tl::expected<T, JsonError>;

}
