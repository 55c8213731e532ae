#include "injection/field_reading.h"

#include <cstdint>

#include "text/characters.h"

namespace parlavo::injection {
namespace {

// The byte where the first `units` UTF-16 code units of `text` end; none when `text` holds
// fewer.
std::optional<std::size_t> byte_of_unit(std::string_view text, std::uint32_t units)
{
    std::uint64_t counted = 0;
    for (auto const& c : text::characters(text)) {
        if (counted >= units)
            return c.begin;
        counted += c.code_point > 0xFFFF ? 2 : 1;
    }
    if (counted >= units)
        return text.size();
    return std::nullopt;
}

// A straight quote opens where a word could start: at the start, after white space or after
// an opening bracket.
bool opens_with_straight_quote(std::string_view before_caret, std::size_t quote)
{
    if (quote == 0)
        return true;
    auto const preceding = text::characters(before_caret.substr(0, quote)).back().code_point;
    return text::is_white_space(preceding) || text::is_opening_punctuation(preceding);
}

}

std::optional<std::string_view> text_before_caret(platform::FocusedText const& field)
{
    // A caret at the cap may lie anywhere past what was read.
    if (!field.caret || *field.caret >= platform::focused_text_max_units)
        return std::nullopt;
    auto const end = byte_of_unit(field.text, *field.caret);
    if (!end)
        return std::nullopt;
    return std::string_view(field.text).substr(0, *end);
}

bool needs_separating_space(std::string_view before_caret, std::string_view text)
{
    if (before_caret.empty() || text.empty())
        return false;
    auto const first = text::characters(text).front().code_point;
    if (!text::is_alphanumeric(first))
        return false;
    auto const characters = text::characters(before_caret);
    auto const last = characters.back();
    if (text::is_white_space(last.code_point) || text::is_opening_punctuation(last.code_point))
        return false;
    if (last.code_point == U'"' || last.code_point == U'\'')
        return !opens_with_straight_quote(before_caret, last.begin);
    return true;
}

}
