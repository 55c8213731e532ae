#pragma once

#include <string>

#include <tl/expected.hpp>

// The error of a key-value store operation: a plain text that each caller wraps into the
// AppError of its own subsystem (History, Config...), which decides how the user sees it.
namespace parlavo::core {

struct StoreError {
    std::string message;
    bool operator==(StoreError const&) const = default;
};

template <typename T> using StoreResult = tl::expected<T, StoreError>;

inline tl::unexpected<StoreError> store_error(std::string message)
{
    return tl::unexpected<StoreError>(StoreError{std::move(message)});
}

}
