#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/records.h"

// The user's dictionary applied to a finished text: each word replaces the forms it is
// heard as ("cooper netties" -> "Kubernetes"), and every occurrence of a dictionary word gets
// the word's own spelling ("K8S" -> "k8s"). Matching ignores letter case and takes whole
// words only. Pure; any thread.
namespace parlavo::correction {

// An entry's heard form and its word, borrowed from the entry.
struct ReplacementPair {
    std::string_view from;
    std::string_view to;
    bool operator==(ReplacementPair const&) const = default;
};

// The (sounds_like, word) pairs of the entries that have a heard form, in list order.
std::vector<ReplacementPair> dictionary_replacement_pairs(std::vector<settings::DictionaryEntry> const& dictionary);

// The heard forms replaced, longest first, then every word given its own spelling.
std::string apply_dictionary(std::string text, std::vector<settings::DictionaryEntry> const& dictionary);

// Every whole-word occurrence of `pattern` in `text`, in any letter case, replaced by
// `replacement`. A word is bounded by the text's ends or by characters that are neither
// letters, numbers nor "_". Occurrences do not overlap: the search goes on after each one.
std::string replace_whole_word(std::string_view text, std::string_view pattern, std::string_view replacement);

}
