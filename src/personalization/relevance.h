#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "personalization/correction_pair.h"

// What the start of a corrected dictation takes from the stored correction pairs: the
// examples that fit the text the user is writing in, and the words the user's corrections
// keep bringing in. Both read the store afresh and never fail: without a readable store
// there is nothing to learn from. Blocking file work; any thread.
namespace parlavo::personalization {

// Up to `limit` stored pairs whose raw text shares more than a tenth of its words with
// `text` (relative to the larger word set), best first; equal scores keep stored order.
std::vector<CorrectionPair> select_relevant_pairs(core::AppHandle const& app, std::string_view text, std::size_t limit);

// Up to `limit` words that corrected texts brought in (words longer than two bytes that were
// not in the raw text) at least twice, most frequent first, as written. Needs more than two
// stored pairs: fewer say too little about the user.
std::vector<std::string> learned_terms(core::AppHandle const& app, std::size_t limit);

}
