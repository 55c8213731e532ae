/*
 * Writes strings and floating-point numbers as text. write_string walks its input once, and at
 * each index either escapes a byte, copies a whole UTF-8 sequence or replaces one bad byte. The
 * number writers take the digits from std::to_chars and add ".0" where the result would look like
 * an integer.
 */
#include "json/text_writer.h"

#include <array>
#include <charconv>
#include <cmath>

namespace parlavo::json {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence starting at text[index], or 0 when the bytes
// there are not one (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t utf8_sequence_length(std::string_view text, std::size_t index)
{
    // Needs index < text.size(). The cast matters because char may be signed, which would make
    // bytes from 0x80 up compare as negative.
    auto const byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char const lead = byte(index);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // These bounds apply to the second byte only; the lead byte narrows them below, and later
    // bytes need just the 10xxxxxx pattern.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 must be followed by at least A0, or the form is overlong; ED by at most 9F, or it
        // encodes a surrogate. So ED A0 80 is rejected.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 90 starts at U+10000 and F4 8F ends at U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length test comes first so that a sequence cut off at the end is never read past the
    // text.
    if (index + length > text.size() || byte(index + 1) < low || byte(index + 1) > high)
        return 0;
    for (std::size_t at = index + 2; at < index + length; ++at) {
        if ((byte(at) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

void write_escape(std::string& out, unsigned char byte)
{
    switch (byte) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default:
        break;
    }
    constexpr std::string_view hex = "0123456789abcdef";
    out += "\\u00";
    out += hex[byte >> 4];
    out += hex[byte & 0x0F];
}

bool looks_like_integer(std::string_view text) { return text.find_first_of(".eE") == std::string_view::npos; }

}

void write_string(std::string& out, std::string_view text)
{
    out += '"';
    std::size_t index = 0;
    while (index < text.size()) {
        auto const byte = static_cast<unsigned char>(text[index]);
        if (byte < 0x20 || byte == '"' || byte == '\\') {
            write_escape(out, byte);
            ++index;
            continue;
        }
        std::size_t const length = utf8_sequence_length(text, index);
        if (length == 0) {
            out += replacement_character;
            // Skipping a single byte keeps a valid character that follows: E2 82 41 gives two
            // replacement characters, then "A".
            ++index;
            continue;
        }
        out.append(text.substr(index, length));
        index += length;
    }
    out += '"';
}

void write_f32(std::string& out, float value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    std::array<char, 64> buffer{};
    // The float overload gives the shortest digits for 32 bits, so 0.1f is "0.1"; widened to
    // double it would show many more. No terminator is written, hence the length from result.ptr.
    auto const result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string_view const text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    out += text;
    if (looks_like_integer(text))
        out += ".0";
}

std::string float_display_text(double value)
{
    // Without these two tests the ".0" rule below would turn "inf" into "inf.0".
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // Fixed notation of the shortest round-trip digits: at most about 330 characters for
    // the smallest subnormal.
    std::array<char, 512> buffer{};
    auto const result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    std::string text(buffer.data(), result.ptr);
    if (looks_like_integer(text))
        text += ".0";
    return text;
}

}
