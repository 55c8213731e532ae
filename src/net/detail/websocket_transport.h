#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

// One Beast WebSocket stream, plain or over TLS, behind one interface so that the client
// and its halves are written once and only one file pays for Beast's stream headers. The
// stream's own rules hold: at most one read, one write and one control operation (ping,
// pong, close) in flight at a time; the link above sees to that. Every operation runs on
// the executor the transport was made with and honours the awaiting coroutine's
// cancellation.
namespace parlavo::net::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;

using ErrorCode = boost::system::error_code;
using UpgradeResponse = beast::http::response<beast::http::string_body>;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

enum class ControlFrame { Ping, Pong, Close };

class WebSocketTransport {
public:
    using ControlCallback = std::function<void(ControlFrame, std::string_view)>;

    virtual ~WebSocketTransport() = default;

    virtual asio::ip::tcp::socket& socket() = 0;
    // Closes the TCP socket at once: pending operations complete with an error.
    void shut();

    // The TLS handshake, with the server name sent and the certificate checked for `host`;
    // plain transports have nothing to do.
    virtual asio::awaitable<ErrorCode> tls_handshake(std::string host) = 0;
    virtual asio::awaitable<ErrorCode> upgrade(std::string host_header, std::string target, HeaderList headers,
                                               UpgradeResponse& response) = 0;
    virtual asio::awaitable<ErrorCode> read(beast::flat_buffer& buffer) = 0;
    virtual asio::awaitable<ErrorCode> write(bool binary, asio::const_buffer payload) = 0;
    virtual asio::awaitable<ErrorCode> ping(beast::websocket::ping_data payload) = 0;
    virtual asio::awaitable<ErrorCode> pong(beast::websocket::ping_data payload) = 0;
    virtual asio::awaitable<ErrorCode> close(beast::websocket::close_reason reason) = 0;

    // Whether the message the last read completed is text.
    virtual bool got_text() const = 0;
    // The peer's Close frame after a read ended with websocket::error::closed.
    virtual beast::websocket::close_reason const& close_reason() const = 0;
    // Called during reads for each Ping, Pong and Close frame that arrives.
    virtual void set_control_callback(ControlCallback callback) = 0;
};

// Whether the awaiting operation was cancelled, from `co_await this_coro::cancellation_state`.
// Once cancelled, a coroutine must not co_await another awaitable or operation: Asio throws
// from such a co_await instead of returning.
inline bool is_cancelled(asio::cancellation_state const& state)
{
    return state.cancelled() != asio::cancellation_type::none;
}

// TLS client contexts built so far in this process; each one reads the system's
// certificate store.
std::size_t tls_client_contexts_built_for_testing();

std::unique_ptr<WebSocketTransport> make_plain_transport(asio::any_io_executor executor);
// Without `extra_root_pem` the transport shares the process's one TLS client context; with
// it (tests only) it gets a context of its own that also trusts that certificate authority.
std::unique_ptr<WebSocketTransport> make_tls_transport(asio::any_io_executor executor,
                                                       std::string const& extra_root_pem, ErrorCode& error);

}
