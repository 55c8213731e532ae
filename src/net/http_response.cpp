/*
 * Keeps a finished HTTP answer and works out its status text, header lookups and JSON afresh on
 * each call.
 */
#include "net/http_response.h"

#include "json/text.h"
#include "net/status_text.h"

namespace parlavo::net {

HttpResponse::HttpResponse(int status, std::vector<HttpHeader> headers, std::string body)
    : m_status(status)
    , m_headers(std::move(headers))
    , m_body(std::move(body))
{
}

std::string HttpResponse::status_text() const { return net::status_text(m_status); }

std::optional<std::string_view> HttpResponse::header(std::string_view name) const
{
    // The view refers to this response's own headers and must not outlive them.
    return find_header(m_headers, name);
}

json::JsonResult<nlohmann::json> HttpResponse::json() const { return json::parse(m_body); }

}
