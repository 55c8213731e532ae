/*
 * Hands out a speech credential for an access token, from a one-entry cache when it can and from
 * the service otherwise. A request looks in the cache, fetches with one retry on a miss and stores
 * the result together with the access token it was fetched for. The mutex covers only the cache
 * entry and is not held across the network calls or the pause, so a slow fetch does not hold up an
 * invalidation or another lookup.
 */
#include "auth/credentials.h"

#include "backend/endpoint.h"
#include "backend/replies.h"
#include "devlog/log.h"

namespace parlavo::auth {
namespace {

namespace asio = boost::asio;

constexpr std::string_view credentials_log_target = "parlavo_lib::auth::credentials";

}

CredentialManager::CredentialManager(auth::Timings const& timings, runtime::Clock& clock)
    : m_client(backend::client_or_default(timings.credential_request_timeout))
    , m_window(timings.credential_cache_window)
    , m_retry_delay(timings.credential_retry_delay)
    , m_clock(clock)
{
}

asio::awaitable<Result<std::string>> CredentialManager::get_credential(std::string api_base_url,
                                                                       std::string access_token)
{
    // Checked before the cache, so a signed-out caller gets neither a stored credential nor a
    // request to the service.
    if (access_token.empty())
        co_return make_error(AppError::transcription("Not authenticated"));
    auto cached = co_await fresh_credential(access_token);
    if (cached.has_value())
        co_return std::move(*cached);

    // A failed fetch returns from here and leaves the cache entry as it was. Callers that miss at
    // the same time each fetch, and the last to finish keeps its entry.
    CO_ASSIGN_OR_RETURN(auto stt_token, co_await fetch_with_retry(api_base_url, access_token));
    auto guard = co_await m_mutex.lock();
    // The access token is moved only now because the fetch above still read it. The age counts
    // from the arrival of the reply, not from the sending of the request.
    m_cached = CachedCredential{stt_token, m_clock.boot_now(), std::move(access_token)};
    co_return stt_token;
}

asio::awaitable<void> CredentialManager::invalidate()
{
    auto guard = co_await m_mutex.lock();
    m_cached.reset();
    PLOG_INFO(credentials_log_target, "Credential cache invalidated");
}

asio::awaitable<std::optional<std::string>> CredentialManager::fresh_credential(std::string const& access_token)
{
    auto guard = co_await m_mutex.lock();
    // Another session's credential counts as none.
    if (!m_cached || m_cached->access_token != access_token)
        co_return std::nullopt;
    // Freshness is judged by the configured window alone; the lifetime the service reports is
    // logged but not stored. An age equal to the window already counts as expired, and so does an
    // empty credential.
    auto const age = m_clock.boot_now() - m_cached->fetched_at;
    // Against a window of whole seconds this is the same as comparing whole elapsed seconds.
    if (age < m_window && !m_cached->stt_token.empty())
        co_return m_cached->stt_token;
    PLOG_INFO(credentials_log_target, "Credential expired, refreshing...");
    co_return std::nullopt;
}

asio::awaitable<Result<std::string>> CredentialManager::fetch_with_retry(std::string const& api_base_url,
                                                                         std::string const& access_token) const
{
    // Any failure is retried once, whether the request, the status or the parsing failed. The
    // first error is only logged; the caller sees the second attempt's result.
    auto first = co_await fetch_credential(api_base_url, access_token);
    if (first.has_value())
        co_return first;
    PLOG_WARN(credentials_log_target, "Credential fetch failed (attempt 1/2): {}", first.error());
    co_await m_clock.sleep_for(m_retry_delay);
    PLOG_INFO(credentials_log_target, "Retrying credential fetch (attempt 2/2)...");
    co_return co_await fetch_credential(api_base_url, access_token);
}

asio::awaitable<Result<std::string>> CredentialManager::fetch_credential(std::string const& api_base_url,
                                                                         std::string const& access_token) const
{
    auto url = backend::endpoint_url(api_base_url, backend::paths::credentials);
    PLOG_INFO(credentials_log_target, "Fetching STT credential from {}", url);
    auto request = backend::bearer_request(net::HttpMethod::Get, url, access_token);
    auto const response = co_await m_client.send(std::move(request));
    // Three failures are told apart in turn: no response at all, a response with an error status,
    // and a successful one whose body cannot be read. Each becomes a configuration error with its
    // own text.
    if (!response.has_value())
        co_return make_error(AppError::config(fmt::format("Credential fetch failed: {}", response.error())));
    if (!response->is_success()) {
        co_return make_error(AppError::config(
            fmt::format("Credential endpoint returned {}: {}", response->status_text(), response->text())));
    }
    auto reply = backend::read_reply<backend::CredentialResponse>(*response);
    if (!reply.has_value()) {
        co_return make_error(
            AppError::config(fmt::format("Failed to parse credential response: {}", reply.error().text())));
    }
    PLOG_INFO(credentials_log_target, "Got STT credential (expires_in: {}s)", reply->expires_in);
    co_return std::move(reply->stt_token);
}

}
