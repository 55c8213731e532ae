#pragma once

#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "net/websocket_error.h"
#include "net/websocket_message.h"

namespace parlavo::net::detail {
struct LinkOwner;
}

// The two halves of one WebSocket connection (see ws_split), so that one task can send
// while another reads. Both are move-only handles; they may be stored, moved and dropped
// independently, and the connection's socket closes when the last of them is dropped,
// whatever is still pending on it. Call them from coroutines on the executor the
// connection was opened on (the runtime thread).
namespace parlavo::net {

// Sends one message at a time, in the order the calls began: concurrent calls from several
// tasks wait for their turn instead of interleaving frames. A Close is sent and the
// peer's answering Close awaited. A send whose waiting for its turn is cancelled completes
// at once with a `Cancelled` error. One cancelled while its message is being written does
// too, and closes the connection, at whatever point the write is: a half-written frame
// leaves nothing usable behind it. A send whose message has gone out entirely succeeds.
class WsSender {
public:
    WsSender() = default;  // holds no connection: every send fails with `Closed`
    explicit WsSender(std::shared_ptr<detail::LinkOwner> owner);
    WsSender(WsSender&&) noexcept = default;
    WsSender& operator=(WsSender&&) noexcept = default;
    ~WsSender();

    // Hands the whole message to the socket ("send and flush").
    boost::asio::awaitable<WsResult<void>> send(WsMessage message);

private:
    std::shared_ptr<detail::LinkOwner> m_owner;
};

// What next() yields: a message; std::nullopt when the stream has ended (the peer closed
// the connection without a Close, or a Close or an error was already returned); or an
// error when reading failed. Pings and Pongs are returned as messages; the peer's Pings are also
// answered by the connection itself.
using WsNext = WsResult<std::optional<WsMessage>>;

// Reads one message at a time; one next() in flight at a time. Cancelling a next() (a `||`
// that another branch won, a time limit) completes it at once with a `Cancelled` error and
// loses nothing: a message that arrives later is returned by the next call.
class WsReceiver {
public:
    WsReceiver() = default;  // holds no connection: next() fails with `Closed`
    explicit WsReceiver(std::shared_ptr<detail::LinkOwner> owner);
    WsReceiver(WsReceiver&&) noexcept = default;
    WsReceiver& operator=(WsReceiver&&) noexcept = default;
    ~WsReceiver();

    boost::asio::awaitable<WsNext> next();

private:
    std::shared_ptr<detail::LinkOwner> m_owner;
};

}
