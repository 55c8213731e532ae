#include "net/detail/curl_transfer.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "core/result.h"

namespace parlavo::net::detail {
namespace {

bool is_token_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A CR or LF in a value would let it start a header or a request of its own.
bool is_safe_header(HttpHeader const& header)
{
    return !header.name.empty() && std::ranges::all_of(header.name, is_token_char)
           && header.value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

HttpError::Kind kind_of(CURLcode code)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError::Kind::Timeout;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return HttpError::Kind::Connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
        return HttpError::Kind::Tls;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP3:
    case CURLE_PROXY:
        return HttpError::Kind::Protocol;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return HttpError::Kind::InvalidRequest;
    default:
        return HttpError::Kind::Other;
    }
}

std::string_view label_of(HttpError::Kind kind)
{
    switch (kind) {
    case HttpError::Kind::Timeout:
        return "request timed out";
    case HttpError::Kind::Connect:
        return "connection failed";
    case HttpError::Kind::Tls:
        return "TLS failure";
    case HttpError::Kind::Protocol:
        return "HTTP protocol error";
    case HttpError::Kind::InvalidRequest:
        return "invalid request";
    case HttpError::Kind::Cancelled:
        return "request cancelled";
    case HttpError::Kind::Unavailable:
        return "HTTP client unavailable";
    case HttpError::Kind::Other:
        return "request failed";
    }
    return "request failed";
}

// curl's own detail (host, port, certificate problem) when it wrote one, else its code text.
HttpError error_from_code(CURLcode code, char const* detail)
{
    auto const kind = kind_of(code);
    auto const text = (detail && *detail) ? std::string_view(detail) : curl_easy_strerror(code);
    return {kind, fmt::format("{}: {}", label_of(kind), text)};
}

}

HttpError error_from_multi_code(CURLMcode code)
{
    return {HttpError::Kind::Other, fmt::format("{}: {}", label_of(HttpError::Kind::Other), curl_multi_strerror(code))};
}

CurlTransfer::CurlTransfer(HttpRequest request)
    : m_request(std::move(request))
    , m_easy(curl_easy_init())
{
}

CurlTransfer::~CurlTransfer()
{
    if (m_easy)
        curl_easy_cleanup(m_easy);
    curl_slist_free_all(m_header_list);
}

HttpResult<std::unique_ptr<CurlTransfer>> CurlTransfer::create(HttpRequest request, HttpClientOptions const& options)
{
    std::unique_ptr<CurlTransfer> transfer(new CurlTransfer(std::move(request)));
    if (!transfer->m_easy)
        return tl::unexpected(HttpError(HttpError::Kind::Other, "request failed: cannot create a transfer"));
    RETURN_IF_ERROR(transfer->build_header_list());
    RETURN_IF_ERROR(transfer->configure(options));
    return transfer;
}

HttpResult<void> CurlTransfer::build_header_list()
{
    auto const append = [this](std::string const& line) {
        if (auto* list = curl_slist_append(m_header_list, line.c_str()))
            m_header_list = list;
    };
    for (auto const& header : m_request.headers()) {
        if (!is_safe_header(header))
            return tl::unexpected(HttpError(HttpError::Kind::InvalidRequest, "invalid request: malformed header"));
        // curl drops a header written "Name:"; "Name;" is its way to send an empty value.
        append(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
    }
    bool const has_content_type = find_header(m_request.headers(), "Content-Type").has_value();
    if (m_request.body_kind() == HttpRequest::BodyKind::Json && !has_content_type)
        append("Content-Type: application/json");
    // With a body curl would otherwise label it as a submitted form.
    if (m_request.body_kind() == HttpRequest::BodyKind::Text && !has_content_type)
        append("Content-Type:");
    // curl asks large bodies to wait for "100 Continue", a round trip servers rarely need.
    append("Expect:");
    return {};
}

HttpResult<void> CurlTransfer::configure(HttpClientOptions const& options)
{
    auto* easy = m_easy;
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_error_buffer.data());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    if (curl_easy_setopt(easy, CURLOPT_URL, m_request.url().c_str()) != CURLE_OK)
        return tl::unexpected(HttpError(HttpError::Kind::InvalidRequest, "invalid request: bad URL"));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are answers of their own: following one would carry a bearer token to
    // wherever the server points.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (auto const& pem = options.extra_root_certificate_pem_for_testing; !pem.empty()) {
        // curl copies the blob, and compares it before it reuses a connection, so requests
        // without the test authority never ride on a connection that trusted it.
        curl_blob blob{.data = const_cast<char*>(pem.data()), .len = pem.size(), .flags = CURL_BLOB_COPY};
        if (curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob) != CURLE_OK)
            return tl::unexpected(HttpError(HttpError::Kind::Tls, "TLS failure: test certificate authority not taken"));
    }
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    m_body_observer = options.body_observer;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_header_list);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlTransfer::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);

    auto const method = m_request.method();
    bool const has_body = m_request.body_kind() != HttpRequest::BodyKind::None;
    if (method == HttpMethod::Head)
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    else if (method == HttpMethod::Get && !has_body)
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    else if (method != HttpMethod::Post)
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_name(method).data());
    // curl sends a request again on a new connection when a reused one closes before any
    // answer, which it cannot tell from a server that closed after acting on the request.
    // Only a request that may be repeated without effect is left to that; the others fail.
    if (method == HttpMethod::Post || method == HttpMethod::Patch) {
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &CurlTransfer::before_sending);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    }
    // POST, PUT and PATCH always carry a length (zero without a body), as servers expect.
    bool const sends_length = method == HttpMethod::Post || method == HttpMethod::Put || method == HttpMethod::Patch;
    if (has_body || sends_length) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_request.body().size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, m_request.body().data());
    }
    return {};
}

std::size_t CurlTransfer::on_body(char* data, std::size_t size, std::size_t count, void* self)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    auto const length = size * count;
    if (transfer->m_body_observer) {
        BodyChunk chunk{.length = length, .received = transfer->m_response_body.size() + length};
        long status = 0;
        curl_easy_getinfo(transfer->m_easy, CURLINFO_RESPONSE_CODE, &status);
        chunk.status = static_cast<int>(status);
        curl_off_t announced = -1;
        if (curl_easy_getinfo(transfer->m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK
            && announced >= 0)
            chunk.announced_length = static_cast<std::uint64_t>(announced);
        if (transfer->m_body_observer(chunk) == BodyVerdict::Stop) {
            transfer->m_stopped_by_observer = true;
            // Anything but the full length makes curl end the transfer with a write error.
            return 0;
        }
    }
    transfer->m_response_body.append(data, length);
    return length;
}

std::size_t CurlTransfer::on_header(char* data, std::size_t size, std::size_t count, void* self)
{
    auto& headers = static_cast<CurlTransfer*>(self)->m_response_headers;
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    // Each status line starts a new answer (after "100 Continue" or a proxy's CONNECT);
    // only the final answer's headers are kept.
    if (line.starts_with("HTTP/")) {
        headers.clear();
        return size * count;
    }
    auto const colon = line.find(':');
    if (colon == std::string_view::npos)
        return size * count;
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    return size * count;
}

int CurlTransfer::before_sending(void* self, char*, char*, int, int)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    if (!transfer->m_sent) {
        transfer->m_sent = true;
        return CURL_PREREQFUNC_OK;
    }
    transfer->m_resend_refused = true;
    return CURL_PREREQFUNC_ABORT;
}

HttpResult<HttpResponse> CurlTransfer::finish(CURLcode code)
{
    if (m_stopped_by_observer)
        return tl::unexpected(HttpError(HttpError::Kind::Cancelled, "request stopped while receiving the answer"));
    if (m_resend_refused) {
        return tl::unexpected(
            HttpError(HttpError::Kind::Protocol, fmt::format("{}: the connection closed before an answer came",
                                                             label_of(HttpError::Kind::Protocol))));
    }
    if (code != CURLE_OK)
        return tl::unexpected(error_from_code(code, m_error_buffer.data()));
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    return HttpResponse(static_cast<int>(status), std::move(m_response_headers), std::move(m_response_body));
}

}
