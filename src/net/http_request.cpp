/*
 * Builds an HTTP request through chained calls and finds headers by name. Headers accumulate,
 * while setting a body replaces the earlier body and its kind.
 */
#include "net/http_request.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace parlavo::net {

std::string_view method_name(HttpMethod method)
{
    switch (method) {
    case HttpMethod::Get:
        return "GET";
    case HttpMethod::Head:
        return "HEAD";
    case HttpMethod::Post:
        return "POST";
    case HttpMethod::Put:
        return "PUT";
    case HttpMethod::Patch:
        return "PATCH";
    case HttpMethod::Delete:
        return "DELETE";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "GET";
}

bool header_name_equals(std::string_view a, std::string_view b)
{
    // Only A to Z are folded; bytes above 127 compare as they are.
    auto const lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

HttpRequest::HttpRequest(HttpMethod method, std::string url)
    : m_method(method)
    , m_url(std::move(url))
{
}

HttpRequest& HttpRequest::header(std::string name, std::string value)
{
    m_headers.push_back({std::move(name), std::move(value)});
    return *this;
}

HttpRequest& HttpRequest::bearer_auth(std::string_view token)
{
    return header("Authorization", fmt::format("Bearer {}", token));
}

HttpRequest& HttpRequest::text_body(std::string body)
{
    // Set even for an empty string, so an empty text body stays distinct from no body.
    m_body_kind = BodyKind::Text;
    m_body = std::move(body);
    return *this;
}

HttpRequest& HttpRequest::json_body(nlohmann::json const& body)
{
    m_body_kind = BodyKind::Json;
    m_body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return *this;
}

std::optional<std::string_view> find_header(std::vector<HttpHeader> const& headers, std::string_view name)
{
    for (auto const& header : headers)
        if (header_name_equals(header.name, name))
            return header.value;
    return std::nullopt;
}

}
