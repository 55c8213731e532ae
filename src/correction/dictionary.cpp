/*
 * Rewrites a text in two passes, both built on the same whole-word replacement. The first puts
 * dictionary words in place of their heard forms, and the second replaces each word by itself to
 * restore its spelling. Every step works on the result of the one before, so the order of the
 * pairs matters. Matching is done on lower-cased characters, while the offsets found refer to the
 * original text, so whatever is not replaced keeps its bytes.
 */
#include "correction/dictionary.h"

#include <algorithm>

#include "text/characters.h"
#include "text/lower_case_index.h"

namespace parlavo::correction {
namespace {

bool is_word_character(char32_t c) { return c == U'_' || text::is_alphanumeric(c); }

// Whether the characters touching the span [begin, end) of `text` leave it a whole word.
bool is_whole_word(std::vector<text::Character> const& characters, std::size_t begin, std::size_t end)
{
    // The characters are sorted by byte offset, so a binary search finds the one at `begin`, and
    // the one before it is the left neighbour. For "net" in "network" the right neighbour is "w",
    // so the span is not a whole word.
    auto const at = std::lower_bound(characters.begin(), characters.end(), begin,
                                     [](text::Character const& c, std::size_t offset) { return c.begin < offset; });
    if (at != characters.begin() && is_word_character(std::prev(at)->code_point))
        return false;
    auto const after = std::lower_bound(at, characters.end(), end,
                                        [](text::Character const& c, std::size_t offset) { return c.begin < offset; });
    return after == characters.end() || !is_word_character(after->code_point);
}

}

std::vector<ReplacementPair> dictionary_replacement_pairs(std::vector<settings::DictionaryEntry> const& dictionary)
{
    std::vector<ReplacementPair> pairs;
    for (auto const& entry : dictionary) {
        if (entry.sounds_like.has_value())
            pairs.push_back({*entry.sounds_like, entry.word});
    }
    return pairs;
}

std::string apply_dictionary(std::string text, std::vector<settings::DictionaryEntry> const& dictionary)
{
    // Longer heard forms first, so "cooper net" is replaced before "net" can break it up.
    auto pairs = dictionary_replacement_pairs(dictionary);
    // Length is counted in bytes. The sort is stable, so heard forms of equal length are applied
    // in list order.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](ReplacementPair const& a, ReplacementPair const& b) { return a.from.size() > b.from.size(); });
    for (auto const& pair : pairs)
        text = replace_whole_word(text, pair.from, pair.to);
    // Running this last also covers words that the first pass has just inserted.
    for (auto const& entry : dictionary)
        text = replace_whole_word(text, entry.word, entry.word);
    return text;
}

std::string replace_whole_word(std::string_view text, std::string_view pattern, std::string_view replacement)
{
    // An empty pattern names no word, and the loop below relies on each match moving `position`
    // forward.
    if (pattern.empty())
        return std::string(text);
    text::LowerCaseIndex const index(text);
    auto const lowered_pattern = text::lower_case_characters(pattern);
    auto const characters = text::characters(text);

    std::string out;
    std::size_t position = 0;
    while (auto const match = index.find(lowered_pattern, position)) {
        out += text.substr(position, match->begin - position);
        // A match inside a longer word is copied as it stands. With "net" as the pattern, "Network
        // net" keeps its "Net" and has only the second occurrence replaced.
        if (is_whole_word(characters, match->begin, match->end))
            out += replacement;
        else
            out += text.substr(match->begin, match->end - match->begin);
        position = match->end;
    }
    out += text.substr(position);
    return out;
}

}
