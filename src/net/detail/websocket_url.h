#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/websocket_error.h"

// The parts of a ws:// or wss:// URL that opening a connection needs. Pure functions.
namespace parlavo::net::detail {

struct WebSocketUrl {
    bool secure = false;
    std::string host;  // without the brackets of an IPv6 literal
    std::uint16_t port = 0;
    std::string target;  // path and query, "/" at least
    bool operator==(WebSocketUrl const&) const = default;

    // The Host header: the port is left out when it is the scheme's default.
    std::string host_header() const;
};

WsResult<WebSocketUrl> parse_websocket_url(std::string_view url);

// 127.0.0.0/8, ::1 (also as an IPv4-mapped address) and the name "localhost".
bool is_loopback_host(std::string_view host);

}
