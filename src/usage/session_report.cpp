/*
 * Sends one dictation's usage numbers as a JSON POST from a detached task, in at most two
 * attempts. report_session builds the URL and spawns send_session_report, which sends through
 * post_usage_json and decides from the returned kind whether to stop or to pause and send again.
 * The coroutines take their strings by value because they outlive the call that started them.
 */
#include "usage/session_report.h"

#include "backend/endpoint.h"
#include "devlog/log.h"
#include "runtime/spawn.h"

namespace parlavo::usage {
namespace {

namespace asio = boost::asio;
using Kind = UsagePostOutcome::Kind;

constexpr std::string_view log_target = "parlavo_lib::usage";

}

nlohmann::json SessionReport::to_json_value() const
{
    // Each inner pair starts with a string, so nlohmann turns the outer list into an object and
    // not an array.
    return {
        {"audio_seconds", audio_seconds},
        {"correction_count", correction_count},
        {"dictation_count", 1},
        {"word_count", word_count},
    };
}

ReportOptions ReportOptions::from(usage::Timings const& timings, runtime::Clock& clock)
{
    return {.request_timeout = timings.usage_report_request_timeout,
            .retry_delay = timings.usage_report_retry_delay,
            .clock = &clock};
}

void report_session(asio::any_io_executor executor, ReportOptions options, std::string base_url,
                    std::string access_token, SessionReport report)
{
    if (access_token.empty())
        return;
    auto url = backend::endpoint_url(base_url, backend::paths::report_session);
    runtime::spawn(executor, send_session_report(options, std::move(url), std::move(access_token), report),
                   "session report");
}

asio::awaitable<void> send_session_report(ReportOptions options, std::string url, std::string access_token,
                                          SessionReport report)
{
    auto const client = backend::client_or_default(options.request_timeout);
    // Built once: both attempts carry the same numbers. The URL, token and body are copied into
    // each call and so are still intact for the retry.
    auto const body = report.to_json_value();

    auto const first = co_await post_usage_json(client, url, access_token, body);
    switch (first.kind) {
    case Kind::Success:
        PLOG_INFO(log_target, "Session reported: {}s audio, {} corrections, {} words", report.audio_seconds,
                  report.correction_count, report.word_count);
        co_return;
    case Kind::Rejected:
        PLOG_WARN(log_target, "Session report rejected (not retrying): {}", first.message);
        co_return;
    case Kind::Failed:
        PLOG_WARN(log_target, "Session report failed (attempt 1/2): {}", first.message);
        break;
    }

    // Only the Failed case gets here. The wait uses the clock from the options, so a test can move
    // it on by hand.
    co_await options.clock->sleep_for(options.retry_delay);
    PLOG_INFO(log_target, "Retrying session report (attempt 2/2)...");
    auto const second = co_await post_usage_json(client, url, access_token, body);
    // No third attempt follows, so a rejection here is logged like any other failure.
    if (second.kind == Kind::Success) {
        PLOG_INFO(log_target, "Session reported on retry: {}s audio, {} corrections, {} words", report.audio_seconds,
                  report.correction_count, report.word_count);
    } else {
        PLOG_WARN(log_target, "Session report failed after retry: {}", second.message);
    }
}

asio::awaitable<UsagePostOutcome> post_usage_json(net::HttpClient client, std::string url, std::string access_token,
                                                  nlohmann::json body)
{
    auto request = backend::bearer_request(net::HttpMethod::Post, std::move(url), access_token);
    request.json_body(body);
    auto const response = co_await client.send(std::move(request));
    // Without an answer there is no status to judge; the transport error's text becomes the
    // message and the report is retried.
    if (!response.has_value())
        co_return UsagePostOutcome{Kind::Failed, response.error().text()};
    if (response->is_success())
        co_return UsagePostOutcome{Kind::Success, {}};
    auto const status = response->status();
    // A 404 ends the report as Rejected, while a 503 is Failed and gets the second attempt.
    auto const kind = status >= 400 && status <= 499 ? Kind::Rejected : Kind::Failed;
    co_return UsagePostOutcome{kind, fmt::format("{}: {}", response->status_text(), response->text())};
}

}
