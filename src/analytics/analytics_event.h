#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// One recorded event as the maker's API receives it in a batch: who, in which session, on
// what, and the caller's properties exactly as given (not the enriched set PostHog gets).
// Queued in memory by the tracker and sent oldest first; a plain value.
namespace parlavo::analytics {

struct AnalyticsEvent {
    std::string event_name{};
    std::string product = "desktop";
    // Null only when no user is signed in; the other optional texts are always present.
    std::optional<std::string> user_id{};
    std::optional<std::string> anonymous_id{};
    std::optional<std::string> session_id{};
    std::optional<std::string> platform{};
    std::optional<std::string> app_version{};
    std::optional<std::string> locale{};
    nlohmann::json properties{};

    // Compact text, keys in declaration order.
    void write_json(std::string& out) const;

    bool operator==(AnalyticsEvent const&) const = default;
};

// The compact JSON array of `events` in their order: the body of one batch.
std::string write_batch(std::vector<AnalyticsEvent> const& events);

}
