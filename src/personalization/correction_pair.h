#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/result.h"
#include "json/error.h"

// What the user's transcripts became: pairs of a text before (the raw transcript, or text
// the program injected) and after (the corrected transcript, or the user's own edit). The
// newest 50 are kept, oldest first, under "correction_pairs" of the store file
// "personalization.json"; the start of a corrected dictation reads them back as examples
// for the correction prompt and as learned terms for the speech service.
//
// The functions do blocking file work: callers on the runtime thread go through
// run_blocking. Any thread may call them at the same time; a store holds the file's lock
// from its read to its save, so two stores at once both keep their pair.
namespace parlavo::personalization {

inline constexpr std::size_t max_correction_pairs = 50;

struct CorrectionPair {
    std::string raw;
    std::string corrected;

    // An object with "raw" and "corrected" (other keys ignored) or an array of the two texts.
    static json::JsonResult<CorrectionPair> from_json_value(nlohmann::json const& value);
    nlohmann::json to_json_value() const;
    void write_json(std::string& out) const;
    bool operator==(CorrectionPair const&) const = default;
};

// Appends the pair and keeps the newest 50. Nothing is stored when the texts are equal or
// either is empty. Stored elements that cannot be read are left out of the new list, after
// the whole stored value has been copied to a side file. Fails when the store cannot be
// opened or saved (the failed save is logged too); the caller only logs the error.
Result<void> store_correction_pair(core::AppHandle const& app, std::string raw, std::string corrected);

// The newest `limit` pairs, oldest first (all of them with the largest size_t). Unreadable
// elements are skipped; a store that cannot be opened gives none.
std::vector<CorrectionPair> load_correction_pairs(core::AppHandle const& app, std::size_t limit);

}
