#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "json/error.h"

// JSON text in and out without exceptions. Pure functions; any thread.
namespace parlavo::json {

// The deepest nesting of arrays and objects that parse() accepts, far above anything the
// program writes. Walks over a value tree (copy, comparison, dump) recurse once per level,
// so a deeper document, damaged or hostile, would exhaust the stack; and indented text
// grows with the square of the depth.
inline constexpr std::size_t max_nesting_depth = 512;

// How deeply arrays and objects nest in `value`: 0 for a scalar, 1 for an array or object
// holding only scalars. Walks the tree without recursion, so any depth is measured safely.
std::size_t nesting_depth(nlohmann::json const& value);

// Parses one JSON document (nothing but white space after it). A syntax error carries the
// 1-based line and column where parsing stopped; its message leaves out the text read.
// Nesting deeper than max_nesting_depth fails with "nested more than 512 levels deep".
JsonResult<nlohmann::json> parse(std::string_view text);

// As parse(), and an object that holds a key twice fails with "duplicate field `{}`": the
// value tree would otherwise keep the last one silently.
JsonResult<nlohmann::json> parse_strict(std::string_view text);

// Compact text of a value tree; bytes that are not UTF-8 become U+FFFD instead of throwing.
std::string dump(nlohmann::json const& value);

}
