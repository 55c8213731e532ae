/*
 * Splits a WebSocket URL into security flag, host, port and request target, and can rebuild the
 * Host header from them. Parsing works on views into the caller's text, copies out the host and
 * target, and stops at the first problem with an InvalidUrl error. Hosts are held without IPv6
 * brackets: host_header puts them back, and is_loopback_host expects them gone.
 */
#include "net/detail/websocket_url.h"

#include <algorithm>
#include <charconv>

#include <boost/asio/ip/address.hpp>

namespace parlavo::net::detail {
namespace {

WsError invalid(std::string_view url, std::string_view why)
{
    return {WsError::Kind::InvalidUrl, fmt::format("invalid WebSocket URL \"{}\": {}", url, why)};
}

bool iequals(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        // Folds ASCII letters only, so the result does not depend on the locale.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

}

std::string WebSocketUrl::host_header() const
{
    // A colon in the host can only mean IPv6. Host ::1 with port 8080 gives [::1]:8080, and with
    // port 443 on a secure URL just [::1].
    auto const shown = host.find(':') != std::string::npos ? fmt::format("[{}]", host) : host;
    if (port == (secure ? 443 : 80))
        return shown;
    return fmt::format("{}:{}", shown, port);
}

WsResult<WebSocketUrl> parse_websocket_url(std::string_view url)
{
    WebSocketUrl parsed;
    auto const scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos)
        return tl::unexpected(invalid(url, "no scheme"));
    auto const scheme = url.substr(0, scheme_end);
    if (iequals(scheme, "wss"))
        parsed.secure = true;
    else if (!iequals(scheme, "ws"))
        return tl::unexpected(invalid(url, "the scheme is neither ws nor wss"));

    auto rest = url.substr(scheme_end + 3);
    auto const authority_end = rest.find_first_of("/?#");
    auto authority = rest.substr(0, authority_end);
    // From example.org:8443/a?b#c the authority is example.org:8443 and after is /a?b#c. The npos
    // test is needed because substr throws on a start past the end.
    auto const after = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
    if (authority.find('@') != std::string_view::npos)
        return tl::unexpected(invalid(url, "user information is not supported"));

    std::string_view port_text;
    if (authority.starts_with('[')) {
        auto const close = authority.find(']');
        if (close == std::string_view::npos)
            return tl::unexpected(invalid(url, "unclosed IPv6 address"));
        // For [::1]:9000 the bracket closes at index 4, so the host is the 3 characters ::1 and
        // the tail is :9000.
        parsed.host = authority.substr(1, close - 1);
        auto const tail = authority.substr(close + 1);
        if (!tail.empty() && !tail.starts_with(':'))
            return tl::unexpected(invalid(url, "unexpected text after the IPv6 address"));
        port_text = tail.empty() ? tail : tail.substr(1);
    } else {
        // The first colon splits, so an IPv6 address without brackets fails below: fe80::1 leaves
        // :1 as its port.
        auto const colon = authority.find(':');
        parsed.host = authority.substr(0, colon);
        port_text = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon + 1);
    }
    if (parsed.host.empty())
        return tl::unexpected(invalid(url, "no host"));

    parsed.port = parsed.secure ? 443 : 80;
    if (!port_text.empty()) {
        unsigned value = 0;
        auto const [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
        // Comparing end rejects trailing text such as 80x, and the range check stops 70000 before
        // the narrowing cast.
        if (error != std::errc{} || end != port_text.data() + port_text.size() || value == 0 || value > 65535)
            return tl::unexpected(invalid(url, "bad port"));
        parsed.port = static_cast<std::uint16_t>(value);
    }

    // The fragment never reaches the server.
    auto const fragment = after.find('#');
    parsed.target = after.substr(0, fragment);
    // An empty target becomes / and ?x=1 becomes /?x=1.
    if (parsed.target.empty() || parsed.target.front() == '?')
        parsed.target.insert(0, "/");
    return parsed;
}

bool is_loopback_host(std::string_view host)
{
    if (iequals(host, "localhost"))
        return true;
    // No name is looked up: any name other than localhost fails to parse here and counts as not
    // loopback.
    boost::system::error_code error;
    auto const address = boost::asio::ip::make_address(std::string(host), error);
    if (error)
        return false;
    if (address.is_v4())
        return address.is_loopback();
    auto const v6 = address.to_v6();
    if (v6.is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).is_loopback();
    return v6.is_loopback();
}

}
