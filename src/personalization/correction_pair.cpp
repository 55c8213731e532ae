/*
 * Keeps correction pairs as a JSON array under one key of a store file. Loading and storing share
 * read_stored_pairs(), which returns the readable pairs together with the first error. Loading
 * ignores that error, while storing uses it to copy the old value aside before overwriting it. New
 * pairs go to the end, so both trim from the front.
 */
#include "personalization/correction_pair.h"

#include <optional>

#include <fmt/format.h>

#include "devlog/log.h"
#include "json/record.h"
#include "settings/unreadable_value.h"

namespace parlavo::personalization {
namespace {

constexpr std::string_view correction_pair_log_target = "parlavo_lib::personalization";
constexpr std::string_view store_file = "personalization.json";
constexpr std::string_view pairs_key = "correction_pairs";

// Reading and writing share this table; renaming a key here would make pairs already stored as
// objects unreadable.
constexpr json::Field<CorrectionPair> pair_fields[] = {
    json::field<&CorrectionPair::raw>("raw"),
    json::field<&CorrectionPair::corrected>("corrected"),
};
constexpr json::RecordShape<CorrectionPair> pair_shape{"CorrectionPair", pair_fields};

struct StoredPairs {
    std::vector<CorrectionPair> pairs;
    // Why some of the stored value could not be read, when it could not.
    std::optional<json::JsonError> error;
};

// One unreadable element costs only itself: the pairs around it were written by this
// program and are still good examples.
StoredPairs read_stored_pairs(core::Store const& store)
{
    auto const stored = store.get(pairs_key);
    // A missing key is an empty list without an error, whereas a value that is not an array gives
    // no pairs and an error, so that the next store copies it aside.
    if (!stored.has_value())
        return {};
    if (!stored->is_array())
        return {.pairs = {}, .error = json::expected_sequence(*stored)};
    StoredPairs result;
    for (auto const& element : *stored) {
        auto pair = CorrectionPair::from_json_value(element);
        if (pair.has_value())
            result.pairs.push_back(std::move(pair).value());
        else if (!result.error)
            result.error = std::move(pair).error();
    }
    return result;
}

std::vector<CorrectionPair> read_pairs(core::AppHandle const& app)
{
    auto store = app.open_store(store_file);
    if (!store.has_value())
        return {};
    return read_stored_pairs(**store).pairs;
}

Result<void> failure(std::string message)
{
    return make_error(core::OtherError{.message = std::move(message), .causes = {}});
}

}

json::JsonResult<CorrectionPair> CorrectionPair::from_json_value(nlohmann::json const& value)
{
    return json::read_record(value, pair_shape);
}

nlohmann::json CorrectionPair::to_json_value() const { return json::record_to_value(*this, pair_shape); }

void CorrectionPair::write_json(std::string& out) const { json::write_record(out, *this, pair_shape); }

Result<void> store_correction_pair(core::AppHandle const& app, std::string raw, std::string corrected)
{
    if (raw == corrected || raw.empty() || corrected.empty())
        return {};
    auto store = app.open_store(store_file);
    if (!store.has_value())
        return failure(fmt::format("Failed to open personalization store: {}", store.error().message));

    auto& file = **store;
    // Taken before the read and held until return. Without it, two stores that both read 10 pairs
    // would each write 11, and one pair would be lost.
    auto guard = file.lock();
    auto stored = read_stored_pairs(file);
    if (stored.error) {
        // What is about to be left out goes to a side file first, as the history does.
        auto const value = file.get(pairs_key);
        // The value can be dereferenced because an error arises only from a stored value.
        // Returning here, before set(), leaves that value in place.
        if (!settings::keep_unreadable_value(file, pairs_key, *value, *stored.error, correction_pair_log_target))
            return failure("Failed to save personalization store: the unreadable stored pairs could not be "
                           "copied aside");
    }
    auto& pairs = stored.pairs;
    pairs.push_back({std::move(raw), std::move(corrected)});
    // The new pair is added first, so the cut falls on the oldest: 50 stored pairs become 51, and
    // 51 - 50 = 1 is erased.
    if (pairs.size() > max_correction_pairs)
        pairs.erase(pairs.begin(), pairs.end() - static_cast<std::ptrdiff_t>(max_correction_pairs));

    file.set(pairs_key, json::to_value(pairs));
    auto saved = file.save();
    if (!saved.has_value()) {
        auto message = fmt::format("Failed to save personalization store: {}", saved.error().message);
        PLOG_WARN(correction_pair_log_target, "{}", message);
        return failure(std::move(message));
    }
    return {};
}

std::vector<CorrectionPair> load_correction_pairs(core::AppHandle const& app, std::size_t limit)
{
    auto pairs = read_pairs(app);
    // The comparison keeps the subtraction in range and a huge limit away from the signed cast. Of
    // 50 pairs, a limit of 10 erases the first 40.
    if (pairs.size() > limit)
        pairs.erase(pairs.begin(), pairs.end() - static_cast<std::ptrdiff_t>(limit));
    return pairs;
}

}
