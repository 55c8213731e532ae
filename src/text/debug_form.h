#pragma once

#include <optional>
#include <string>

// Log lines show some values in a debug form that tells an absent value from an empty one.
namespace parlavo::text {

// None, or Some("text") with the text quoted and escaped.
std::string debug_optional(std::optional<std::string> const& value);

}
