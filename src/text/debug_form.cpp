/*
 * Renders an optional string for logs; an empty one prints Some("").
 */
#include "text/debug_form.h"

#include <fmt/format.h>

namespace parlavo::text {

std::string debug_optional(std::optional<std::string> const& value)
{
    return value ? fmt::format("Some({:?})", *value) : std::string("None");
}

}
