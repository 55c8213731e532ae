#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "analytics/analytics_event.h"

// The requests analytics sends: one PostHog capture per event, PostHog identify calls, and
// batches of queued events to the maker's API. All of them go out on one process-wide
// client built on first use. PostHog outcomes are dropped without a word (an event lost
// there is still queued for the maker's API); a batch reports whether it was delivered so
// that its owner can put it back. The project key is never logged.
//
// The coroutines run as detached tasks on the runtime; any number may be in flight.
namespace parlavo::analytics {

// The PostHog service: requests go to base_url + "/capture/".
struct CaptureService {
    std::string base_url;
    std::string project_key;

    // The values the program was built with.
    static CaptureService deployed();
};

// At most this many events stay queued after a failed batch is put back.
inline constexpr std::size_t requeue_limit = 200;

// One capture of `event` under `distinct_id` with its enriched properties.
boost::asio::awaitable<void> send_posthog_capture(CaptureService service, std::string event, std::string distinct_id,
                                                  nlohmann::json properties, std::chrono::system_clock::time_point now);

// Tells PostHog that `distinct_id` (which was `anonymous_id` before) is the person with
// `person_properties`.
boost::asio::awaitable<void> send_posthog_identify(CaptureService service, std::string distinct_id,
                                                   nlohmann::json person_properties, std::string anonymous_id,
                                                   std::chrono::system_clock::time_point now);

// Posts `events` to base_url + "/v1/events" with the token, or to the anonymous route
// without one; the base is used as given. True when the API accepted them (2xx); failures
// are logged. `events` must outlive the call.
boost::asio::awaitable<bool> send_event_batch(std::vector<AnalyticsEvent> const& events, std::string base_url,
                                              std::optional<std::string> access_token);

// The queue after a failed batch is put back: the batch first, then what was queued since,
// cut to the oldest requeue_limit events.
std::vector<AnalyticsEvent> requeue_failed_batch(std::vector<AnalyticsEvent> failed,
                                                 std::vector<AnalyticsEvent> queued_since);

// "2025-01-01T00:00:00.000000Z".
std::string rfc3339_utc(std::chrono::system_clock::time_point when);

}
