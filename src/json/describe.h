#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace parlavo::json {

// How error texts name an offending value: "null", "boolean `true`", "integer `5`",
// "floating point `0.5`", "string \"text\"" (escaped as JSON), "sequence" or "map".
std::string describe(nlohmann::json const& value);

}
