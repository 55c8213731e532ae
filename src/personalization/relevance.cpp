/*
 * Ranks stored correction pairs against a text and counts the words that corrections added. Both
 * public functions load the pairs through all_pairs without a cap, compare lower-case word sets,
 * filter, sort in descending order and only then cut to the caller's limit.
 */
#include "personalization/relevance.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>

#include "personalization/word_sets.h"
#include "text/lower_case.h"
#include "text/words.h"

namespace parlavo::personalization {
namespace {

constexpr double min_relevance = 0.1;
constexpr std::size_t min_pairs_for_terms = 3;
constexpr std::uint32_t min_term_count = 2;
constexpr std::size_t max_short_word_bytes = 2;

std::vector<CorrectionPair> all_pairs(core::AppHandle const& app)
{
    return load_correction_pairs(app, std::numeric_limits<std::size_t>::max());
}

}

std::vector<CorrectionPair> select_relevant_pairs(core::AppHandle const& app, std::string_view text, std::size_t limit)
{
    auto const text_words = lower_case_word_set(text);
    // Without words nothing can be shared, so the store is not even read.
    if (text_words.empty())
        return {};
    struct Candidate {
        double score;
        CorrectionPair const* pair;
    };
    // The candidates point into this vector, so it must stay alive and unchanged until the chosen
    // pairs are copied out.
    auto const pairs = all_pairs(app);
    std::vector<Candidate> candidates;
    for (auto const& pair : pairs) {
        auto const score = shared_word_ratio(lower_case_word_set(pair.raw), text_words);
        // The bound is strict: 2 shared words against a larger set of 20 give 0.1 and are dropped,
        // 3 give 0.15 and are kept.
        if (score > min_relevance)
            candidates.push_back({score, &pair});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](Candidate const& a, Candidate const& b) { return a.score > b.score; });

    std::vector<CorrectionPair> chosen;
    for (std::size_t i = 0; i < candidates.size() && i < limit; ++i)
        chosen.push_back(*candidates[i].pair);
    return chosen;
}

std::vector<std::string> learned_terms(core::AppHandle const& app, std::size_t limit)
{
    auto const pairs = all_pairs(app);
    if (pairs.size() < min_pairs_for_terms)
        return {};
    std::map<std::string, std::uint32_t, std::less<>> counts;
    for (auto const& pair : pairs) {
        auto const raw_words = lower_case_word_set(pair.raw);
        for (auto const word : text::split_white_space(pair.corrected)) {
            // The comparison with the raw text ignores letter case, but counting keeps the
            // spelling: "Kafka" is not new if the raw text had "kafka", while two spellings of a
            // new word are counted apart.
            if (word.size() <= max_short_word_bytes || raw_words.contains(text::to_lower(word)))
                continue;
            ++counts[std::string(word)];
        }
    }
    std::vector<std::pair<std::string, std::uint32_t>> frequent;
    for (auto& [word, count] : counts) {
        if (count >= min_term_count)
            frequent.emplace_back(word, count);
    }
    // The map yields words in byte order and the sort is stable, so words with equal counts stay
    // in that order.
    std::stable_sort(frequent.begin(), frequent.end(),
                     [](auto const& a, auto const& b) { return a.second > b.second; });

    std::vector<std::string> terms;
    for (std::size_t i = 0; i < frequent.size() && i < limit; ++i)
        terms.push_back(std::move(frequent[i].first));
    return terms;
}

}
