#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "net/http_client.h"
#include "runtime/clock.h"
#include "usage/timings.h"

// After each dictation the program tells the maker's API how much it used: seconds of audio,
// corrections and words. The report goes out in a detached task with one retry after a pause
// (a rejection by the server is not retried) and never reaches the dictation: its outcome is
// only logged, and a report that fails twice is lost. Reports of consecutive dictations run
// in separate tasks with their own clients and share nothing.
//
// The dictation pipeline calls report_session from the runtime thread; the rest runs in the
// task it starts.
namespace parlavo::usage {

struct SessionReport {
    std::uint32_t audio_seconds = 0;
    std::uint32_t correction_count = 0;
    std::uint32_t word_count = 0;

    // The request body; "dictation_count" is always 1.
    nlohmann::json to_json_value() const;
};

// What became of one POST.
struct UsagePostOutcome {
    enum class Kind {
        Success,   // 2xx
        Rejected,  // 4xx: the server will not take this report, so it is not sent again
        Failed,    // any other status, or no answer
    };
    Kind kind = Kind::Failed;
    // "404 Not Found: {body}" for a status, the transport error's text otherwise.
    std::string message;
};

struct ReportOptions {
    std::chrono::milliseconds request_timeout;
    std::chrono::milliseconds retry_delay;
    runtime::Clock* clock;  // outlives every report

    static ReportOptions from(usage::Timings const& timings, runtime::Clock& clock = runtime::real_clock());
};

// Starts the report of one dictation on `executor` and returns at once; does nothing when
// the access token is empty.
void report_session(boost::asio::any_io_executor executor, ReportOptions options, std::string base_url,
                    std::string access_token, SessionReport report);

// The task body: `url` is the full endpoint URL.
boost::asio::awaitable<void> send_session_report(ReportOptions options, std::string url, std::string access_token,
                                                 SessionReport report);

boost::asio::awaitable<UsagePostOutcome> post_usage_json(net::HttpClient client, std::string url,
                                                         std::string access_token, nlohmann::json body);

}
