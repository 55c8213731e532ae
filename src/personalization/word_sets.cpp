/*
 * Reduces texts to sets of lower-case words and measures how far two such sets overlap.
 */
#include "personalization/word_sets.h"

#include <algorithm>

#include "text/lower_case.h"
#include "text/words.h"

namespace parlavo::personalization {

WordSet lower_case_word_set(std::string_view text)
{
    WordSet words;
    for (auto const word : text::split_white_space(text))
        words.insert(text::to_lower(word));
    return words;
}

double shared_word_ratio(WordSet const& a, WordSet const& b)
{
    // Dividing by the larger set marks down a short text inside a long one: 2 words all found
    // among 10 score 0.2.
    auto const larger = std::max(a.size(), b.size());
    if (larger == 0)
        return 0.0;
    auto const common = std::count_if(a.begin(), a.end(), [&](std::string const& word) { return b.contains(word); });
    return static_cast<double>(common) / static_cast<double>(larger);
}

}
