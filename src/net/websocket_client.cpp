#include "net/websocket_client.h"

#include <optional>
#include <tuple>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/websocket/error.hpp>

#include "net/detail/websocket_link.h"
#include "net/detail/websocket_transport.h"
#include "net/detail/websocket_url.h"

namespace parlavo::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using detail::ErrorCode;
using tcp = asio::ip::tcp;
// Makes a completion yield its error code as a tuple element instead of throwing, so that a failed
// connect can be turned into a WsError.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

using detail::is_cancelled;

// Name resolution runs on a thread of its own and ignores cancellation, so the lookup is
// left to finish in the background and only the wait for it is cancellable.
asio::awaitable<std::tuple<ErrorCode, tcp::resolver::results_type>> resolve(std::string host, std::uint16_t port)
{
    auto const executor = co_await asio::this_coro::executor;
    // Shared with the completion handler, because a cancelled wait returns while the handler is
    // still to come; kept in the coroutine's frame, these members would be gone by then.
    struct Lookup {
        explicit Lookup(asio::any_io_executor e)
            : resolver(e)
            , done(e)
        {
        }
        tcp::resolver resolver;
        detail::Wakeup done;
        std::optional<std::tuple<ErrorCode, tcp::resolver::results_type>> result;
    };
    auto lookup = std::make_shared<Lookup>(executor);
    lookup->resolver.async_resolve(host, std::to_string(port),
                                   [lookup](ErrorCode error, tcp::resolver::results_type results) {
                                       // The result is stored before the wake, so the resumed loop
                                       // finds it.
                                       lookup->result.emplace(error, std::move(results));
                                       lookup->done.wake();
                                   });
    // The result is checked before each wait, so an answer that is already there is not waited
    // for, and a wakeup without one only goes round again.
    for (;;) {
        auto const state = co_await asio::this_coro::cancellation_state;
        if (lookup->result || is_cancelled(state))
            break;
        co_await lookup->done.wait();
    }
    // Only the result is asked for here, so an answer that arrived together with a cancellation is
    // still returned.
    if (!lookup->result) {
        // The handler keeps its own reference to the Lookup, so a late answer is stored there and
        // released with it.
        lookup->resolver.cancel();
        co_return std::tuple{ErrorCode(asio::error::operation_aborted), tcp::resolver::results_type{}};
    }
    co_return std::move(*lookup->result);
}

// The same answer for plain ws:// to "localhost": only loopback addresses are tried, in
// case the name resolves elsewhere.
std::vector<tcp::endpoint> usable_endpoints(tcp::resolver::results_type const& results, bool loopback_only)
{
    std::vector<tcp::endpoint> endpoints;
    for (auto const& entry : results) {
        if (!loopback_only || entry.endpoint().address().is_loopback())
            endpoints.push_back(entry.endpoint());
    }
    return endpoints;
}

WsError failure(WsError::Kind kind, std::string text) { return {kind, std::move(text)}; }

}

WsConnection::WsConnection(std::shared_ptr<detail::LinkOwner> owner)
    : m_owner(std::move(owner))
{
}

WsConnection::~WsConnection() = default;

asio::awaitable<WsResult<WsConnection>> ws_connect(std::string url, WsConnectOptions options)
{
    auto parsed = detail::parse_websocket_url(url);
    if (!parsed.has_value())
        co_return tl::unexpected(parsed.error());
    auto const& target = *parsed;
    // Tested before the lookup, so a refused host is not even resolved.
    if (!target.secure && !detail::is_loopback_host(target.host)) {
        co_return tl::unexpected(failure(
            WsError::Kind::Insecure,
            fmt::format("refusing unencrypted ws:// to {}: only this machine may be reached without TLS (use wss://)",
                        target.host)));
    }

    auto const executor = co_await asio::this_coro::executor;
    std::unique_ptr<detail::WebSocketTransport> transport;
    if (target.secure) {
        ErrorCode error;
        // A null transport is the sign of failure; `error` then supplies the text.
        transport = detail::make_tls_transport(executor, options.extra_root_certificate_pem_for_testing, error);
        if (!transport)
            co_return tl::unexpected(
                failure(WsError::Kind::Tls, fmt::format("TLS set-up failed: {}", error.message())));
    } else {
        transport = detail::make_plain_transport(executor);
    }

    auto [resolve_error, results] = co_await resolve(target.host, target.port);
    if (resolve_error) {
        // A cancelled step also ends with an error code, so the cancellation state is asked first;
        // otherwise giving up would be reported as a failed lookup. The later steps do the same
        // for the same reason.
        auto const state = co_await asio::this_coro::cancellation_state;
        if (is_cancelled(state))
            co_return tl::unexpected(WsError::cancelled());
        co_return tl::unexpected(failure(
            WsError::Kind::Connect, fmt::format("could not resolve {}: {}", target.host, resolve_error.message())));
    }
    auto const endpoints = usable_endpoints(results, !target.secure);
    if (endpoints.empty()) {
        co_return tl::unexpected(
            failure(WsError::Kind::Insecure,
                    fmt::format("refusing unencrypted ws:// to {}: it does not resolve to this machine", target.host)));
    }

    // Tries the endpoints in order until one accepts; the error is set only when none did.
    auto [connect_error, endpoint] = co_await asio::async_connect(transport->socket(), endpoints, use_tuple);
    if (connect_error) {
        auto const state = co_await asio::this_coro::cancellation_state;
        if (is_cancelled(state))
            co_return tl::unexpected(WsError::cancelled());
        co_return tl::unexpected(
            failure(WsError::Kind::Connect,
                    fmt::format("could not connect to {}: {}", target.host_header(), connect_error.message())));
    }

    // Audio goes out in small frames every 20 ms; Nagle's algorithm would hold each one
    // back until the previous one is acknowledged.
    boost::system::error_code no_delay_error;
    // The overload with an error code does not throw. The code is left unread, since a connection
    // without this option still works, only with more delay.
    transport->socket().set_option(tcp::no_delay(true), no_delay_error);

    // Called for either kind of transport, on the connected socket and before any WebSocket
    // traffic.
    auto const tls_error = co_await transport->tls_handshake(target.host);
    if (tls_error) {
        auto const state = co_await asio::this_coro::cancellation_state;
        if (is_cancelled(state))
            co_return tl::unexpected(WsError::cancelled());
        co_return tl::unexpected(failure(
            WsError::Kind::Tls, fmt::format("TLS handshake with {} failed: {}", target.host, tls_error.message())));
    }

    // Declared outside the call so that the server's status can still be read after the upgrade
    // has failed.
    detail::UpgradeResponse response;
    auto host_header = target.host_header();
    auto const upgrade_error =
        co_await transport->upgrade(std::move(host_header), target.target, options.headers, response);
    if (upgrade_error) {
        auto const state = co_await asio::this_coro::cancellation_state;
        if (is_cancelled(state))
            co_return tl::unexpected(WsError::cancelled());
        // A server answering 401 gives the kind Refused, the text "upgrade refused with HTTP 401
        // Unauthorized" and the status 401. An upgrade that fails in another way, such as a lost
        // connection, falls through to Handshake. The phrase is looked up from the status number,
        // not copied from the peer's answer.
        if (upgrade_error == beast::websocket::error::upgrade_declined && response.result_int() != 101) {
            auto const status = response.result_int();
            co_return tl::unexpected(
                WsError(WsError::Kind::Refused,
                        fmt::format("upgrade refused with HTTP {} {}", status,
                                    std::string_view(beast::http::obsolete_reason(response.result()))),
                        status));
        }
        co_return tl::unexpected(
            failure(WsError::Kind::Handshake, fmt::format("WebSocket upgrade failed: {}", upgrade_error.message())));
    }

    // Ownership leaves this coroutine only here; on the earlier returns the transport is destroyed
    // with the local pointer.
    auto link = std::make_shared<detail::WebSocketLink>(std::move(transport));
    co_return WsConnection(std::make_shared<detail::LinkOwner>(std::move(link)));
}

std::pair<WsSender, WsReceiver> ws_split(WsConnection connection)
{
    // Both halves get the same owner, so neither alone decides when it is released. A default-made
    // connection passes on a null owner, which the halves answer with `Closed`.
    auto owner = std::move(connection.m_owner);
    return {WsSender(owner), WsReceiver(owner)};
}

}
