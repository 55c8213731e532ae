#include "transcription/detail/words.h"

#include <optional>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace parlavo::transcription::detail {
namespace {

// Calls `visit(begin, end, is_space)` for each character, in order; a malformed byte counts
// as one character that is not white space.
template<typename Visit>
void for_each_character(std::string_view text, Visit visit)
{
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(text.data());
    auto const length = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    while (offset < length) {
        auto const begin = offset;
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        if (!visit(static_cast<std::size_t>(begin), static_cast<std::size_t>(offset), c >= 0 && u_isUWhiteSpace(c)))
            return;
    }
}

}

std::string_view trim_white_space(std::string_view text)
{
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for_each_character(text, [&](std::size_t begin, std::size_t end, bool space) {
        if (!space) {
            if (!first)
                first = begin;
            last = end;
        }
        return true;
    });
    if (!first)
        return {};
    return text.substr(*first, last - *first);
}

std::uint64_t count_words(std::string_view text)
{
    std::uint64_t words = 0;
    bool in_word = false;
    for_each_character(text, [&](std::size_t, std::size_t, bool space) {
        if (!space && !in_word)
            ++words;
        in_word = !space;
        return true;
    });
    return words;
}

std::string_view first_characters(std::string_view text, std::size_t count)
{
    std::size_t taken = 0;
    std::size_t cut = 0;
    for_each_character(text, [&](std::size_t, std::size_t end, bool) {
        if (taken == count)
            return false;
        ++taken;
        cut = end;
        return true;
    });
    return text.substr(0, cut);
}

}
