#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "auth/credential_cache.h"
#include "auth/timings.h"
#include "core/result.h"
#include "net/http_client.h"
#include "runtime/async_mutex.h"
#include "runtime/clock.h"

// The speech credential that the maker's API hands to a signed-in user, kept in memory and
// handed out for a fixed window after it was fetched, to callers with the access token it was
// fetched with; only then, or after invalidate(), does the next request go to the backend.
// (A fetch that ends after a sign-out still stores its result; tying the entry to its token
// keeps that credential from the next account that signs in.) A failed fetch is retried once after a pause. Nothing
// is written to disk, and neither the credential nor the access token is ever logged.
//
// One per process: start-up builds it before the dictation pipeline and shares it by
// reference until exit (the dictation start, the warm-up of the speech connection, the
// session check); the account manager invalidates it when the session's tokens change.
//
// Threads: the members are coroutines for the runtime thread and may overlap. The lock is
// held only while the cache is read or replaced, never across a request or the pause, so two
// callers that both find it stale both fetch (the later store wins), and a fetch in flight
// during an invalidation still stores its result. A signed-out caller is refused before the
// cache is consulted.
namespace parlavo::auth {

class CredentialManager final : public CredentialCache {
public:
    // The client has the time limit of `timings`; when it cannot be built, one with default
    // settings is used. `clock` outlives the manager.
    explicit CredentialManager(auth::Timings const& timings = {}, runtime::Clock& clock = runtime::real_clock());

    // The credential (a copy), from the cache while it is fresh and not empty, else fetched.
    // An empty access token fails with a transcription error "Not authenticated".
    boost::asio::awaitable<Result<std::string>> get_credential(std::string api_base_url, std::string access_token);

    // Drops the cached credential; never fails.
    boost::asio::awaitable<void> invalidate() override;

private:
    struct CachedCredential {
        std::string stt_token;
        runtime::BootClock::time_point fetched_at;  // the window counts suspended time
        std::string access_token;                   // what it was fetched with; never logged
    };

    // The cached credential while it may be handed out to `access_token`; logs when a stale
    // one is found.
    boost::asio::awaitable<std::optional<std::string>> fresh_credential(std::string const& access_token);
    boost::asio::awaitable<Result<std::string>> fetch_with_retry(std::string const& api_base_url,
                                                                 std::string const& access_token) const;
    // One request to the backend.
    boost::asio::awaitable<Result<std::string>> fetch_credential(std::string const& api_base_url,
                                                                 std::string const& access_token) const;

    net::HttpClient m_client;
    std::chrono::milliseconds m_window;
    std::chrono::milliseconds m_retry_delay;
    runtime::Clock& m_clock;
    runtime::AsyncMutex m_mutex;
    std::optional<CachedCredential> m_cached;
};

}
