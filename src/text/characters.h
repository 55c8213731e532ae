#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// The characters of UTF-8 text and the Unicode properties the program asks about them.
// Pure functions; any thread.
namespace parlavo::text {

// One character of a UTF-8 text: its bytes [begin, end) and its code point. A malformed
// sequence (the bytes up to where it stops being valid) counts as one character whose code
// point is U+FFFD, so every byte belongs to exactly one character and slices between
// characters copy the input as it was.
struct Character {
    std::size_t begin = 0;
    std::size_t end = 0;
    char32_t code_point = 0;
};

inline constexpr char32_t replacement_character = U'\uFFFD';

std::vector<Character> characters(std::string_view text);

// Unicode White_Space.
bool is_white_space(char32_t c);
// A letter or a number in Unicode's sense (Alphabetic, or a decimal, letter or other number).
bool is_alphanumeric(char32_t c);
// An opening bracket or an opening quotation mark (general categories Ps and Pi). The
// straight quotes ' and " open and close alike and are not counted.
bool is_opening_punctuation(char32_t c);
// Unicode's Uppercase and Lowercase properties.
bool is_upper_case(char32_t c);
bool is_lower_case(char32_t c);

}
