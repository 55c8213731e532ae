#include "platform/linux/detail/text_offsets.h"

namespace parlavo::platform::linux::detail {

namespace {

// Length in bytes of the UTF-8 sequence that starts with `lead`. A stray continuation byte
// counts as one character of its own, so malformed text still advances.
std::size_t sequence_length(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// Four-byte sequences are the characters beyond U+FFFF: a surrogate pair in UTF-16.
std::size_t utf16_units(std::size_t sequence_bytes)
{
    return sequence_bytes == 4 ? 2 : 1;
}

}

std::string_view prefix_within_utf16_units(std::string_view text, std::size_t max_units)
{
    std::size_t bytes = 0;
    std::size_t units = 0;
    while (bytes < text.size()) {
        std::size_t const length = sequence_length(static_cast<unsigned char>(text[bytes]));
        if (units + utf16_units(length) > max_units || bytes + length > text.size())
            break;
        units += utf16_units(length);
        bytes += length;
    }
    return text.substr(0, bytes);
}

std::size_t utf16_units_of_characters(std::string_view text, std::size_t characters)
{
    std::size_t bytes = 0;
    std::size_t units = 0;
    for (std::size_t i = 0; i < characters && bytes < text.size(); ++i) {
        std::size_t const length = sequence_length(static_cast<unsigned char>(text[bytes]));
        units += utf16_units(length);
        bytes += length;
    }
    return units;
}

}
