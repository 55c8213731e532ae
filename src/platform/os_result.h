#pragma once

#include <string>

#include <tl/expected.hpp>

namespace parlavo::platform {

// What an operating-system facility answers: a value, or the system's own text for the
// failure. Callers put that text into their own messages.
template <typename T> using OsResult = tl::expected<T, std::string>;

inline tl::unexpected<std::string> os_error(std::string text) { return tl::unexpected<std::string>(std::move(text)); }

}
