#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/analytics_event.h"
#include "net/http_client.h"
#include "runtime/runtime.h"

// Helpers of the analytics tests: identifier and event-name checks, and, for tests that run
// analytics on a real runtime thread against the loopback servers, waiting for a condition
// and for the runtime and the HTTP thread to go quiet.
namespace parlavo::analytics::testing {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds patience = 10s;
// How long a test listens for a request that must not come.
inline constexpr std::chrono::milliseconds quiet_period = 300ms;

inline bool is_uuid_v4(std::string const& text)
{
    static std::regex const form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_match(text, form);
}

inline std::vector<std::string> names(std::vector<AnalyticsEvent> const& events)
{
    std::vector<std::string> result;
    for (auto const& event : events)
        result.push_back(event.event_name);
    return result;
}

// Polls `condition` until it holds or `patience` runs out.
inline bool eventually(std::function<bool()> const& condition)
{
    auto const deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Returns once everything posted to the runtime before the call has run.
inline void round_trip(runtime::Runtime& runtime)
{
    std::promise<void> done;
    runtime.post_to_runtime([&done] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(patience), std::future_status::ready);
}

// Lets spawned tasks start their requests, waits for every transfer to end and for the
// tasks to take their answers. A runtime must not go away with a transfer in flight. A task
// may send only once another's answer has come (the tracker's queue does), so the count
// must stay 0 across several round trips, each of which lets such a task start.
inline void quiesce(runtime::Runtime& runtime)
{
    int quiet_round_trips = 0;
    for (auto const deadline = std::chrono::steady_clock::now() + patience;
         quiet_round_trips < 3 && std::chrono::steady_clock::now() < deadline;) {
        round_trip(runtime);
        if (net::HttpClient::active_requests_for_testing() == 0) {
            ++quiet_round_trips;
        } else {
            quiet_round_trips = 0;
            std::this_thread::sleep_for(1ms);
        }
    }
    EXPECT_EQ(quiet_round_trips, 3) << "requests still unanswered after " << patience.count() << " ms";
}

}
