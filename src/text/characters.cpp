/*
 * Splits UTF-8 text into code points with their byte ranges, and answers questions about single
 * code points from ICU's property tables. The splitting walks the bytes once and leaves no gaps
 * between the ranges, so callers can cut the text at them.
 */
#include "text/characters.h"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace parlavo::text {

std::vector<Character> characters(std::string_view text)
{
    std::vector<Character> result;
    result.reserve(text.size());
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(text.data());
    auto const length = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    while (offset < length) {
        auto const begin = offset;
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        // U8_NEXT reports a malformed sequence as a negative value after moving the offset past
        // it, so the loop still advances.
        if (c < 0)
            c = static_cast<UChar32>(replacement_character);
        result.push_back({static_cast<std::size_t>(begin), static_cast<std::size_t>(offset), static_cast<char32_t>(c)});
    }
    return result;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_alphanumeric(char32_t c)
{
    auto const code_point = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(code_point, UCHAR_ALPHABETIC))
        return true;
    // Catches numbers that are not Alphabetic, such as "7" or "½".
    auto const type = u_charType(code_point);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_opening_punctuation(char32_t c)
{
    auto const type = u_charType(static_cast<UChar32>(c));
    return type == U_START_PUNCTUATION || type == U_INITIAL_PUNCTUATION;
}

bool is_upper_case(char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); }

bool is_lower_case(char32_t c) { return u_isULowercase(static_cast<UChar32>(c)); }

}
