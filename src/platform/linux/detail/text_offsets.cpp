/*
 * Walks UTF-8 text one character at a time and adds up UTF-16 code units, to turn a unit limit
 * into a byte prefix or a character count into units.
 */
#include "platform/linux/detail/text_offsets.h"

#include "text/characters.h"

namespace parlavo::platform::linux::detail {

namespace {

// Characters beyond U+FFFF take a surrogate pair in UTF-16.
std::size_t utf16_units(text::Character const& character) { return character.code_point > 0xFFFF ? 2 : 1; }

}

std::string_view prefix_within_utf16_units(std::string_view text, std::size_t max_units)
{
    std::size_t bytes = 0;
    std::size_t units = 0;
    for (text::Character const& character : text::characters(text)) {
        // With a limit of 2, "a" and then a character beyond U+FFFF stops at 1 + 2 > 2, leaving
        // `bytes` after "a".
        if (units + utf16_units(character) > max_units)
            break;
        units += utf16_units(character);
        bytes = character.end;
    }
    return text.substr(0, bytes);
}

std::size_t utf16_units_of_characters(std::string_view text, std::size_t characters)
{
    std::size_t units = 0;
    std::size_t counted = 0;
    for (text::Character const& character : text::characters(text)) {
        if (counted++ == characters)
            break;
        units += utf16_units(character);
    }
    return units;
}

}
