#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <nlohmann/json.hpp>

#include "analytics/analytics_state.h"
#include "analytics/delivery.h"
#include "analytics/timings.h"
#include "runtime/clock.h"

// Records events and keeps the analytics state: each event goes to PostHog at once, with
// the device and session properties added, and into the queue of the maker's API, which is
// flushed every analytics_flush_interval and whenever flush_threshold events are waiting.
// A failed batch goes back in front of the queue (at most requeue_limit events kept).
//
// The program has one tracker, installed by analytics::init and reached through the free
// functions of analytics/analytics.h; tests build their own. Any thread may call any member:
// each holds the state's lock for in-memory work only and starts the requests as detached
// tasks on the links' executor, so none of them waits for the network. Tasks keep the state
// alive; the clock must outlive them.
namespace parlavo::analytics {

// A track call that leaves at least this many events queued flushes them.
inline constexpr std::size_t flush_threshold = 20;

struct TrackerLinks {
    boost::asio::any_io_executor executor;  // runs the requests and the flush loop
    runtime::Clock& clock;
    analytics::Timings timings;
    CaptureService capture;
};

class Tracker {
public:
    Tracker(AnalyticsState state, TrackerLinks links);

    // `properties` is usually an object; its entries are added to (and override) the
    // standard PostHog properties, and it is queued for the maker's API as given.
    void track(std::string event_name, nlohmann::json properties) const;
    // Tells PostHog who the current identity is; nothing is queued.
    void identify(nlohmann::json person_properties) const;
    // None goes back to the device's identity. Neither setter counts as session activity.
    void set_user_id(std::optional<std::string> user_id) const;
    void set_account_properties(std::string auth_mode, bool llm_correction_enabled) const;

    // Hands the whole queue (if any) to a new batch task; returns at once.
    void flush() const;
    // Starts the endless periodic flush; the first one runs one interval from now.
    void start_flush_loop() const;

    AnalyticsState state_for_testing() const;

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

}
