#pragma once

#include <string>

#include <tl/expected.hpp>

// The error of a key-value store operation. The shell sits below the settings module, so its
// errors are plain texts that callers wrap into their own error type.
namespace parlavo::shell {

struct StoreError {
    std::string message;
    bool operator==(StoreError const&) const = default;
};

template<typename T>
using StoreResult = tl::expected<T, StoreError>;

inline tl::unexpected<StoreError> store_error(std::string message)
{
    return tl::unexpected<StoreError>(StoreError{std::move(message)});
}

}
