#pragma once

#include <set>
#include <string>
#include <string_view>

// How the personalization compares texts: as sets of lower-case words, a word being a piece
// between runs of Unicode white space, lower-cased with the full Unicode mapping. Word order,
// repeats and letter case do not count. Pure functions; any thread.
namespace parlavo::personalization {

using WordSet = std::set<std::string, std::less<>>;

WordSet lower_case_word_set(std::string_view text);

// The words both sets hold, over the size of the larger set; 0 when both are empty.
double shared_word_ratio(WordSet const& a, WordSet const& b);

}
