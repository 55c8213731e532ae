/*
 * Table-driven checks of how WebSocket address text is split into a secure flag, host, port and
 * target, how those parts are turned back into a Host header value, and which host texts count as
 * loopback. The tables hold both accepted and refused input, so a change in the parser has to
 * satisfy both sides. The tests share no state and can run in any order.
 */
#include "net/detail/websocket_url.h"

#include <gtest/gtest.h>

namespace parlavo::net::detail {
namespace {

TEST(WebSocketUrl, ParsesTheParts)
{
    struct Case {
        std::string_view name;
        std::string_view url;
        std::optional<WebSocketUrl> parsed;
    };
    Case const cases[] = {
        {.name = "secure with default port",
         .url = "wss://speech.example/transcribe-websocket",
         .parsed = WebSocketUrl{true, "speech.example", 443, "/transcribe-websocket"}},
        {.name = "plain with port and query",
         .url = "ws://127.0.0.1:8123/a?b=c",
         .parsed = WebSocketUrl{false, "127.0.0.1", 8123, "/a?b=c"}},
        {.name = "no path", .url = "WSS://host.example", .parsed = WebSocketUrl{true, "host.example", 443, "/"}},
        {.name = "query without path",
         .url = "ws://localhost?x=1",
         .parsed = WebSocketUrl{false, "localhost", 80, "/?x=1"}},
        {.name = "fragment dropped",
         .url = "ws://localhost/p#frag",
         .parsed = WebSocketUrl{false, "localhost", 80, "/p"}},
        {.name = "ipv6 literal", .url = "ws://[::1]:9000/x", .parsed = WebSocketUrl{false, "::1", 9000, "/x"}},
        {.name = "https is not a websocket scheme", .url = "https://host.example/", .parsed = std::nullopt},
        {.name = "no scheme", .url = "host.example/x", .parsed = std::nullopt},
        {.name = "empty host", .url = "ws:///x", .parsed = std::nullopt},
        {.name = "port out of range", .url = "ws://localhost:70000/", .parsed = std::nullopt},
        {.name = "port not a number", .url = "ws://localhost:8o/", .parsed = std::nullopt},
        {.name = "user information", .url = "wss://user:pw@host.example/", .parsed = std::nullopt},
        {.name = "unclosed ipv6", .url = "ws://[::1/x", .parsed = std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const result = parse_websocket_url(c.url);
        if (c.parsed) {
            // An ASSERT here leaves the whole test, which keeps the next line from dereferencing a
            // result that holds an error.
            ASSERT_TRUE(result.has_value()) << result.error().text();
            EXPECT_EQ(*result, *c.parsed);
        } else {
            ASSERT_FALSE(result.has_value());
            // Refusals are compared by kind alone, so the wording of the error may change freely.
            EXPECT_EQ(result.error().kind(), WsError::Kind::InvalidUrl);
        }
    }
}

TEST(WebSocketUrl, HostHeaderLeavesOutTheDefaultPort)
{
    EXPECT_EQ((WebSocketUrl{true, "h.example", 443, "/"}.host_header()), "h.example");
    // Port 443 is the default only for a secure address, so the plain one must write it out. The
    // extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((WebSocketUrl{false, "h.example", 443, "/"}.host_header()), "h.example:443");
    EXPECT_EQ((WebSocketUrl{false, "::1", 8080, "/"}.host_header()), "[::1]:8080");
}

TEST(WebSocketUrl, LoopbackHosts)
{
    struct Case {
        std::string_view host;
        bool loopback;
    };
    // All of 127.x.x.x counts, as does an IPv4 loopback address mapped into IPv6. The names ending
    // in ".example" rule out a mere prefix comparison.
    Case const cases[] = {
        {"127.0.0.1", true},    {"127.200.3.4", true},        {"::1", true},
        {"localhost", true},    {"LocalHost", true},          {"::ffff:127.0.0.1", true},
        {"128.0.0.1", false},   {"0.0.0.0", false},           {"10.0.0.1", false},
        {"::", false},          {"::ffff:10.0.0.1", false},   {"localhost.example", false},
        {"example.com", false}, {"127.0.0.1.example", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(is_loopback_host(c.host), c.loopback);
    }
}

}
}
