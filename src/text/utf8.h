#pragma once

#include <cstddef>
#include <string_view>

// UTF-8 helpers over byte strings.
namespace parlavo::text {

// The longest prefix of `text` of at most `max_bytes` bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// The number of characters (code points) of `text`; a stray continuation byte counts for none.
std::size_t utf8_length(std::string_view text);

}
