#pragma once

#include <string>

#include <fmt/format.h>
#include <tl/expected.hpp>

#include "core/app_error.h"

// Why an HTTP request got no answer. Callers word their own messages around `text()`, and
// some need to tell a time limit from a refused connection, hence the kind. `to_app_error()`
// makes it an `AppError` (an I/O error with the same text) where a caller decides so.
namespace parlavo::net {

class HttpError {
public:
    enum class Kind {
        Timeout,         // the client's time limit ran out
        Connect,         // no connection: refused, unreachable, name not resolved
        Tls,             // TLS handshake or certificate verification failed
        Protocol,        // the peer broke the connection or sent something that is not HTTP
        InvalidRequest,  // the request could not be sent as given (bad URL, scheme or header)
        Cancelled,       // the awaiting task gave up
        Unavailable,     // the HTTP machinery itself could not start
        Other,
    };

    HttpError() = default;
    HttpError(Kind kind, std::string text)
        : m_kind(kind)
        , m_text(std::move(text))
    {
    }

    static HttpError cancelled() { return {Kind::Cancelled, "request cancelled"}; }

    Kind kind() const { return m_kind; }
    bool is_timeout() const { return m_kind == Kind::Timeout; }
    std::string const& text() const { return m_text; }

    core::AppError to_app_error() const { return core::IoError::custom(m_text); }

    bool operator==(HttpError const&) const = default;

private:
    Kind m_kind = Kind::Other;
    std::string m_text;
};

template <typename T> using HttpResult = tl::expected<T, HttpError>;

}

template <> struct fmt::formatter<parlavo::net::HttpError> : fmt::formatter<std::string_view> {
    auto format(parlavo::net::HttpError const& error, format_context& ctx) const
    {
        return fmt::formatter<std::string_view>::format(error.text(), ctx);
    }
};
