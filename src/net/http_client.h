#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/result.h"
#include "net/http_error.h"
#include "net/http_request.h"
#include "net/http_response.h"

// Sends HTTP requests from coroutines. A client is a cheap handle holding its options
// (the time limit, for tests a certificate authority); copies share nothing else, and any number of requests may be in
// flight on one client from any thread. The transfers themselves run on the process's "http" thread. TLS peers are
// verified (certificate and host name), redirects come back as answers and are never followed, and the usual proxy
// environment variables (http_proxy, https_proxy, no_proxy) are honoured.
namespace parlavo::net {

// The ceiling of a client built with default settings.
inline constexpr std::chrono::milliseconds default_request_timeout = std::chrono::seconds(60);

// A piece of an answer's body as it arrives (HttpClientOptions::body_observer).
struct BodyChunk {
    // The status of the answer the body belongs to.
    int status = 0;
    // The body length the server announced (Content-Length), when it announced one.
    std::optional<std::uint64_t> announced_length;
    std::size_t length = 0;
    // Body bytes received so far, this chunk included.
    std::uint64_t received = 0;
};

enum class BodyVerdict { Continue, Stop };

struct HttpClientOptions {
    // Total time for one request, from resolving the host to the last byte of the answer.
    std::chrono::milliseconds timeout = default_request_timeout;
    // A PEM certificate authority trusted for this client's requests, for tests that serve
    // TLS with a certificate of their own. curl takes it in place of its bundle file, and
    // peers are verified all the same.
    std::string extra_root_certificate_pem_for_testing = {};
    // Sees each piece of an answer's body before it is kept, on the HTTP thread, so that
    // large downloads can report progress and be held to a size. Stop ends the transfer at
    // once and the request fails with a `Cancelled` error. Must return quickly.
    std::function<BodyVerdict(BodyChunk const&)> body_observer = {};
};

class HttpClient {
public:
    // Fails when the options make no sense or the HTTP thread cannot start.
    static Result<HttpClient> create(HttpClientOptions options);
    // A client with default settings; never fails to build (requests fail instead when
    // the HTTP thread cannot start).
    static HttpClient default_client();

    // Completes with the answer, whatever its status, or with why there was none.
    // Cancelling the awaiting operation (its cancellation slot: a `||` that another
    // branch won, an aborted task) stops the transfer at once and completes it with a
    // `Cancelled` error. The request is copied; the client may go away meanwhile.
    boost::asio::awaitable<HttpResult<HttpResponse>> send(HttpRequest request) const;

    HttpClientOptions const& options() const { return m_options; }

    // Requests of the whole process not yet answered: queued, in flight, or with their
    // answer on its way to the awaiting executor.
    static std::size_t active_requests_for_testing();

private:
    explicit HttpClient(HttpClientOptions options)
        : m_options(std::move(options))
    {
    }

    HttpClientOptions m_options;
};

}
