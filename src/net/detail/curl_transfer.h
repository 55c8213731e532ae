#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "net/http_client.h"
#include "net/http_error.h"
#include "net/http_request.h"
#include "net/http_response.h"

// One request in flight: its curl easy handle and the buffers curl reads from and writes
// into. Created, driven and destroyed on the HTTP thread only; this is the one place where
// curl's codes become `HttpError`s.
namespace parlavo::net::detail {

class CurlTransfer {
public:
    // Checks the request and sets every option; nothing is sent yet.
    static HttpResult<std::unique_ptr<CurlTransfer>> create(HttpRequest request, HttpClientOptions const& options);
    ~CurlTransfer();
    CurlTransfer(CurlTransfer const&) = delete;
    CurlTransfer& operator=(CurlTransfer const&) = delete;

    CURL* easy() const { return m_easy; }

    // The outcome once curl reports the transfer done with `code`.
    HttpResult<HttpResponse> finish(CURLcode code);

private:
    explicit CurlTransfer(HttpRequest request);
    HttpResult<void> configure(HttpClientOptions const& options);
    HttpResult<void> build_header_list();

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
    static int before_sending(void* self, char* remote_ip, char* local_ip, int remote_port, int local_port);

    HttpRequest m_request;
    CURL* m_easy = nullptr;
    curl_slist* m_header_list = nullptr;
    std::array<char, CURL_ERROR_SIZE> m_error_buffer{};
    std::function<BodyVerdict(BodyChunk const&)> m_body_observer;
    bool m_stopped_by_observer = false;
    // Of a request that is not idempotent: it has gone out once, and a second sending was refused.
    bool m_sent = false;
    bool m_resend_refused = false;
    std::vector<HttpHeader> m_response_headers;
    std::string m_response_body;
};

HttpError error_from_multi_code(CURLMcode code);

}
