#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Words and characters of UTF-8 text, with Unicode's White_Space property (not just ASCII
// blanks: a transcript or a text field may hold a no-break or an ideographic space between
// words). Pure functions; any thread.
namespace parlavo::text {

// Without leading and trailing white space.
std::string_view trim_white_space(std::string_view text);

// The non-empty pieces between runs of white space, in order.
std::vector<std::string_view> split_white_space(std::string_view text);

// The number of non-empty pieces between runs of white space.
std::uint64_t count_words(std::string_view text);

// The number of characters (code points).
std::size_t character_count(std::string_view text);

// The first `count` characters (code points) of `text`.
std::string_view first_characters(std::string_view text, std::size_t count);

// The pieces joined with `separator` between them.
std::string join(std::vector<std::string_view> const& pieces, std::string_view separator);

}
