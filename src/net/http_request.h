#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// One HTTP request as callers describe it: method, absolute http(s) URL, headers in the
// order they go out, and an optional body. A plain value; `HttpClient::send` takes a copy.
namespace parlavo::net {

enum class HttpMethod { Get, Head, Post, Put, Patch, Delete };

std::string_view method_name(HttpMethod method);  // "GET", "HEAD", ...

struct HttpHeader {
    std::string name;
    std::string value;
    bool operator==(HttpHeader const&) const = default;
};

// Case-insensitive header name comparison, as HTTP defines it.
bool header_name_equals(std::string_view a, std::string_view b);
// The value of the first header named `name`, or none.
std::optional<std::string_view> find_header(std::vector<HttpHeader> const& headers, std::string_view name);

class HttpRequest {
public:
    enum class BodyKind { None, Text, Json };

    HttpRequest(HttpMethod method, std::string url);

    // Appends a header; a name given twice goes out twice.
    HttpRequest& header(std::string name, std::string value);
    // "Authorization: Bearer {token}".
    HttpRequest& bearer_auth(std::string_view token);
    // The body as given; no Content-Type is added.
    HttpRequest& text_body(std::string body);
    // The compact JSON text of `body` (invalid UTF-8 replaced, never thrown); sends
    // "Content-Type: application/json" unless the caller set a Content-Type.
    HttpRequest& json_body(nlohmann::json const& body);

    HttpMethod method() const { return m_method; }
    std::string const& url() const { return m_url; }
    std::vector<HttpHeader> const& headers() const { return m_headers; }
    BodyKind body_kind() const { return m_body_kind; }
    std::string const& body() const { return m_body; }

private:
    HttpMethod m_method;
    std::string m_url;
    std::vector<HttpHeader> m_headers;
    BodyKind m_body_kind = BodyKind::None;
    std::string m_body;
};

}
