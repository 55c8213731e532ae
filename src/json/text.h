#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "json/error.h"

// JSON text in and out without exceptions. Pure functions; any thread.
namespace parlavo::json {

// Parses one JSON document (nothing but white space after it). A syntax error carries the
// 1-based line and column where parsing stopped; its message leaves out the text read.
JsonResult<nlohmann::json> parse(std::string_view text);

// As parse(), and an object that holds a key twice fails with "duplicate field `{}`": the
// value tree would otherwise keep the last one silently.
JsonResult<nlohmann::json> parse_strict(std::string_view text);

// Compact text of a value tree; bytes that are not UTF-8 become U+FFFD instead of throwing.
std::string dump(nlohmann::json const& value);

}
