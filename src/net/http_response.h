#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/error.h"
#include "net/http_request.h"

// A complete HTTP answer: final status, its headers (those of interim 1xx answers dropped)
// and the whole body. Any status is an answer; what counts as success is the caller's call.
namespace parlavo::net {

class HttpResponse {
public:
    HttpResponse() = default;
    HttpResponse(int status, std::vector<HttpHeader> headers, std::string body);

    int status() const { return m_status; }
    // "401 Unauthorized", from our own table.
    std::string status_text() const;
    // 200 to 299 inclusive.
    bool is_success() const { return m_status >= 200 && m_status <= 299; }

    std::vector<HttpHeader> const& headers() const { return m_headers; }
    // The first header of that name, compared case-insensitively.
    std::optional<std::string_view> header(std::string_view name) const;

    // The body bytes as received (no charset conversion).
    std::string const& text() const { return m_body; }
    // The body moved out, for answers too large to copy.
    std::string take_text() && { return std::move(m_body); }
    // The body parsed as one JSON value (white space may follow); the error says where
    // parsing stopped.
    json::JsonResult<nlohmann::json> json() const;

private:
    int m_status = 0;
    std::vector<HttpHeader> m_headers;
    std::string m_body;
};

}
