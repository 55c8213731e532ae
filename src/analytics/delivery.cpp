/*
 * Builds the analytics requests and awaits their outcome. The capture and identify coroutines each
 * shape a JSON body and pass it to one helper that discards the result, while the batch coroutine
 * turns its outcome into a bool. After a false, the events can be merged with newer ones by
 * `requeue_failed_batch`, a plain function that touches no shared state.
 */
#include "analytics/delivery.h"

#include <ctime>
#include <iterator>

#include <fmt/format.h>

#include "backend/endpoint.h"
#include "deployment/values.h"
#include "devlog/log.h"
#include "net/http_client.h"

namespace parlavo::analytics {
namespace {

constexpr std::string_view delivery_log_target = "parlavo_lib::analytics";
constexpr std::string_view capture_path = "/capture/";

net::HttpClient const& shared_client()
{
    // Built once, on first use, even when several tasks start together.
    static net::HttpClient const client = net::HttpClient::default_client();
    return client;
}

// Takes the service by reference: both callers await this coroutine at once, so the copy in their
// own frame stays alive until the request is done.
boost::asio::awaitable<void> post_to_posthog(CaptureService const& service, nlohmann::json body)
{
    net::HttpRequest request(net::HttpMethod::Post, service.base_url + std::string(capture_path));
    request.json_body(body);
    // PostHog is best effort: whatever becomes of the request, nothing is logged or retried.
    (void)co_await shared_client().send(std::move(request));
}

}

CaptureService CaptureService::deployed()
{
    return {std::string(deployment::analytics_host()), std::string(deployment::analytics_key())};
}

boost::asio::awaitable<void> send_posthog_capture(CaptureService service, std::string event, std::string distinct_id,
                                                  nlohmann::json properties, std::chrono::system_clock::time_point now)
{
    nlohmann::json body = {
        {"api_key", service.project_key},      {"event", std::move(event)},     {"distinct_id", std::move(distinct_id)},
        {"properties", std::move(properties)}, {"timestamp", rfc3339_utc(now)},
    };
    co_await post_to_posthog(service, std::move(body));
}

boost::asio::awaitable<void> send_posthog_identify(CaptureService service, std::string distinct_id,
                                                   nlohmann::json person_properties, std::string anonymous_id,
                                                   std::chrono::system_clock::time_point now)
{
    // The person's properties go under "$set", and the earlier identity under "$anon_distinct_id",
    // which lets PostHog join the two identities.
    nlohmann::json body = {
        {"api_key", service.project_key},
        {"event", "$identify"},
        {"distinct_id", std::move(distinct_id)},
        {"properties", {{"$set", std::move(person_properties)}, {"$anon_distinct_id", std::move(anonymous_id)}}},
        {"timestamp", rfc3339_utc(now)},
    };
    co_await post_to_posthog(service, std::move(body));
}

boost::asio::awaitable<bool> send_event_batch(std::vector<AnalyticsEvent> const& events, std::string base_url,
                                              std::optional<std::string> access_token)
{
    // The token decides both the route and the authorisation header below, so the two have to
    // change together.
    auto const path = access_token ? backend::paths::events : backend::paths::anonymous_events;
    net::HttpRequest request(net::HttpMethod::Post, base_url + std::string(path));
    request.header("Content-Type", "application/json");
    if (access_token)
        request.bearer_auth(*access_token);
    request.text_body(write_batch(events));

    auto const response = co_await shared_client().send(std::move(request));
    // No response at all and a response outside the success range are logged differently, but both
    // report false.
    if (!response.has_value()) {
        PLOG_WARN(delivery_log_target, "Analytics: PG flush failed: {}", response.error());
        co_return false;
    }
    if (!response->is_success()) {
        PLOG_WARN(delivery_log_target, "Analytics: PG flush returned {}", response->status_text());
        co_return false;
    }
    // The events are read again here, after the await, which is why the caller's list must live
    // until the coroutine ends.
    PLOG_DEBUG(delivery_log_target, "Analytics: flushed {} events to PG", events.size());
    co_return true;
}

std::vector<AnalyticsEvent> requeue_failed_batch(std::vector<AnalyticsEvent> failed,
                                                 std::vector<AnalyticsEvent> queued_since)
{
    // The oldest events are kept: the failed batch, then the earliest of the newer ones.
    failed.insert(failed.end(), std::make_move_iterator(queued_since.begin()),
                  std::make_move_iterator(queued_since.end()));
    // Cuts from the newest end: 150 failed and 100 newer events make 250, and the last 50 of the
    // newer ones are dropped. A failed batch that is itself over the limit loses its own newest
    // events too.
    if (failed.size() > requeue_limit)
        failed.erase(failed.begin() + static_cast<std::ptrdiff_t>(requeue_limit), failed.end());
    return failed;
}

std::string rfc3339_utc(std::chrono::system_clock::time_point when)
{
    // Rounds down rather than towards zero, so the fraction is never negative: a quarter of a
    // second before 1970 becomes second -1 and 750000 microseconds.
    auto const seconds = std::chrono::floor<std::chrono::seconds>(when);
    auto const micros = std::chrono::duration_cast<std::chrono::microseconds>(when - seconds).count();
    std::time_t const time = std::chrono::system_clock::to_time_t(seconds);
    std::tm utc{};
#if defined(_WIN32)
    bool const ok = gmtime_s(&utc, &time) == 0;
#else
    // The two platforms take the arguments in opposite order and signal success differently. Both
    // fill the caller's own struct, so concurrent tasks do not share a buffer.
    bool const ok = gmtime_r(&time, &utc) != nullptr;
#endif
    if (!ok)
        return "1970-01-01T00:00:00.000000Z";
    // The struct counts years from 1900 and months from 0, hence the two additions.
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec, micros);
}

}
