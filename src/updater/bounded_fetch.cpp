/*
 * Fetches a URL while an observer watches the body chunk by chunk and stops the transfer once it
 * exceeds the limit. The observer leaves its verdict in a shared flag, which the coroutine reads
 * after the request ends to choose the error.
 */
#include "updater/bounded_fetch.h"

#include <atomic>
#include <memory>

#include <fmt/format.h>

#include "net/http_client.h"

namespace parlavo::updater {

boost::asio::awaitable<Result<std::string>> fetch_bounded(std::string url, FetchLimits limits, FetchProgress progress)
{
    // Shared with the observer, which runs on the HTTP thread while this coroutine waits.
    auto too_large = std::make_shared<std::atomic<bool>>(false);
    net::HttpClientOptions options{.timeout = limits.timeout};
    options.body_observer = [too_large, max = limits.max_bytes, progress = std::move(progress),
                             started = false](net::BodyChunk const& chunk) mutable {
        // With a limit of 1000, an announced 1200 stops at the first chunk; unannounced chunks of
        // 600 and 600 stop at the second, and exactly 1000 passes.
        if (chunk.received > max || chunk.announced_length.value_or(0) > max) {
            too_large->store(true);
            return net::BodyVerdict::Stop;
        }
        // The body of an error answer counts towards the limit but is not reported as progress.
        if (chunk.status < 200 || chunk.status > 299)
            return net::BodyVerdict::Continue;
        if (!started && progress.started)
            progress.started(chunk.announced_length);
        started = true;
        if (progress.received)
            progress.received(chunk.length);
        return net::BodyVerdict::Continue;
    };
    auto client = net::HttpClient::create(std::move(options));
    if (!client.has_value())
        co_return make_error(client.error());

    auto response = co_await client->send(net::HttpRequest(net::HttpMethod::Get, url));
    // Checked before the response, so that a stopped transfer is reported by its size and not as
    // whatever the client made of the stop.
    if (too_large->load())
        co_return make_error(core::OtherError{fmt::format("{} is larger than {} bytes", url, limits.max_bytes), {}});
    if (!response.has_value())
        co_return make_error(response.error().to_app_error());
    if (!response->is_success())
        co_return make_error(core::OtherError{fmt::format("{} answered {}", url, response->status_text()), {}});
    co_return std::move(*response).take_text();
}

}
