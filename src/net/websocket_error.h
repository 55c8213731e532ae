#pragma once

#include <optional>
#include <string>

#include <fmt/format.h>
#include <tl/expected.hpp>

#include "core/app_error.h"

// Why a WebSocket operation failed. Callers word their own messages around `text()`; those
// that must stop retrying on a refused login read `http_status()` (or find the status in
// the text, which names it as "HTTP 401 Unauthorized"). `to_app_error()` makes it an
// `AppError` (an I/O error with the same text) where a caller decides so.
namespace parlavo::net {

class WsError {
public:
    enum class Kind {
        InvalidUrl,  // not a ws:// or wss:// URL the client can use
        Insecure,    // plain ws:// to a host that is not this machine
        Connect,     // name not resolved, connection refused or unreachable
        Tls,         // TLS handshake or certificate verification failed
        Refused,     // the server answered the upgrade with another HTTP status
        Handshake,   // the upgrade failed for another reason (bad answer, connection lost)
        Closed,      // the connection is already closed or failed earlier
        Io,          // reading or writing an open connection failed
        Cancelled,   // the awaiting task gave up
    };

    WsError() = default;
    WsError(Kind kind, std::string text, std::optional<unsigned> http_status = std::nullopt)
        : m_kind(kind)
        , m_text(std::move(text))
        , m_http_status(http_status)
    {
    }

    static WsError cancelled() { return {Kind::Cancelled, "operation cancelled"}; }

    Kind kind() const { return m_kind; }
    std::string const& text() const { return m_text; }
    // The status of a refused upgrade.
    std::optional<unsigned> http_status() const { return m_http_status; }

    core::AppError to_app_error() const { return core::IoError::custom(m_text); }

    bool operator==(WsError const&) const = default;

private:
    Kind m_kind = Kind::Io;
    std::string m_text;
    std::optional<unsigned> m_http_status;
};

template <typename T> using WsResult = tl::expected<T, WsError>;

}

template <> struct fmt::formatter<parlavo::net::WsError> : fmt::formatter<std::string_view> {
    auto format(parlavo::net::WsError const& error, format_context& ctx) const
    {
        return fmt::formatter<std::string_view>::format(error.text(), ctx);
    }
};
