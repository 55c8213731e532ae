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

std::uint64_t utf16_units(std::string_view text)
{
    std::uint64_t units = 0;
    for (auto const& c : text::characters(text))
        units += c.code_point > 0xFFFF ? 2 : 1;
    return units;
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

bool holds_insertion(std::optional<platform::FocusedText> const& before, std::string_view inserted,
                     std::optional<platform::FocusedText> const& after)
{
    if (!after)
        return false;
    if (!before)
        return after->text == inserted;
    auto const head = text_before_caret(*before);
    if (!head || after->text == before->text || !after->text.starts_with(*head))
        return false;
    auto const rest = std::string_view(after->text).substr(head->size());
    if (rest.starts_with(inserted))
        return true;
    // A reading cut at its cap may end inside the inserted text (a surrogate pair can leave
    // it one unit short of the cap).
    bool const cut = utf16_units(after->text) + 1 >= platform::focused_text_max_units;
    return cut && !rest.empty() && inserted.starts_with(rest);
}

}
