/*
 * Trims, splits, counts and cuts text by walking its decoded characters, so that cuts fall between
 * characters. The pieces handed out are views into the caller's text, which must outlive them;
 * join builds a new string.
 */
#include "text/words.h"

#include <optional>

#include "text/characters.h"

namespace parlavo::text {

std::string_view trim_white_space(std::string_view text)
{
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (auto const& c : characters(text)) {
        if (is_white_space(c.code_point))
            continue;
        if (!first)
            first = c.begin;
        // Blanks between words stay: " a b " ends with first 1 and last 4, hence "a b".
        last = c.end;
    }
    if (!first)
        return {};
    return text.substr(*first, last - *first);
}

std::vector<std::string_view> split_white_space(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::optional<std::size_t> start;
    for (auto const& c : characters(text)) {
        bool const space = is_white_space(c.code_point);
        if (space && start) {
            pieces.push_back(text.substr(*start, c.begin - *start));
            start.reset();
        } else if (!space && !start) {
            start = c.begin;
        }
    }
    // A piece still open here was closed by no white space and runs to the end.
    if (start)
        pieces.push_back(text.substr(*start));
    return pieces;
}

std::uint64_t count_words(std::string_view text) { return split_white_space(text).size(); }

std::size_t character_count(std::string_view text) { return characters(text).size(); }

std::string_view first_characters(std::string_view text, std::size_t count)
{
    auto const all = characters(text);
    if (all.size() <= count)
        return text;
    // The prefix ends where the first character left out begins; the check above keeps the index
    // in range.
    return text.substr(0, all[count].begin);
}

std::string join(std::vector<std::string_view> const& pieces, std::string_view separator)
{
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i != 0)
            joined += separator;
        joined += pieces[i];
    }
    return joined;
}

}
