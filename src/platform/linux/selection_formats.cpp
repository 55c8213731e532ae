/*
 * Decides which X11 selection targets are not content, and converts clipboard text between UTF-8
 * and ISO 8859-1. Outgoing text goes through text_formats, which fills three text targets;
 * incoming data goes through text_of or text_from_target, which hand back UTF-8. The functions
 * keep no state.
 */
#include "platform/linux/selection_formats.h"

#include <array>
#include <cstdint>

#include <unicode/utf8.h>

namespace parlavo::platform::linux {

namespace {

constexpr std::array<std::string_view, 7> meta_targets = {
    "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY",
};

}

bool is_meta_target(std::string_view target)
{
    for (std::string_view meta : meta_targets) {
        if (target == meta)
            return true;
    }
    return false;
}

ClipboardContent text_formats(std::string_view text)
{
    return ClipboardContent{.formats = {
                                {std::string(utf8_target), std::string(text)},
                                {std::string(utf8_plain_target), std::string(text)},
                                {std::string(latin1_target), latin1_from_utf8(text)},
                            }};
}

std::optional<std::string> text_of(ClipboardContent const& content)
{
    // The preferences form the outer loop, so a UTF-8 entry wins even when STRING is listed first,
    // and characters that ISO 8859-1 lacks are kept.
    for (std::string_view preferred : {utf8_target, utf8_plain_target, latin1_target}) {
        for (auto const& format : content.formats) {
            if (format.type == preferred)
                return text_from_target(format.type, format.data);
        }
    }
    return std::nullopt;
}

std::string text_from_target(std::string_view target, std::string bytes)
{
    if (target == latin1_target)
        return utf8_from_latin1(bytes);
    return bytes;
}

std::string latin1_from_utf8(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(text.data());
    auto const length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        // Moves i past the sequence it decodes: C3 A9 gives 0xE9 and one output byte, while the
        // euro sign's three bytes give 0x20AC and one '?'.
        U8_NEXT(bytes, i, length, c);
        // Invalid sequences decode as negative values and, like characters beyond the
        // encoding, become one '?' each.
        result.push_back(c >= 0 && c <= 0xFF ? static_cast<char>(c) : '?');
    }
    return result;
}

std::string utf8_from_latin1(std::string_view bytes)
{
    std::string result;
    result.reserve(bytes.size());
    for (char byte : bytes) {
        auto const c = static_cast<std::uint8_t>(byte);
        if (c < 0x80) {
            result.push_back(byte);
        } else {
            // Values 0x80 to 0xFF take two UTF-8 bytes, the top two bits in the first and the low
            // six in the second: 0xE9 becomes 0xC3 0xA9.
            result.push_back(static_cast<char>(0xC0 | (c >> 6)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return result;
}

}
