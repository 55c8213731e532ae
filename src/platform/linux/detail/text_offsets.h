#pragma once

#include <cstddef>
#include <string_view>

// AT-SPI counts text offsets in characters (code points); the rest of the program counts
// the focused field's text and caret in UTF-16 code units, as the pipeline's context window
// does. These convert between the two over UTF-8 text.
namespace parlavo::platform::linux::detail {

// The longest prefix of `text` that ends on a character boundary and takes at most
// `max_units` UTF-16 code units: a character outside the Basic Multilingual Plane counts 2,
// and one that would straddle the limit is left out whole.
std::string_view prefix_within_utf16_units(std::string_view text, std::size_t max_units);

// The UTF-16 code units taken by the first `characters` characters of `text` (all of
// `text` when it has fewer).
std::size_t utf16_units_of_characters(std::string_view text, std::size_t characters);

}
